#include "engine/half_points.h"

#include <array>
#include <stdexcept>

namespace tripart {

namespace {

// Above every real point (|s| <= 2^36) and still inside its field after a
// translation by a 32-bit value.
constexpr Point kSentinel{(std::int64_t{1} << 37) - (std::int64_t{1} << 33), 0, 0};

// Replaces `to` with the copies of `from` (its last point a sentinel)
// translated by (a, a), (0, -a) and (-a, 0), merged, with equal points
// folded. Each copy is strictly increasing, so the merge emits a
// non-decreasing sequence in which equal points are adjacent.
void merge_translated_copies(const HalfPoints& from, std::int64_t a, HalfPoints& to) {
    const std::size_t count = from.size() - 1;
    to.resize(3 * count);
    const std::array<Word, 3> shift{Point::translation(a, a), Point::translation(0, -a),
                                    Point::translation(-a, 0)};
    std::array<const Point*, 3> head{from.data(), from.data(), from.data()};
    std::array<Word, 3> next{};
    for (std::size_t c = 0; c < 3; ++c) {
        next[c] = head[c]->word() + shift[c];
    }
    // The next point of the merged copies: the smallest head, chosen without
    // branches. The sentinels are never chosen while real points remain.
    const auto take = [&]() {
        const std::size_t m01 = next[1] < next[0] ? 1 : 0;
        const std::size_t g = next[2] < next[m01] ? 2 : m01;
        const Word word = next[g];
        ++head[g];
        next[g] = head[g]->word() + shift[g];
        return Point::from_word(word);
    };
    Point* out = to.data();
    Point* const first = out;
    *out = take();
    for (std::size_t left = 3 * count - 1; left > 0; --left) {
        const Point p = take();
        // Fold into the last point written, or start a new one.
        if (out->same_place(p)) {
            *out = Point::from_word(out->word() + p.weight());
        } else {
            *++out = p;
        }
    }
    to.resize(static_cast<std::size_t>(out - first) + 1);
}

}  // namespace

HalfPoints enumerate_half(std::span<const std::int32_t> values) {
    if (values.size() > kMaxHalfValues) {
        throw std::length_error("enumerate_half: too many values for one half");
    }
    // The merges alternate between two buffers. The one that receives the
    // last merge needs room for 3^z points (z: the non-zero values) and the
    // other for 3^(z-1), each plus a sentinel; nothing is reallocated.
    std::size_t merges = 0;
    std::size_t largest = 1;
    std::size_t before_last = 1;
    for (const std::int32_t value : values) {
        if (value != 0) {
            ++merges;
            before_last = largest;
            largest *= 3;
        }
    }
    HalfPoints points;
    HalfPoints scratch;
    points.reserve((merges % 2 == 0 ? largest : before_last) + 1);
    scratch.reserve((merges % 2 == 0 ? before_last : largest) + 1);
    points.push_back(Point{0, 0, 1});
    for (const std::int32_t value : values) {
        if (value == 0) {
            // The three copies coincide.
            for (Point& p : points) {
                p = Point::from_word(p.word() + 2 * p.weight());
            }
            continue;
        }
        points.push_back(kSentinel);
        merge_translated_copies(points, value, scratch);
        std::swap(points, scratch);
    }
    return points;
}

}  // namespace tripart
