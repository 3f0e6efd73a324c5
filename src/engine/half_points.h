// The placements of one half of the values, folded into distinct points.
//
// A placement of some values into the groups 1, 2, 3 has group sums
// (s1, s2, s3). The engine keeps two differences of them,
//
//     s = s1 - s3    (the spread when s1 >= s2 >= s3)
//     x = s1 - s2,
//
// and y = s2 - s3 = s - x when it needs the third. Putting one more value a
// into group 1, 2 or 3 moves a point by (a, a), (0, -a) or (-a, 0): the
// points of h values are three translated copies of the points of h - 1
// values. Translation keeps lexicographic order, so merging the three copies
// keeps the list sorted and brings equal points together; the sorted, folded
// list costs O(3^h) for h values, with no sort.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/bulk_allocator.h"

namespace tripart {

__extension__ using Word = unsigned __int128;
__extension__ using SignedWord = __int128;

// A point and its weight (the number of placements on it) in one 128-bit
// word: s, x and the weight from the top down, s and x offset to be
// non-negative. Points then order as their words do, (s, x) first, and a
// translation is one addition. With at most kMaxHalfValues values of 32 bits,
// |s|, |x| <= 2^36 and the weight is below 3^32 < 2^51, so no field spills.
class Point {
public:
    static constexpr int kWeightBits = 52;
    static constexpr int kCoordinateBits = 38;
    static constexpr int kXShift = kWeightBits;
    static constexpr int kSShift = kWeightBits + kCoordinateBits;
    static constexpr std::int64_t kBias = std::int64_t{1} << (kCoordinateBits - 1);

    Point() = default;
    constexpr Point(std::int64_t s, std::int64_t x, std::uint64_t weight)
        : word_(field(s) << kSShift | field(x) << kXShift | weight) {}

    [[nodiscard]] constexpr std::int64_t s() const { return coordinate(word_ >> kSShift); }
    [[nodiscard]] constexpr std::int64_t x() const {
        return coordinate((word_ >> kXShift) & ((Word{1} << kCoordinateBits) - 1));
    }
    [[nodiscard]] constexpr std::int64_t y() const { return s() - x(); }
    [[nodiscard]] constexpr std::uint64_t weight() const {
        return static_cast<std::uint64_t>(word_ & ((Word{1} << kWeightBits) - 1));
    }

    // Same (s, x), whatever the weights.
    [[nodiscard]] constexpr bool same_place(Point other) const {
        return (word_ >> kWeightBits) == (other.word_ >> kWeightBits);
    }
    [[nodiscard]] constexpr Word word() const { return word_; }
    static constexpr Point from_word(Word word) {
        Point p;
        p.word_ = word;
        return p;
    }
    // What adding (ds, dx) to a point adds to its word (modulo 2^128).
    static constexpr Word translation(std::int64_t ds, std::int64_t dx) {
        return (static_cast<Word>(static_cast<SignedWord>(ds)) << kSShift) +
               (static_cast<Word>(static_cast<SignedWord>(dx)) << kXShift);
    }

private:
    static constexpr Word field(std::int64_t value) { return static_cast<Word>(value + kBias); }
    static constexpr std::int64_t coordinate(Word field) { return static_cast<std::int64_t>(field) - kBias; }

    Word word_;
};

// At most this many values per half, so that Point's fields hold.
inline constexpr std::size_t kMaxHalfValues = 32;

// Distinct points in strictly increasing order of (s, x).
using HalfPoints = std::vector<Point, BulkAllocator<Point>>;

// End of the block of points of equal s that starts at `begin`: galloping,
// so a block of one point costs one comparison and a block of b points
// O(log b).
// Inline: both passes call it once per block.
[[nodiscard]] inline std::size_t block_end(const HalfPoints& points, std::size_t begin) {
    const std::int64_t s = points[begin].s();
    std::size_t step = 1;
    while (begin + step < points.size() && points[begin + step].s() == s) {
        step *= 2;
    }
    const auto first = points.begin() + static_cast<std::ptrdiff_t>(begin + step / 2);
    const auto last = points.begin() + static_cast<std::ptrdiff_t>(std::min(begin + step, points.size()));
    return static_cast<std::size_t>(std::partition_point(first, last, [s](const Point& p) { return p.s() == s; }) -
                                    points.begin());
}

// All 3^h placements of `values` (h = values.size() <= kMaxHalfValues),
// folded. With no values: the single point (0, 0) of weight 1.
[[nodiscard]] HalfPoints enumerate_half(std::span<const std::int32_t> values);

}  // namespace tripart
