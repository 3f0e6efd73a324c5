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

// Every placement of `values`, one by one, as (s, x) points with counts.
std::map<std::pair<std::int64_t, std::int64_t>, std::uint64_t> placements_by_point(
    const std::vector<std::int32_t>& values) {
    std::map<std::pair<std::int64_t, std::int64_t>, std::uint64_t> points;
    std::size_t placements = 1;
    for (std::size_t i = 0; i < values.size(); ++i) {
        placements *= 3;
    }
    for (std::size_t code = 0; code < placements; ++code) {
        std::array<std::int64_t, 3> sum{0, 0, 0};
        std::size_t rest = code;
        for (const std::int32_t a : values) {
            sum[rest % 3] += a;
            rest /= 3;
        }
        ++points[{sum[0] - sum[2], sum[0] - sum[1]}];
    }
    return points;
}

TEST(HalfPoints, AreEveryPlacementSortedAndFolded) {
    const std::vector<std::vector<std::int32_t>> lists = {
        {},
        {5},
        {0, 0, 0},
        {1, 2, 3, 4, 5},
        {3, 3, 3, 3, 3},
        {0, 4, 0, -4},
        {-4, 4, 0, 9, -9, 2},
        {kMin, kMax, kMin, -1, 1, kMax, 0},
    };
    for (const auto& values : lists) {
        const tripart::HalfPoints points = tripart::enumerate_half(values);
        std::map<std::pair<std::int64_t, std::int64_t>, std::uint64_t> actual;
        for (std::size_t i = 0; i < points.size(); ++i) {
            if (i > 0) {
                ASSERT_LT(std::make_pair(points[i - 1].s(), points[i - 1].x()),
                          std::make_pair(points[i].s(), points[i].x()))
                    << "not strictly increasing at " << i << " for " << harness::show(values);
            }
            actual[{points[i].s(), points[i].x()}] = points[i].weight();
        }
        EXPECT_EQ(actual, placements_by_point(values)) << harness::show(values);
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
