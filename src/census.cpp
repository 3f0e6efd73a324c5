#include "census.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>

#include "engine/imbalance.h"
#include "engine/solve.h"
#include "solver_state.h"

namespace {

// Labelled placements (groups told apart by number) with imbalance m: the
// minimum search's own count when it was made for these values at m.
std::uint64_t labelled_placements(std::int64_t m) {
    const auto values = placed_values();
    if (minimum_found && minimum_found->imbalance == m && std::ranges::equal(minimum_found->values, values)) {
        return minimum_found->labelled;
    }
    const std::optional<std::int64_t> spread = tripart::spread_of_imbalance(m);
    if (!spread) {
        return 0;
    }
    return tripart::labelled_placements_at(values, *spread, solver_threads, solver_progress);
}

}  // namespace

void ff(std::int64_t m) {
    const std::uint64_t labelled = labelled_placements(m);
    const auto values = placed_values();
    const std::int64_t total = std::accumulate(values.begin(), values.end(), std::int64_t{0});
    const std::int64_t one_group_imbalance = tripart::imbalance_of_spread(total < 0 ? -total : total);

    // Burnside's lemma: the number of groupings is the average, over the six
    // renamings, of the placements with imbalance m that a renaming leaves
    // unchanged. The identity keeps all of them. A renaming that keeps one
    // group and swaps the other two keeps only the placement with every value
    // in the kept group (sums: the total, 0, 0). A renaming that moves every
    // group keeps only a placement with no values at all.
    std::uint64_t kept = 0;
    for (std::size_t r = 1; r <= 6; ++r) {
        int fixed_groups = 0;
        for (std::size_t g = 1; g <= 3; ++g) {
            fixed_groups += C[r][g] == static_cast<std::int32_t>(g) ? 1 : 0;
        }
        if (fixed_groups == 3) {
            kept += labelled;
        } else if (fixed_groups == 1) {
            kept += one_group_imbalance == m ? 1U : 0U;
        } else {
            kept += values.empty() && m == 0 ? 1U : 0U;
        }
    }
    if (kept % 6 != 0) {
        throw std::logic_error("ff: renaming orbits do not divide evenly");
    }
    k = kept / 6;
}
