// The second reference: the exact distribution of all 3^n labelled placements
// over two differences of their group sums, built by dynamic programming over
// the values.
//
// A placement with group sums (s1, s2, s3) sits at (u, v) = (s1 - s2, s2 - s3).
// Putting one more value a into group 1, 2 or 3 moves it by (a, 0), (-a, a) or
// (0, -a), so the table after i values is the sum of three shifted copies of
// the table after i - 1. Its spread, the largest sum minus the smallest, is
// max(|u|, |v|, |u + v|), and its imbalance twice that. The groupings are
// counted from the labelled placements by Burnside's lemma.
//
// It shares nothing with the engine or with the exhaustive walk, so that a
// fault in any one of the three shows as a disagreement. The table is dense,
// (2S + 1)^2 cells for S = the sum of |values|, and costs O(n S^2) time; it
// refuses inputs beyond kMaxMagnitudeSum and kMaxCount rather than exhaust
// memory or overflow a count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "oracle/exhaustive.h"

namespace oracle::distribution {

// Largest sum of |values| accepted. The two tables then take at most
// 2 * 513^2 * 8 bytes, about 4 MiB, and a list of 40 values at most about
// 10^7 cell updates.
inline constexpr std::int64_t kMaxMagnitudeSum = 256;

// Largest count accepted. No cell holds more than the 3^n placements there
// are, and 3^40 < 2^64 < 3^41, so every count below stays exact in 64 bits.
inline constexpr std::size_t kMaxCount = 40;

// Whether `values` are within both bounds.
[[nodiscard]] bool accepts(std::span<const std::int32_t> values);

// The labelled placements of one list of values, by spread.
class SpreadDistribution {
public:
    // Throws std::invalid_argument when `values` are beyond the bounds above.
    explicit SpreadDistribution(std::span<const std::int32_t> values);

    // Smallest imbalance over all placements.
    [[nodiscard]] std::int64_t minimum_imbalance() const;

    // Labelled placements (groups told apart by number) with imbalance m.
    [[nodiscard]] std::uint64_t placements_at(std::int64_t m) const;

    // Groupings (placements up to a renaming of the groups) with imbalance m.
    [[nodiscard]] std::uint64_t groupings_at(std::int64_t m) const;

private:
    std::size_t count_;
    std::int64_t total_;
    // by_spread_[d] placements have spread d, for 0 <= d <= the sum of |values|.
    std::vector<std::uint64_t> by_spread_;
};

// The same three questions as the exhaustive reference, under the bounds above.
[[nodiscard]] std::int64_t minimum_imbalance(std::span<const std::int32_t> values);
[[nodiscard]] std::uint64_t groupings_at(std::span<const std::int32_t> values, std::int64_t m);
[[nodiscard]] Answer solve(std::span<const std::int32_t> values);

}  // namespace oracle::distribution
