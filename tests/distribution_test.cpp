// The distribution reference against the exhaustive one and closed forms, and
// the engine against the distribution at every count up to the limit, where
// the exhaustive reference cannot go.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "closed_forms.h"
#include "engine/imbalance.h"
#include "engine/solve.h"
#include "engine/upper_bound.h"
#include "oracle/exhaustive.h"
#include "oracle/spread_distribution.h"
#include "solver_harness.h"

namespace {

using oracle::distribution::kMaxCount;
using oracle::distribution::kMaxMagnitudeSum;
using oracle::distribution::SpreadDistribution;

using Random = std::mt19937_64;

std::int32_t uniform(Random& random, std::int32_t low, std::int32_t high) {
    return std::uniform_int_distribution<std::int32_t>(low, high)(random);
}

std::vector<std::int32_t> random_list(Random& random, std::size_t length, std::int32_t low, std::int32_t high) {
    std::vector<std::int32_t> values(length);
    for (std::int32_t& v : values) {
        v = uniform(random, low, high);
    }
    return values;
}

// The two references on one list: the smallest imbalance, and the groupings
// at it and at the next imbalances above (odd ones have none).
void expect_references_agree(const std::vector<std::int32_t>& values) {
    const SpreadDistribution distribution(values);
    const std::int64_t m = oracle::minimum_imbalance(values);
    ASSERT_EQ(distribution.minimum_imbalance(), m) << "input: " << harness::show(values);
    for (const std::int64_t at : {m, m + 1, m + 2, m + 4}) {
        ASSERT_EQ(distribution.groupings_at(at), oracle::groupings_at(values, at))
            << "input: " << harness::show(values) << ", groupings at imbalance " << at;
    }
}

TEST(SpreadDistribution, AgreesWithTheExhaustiveReferenceOnEveryShortList) {
    // Every list of length 0 to 5 over -2..2.
    harness::for_every_list(5, -2, 2, [](const std::vector<std::int32_t>& values) { expect_references_agree(values); });
}

TEST(SpreadDistribution, AgreesWithTheExhaustiveReferenceOnRandomLists) {
    // Longer lists and wider values, up to the largest magnitudes the table takes.
    struct Range {
        std::int32_t low;
        std::int32_t high;
    };
    Random random(0x646973747269ULL);
    for (const Range range : {Range{-4, 4}, Range{0, 9}, Range{-25, 25}}) {
        for (std::size_t length = 6; length <= 9; ++length) {
            for (int t = 0; t < 6; ++t) {
                expect_references_agree(random_list(random, length, range.low, range.high));
                if (testing::Test::HasFatalFailure()) {
                    return;
                }
            }
        }
    }
}

TEST(SpreadDistribution, MatchesTheClosedFormForEqualValuesAtEveryCount) {
    // Up to its largest count, where 40 zeros put all 3^40 placements, most of
    // the 64-bit range, on spread 0.
    for (const std::int32_t v : {0, 1, -1, 6}) {
        for (std::size_t count = 0; count <= kMaxCount; ++count) {
            const std::vector<std::int32_t> values(count, v);
            EXPECT_EQ(oracle::distribution::solve(values), closed_forms::equal_values_answer(v, count))
                << harness::show(values);
        }
    }
}

TEST(SpreadDistribution, TakesInputsUpToItsBoundsAndRefusesTheRest) {
    constexpr auto kLargest = static_cast<std::int32_t>(kMaxMagnitudeSum);
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    struct Case {
        std::vector<std::int32_t> values;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {{}, true},
        {{kLargest}, true},
        {{-kLargest}, true},
        {{kLargest / 2, 0, -kLargest / 2}, true},
        {{kLargest + 1}, false},
        {{-kLargest - 1}, false},
        {{kLargest / 2, 1, -kLargest / 2}, false},
        {{kMin}, false},
        {std::vector<std::int32_t>(kMaxCount, 0), true},
        {std::vector<std::int32_t>(kMaxCount + 1, 0), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(oracle::distribution::accepts(c.values), c.accepted) << harness::show(c.values);
        if (!c.accepted) {
            EXPECT_THROW(SpreadDistribution{c.values}, std::invalid_argument) << harness::show(c.values);
        } else if (c.values.size() <= 6) {
            // At the largest magnitudes the answer is still the exhaustive one
            // (the largest count is checked against the closed form above).
            EXPECT_EQ(oracle::distribution::solve(c.values), oracle::solve(c.values)) << harness::show(c.values);
        }
    }
}

// The engine against the distribution at every count the exhaustive
// reference is too slow for, on values small enough for the table at the
// full count: heavy ties, many points on the edges of every region.
struct ValueRange {
    const char* name;
    std::int32_t low;
    std::int32_t high;
    std::uint64_t seed;
};

void PrintTo(const ValueRange& range, std::ostream* os) { *os << range.name; }

class EngineAgainstDistribution : public testing::TestWithParam<ValueRange> {};

constexpr std::size_t kFirstCount = 12;
constexpr int kListsPerCount = 3;

TEST_P(EngineAgainstDistribution, AgreesAtEveryCountUpToTheLimit) {
    const ValueRange& range = GetParam();
    const std::int64_t widest = std::max(-std::int64_t{range.low}, std::int64_t{range.high});
    ASSERT_LE(static_cast<std::size_t>(N), kMaxCount) << "the distribution cannot count placements of N values";
    ASSERT_LE(N * widest, kMaxMagnitudeSum) << "N values of " << range.name << " do not fit the distribution's table";
    Random random(range.seed);
    for (std::size_t count = kFirstCount; count <= static_cast<std::size_t>(N); ++count) {
        for (int t = 0; t < kListsPerCount; ++t) {
            const std::vector<std::int32_t> values = random_list(random, count, range.low, range.high);
            const SpreadDistribution distribution(values);
            const std::int64_t m = distribution.minimum_imbalance();
            const oracle::Answer actual = harness::solve(values);
            ASSERT_EQ(actual.imbalance, m) << "input: " << harness::show(values);
            ASSERT_EQ(actual.groupings, distribution.groupings_at(m)) << "input: " << harness::show(values);
            // Above the optimum. An optimum of 0 means a total divisible by 3,
            // which sums of spread 1, (c + 1, c, c) or (c + 1, c + 1, c), never
            // have: the census at m + 2 is then 0, so it is taken at m + 4 too.
            for (const std::int64_t at : {m + 2, m + 4}) {
                ASSERT_EQ(harness::groupings_at(values, at), distribution.groupings_at(at))
                    << "input: " << harness::show(values) << ", census at imbalance " << at;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Ranges, EngineAgainstDistribution,
                         testing::Values(ValueRange{"minus3_to_3", -3, 3, 0x2d33ULL},
                                         ValueRange{"zero_to_5", 0, 5, 0x3035ULL},
                                         ValueRange{"one_to_2", 1, 2, 0x3132ULL},
                                         ValueRange{"minus1_to_1", -1, 1, 0x2d31ULL}),
                         [](const testing::TestParamInfo<ValueRange>& param) { return std::string(param.param.name); });

// The search by cells forced on long lists of small values: many points per
// cell, ties on the edges of every cell pair (X or Y exactly 0), with narrow
// cells and with cells as wide as the bound, the kept half's frontiers made
// from candidates where they are few and from its slices sorted by s.
TEST(CellSearch, AgreesWithTheDistributionOnHalvesOfSeveralSlices) {
    constexpr std::size_t kUnlimited = std::numeric_limits<std::size_t>::max();
    const std::vector<tripart::CellTuning> tunings = {{16, 0, kUnlimited, kUnlimited},
                                                      {1, 0, kUnlimited, kUnlimited},
                                                      {16, 0, kUnlimited, kUnlimited, 0},
                                                      {1, 0, kUnlimited, kUnlimited, 0}};
    const std::vector<ValueRange> ranges = {
        {"minus3_to_3", -3, 3, 0x6333ULL}, {"one_to_2", 1, 2, 0x6312ULL}, {"seven_to_9", 7, 9, 0x6379ULL}};
    unsigned threads = 1;
    for (const ValueRange& range : ranges) {
        Random random(range.seed);
        for (const std::size_t count : {22U, 23U, 25U}) {
            const std::vector<std::int32_t> values = random_list(random, count, range.low, range.high);
            const SpreadDistribution distribution(values);
            const std::int64_t m = distribution.minimum_imbalance();
            const tripart::Halves halves(values);
            // From the program's bound, and from bounds whose cells span
            // much of the coordinates, so that most pairs of cells straddle.
            const std::int64_t start = tripart::differencing_spread(values);
            for (const std::int64_t from : {start, 8 * start + 8, 64 * start + 64}) {
                for (const tripart::CellTuning& cells : tunings) {
                    tripart::SearchTuning tuning;
                    tuning.crowded = true;
                    tuning.cells = cells;
                    threads = threads % 3 + 1;
                    const tripart::SpreadCensus found =
                        tripart::smallest_spread(halves.walked, halves.searched, from, threads, tuning);
                    ASSERT_EQ(found.spread, *tripart::spread_of_imbalance(m))
                        << "input: " << harness::show(values) << ", cells " << cells.width_divisor
                        << " to the bound, from " << from << ", candidates up to " << cells.most_candidates;
                    ASSERT_EQ(found.labelled, distribution.placements_at(m))
                        << "input: " << harness::show(values) << ", cells " << cells.width_divisor
                        << " to the bound, from " << from << ", candidates up to " << cells.most_candidates;
                }
            }
        }
    }
}

}  // namespace
