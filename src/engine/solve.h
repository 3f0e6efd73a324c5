// What the two passes ask of the engine, for a list of values.
#pragma once

#include <cstdint>
#include <span>

#include "engine/half_source.h"
#include "engine/spread_search.h"

namespace tripart {

// The values cut into the half that is walked (the first floor(n/2) values)
// and the half that is searched (the rest). Any cut gives the same answers;
// an even one keeps both halves near 3^(n/2) points. Holds only the quarter
// lists: O(3^(n/4)) memory.
struct Halves {
    explicit Halves(std::span<const std::int32_t> values)
        : walked(values.first(values.size() / 2)), searched(values.subspan(values.size() / 2)) {}
    HalfSource walked;
    HalfSource searched;
};

// The smallest spread of `values` and the labelled placements at it.
[[nodiscard]] SpreadCensus smallest_spread_census(std::span<const std::int32_t> values, unsigned threads,
                                                  Progress* progress = nullptr);

// The labelled placements of `values` at exactly `spread`.
[[nodiscard]] std::uint64_t labelled_placements_at(std::span<const std::int32_t> values, std::int64_t spread,
                                                   unsigned threads, Progress* progress = nullptr);

}  // namespace tripart
