// The engine's building blocks and its answers at the full count, where the
// exhaustive reference cannot go.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <utility>
#include <vector>

#include "closed_forms.h"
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

const std::array<std::int32_t, 5> kRepeated{0, 7, -7, kMin, kMax};

TEST(EqualValues, ClosedFormMatchesTheReference) {
    for (const std::int32_t v : kRepeated) {
        for (std::size_t count = 0; count <= 9; ++count) {
            const std::vector<std::int32_t> values(count, v);
            EXPECT_EQ(closed_forms::equal_values_answer(v, count), oracle::solve(values)) << harness::show(values);
        }
    }
}

TEST(EqualValues, EngineMatchesTheClosedFormUpToTheLimit) {
    // Heavily folded half lists with weights near their largest, sums near
    // the 64-bit engine's widest, at every count the reference cannot walk.
    for (const std::int32_t v : kRepeated) {
        for (std::size_t count = 10; count <= static_cast<std::size_t>(N); ++count) {
            const std::vector<std::int32_t> values(count, v);
            EXPECT_EQ(harness::solve(values), closed_forms::equal_values_answer(v, count)) << harness::show(values);
        }
    }
}

}  // namespace
