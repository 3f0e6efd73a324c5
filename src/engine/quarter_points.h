// All placements of a short list of values, folded into sorted points.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/point.h"

namespace tripart {

// The most values one quarter of a list holds.
inline constexpr std::size_t kMaxQuarterValues = (kMaxHalfValues + 1) / 2;

// All 3^h placements of `values` (h <= kMaxQuarterValues), folded. With no
// values: the single point (0, 0) of weight 1.
//
// The points of h values are three translated copies of the points of h - 1
// values; translation keeps the order, so merging the copies keeps the list
// sorted and brings equal points together. Cost O(3^h) time and memory.
[[nodiscard]] Points quarter_points(std::span<const std::int32_t> values);

}  // namespace tripart
