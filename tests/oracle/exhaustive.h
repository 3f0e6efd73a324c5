// The exhaustive reference: every one of the 3^n placements, walked twice.
//
// The first walk keeps the smallest imbalance. The second writes every
// placement that reaches a given imbalance as six letter codes, one per
// renaming of the groups, and counts a grouping when its own code is not yet
// in the set of codes already met. Sums are 64-bit. It is exponential in time
// and, for the census, in memory; it exists to disagree with the engine when
// the engine is wrong.
#pragma once

#include <cstdint>
#include <set>
#include <span>
#include <string>

namespace oracle {

struct Answer {
    std::int64_t imbalance;
    std::uint64_t groupings;
    friend bool operator==(const Answer&, const Answer&) = default;
};

// Smallest imbalance over all placements of `values`.
[[nodiscard]] std::int64_t minimum_imbalance(std::span<const std::int32_t> values);

// Number of groupings of `values` whose imbalance is exactly m.
[[nodiscard]] std::uint64_t groupings_at(std::span<const std::int32_t> values, std::int64_t m);

// Both, the second at the imbalance found by the first.
[[nodiscard]] Answer solve(std::span<const std::int32_t> values);

// Every grouping of `values` with imbalance exactly m, each written as the
// group of each value in order ('1', '2', '3'), the groups numbered by first
// appearance.
[[nodiscard]] std::set<std::string> groupings_listed_at(std::span<const std::int32_t> values, std::int64_t m);

}  // namespace oracle
