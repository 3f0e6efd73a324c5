#include "minimum_search.h"

#include "engine/halves.h"
#include "engine/imbalance.h"
#include "engine/quadrant_minimum.h"
#include "solver_state.h"

std::int64_t f() {
    using namespace tripart;
    const Halves halves = split_halves(placed_values());
    const HalfPoints query = enumerate_half(halves.larger, kDifferences);
    const HalfPoints insert = enumerate_half(halves.smaller, kDifferences);
    return imbalance_of_spread(quadrant_minimum(query, insert));
}
