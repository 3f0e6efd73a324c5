// The optimal groupings the engine lists: against the exhaustive reference's
// set where it can walk every placement, and line by line where it cannot.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/groupings.h"
#include "engine/imbalance.h"
#include "solver_harness.h"

namespace {

// Checks the engine's listing of optimal groupings, where a grouping is a string of labels '1' to
// '3', one for each value. Lists of moderate size go through expect_reference_set, which compares
// whole listings with the oracle's set and then checks shortened ones. Longer lists take their
// minimum and count from harness::solve, and each listed line is judged on its own by recomputing
// its imbalance and checking its numbering. Both routes call the engine through the same wrapper,
// which turns an imbalance into the spread the engine expects.
std::vector<std::string> listed(const std::vector<std::int32_t>& values, std::int64_t imbalance, std::size_t limit,
                                unsigned threads) {
    // The result is dereferenced without a check, so the imbalance passed in must be one that has
    // a spread.
    return tripart::groupings_at_spread(values, *tripart::spread_of_imbalance(imbalance), limit, threads);
}

// The imbalance of one listed grouping of `values`.
std::int64_t imbalance_of(const std::vector<std::int32_t>& values, const std::string& line) {
    // The sums are 64-bit because a few 32-bit values can already exceed the 32-bit range.
    std::array<std::int64_t, 3> sum{0, 0, 0};
    for (std::size_t i = 0; i < values.size(); ++i) {
        sum[static_cast<std::size_t>(line[i] - '1')] += values[i];
    }
    const auto [least, most] = std::minmax({sum[0], sum[1], sum[2]});
    // The three pairwise differences add up to twice the widest one: sums 1, 4 and 6 give 3 + 2 +
    // 5 = 10, which is 2 * (6 - 1).
    return 2 * (most - least);
}

// Numbered by first appearance: each label is at most one more than every
// label before it.
bool numbered_by_first_appearance(const std::string& line) {
    // Starting just below '1' forces the first label to be '1'. "1213" passes, while "1323" fails
    // at its second label because '3' is more than '1' + 1.
    char most = '0';
    for (const char c : line) {
        if (c < '1' || c > '3' || c > most + 1) {
            return false;
        }
        most = std::max(most, c);
    }
    return true;
}

// The listing of one list against the reference: all of them when the limit
// allows, and for smaller limits that many of them, sorted and distinct.
void expect_reference_set(const std::vector<std::int32_t>& values, unsigned threads) {
    const std::int64_t m = oracle::minimum_imbalance(values);
    const std::set<std::string> expected = oracle::groupings_listed_at(values, m);
    // Asking for three more than expected lets surplus lines show up instead of being cut off by
    // the limit.
    const std::vector<std::string> all = listed(values, m, expected.size() + 3, threads);
    ASSERT_EQ(std::set<std::string>(all.begin(), all.end()), expected) << "input: " << harness::show(values);
    ASSERT_TRUE(std::is_sorted(all.begin(), all.end())) << "input: " << harness::show(values);
    // The set comparison hides repeats and is_sorted accepts equal neighbours, so the size is what
    // rules out duplicates.
    ASSERT_EQ(all.size(), expected.size()) << "input: " << harness::show(values);
    // Five groupings give limits 1, 2 and 4; a single one gives 1, 0 and 0, and the zeros are
    // skipped. The subtraction is unsigned, so the expected set must not be empty.
    for (const std::size_t limit : {std::size_t{1}, expected.size() / 2, expected.size() - 1}) {
        if (limit == 0) {
            continue;
        }
        const std::vector<std::string> some = listed(values, m, limit, threads);
        ASSERT_EQ(some.size(), limit) << "input: " << harness::show(values) << ", limit " << limit;
        ASSERT_TRUE(std::is_sorted(some.begin(), some.end()));
        ASSERT_EQ(std::set<std::string>(some.begin(), some.end()).size(), limit);
        for (const std::string& line : some) {
            // Membership is enough here: a shortened listing may hold any of the optimal
            // groupings, not necessarily the first in order.
            ASSERT_TRUE(expected.contains(line)) << "input: " << harness::show(values) << ", listed " << line;
        }
    }
}

TEST(Groupings, EveryShortListGivesTheReferencesSet) {
    // Lists 0, 16, 32 and 48 run with 1, 2, 3 and 1 threads.
    std::size_t count = 0;
    harness::for_every_list(6, -2, 2, [&](const std::vector<std::int32_t>& values) {
        // Threads for one list in sixteen, as in the differential tests.
        expect_reference_set(values, count % 16 == 0 ? 1 + static_cast<unsigned>(count / 16 % 3) : 1);
        ++count;
    });
}

TEST(Groupings, RandomListsUpToNineGiveTheReferencesSet) {
    std::mt19937_64 random(0x67726f7570ULL);
    for (const auto& [low, high] : std::vector<std::pair<std::int32_t, std::int32_t>>{
             {-3, 3},
             {0, 20},
             {-1000, 1000},
             {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()}}) {
        for (std::size_t length = 7; length <= 9; ++length) {
            for (int t = 0; t < 4; ++t) {
                std::vector<std::int32_t> values(length);
                for (std::int32_t& v : values) {
                    v = std::uniform_int_distribution<std::int32_t>(low, high)(random);
                }
                expect_reference_set(values, 1 + static_cast<unsigned>(t % 3));
                // A failed ASSERT inside the helper returns only from the helper, so the test has
                // to stop itself here.
                if (testing::Test::HasFatalFailure()) {
                    return;
                }
            }
        }
    }
}

TEST(Groupings, BeyondTheReferenceEachLineReachesTheMinimum) {
    // Wide values with few optimal groupings, and small ones with more than
    // can be listed, up to the limit.
    struct Case {
        std::size_t length;
        std::int32_t low;
        std::int32_t high;
    };
    std::mt19937_64 random(0x6c696e6573ULL);
    for (const Case& c : std::vector<Case>{{20, 1, 1000000},
                                           {22, -1000000000, 1000000000},
                                           {20, -3, 3},
                                           {static_cast<std::size_t>(N), -3, 3},
                                           {static_cast<std::size_t>(N), 1, 2}}) {
        std::vector<std::int32_t> values(c.length);
        for (std::int32_t& v : values) {
            v = std::uniform_int_distribution<std::int32_t>(c.low, c.high)(random);
        }
        const oracle::Answer answer = harness::solve(values);
        constexpr std::size_t kLimit = 40;
        const std::vector<std::string> one = listed(values, answer.imbalance, kLimit, 1);
        // The thread count must change neither the choice of lines nor their order, even when the
        // limit cuts the listing short.
        EXPECT_EQ(listed(values, answer.imbalance, kLimit, 3), one) << "input: " << harness::show(values);
        // With 7 optimal groupings 7 lines are due; with a million, 40.
        EXPECT_EQ(one.size(), std::min<std::uint64_t>(answer.groupings, kLimit)) << "input: " << harness::show(values);
        EXPECT_TRUE(std::is_sorted(one.begin(), one.end())) << "input: " << harness::show(values);
        EXPECT_EQ(std::set<std::string>(one.begin(), one.end()).size(), one.size())
            << "input: " << harness::show(values);
        for (const std::string& line : one) {
            // This one is fatal because imbalance_of reads a label for every value and would run
            // past a shorter line.
            ASSERT_EQ(line.size(), values.size());
            EXPECT_TRUE(numbered_by_first_appearance(line)) << line;
            EXPECT_EQ(imbalance_of(values, line), answer.imbalance)
                << "input: " << harness::show(values) << ", " << line;
        }
    }
}

}  // namespace
