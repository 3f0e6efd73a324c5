/*
 * Both entry points cut the values into halves afresh and pass them to the spread search.
 */
#include "engine/solve.h"

#include "engine/upper_bound.h"

namespace tripart {

SpreadCensus smallest_spread_census(std::span<const std::int32_t> values, unsigned threads, Progress* progress) {
    const Halves halves(values);
    // The differencing spread is the starting bound; one below the true minimum would hide every
    // pair.
    return smallest_spread(halves.walked, halves.searched, differencing_spread(values), threads, {}, progress);
}

std::uint64_t labelled_placements_at(std::span<const std::int32_t> values, std::int64_t spread, unsigned threads,
                                     Progress* progress) {
    const Halves halves(values);
    // 0 lets the search pick the slice size.
    return labelled_placements_at(halves.walked, halves.searched, spread, threads, 0, progress);
}

}  // namespace tripart
