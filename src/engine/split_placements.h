// The two half lists of one list of values, shared by both passes.
#pragma once

#include <cstdint>
#include <span>

#include "engine/half_points.h"

namespace tripart {

// Any split of the values gives the same answers; an even one keeps both
// lists near 3^(n/2). The minimum search walks the smaller list and searches
// the larger.
struct SplitPlacements {
    HalfPoints larger;   // the placements of the last ceil(n / 2) values
    HalfPoints smaller;  // the placements of the first floor(n / 2) values
};

// The half lists of `values`. Both passes ask for the same values one after
// the other, so the lists last built are kept and handed out again for as
// long as the values are the same; other values replace them.
[[nodiscard]] const SplitPlacements& split_placements(std::span<const std::int32_t> values);

}  // namespace tripart
