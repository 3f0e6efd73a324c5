/*
 * Keeps the half lists of the last values in static storage, so a reference returned earlier shows
 * new lists after a call with other values.
 */
#include "engine/split_placements.h"

#include <algorithm>
#include <vector>

namespace tripart {

const SplitPlacements& split_placements(std::span<const std::int32_t> values) {
    static SplitPlacements built;
    static std::vector<std::int32_t> built_for;
    static bool valid = false;
    // An empty first request equals the still empty built_for; only the flag makes it build.
    if (!valid || !std::ranges::equal(values, built_for)) {
        built = SplitPlacements{};  // release the old lists before building the new ones
        const std::size_t cut = values.size() / 2;
        built.larger = enumerate_half(values.subspan(cut));
        built.smaller = enumerate_half(values.first(cut));
        built_for.assign(values.begin(), values.end());
        valid = true;
    }
    return built;
}

}  // namespace tripart
