/*
 * Runs the census over the placed values, turns its spread into an imbalance, and stores both with
 * the labelled count in minimum_found.
 */
#include "minimum_search.h"

#include "engine/imbalance.h"
#include "engine/solve.h"
#include "solver_state.h"

std::int64_t f() {
    const auto values = placed_values();
    const tripart::SpreadCensus found = tripart::smallest_spread_census(values, solver_threads, solver_progress);
    const std::int64_t imbalance = tripart::imbalance_of_spread(found.spread);
    minimum_found = MinimumFound{{values.begin(), values.end()}, imbalance, found.labelled};
    return imbalance;
}
