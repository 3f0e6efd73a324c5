// The optimal groupings themselves, not only how many there are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/progress.h"

namespace tripart {

// One grouping: the group ('1', '2' or '3') of each value in order, numbered
// by first appearance: the first value is in group 1, the first value not in
// group 1 is in group 2, the rest in group 3. Each grouping has exactly one
// such form, whichever renaming of it is met, and the forms order as
// sequences of numbers do.
using Grouping = std::string;

// The form above of a labelled placement (groups 1, 2, 3 by value).
[[nodiscard]] Grouping numbered_by_first_appearance(std::span<const std::uint8_t> groups);

// Up to `limit` distinct groupings of `values` whose spread is exactly
// `spread`, sorted as sequences of numbers. When there are more, the ones met
// first: slices of the walked half by increasing s, in each the pairs in the
// order of the census merge, and each pair's placements in the order of its
// quarters' points and placements; the same whatever the number of threads.
// Cost: at most one walk of the census (it stops once enough are met), the
// slices carrying where each point comes from, plus O(n) for each placement
// listed; memory O(3^(n/4) n) for the quarters' placements.
[[nodiscard]] std::vector<Grouping> groupings_at_spread(std::span<const std::int32_t> values, std::int64_t spread,
                                                        std::size_t limit, unsigned threads,
                                                        Progress* progress = nullptr);

}  // namespace tripart
