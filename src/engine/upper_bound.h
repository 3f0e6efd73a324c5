// A spread that some placement reaches, found quickly: the search starts
// from it, so that its windows are bounded from the first query on.
#pragma once

#include <cstdint>
#include <span>

namespace tripart {

// The spread of the placement built by largest differencing (Karmarkar and
// Karp, for three groups): every value starts as a placement of its own,
// and the two placements of largest spread are merged, largest sum with
// smallest, until one is left. Cost O(n^2 log n) for n values.
[[nodiscard]] std::int64_t differencing_spread(std::span<const std::int32_t> values);

}  // namespace tripart
