#include "minimum_search.h"

#include "engine/imbalance.h"
#include "engine/minimum_spread.h"
#include "engine/split_placements.h"
#include "solver_state.h"

std::int64_t f() {
    const tripart::SplitPlacements& halves = tripart::split_placements(placed_values());
    return tripart::imbalance_of_spread(tripart::minimum_spread(halves.smaller, halves.larger));
}
