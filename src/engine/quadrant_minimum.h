// Smallest spread over the pairs of half placements whose combined sums are
// in descending order.
//
// With (x, y) = (s1 - s2, s2 - s3), a whole placement is a pair of half
// placements and its point is the sum of theirs. Where X = x_q + x_p >= 0 and
// Y = y_q + y_p >= 0 its sums are ordered s1 >= s2 >= s3 and its spread
// (largest sum minus smallest) is X + Y. Every placement can be renamed into
// that quadrant, so the smallest spread over the quadrant is the smallest
// spread of all.
#pragma once

#include <cstdint>

#include "engine/half_points.h"

namespace tripart {

// min (x_q + y_q) + (x_p + y_p) over q in `query`, p in `insert` with
// x_q + x_p >= 0 and y_q + y_p >= 0. Both lists in the kDifferences frame.
// Such a pair always exists for lists made by enumerate_half.
//
// One sweep: queries in increasing x, insert points in decreasing x entering
// a Fenwick tree of prefix minima over the y ranks of `insert`.
// Cost O((|query| + |insert|) log |insert|), memory O(|insert|).
[[nodiscard]] std::int64_t quadrant_minimum(const HalfPoints& query, const HalfPoints& insert);

}  // namespace tripart
