// The placements of some of the values, as points.
//
// A placement of values into the groups 1, 2, 3 has group sums (s1, s2, s3).
// The engine keeps two differences of them,
//
//     s = s1 - s3    (the spread when s1 >= s2 >= s3)
//     x = s1 - s2,
//
// and y = s2 - s3 = s - x when it needs the third. Putting one more value a
// into group 1, 2 or 3 moves a point by (a, a), (0, -a) or (-a, 0). Placements
// that land on the same point are folded into one point with a weight: the
// number of placements on it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tripart {

// The most values the engine takes in one list, and the most in one half of
// it. Every field width below is checked against these.
inline constexpr std::size_t kMaxValues = 40;
inline constexpr std::size_t kMaxHalfValues = (kMaxValues + 1) / 2;

__extension__ using Word = unsigned __int128;
__extension__ using SignedWord = __int128;

// A point and its weight packed into one 128-bit word: s, x and the weight
// from the top down, s and x offset to be non-negative. Points then order as
// their words do, (s, x) first, a translation is one addition, and equal
// points are found by comparing the words above the weight.
class Point {
public:
    static constexpr int kWeightBits = 52;
    static constexpr int kCoordinateBits = 38;
    static constexpr int kXShift = kWeightBits;
    static constexpr int kSShift = kWeightBits + kCoordinateBits;
    static constexpr std::int64_t kBias = std::int64_t{1} << (kCoordinateBits - 1);
    static constexpr Word kWeightMask = (Word{1} << kWeightBits) - 1;
    static constexpr Word kCoordinateMask = (Word{1} << kCoordinateBits) - 1;

    Point() = default;
    constexpr Point(std::int64_t s, std::int64_t x, std::uint64_t weight)
        : word_(field(s) << kSShift | field(x) << kXShift | weight) {}

    [[nodiscard]] constexpr std::int64_t s() const { return coordinate(word_ >> kSShift); }
    [[nodiscard]] constexpr std::int64_t x() const { return coordinate((word_ >> kXShift) & kCoordinateMask); }
    [[nodiscard]] constexpr std::int64_t y() const { return s() - x(); }
    [[nodiscard]] constexpr std::uint64_t weight() const { return static_cast<std::uint64_t>(word_ & kWeightMask); }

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

    friend constexpr bool operator<(Point a, Point b) { return a.word_ < b.word_; }

private:
    static constexpr Word field(std::int64_t value) {
        return static_cast<Word>(static_cast<std::uint64_t>(value + kBias));
    }
    static constexpr std::int64_t coordinate(Word field) { return static_cast<std::int64_t>(field) - kBias; }

    Word word_;
};

// A point without its weight.
struct Coordinates {
    std::int64_t s;
    std::int64_t x;
    [[nodiscard]] std::int64_t y() const { return s - x; }
};

// Distinct points in strictly increasing order of (s, x), with their weights.
using Points = std::vector<Point>;

// Appends `p` (not before the last point) to `points`, or adds its weight to
// the last one where they share a place: how a sorted run of points is
// folded into Points.
inline void append_folded(Points& points, Point p) {
    if (!points.empty() && points.back().same_place(p)) {
        points.back() = Point::from_word(points.back().word() + p.weight());
    } else {
        points.push_back(p);
    }
}

// End of the block of points of equal s that starts at `begin`: galloping,
// so a block of one point costs one comparison and a block of b points
// O(log b).
[[nodiscard]] inline std::size_t block_end(std::span<const Point> points, std::size_t begin) {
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

namespace detail {
constexpr std::uint64_t power_of_three(std::size_t exponent) {
    std::uint64_t p = 1;
    for (std::size_t i = 0; i < exponent; ++i) {
        p *= 3;
    }
    return p;
}
}  // namespace detail

// The widths hold for every list the engine takes: a half of kMaxHalfValues
// 32-bit values has |s|, |x| <= kMaxHalfValues * 2^31, which the biased field
// must hold with room for one more translation by a half's worth (a chunk is
// built by adding two quarter points to each other); a point of a half stands
// for at most 3^kMaxHalfValues placements.
static_assert(kMaxHalfValues * (std::uint64_t{1} << 31) * 2 <= static_cast<std::uint64_t>(Point::kBias),
              "the coordinate fields cannot hold the sums of a half");
static_assert(detail::power_of_three(kMaxHalfValues) < (std::uint64_t{1} << Point::kWeightBits),
              "the weight field cannot hold the placements of a half");
static_assert(Point::kSShift + Point::kCoordinateBits == 128, "the fields must fill the word exactly");
// The labelled placements of a whole list are counted in 64 bits, with room for
// the few extra terms of the renaming count.
static_assert(detail::power_of_three(kMaxValues) <= UINT64_MAX - 5, "3^kMaxValues placements do not fit 64 bits");

}  // namespace tripart
