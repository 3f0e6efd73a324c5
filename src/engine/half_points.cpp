#include "engine/half_points.h"

#include <limits>
#include <stdexcept>

namespace tripart {

namespace {

// Largest h with 3^h <= the largest weight.
constexpr std::size_t kMaxHalfValues = 20;
static_assert(3486784401ULL <= std::numeric_limits<std::uint32_t>::max());  // 3^20

// Merges the three translated copies of `from` into `to`, folding equal points.
// offset[g] is the translation of copy g. Each copy is strictly increasing, so
// the merge emits a non-decreasing sequence in which equal points are adjacent.
void merge_translated_copies(const HalfPoints& from,
                             const std::array<std::array<std::int64_t, 2>, 3>& offset,
                             HalfPoints& to) {
    const std::size_t count = from.size();
    to.first.clear();
    to.second.clear();
    to.weight.clear();
    to.first.reserve(3 * count);
    to.second.reserve(3 * count);
    to.weight.reserve(3 * count);

    constexpr std::size_t kNoCopy = 3;
    std::array<std::size_t, 3> next{0, 0, 0};
    for (;;) {
        // The copy whose next point is smallest; ties go to the lower copy.
        std::size_t best = kNoCopy;
        std::int64_t best_first = 0;
        std::int64_t best_second = 0;
        for (std::size_t g = 0; g < 3; ++g) {
            if (next[g] == count) {
                continue;
            }
            const std::int64_t f = from.first[next[g]] + offset[g][0];
            const std::int64_t s = from.second[next[g]] + offset[g][1];
            if (best == kNoCopy || f < best_first || (f == best_first && s < best_second)) {
                best = g;
                best_first = f;
                best_second = s;
            }
        }
        if (best == kNoCopy) {
            return;
        }
        const std::uint32_t w = from.weight[next[best]];
        ++next[best];
        if (!to.weight.empty() && to.first.back() == best_first &&
            to.second.back() == best_second) {
            to.weight.back() += w;
        } else {
            to.first.push_back(best_first);
            to.second.push_back(best_second);
            to.weight.push_back(w);
        }
    }
}

}  // namespace

HalfPoints enumerate_half(std::span<const std::int32_t> values, const Frame& frame) {
    if (values.size() > kMaxHalfValues) {
        throw std::length_error("enumerate_half: too many values for 32-bit weights");
    }
    HalfPoints points{{0}, {0}, {1}};
    HalfPoints scratch;
    for (const std::int32_t a : values) {
        std::array<std::array<std::int64_t, 2>, 3> offset{};
        for (std::size_t g = 0; g < 3; ++g) {
            offset[g] = {a * frame.step[g][0], a * frame.step[g][1]};
        }
        merge_translated_copies(points, offset, scratch);
        std::swap(points, scratch);
    }
    return points;
}

}  // namespace tripart
