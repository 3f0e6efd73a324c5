// The pairs of half placements whose spread (largest group sum minus the
// smallest) is exactly a given value, among two slices of the halves.
//
// The placements with s1 >= s2 >= s3 and spread S are the pairs of half
// placements with s_q + s_p = S and 0 <= x_q + x_p <= S. Every placement has
// exactly one renaming into that ordered region once ties are broken by group
// number, and a pair in the region stands for as many labelled placements as
// it has distinct renamings (see labelled_count).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/point.h"
#include "engine/tally.h"

namespace tripart {

// Calls visit(q, low, high, inside) for every query q (an index into
// `queries`) that has partners at spread S: they are partners[low, high), of
// total weight `inside`, all of one block of s. Both slices sorted by (s, x);
// nothing when S < 0. Stops early when visit returns false.
//
// A merge: blocks of equal s of `queries` ascending meet blocks of `partners`
// descending, and inside a block a window of partners slides down as x_q
// rises. Cost O(|queries| + |partners|), no extra memory.
template <typename Visit>
void visit_pairs_at_spread(std::span<const Point> queries, std::span<const Point> partners, std::int64_t S,
                           const Visit& visit) {
    if (S < 0) {
        return;
    }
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
            if (low < high && !visit(q, low, high, inside)) {
                return;
            }
        }
    }
}

// Sum over pairs (q, p) with s_q + s_p == S and 0 <= x_q + x_p <= S of
// w_q * w_p * renamings; 0 when S < 0.
[[nodiscard]] std::uint64_t labelled_at_spread(std::span<const Point> queries, std::span<const Point> partners,
                                               std::int64_t S);

}  // namespace tripart
