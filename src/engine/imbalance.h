// The imbalance |a - b| + |a - c| + |b - c| of group sums a, b, c is twice
// their spread, the largest sum minus the smallest: with a >= b >= c the
// three terms are (a - b) + (a - c) + (b - c) = 2 (a - c). The engine works
// with spreads and converts at its edges.
#pragma once

#include <cstdint>
#include <optional>

namespace tripart {

[[nodiscard]] constexpr std::int64_t imbalance_of_spread(std::int64_t spread) { return 2 * spread; }

// The spread with that imbalance; none for an odd or negative imbalance,
// which no placement has.
[[nodiscard]] constexpr std::optional<std::int64_t> spread_of_imbalance(std::int64_t imbalance) {
    if (imbalance < 0 || imbalance % 2 != 0) {
        return std::nullopt;
    }
    return imbalance / 2;
}

}  // namespace tripart
