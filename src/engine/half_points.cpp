#include "engine/half_points.h"

#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <stdexcept>

namespace tripart {

namespace {

// Above every real point (|s| <= 2^36) and still inside its field after a
// translation by a 32-bit value.
constexpr Point kSentinel{(std::int64_t{1} << 37) - (std::int64_t{1} << 33), 0, 0};

// Asks the kernel to map the pages of [begin, begin + bytes) now, in one
// call, instead of one fault per page as the merge first writes them: page
// faults can cost microseconds each under virtualisation, more than merging
// the points on the page. Only a hint; where the kernel lacks it (before Linux
// 5.14) the pages fault in as usual.
void prefault(void* begin, std::size_t bytes) {
    static const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto first = reinterpret_cast<std::uintptr_t>(begin) & ~(page - 1);
    const auto last = reinterpret_cast<std::uintptr_t>(begin) + bytes;
    madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
}

// Replaces `to` with the copies of `from` (its last point a sentinel)
// translated by (a, a), (0, -a) and (-a, 0), merged, with equal points
// folded. Each copy is strictly increasing, so the merge emits a
// non-decreasing sequence in which equal points are adjacent.
void merge_translated_copies(const HalfPoints& from, std::int64_t a, HalfPoints& to) {
    const std::size_t count = from.size() - 1;
    to.resize(3 * count);
    prefault(to.data(), to.size() * sizeof(Point));
    const std::array<Word, 3> shift{Point::translation(a, a), Point::translation(0, -a), Point::translation(-a, 0)};
    // The three heads live in registers; the next point is the smallest of
    // them. The sentinels are never chosen while real points remain.
    const Point* head0 = from.data();
    const Point* head1 = from.data();
    const Point* head2 = from.data();
    Word next0 = head0->word() + shift[0];
    Word next1 = head1->word() + shift[1];
    Word next2 = head2->word() + shift[2];
    const auto take = [&]() {
        Word word;
        if (next0 < next1 && next0 < next2) {
            word = next0;
            next0 = (++head0)->word() + shift[0];
        } else if (next1 < next2) {
            word = next1;
            next1 = (++head1)->word() + shift[1];
        } else {
            word = next2;
            next2 = (++head2)->word() + shift[2];
        }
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
