// Number of labelled placements whose spread (largest group sum minus the
// smallest) is exactly a given value.
//
// The placements whose sums are ordered s1 >= s2 >= s3 and whose spread is S
// are the pairs of half placements with s_l + s_r = S and
// 0 <= x_l + x_r <= S. Every placement has exactly one renaming into that
// ordered region once ties are broken by group number, and a point of the
// region stands for as many labelled placements as it has distinct
// renamings: 6 when all three sums differ, 3 when exactly two are equal
// (X = 0 or X = S), 1 when all three are equal (S = 0).
#pragma once

#include <cstdint>

#include "engine/half_points.h"

namespace tripart {

// Sum over pairs (l, r) with s_l + s_r == spread and 0 <= x_l + x_r <= spread
// of weight_l * weight_r * renamings(x_l + x_r). 0 when spread < 0.
//
// A merge of the two sorted lists: left blocks of equal s ascending meet right
// blocks descending, and inside a block a window of right points slides down
// as left x rises. Cost O(|left| + |right|), no extra memory.
[[nodiscard]] std::uint64_t placements_at_spread(const HalfPoints& left, const HalfPoints& right, std::int64_t spread);

}  // namespace tripart
