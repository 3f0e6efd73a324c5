#include "engine/placements_at_spread.h"

namespace tripart {

std::uint64_t placements_at_spread(const HalfPoints& left, const HalfPoints& right, std::int64_t spread) {
    if (spread < 0) {
        return 0;
    }
    std::uint64_t total = 0;
    // Right points [0, right_end) have s <= the target of the current left block.
    std::size_t right_end = right.size();
    std::size_t l = 0;
    while (l < left.size()) {
        const std::int64_t s_left = left[l].s();
        const std::size_t left_end = block_end(left, l);
        const std::int64_t target = spread - s_left;
        while (right_end > 0 && right[right_end - 1].s() > target) {
            --right_end;
        }
        std::size_t right_begin = right_end;
        while (right_begin > 0 && right[right_begin - 1].s() == target) {
            --right_begin;
        }

        // Window [lo, hi) of the right block holds the x_r in
        // [-x_l, spread - x_l]; both ends only move down as x_l rises.
        std::size_t lo = right_end;
        std::size_t hi = right_end;
        std::uint64_t inside = 0;
        for (; l < left_end; ++l) {
            const std::int64_t x_left = left[l].x();
            while (lo > right_begin && right[lo - 1].x() >= -x_left) {
                --lo;
                inside += right[lo].weight();
            }
            while (hi > lo && right[hi - 1].x() > spread - x_left) {
                --hi;
                inside -= right[hi].weight();
            }
            if (inside == 0) {
                continue;
            }
            std::uint64_t labelled = inside;
            if (spread > 0) {
                // Pairs on an edge of the region (two sums equal) have three
                // renamings, the others six.
                const std::uint64_t on_low_edge = right[lo].x() == -x_left ? right[lo].weight() : 0;
                const std::uint64_t on_high_edge = right[hi - 1].x() == spread - x_left ? right[hi - 1].weight() : 0;
                labelled = 6 * inside - 3 * (on_low_edge + on_high_edge);
            }
            total += left[l].weight() * labelled;
        }
    }
    return total;
}

}  // namespace tripart
