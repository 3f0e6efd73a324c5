#include "engine/cell_fronts.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <utility>

#include "engine/radix_sort.h"
#include "engine/scratch_buffer.h"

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

// Replaces `points`, the candidates of one frontier by `key` in any order,
// by the frontier (what add_front keeps from them by s). A list of up to 32
// is sorted by s by insertion and given to add_front, and so is a long one
// (points on lines parallel to an axis), sorted by radix on the bits of
// [least_s, most_s]. One between is counted into `by_bucket` from the
// highest bucket down, each bucket's few sorted by falling key, and swept:
// from the highest key down, the least s of each key is kept where it is
// below every s kept so far, and the kept points reversed come by increasing
// s and key. The buckets' fixed cost (three passes over 65 counters) is more
// than a short list's sort: with every list up to 256 by buckets, three
// magnitudes, whose cells hold some 10 candidates each, took 6% longer at 19
// values (three copies of each build timed); with long lists by buckets
// too, 6% longer at 28 (one file of each, within what the files alone move).
template <typename Key>
void front_from_candidates(Buffer<FrontPoint>& points, const Buckets& buckets, const Key& key, std::uint64_t least_s,
                           std::uint64_t most_s, Buffer<FrontPoint>& by_bucket) {
    constexpr std::size_t kShortList = 32;
    constexpr std::size_t kLongList = 256;
    if (points.size() <= kShortList || points.size() > kLongList) {
        if (points.size() <= kShortList) {
            detail::insertion_sort(std::span(points),
                                   [](FrontPoint l, FrontPoint r) { return offset_s(l) < offset_s(r); });
        } else {
            radix_sort(points, by_bucket, 0, static_cast<int>(std::bit_width(most_s - least_s)),
                       [&](FrontPoint p) { return offset_s(p) - least_s; });
        }
        by_bucket.clear();
        add_front(std::span<const FrontPoint>(points), key, by_bucket);
        points.swap(by_bucket);
        return;
    }
    std::array<std::uint32_t, (std::size_t{1} << kBucketBits) + 1> start{};
    for (const FrontPoint p : points) {
        ++start[buckets.of(key(p))];
    }
    // start[b]: where bucket b begins, the highest bucket first.
    std::uint32_t at = 0;
    for (std::size_t b = start.size(); b-- > 0;) {
        at += std::exchange(start[b], at);
    }
    by_bucket.resize(points.size());
    std::array<std::uint32_t, (std::size_t{1} << kBucketBits) + 1> next = start;
    for (const FrontPoint p : points) {
        by_bucket[next[buckets.of(key(p))]++] = p;
    }
    constexpr std::size_t kShortBucket = 32;
    const auto falling = [&](FrontPoint l, FrontPoint r) { return key(l) > key(r); };
    for (std::size_t b = 0; buckets.drop > 0 && b < start.size(); ++b) {
        const std::span<FrontPoint> bucket = std::span(by_bucket).subspan(start[b], next[b] - start[b]);
        if (bucket.size() <= kShortBucket) {
            detail::insertion_sort(bucket, falling);
        } else {
            std::sort(bucket.begin(), bucket.end(), falling);
        }
    }
    points.clear();
    std::uint64_t below = UINT64_MAX;
    for (std::size_t i = 0; i < by_bucket.size();) {
        FrontPoint least = by_bucket[i];
        std::size_t j = i + 1;
        for (; j < by_bucket.size() && key(by_bucket[j]) == key(least); ++j) {
            if (offset_s(by_bucket[j]) < offset_s(least)) {
                least = by_bucket[j];
            }
        }
        if (offset_s(least) < below) {
            below = offset_s(least);
            points.push_back(least);
        }
        i = j;
    }
    std::reverse(points.begin(), points.end());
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
    // Every point written to both lists, and kept by moving on past it
    // where it passes: about a quarter do, in no pattern a branch could
    // learn. Against a branch and a push: 1.5-3% off the crowded classes
    // at 19 and 28 values, 1% at 31.
    resize_for_overwrite(x_, at.size());
    resize_for_overwrite(y_, at.size());
    std::size_t in_x_list = 0;
    std::size_t in_y_list = 0;
    for (const FrontPoint p : at) {
        x_[in_x_list] = p;
        in_x_list += static_cast<std::size_t>(offset_s(p) < in_x[bx.of(p.dx)]);
        y_[in_y_list] = p;
        in_y_list += static_cast<std::size_t>(offset_s(p) < in_y[by.of(p.dy)]);
    }
    x_.resize(in_x_list);
    y_.resize(in_y_list);
    candidates_ = x_.size() + y_.size();
    front_from_candidates(
        x_, bx, [](FrontPoint p) { return p.dx; }, offset_s(least), offset_s(most), by_bucket_);
    front_from_candidates(
        y_, by, [](FrontPoint p) { return p.dy; }, offset_s(least), offset_s(most), by_bucket_);
}

}  // namespace tripart
