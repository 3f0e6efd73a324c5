// The smallest spread (largest group sum minus smallest) over all placements,
// from the two halves' points.
//
// A partner p can only beat a spread B already found for a query q if
// 0 <= s_q + s_p < B, so the search for q looks at the partners with s_p in
// [-s_q, -s_q + B), in increasing s. In one block of equal s every partner
// with -x_q <= x_p <= s_p + y_q qualifies and all give the same spread, so a
// block costs one binary search and the first block with a qualifying partner
// is the best for q. The bound shrinks as better pairs are found, and the
// window with it; on the inputs that matter it holds a block or two.
//
// The queries are taken from s = 0 outwards, where both lists are densest,
// so that the bound is small early. A query whose window needs more than a
// cap of blocks is set aside. The set-aside queries are retried once with the
// smaller bound found meanwhile and a cap that keeps the retry within one
// block per partner; what is still set aside after that is settled by the
// exact partner sweep, so the cost stays O(3^(n/2) n) on any input.
//
// Every query pays a fixed cost and the blocks visited are about the same
// whichever list is walked, so the smaller list is walked and the larger
// searched.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/half_points.h"

namespace tripart {

// How far the windowed search goes before it leaves a query to the sweep.
struct WindowLimits {
    std::size_t first_cap = 16;  // blocks per query in the first pass
    bool retry = true;           // retry the set-aside queries before the sweep
};

// min s_q + s_p over q in `queries`, p in `partners` with x_q + x_p >= 0 and
// y_q + y_p >= 0 (the pair's sums in descending order). Lists from
// enumerate_half; the first is walked and the second searched. Limits of
// {0, false} send every query to the exact sweep.
[[nodiscard]] std::int64_t minimum_spread(const HalfPoints& queries, const HalfPoints& partners,
                                          WindowLimits limits = {});

}  // namespace tripart
