/*
 * Merges triples of group sums, widest two first, down to one; each merge only pairs up groups, so
 * the result is reachable but may not be the smallest.
 */
#include "engine/upper_bound.h"

#include <algorithm>
#include <array>
#include <vector>

namespace tripart {

std::int64_t differencing_spread(std::span<const std::int32_t> values) {
    using Sums = std::array<std::int64_t, 3>;  // descending
    const auto spread = [](const Sums& s) { return s[0] - s[2]; };
    std::vector<Sums> parts;
    for (const std::int32_t v : values) {
        Sums s{v, 0, 0};
        // A negative value has to move last: -5 gives {0, 0, -5}, spread 5.
        std::sort(s.begin(), s.end(), std::greater<>());
        parts.push_back(s);
    }
    if (parts.empty()) {
        return 0;
    }
    while (parts.size() > 1) {
        std::sort(parts.begin(), parts.end(), [&](const Sums& a, const Sums& b) { return spread(a) < spread(b); });
        const Sums a = parts.back();
        parts.pop_back();
        const Sums b = parts.back();
        parts.pop_back();
        // 8 and 7 give {8, 0, 7}, which needs the sort to become {8, 7, 0}, spread 8.
        Sums merged{a[0] + b[2], a[1] + b[1], a[2] + b[0]};
        std::sort(merged.begin(), merged.end(), std::greater<>());
        parts.push_back(merged);
    }
    return spread(parts.front());
}

}  // namespace tripart
