// The engine's building blocks and its answers at the full count, where the
// exhaustive reference cannot go.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <utility>
#include <vector>

#include "engine/half_points.h"
#include "solver_harness.h"

namespace {

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

// Every placement of `values`, one by one, as points of `frame` with counts.
std::map<std::pair<std::int64_t, std::int64_t>, std::uint64_t> placements_by_point(
    const std::vector<std::int32_t>& values, const tripart::Frame& frame) {
    std::map<std::pair<std::int64_t, std::int64_t>, std::uint64_t> points;
    std::size_t placements = 1;
    for (std::size_t i = 0; i < values.size(); ++i) {
        placements *= 3;
    }
    for (std::size_t code = 0; code < placements; ++code) {
        std::int64_t first = 0;
        std::int64_t second = 0;
        std::size_t rest = code;
        for (const std::int32_t a : values) {
            const std::size_t g = rest % 3;
            rest /= 3;
            first += a * frame.step[g][0];
            second += a * frame.step[g][1];
        }
        ++points[{first, second}];
    }
    return points;
}

TEST(HalfPoints, AreEveryPlacementSortedAndFolded) {
    const std::vector<std::vector<std::int32_t>> lists = {
        {},          {5},      {0, 0, 0},          {1, 2, 3, 4, 5},
        {3, 3, 3, 3, 3}, {-4, 4, 0, 9, -9, 2}, {kMin, kMax, kMin, -1, 1, kMax},
    };
    for (const tripart::Frame& frame : {tripart::kDifferences, tripart::kSpreadFirst}) {
        for (const auto& values : lists) {
            const auto expected = placements_by_point(values, frame);
            const tripart::HalfPoints points = tripart::enumerate_half(values, frame);
            ASSERT_EQ(points.first.size(), points.size());
            ASSERT_EQ(points.second.size(), points.size());
            std::map<std::pair<std::int64_t, std::int64_t>, std::uint64_t> actual;
            for (std::size_t i = 0; i < points.size(); ++i) {
                if (i > 0) {
                    ASSERT_LT(std::make_pair(points.first[i - 1], points.second[i - 1]),
                              std::make_pair(points.first[i], points.second[i]))
                        << "not strictly increasing at " << i << " for " << harness::show(values);
                }
                actual[{points.first[i], points.second[i]}] = points.weight[i];
            }
            EXPECT_EQ(actual, expected) << harness::show(values);
        }
    }
}

// Number of ways to split `count` distinct items into at most three
// unlabelled blocks: S(count, 1) + S(count, 2) + S(count, 3), plus the one
// empty split of no items, by the Stirling recurrence.
std::uint64_t partitions_into_at_most_three(std::size_t count) {
    std::array<std::uint64_t, 4> s{1, 0, 0, 0};  // S(0, j)
    for (std::size_t m = 1; m <= count; ++m) {
        for (std::size_t j = 3; j >= 1; --j) {
            s[j] = j * s[j] + s[j - 1];
        }
        s[0] = 0;
    }
    return s[0] + s[1] + s[2] + s[3];
}

std::uint64_t binomial(std::uint64_t top, std::uint64_t bottom) {
    std::uint64_t result = 1;
    for (std::uint64_t i = 1; i <= bottom; ++i) {
        result = result * (top - bottom + i) / i;  // exact: a binomial at every step
    }
    return result;
}

// The answer for `count` copies of v, in closed form. For v = 0 every grouping
// is optimal. Otherwise the optimal groupings have block sizes as equal as
// possible, (q, q, q), (q+1, q, q) or (q+1, q+1, q), so the imbalance is 0 or
// 2|v|; they are the multinomial count of ordered blocks divided by the
// orderings of non-empty blocks of equal size.
oracle::Answer equal_values_answer(std::int32_t v, std::size_t count) {
    if (v == 0) {
        return {0, partitions_into_at_most_three(count)};
    }
    const std::size_t q = count / 3;
    const std::size_t r = count % 3;
    const std::array<std::size_t, 3> size{r >= 1 ? q + 1 : q, r >= 2 ? q + 1 : q, q};
    std::uint64_t ordered = binomial(count, size[0]) * binomial(count - size[0], size[1]);
    std::uint64_t same = 1;  // orderings of the blocks of one size
    if (size[0] == size[2]) {
        same = size[0] == 0 ? 1 : 6;
    } else if (size[0] == size[1]) {
        same = 2;
    } else if (size[1] == size[2] && size[1] != 0) {
        same = 2;
    }
    ordered /= same;
    const std::int64_t magnitude = v < 0 ? -std::int64_t{v} : std::int64_t{v};
    return {r == 0 ? 0 : 2 * magnitude, ordered};
}

const std::array<std::int32_t, 5> kRepeated{0, 7, -7, kMin, kMax};

TEST(EqualValues, ClosedFormMatchesTheReference) {
    for (const std::int32_t v : kRepeated) {
        for (std::size_t count = 0; count <= 9; ++count) {
            const std::vector<std::int32_t> values(count, v);
            EXPECT_EQ(equal_values_answer(v, count), oracle::solve(values)) << harness::show(values);
        }
    }
}

TEST(EqualValues, EngineMatchesTheClosedFormUpToTheLimit) {
    // Heavily folded half lists with weights near their largest, sums near
    // the 64-bit engine's widest, at every count the reference cannot walk.
    for (const std::int32_t v : kRepeated) {
        for (std::size_t count = 10; count <= static_cast<std::size_t>(N); ++count) {
            const std::vector<std::int32_t> values(count, v);
            EXPECT_EQ(harness::solve(values), equal_values_answer(v, count)) << harness::show(values);
        }
    }
}

}  // namespace
