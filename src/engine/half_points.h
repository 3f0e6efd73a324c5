// The placements of one half of the values, folded into distinct points.
//
// A placement of some values into the groups 1, 2, 3 has group sums
// (s1, s2, s3). The engine only ever needs two differences of those sums, and
// which two depends on the pass, so a Frame names them by how a value moves the
// point: putting a value a into group g adds a * step[g] to the point.
//
// Because each group moves the point by a fixed translation, the points of a
// half extended by one more value are three translated copies of the points
// before it. Translation keeps lexicographic order, so merging the three
// copies keeps the list sorted and brings equal points together; the sorted,
// folded list costs O(3^h) for h values, with no sort.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tripart {

struct Frame {
    // step[g - 1] = how one unit placed into group g moves (first, second).
    std::array<std::array<std::int64_t, 2>, 3> step;
};

// (x, y) = (s1 - s2, s2 - s3). Sorted by x, then y.
inline constexpr Frame kDifferences{{{{1, 0}, {-1, 1}, {0, -1}}}};

// (s, x) = (s1 - s3, s1 - s2): s is the spread when s1 >= s2 >= s3.
// Sorted by s, then x.
inline constexpr Frame kSpreadFirst{{{{1, 1}, {0, -1}, {-1, 0}}}};

// Distinct points in strictly increasing lexicographic order of (first,
// second); weight[i] is the number of placements that land on point i.
// The three arrays always have the same length.
struct HalfPoints {
    std::vector<std::int64_t> first;
    std::vector<std::int64_t> second;
    std::vector<std::uint32_t> weight;

    [[nodiscard]] std::size_t size() const { return weight.size(); }
};

// All 3^h placements of `values` (h = values.size()) in `frame`, folded.
// The weights sum to 3^h, so h may be at most 20 for them to fit.
// With no values the result is the single point (0, 0) of weight 1.
[[nodiscard]] HalfPoints enumerate_half(std::span<const std::int32_t> values, const Frame& frame);

}  // namespace tripart
