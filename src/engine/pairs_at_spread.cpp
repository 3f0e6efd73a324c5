#include "engine/pairs_at_spread.h"

#include "engine/tally.h"

namespace tripart {

std::uint64_t labelled_at_spread(std::span<const Point> queries, std::span<const Point> partners, std::int64_t S) {
    if (S < 0) {
        return 0;
    }
    std::uint64_t total = 0;
    // Partners [0, partner_end) have s <= the target of the current query block.
    std::size_t partner_end = partners.size();
    std::size_t q = 0;
    while (q < queries.size()) {
        const std::size_t query_end = block_end(queries, q);
        const std::int64_t target = S - queries[q].s();
        while (partner_end > 0 && partners[partner_end - 1].s() > target) {
            --partner_end;
        }
        std::size_t partner_begin = partner_end;
        while (partner_begin > 0 && partners[partner_begin - 1].s() == target) {
            --partner_begin;
        }
        // Window [low, high) of the partner block holds the x_p in
        // [-x_q, S - x_q]; both ends only move down as x_q rises.
        std::size_t low = partner_end;
        std::size_t high = partner_end;
        std::uint64_t inside = 0;
        for (; q < query_end; ++q) {
            const std::int64_t xq = queries[q].x();
            while (low > partner_begin && partners[low - 1].x() >= -xq) {
                --low;
                inside += partners[low].weight();
            }
            while (high > low && partners[high - 1].x() > S - xq) {
                --high;
                inside -= partners[high].weight();
            }
            if (inside == 0) {
                continue;
            }
            const std::uint64_t on_low_edge = partners[low].x() == -xq ? partners[low].weight() : 0;
            const std::uint64_t on_high_edge = partners[high - 1].x() == S - xq ? partners[high - 1].weight() : 0;
            total += queries[q].weight() * labelled_count(S, inside, on_low_edge + on_high_edge);
        }
    }
    return total;
}

}  // namespace tripart
