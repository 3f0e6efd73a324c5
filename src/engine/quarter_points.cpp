#include "engine/quarter_points.h"

#include <array>
#include <stdexcept>

namespace tripart {

namespace {

// Replaces `to` with the copies of `from` translated by (a, a), (0, -a) and
// (-a, 0), merged, equal points folded. Each copy is strictly increasing, so
// the merge is non-decreasing and equal points are adjacent.
void merge_translated_copies(const Points& from, std::int64_t a, Points& to) {
    const std::array<Word, 3> shift{Point::translation(a, a), Point::translation(0, -a), Point::translation(-a, 0)};
    std::array<std::size_t, 3> head{0, 0, 0};
    to.clear();
    for (;;) {
        // The smallest of the three heads, of the copies not yet used up.
        int pick = -1;
        Word least = 0;
        for (int c = 0; c < 3; ++c) {
            const auto i = static_cast<std::size_t>(c);
            if (head[i] < from.size()) {
                const Word word = from[head[i]].word() + shift[i];
                if (pick < 0 || word < least) {
                    pick = c;
                    least = word;
                }
            }
        }
        if (pick < 0) {
            return;
        }
        ++head[static_cast<std::size_t>(pick)];
        append_folded(to, Point::from_word(least));
    }
}

}  // namespace

Points quarter_points(std::span<const std::int32_t> values) {
    if (values.size() > kMaxQuarterValues) {
        throw std::length_error("quarter_points: too many values for one quarter");
    }
    Points points{Point{0, 0, 1}};
    Points scratch;
    for (const std::int32_t value : values) {
        merge_translated_copies(points, value, scratch);
        std::swap(points, scratch);
    }
    return points;
}

}  // namespace tripart
