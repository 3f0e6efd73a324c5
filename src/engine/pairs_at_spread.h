// Labelled placements whose spread (largest group sum minus the smallest) is
// exactly a given value, among the pairs of two slices of the halves.
//
// The placements with s1 >= s2 >= s3 and spread S are the pairs of half
// placements with s_q + s_p = S and 0 <= x_q + x_p <= S. Every placement has
// exactly one renaming into that ordered region once ties are broken by group
// number, and a pair in the region stands for as many labelled placements as
// it has distinct renamings (see labelled_count).
#pragma once

#include <cstdint>
#include <span>

#include "engine/point.h"

namespace tripart {

// Sum over pairs (q, p) with s_q + s_p == S and 0 <= x_q + x_p <= S of
// w_q * w_p * renamings. Both slices sorted by (s, x); 0 when S < 0.
//
// A merge: blocks of equal s of `queries` ascending meet blocks of `partners`
// descending, and inside a block a window of partners slides down as x_q
// rises. Cost O(|queries| + |partners|), no extra memory.
[[nodiscard]] std::uint64_t labelled_at_spread(std::span<const Point> queries, std::span<const Point> partners,
                                               std::int64_t S);

}  // namespace tripart
