#include "engine/cell_fronts.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <utility>

#include "engine/radix_sort.h"

namespace tripart {

namespace {

constexpr int kBucketBits = 6;
using LeastS = std::array<std::uint64_t, (std::size_t{1} << kBucketBits) + 1>;

// The buckets of one offset over [least, most].
struct Buckets {
    std::uint32_t least;
    int drop;
    Buckets(std::uint32_t least_key, std::uint32_t most_key)
        : least(least_key), drop(std::max(0, static_cast<int>(std::bit_width(most_key - least_key)) - kBucketBits)) {}
    [[nodiscard]] std::size_t of(std::uint32_t key) const { return (key - least) >> drop; }
};

// Each bucket's least s turned into the least s of the buckets above it.
void to_least_above(LeastS& least_s) {
    std::uint64_t above = UINT64_MAX;
    for (std::size_t k = least_s.size(); k-- > 0;) {
        above = std::min(above, std::exchange(least_s[k], above));
    }
}

}  // namespace

void FrontCandidates::find(std::span<const FrontPoint> at, FrontPoint least, FrontPoint most) {
    const Buckets bx(least.dx, most.dx);
    const Buckets by(least.dy, most.dy);
    LeastS in_x;
    LeastS in_y;
    in_x.fill(UINT64_MAX);
    in_y.fill(UINT64_MAX);
    for (const FrontPoint p : at) {
        std::uint64_t& x = in_x[bx.of(p.dx)];
        std::uint64_t& y = in_y[by.of(p.dy)];
        x = std::min(x, offset_s(p));
        y = std::min(y, offset_s(p));
    }
    to_least_above(in_x);
    to_least_above(in_y);
    x_.clear();
    y_.clear();
    for (const FrontPoint p : at) {
        if (offset_s(p) < in_x[bx.of(p.dx)]) {
            x_.push_back(p);
        }
        if (offset_s(p) < in_y[by.of(p.dy)]) {
            y_.push_back(p);
        }
    }
    sort_by_s(x_, offset_s(least), offset_s(most));
    sort_by_s(y_, offset_s(least), offset_s(most));
}

void FrontCandidates::sort_by_s(std::vector<FrontPoint>& points, std::uint64_t least_s, std::uint64_t most_s) {
    // A long list by radix (the frontiers of a cell whose points lie on
    // lines parallel to an axis hold most of them), a short one by comparison.
    constexpr std::size_t kLongList = 256;
    if (points.size() > kLongList) {
        radix_sort(points, spare_, 0, static_cast<int>(std::bit_width(most_s - least_s)),
                   [&](FrontPoint p) { return offset_s(p) - least_s; });
    } else {
        std::sort(points.begin(), points.end(), [](FrontPoint l, FrontPoint r) { return offset_s(l) < offset_s(r); });
    }
}

}  // namespace tripart
