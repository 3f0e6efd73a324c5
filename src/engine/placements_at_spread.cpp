#include "engine/placements_at_spread.h"

namespace tripart {

std::uint64_t placements_at_spread(const HalfPoints& left, const HalfPoints& right,
                                   std::int64_t spread) {
    if (spread < 0) {
        return 0;
    }
    std::uint64_t total = 0;
    // Right points [0, right_end) have s <= the target of the current left block.
    std::size_t right_end = right.size();
    std::size_t l = 0;
    while (l < left.size()) {
        const std::int64_t s_left = left.first[l];
        std::size_t left_end = l;
        while (left_end < left.size() && left.first[left_end] == s_left) {
            ++left_end;
        }
        const std::int64_t target = spread - s_left;
        while (right_end > 0 && right.first[right_end - 1] > target) {
            --right_end;
        }
        std::size_t right_begin = right_end;
        while (right_begin > 0 && right.first[right_begin - 1] == target) {
            --right_begin;
        }

        // Window [lo, hi) of the right block holds the x_r in
        // [-x_l, spread - x_l]; both ends only move down as x_l rises.
        std::size_t lo = right_end;
        std::size_t hi = right_end;
        std::uint64_t inside = 0;
        for (; l < left_end; ++l) {
            const std::int64_t x_left = left.second[l];
            while (lo > right_begin && right.second[lo - 1] >= -x_left) {
                --lo;
                inside += right.weight[lo];
            }
            while (hi > lo && right.second[hi - 1] > spread - x_left) {
                --hi;
                inside -= right.weight[hi];
            }
            if (inside == 0) {
                continue;
            }
            std::uint64_t labelled = inside;
            if (spread > 0) {
                // Pairs on an edge of the region (two sums equal) have three
                // renamings, the others six.
                const std::uint64_t on_low_edge =
                    right.second[lo] == -x_left ? right.weight[lo] : 0;
                const std::uint64_t on_high_edge =
                    right.second[hi - 1] == spread - x_left ? right.weight[hi - 1] : 0;
                labelled = 6 * inside - 3 * (on_low_edge + on_high_edge);
            }
            total += left.weight[l] * labelled;
        }
    }
    return total;
}

}  // namespace tripart
