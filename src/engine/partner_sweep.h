// The exact fallback of the minimum search: every query that the windowed
// search set aside, settled in one walk over the partners.
//
// A pair (q, p) has its sums in descending order exactly when
// x_q + x_p >= 0 and y_q + y_p >= 0, and then its spread is s_q + s_p. For one
// query the best partner is the first such p in increasing s. Walking the
// partners in that order, each partner settles at once every pending query it
// qualifies for: those with -x_q <= x_p (a prefix of the queries sorted by
// -x_q) and y_q >= -y_p, found and removed through a tree of maxima of y_q.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "engine/half_points.h"

namespace tripart {

// A query as the sweep keeps it: (key, y) = (-x_q, y_q); its s_q is
// y - key.
using PendingQuery = std::pair<std::int64_t, std::int64_t>;

// min s_q + s_p over the `queries` (any order, taken over), p in `partners`
// (a list from enumerate_half) with x_q + x_p >= 0 and y_q + y_p >= 0, if it
// is below `bound`; none otherwise. Stops as soon as no later partner can
// beat the best found. Cost O((|queries| + |partners|) log |queries|), memory
// O(|queries|) beyond the queries, and the partners are read in place.
[[nodiscard]] std::optional<std::int64_t> partner_sweep(std::vector<PendingQuery> queries, const HalfPoints& partners,
                                                        std::int64_t bound);

}  // namespace tripart
