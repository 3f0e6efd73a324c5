// The engine against the exhaustive reference: the smallest imbalance, the
// number of optimal groupings, and the census at imbalances that are not the
// smallest (where its tie handling is exercised on every edge of the region).
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "solver_harness.h"

namespace {

// Checks one list; the list is printed on any mismatch.
void expect_agreement(const std::vector<std::int32_t>& values) {
    const oracle::Answer expected = oracle::solve(values);
    const oracle::Answer actual = harness::solve(values);
    ASSERT_EQ(actual.imbalance, expected.imbalance) << "input: " << harness::show(values);
    ASSERT_EQ(actual.groupings, expected.groupings) << "input: " << harness::show(values);
    // The next two imbalances above the optimum: one odd (never reached), one even.
    for (const std::int64_t m : {expected.imbalance + 1, expected.imbalance + 2}) {
        ASSERT_EQ(harness::groupings_at(values, m), oracle::groupings_at(values, m))
            << "input: " << harness::show(values) << ", census at imbalance " << m;
    }
}

TEST(Differential, EveryShortListOverSmallValues) {
    // Every list of length 0 to 6 over -2..2: ties, zeros and negatives in
    // every position and combination.
    constexpr std::int32_t kLow = -2;
    constexpr std::int32_t kHigh = 2;
    for (std::size_t length = 0; length <= 6; ++length) {
        std::vector<std::int32_t> values(length, kLow);
        for (;;) {
            expect_agreement(values);
            if (testing::Test::HasFatalFailure()) {
                return;
            }
            std::size_t i = 0;
            while (i < length && values[i] == kHigh) {
                values[i++] = kLow;
            }
            if (i == length) {
                break;
            }
            ++values[i];
        }
    }
}

struct RandomClass {
    const char* name;
    std::vector<std::int32_t> pool;  // values drawn from this list when not empty
    std::int32_t low;                // otherwise uniformly from low..high
    std::int32_t high;
};

class RandomLists : public testing::TestWithParam<RandomClass> {};

TEST_P(RandomLists, AgreeWithTheOracle) {
    const RandomClass& c = GetParam();
    std::mt19937_64 random(0x7269706172ULL);
    std::uniform_int_distribution<std::int32_t> uniform(c.low, c.high);
    std::uniform_int_distribution<std::size_t> pick(0, c.pool.empty() ? 0 : c.pool.size() - 1);
    for (std::size_t length = 0; length <= 11; ++length) {
        const int lists = length <= 8 ? 30 : 4;
        for (int t = 0; t < lists; ++t) {
            std::vector<std::int32_t> values(length);
            for (std::int32_t& v : values) {
                v = c.pool.empty() ? uniform(random) : c.pool[pick(random)];
            }
            expect_agreement(values);
            if (testing::Test::HasFatalFailure()) {
                return;
            }
        }
    }
}

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

INSTANTIATE_TEST_SUITE_P(
    Classes, RandomLists,
    testing::Values(RandomClass{"narrow", {}, -3, 3}, RandomClass{"small", {}, 0, 20},
                    RandomClass{"medium", {}, -1000, 1000}, RandomClass{"wide", {}, kMin, kMax},
                    RandomClass{"extremes", {kMin, kMin + 1, -1, 0, 1, kMax - 1, kMax}, 0, 0}),
    [](const testing::TestParamInfo<RandomClass>& param) { return std::string(param.param.name); });

}  // namespace
