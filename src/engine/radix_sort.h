// Radix sort on a bit field of a key, for the engine's large arrays of
// points.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tripart {

// Bits of one radix digit at most: 8192 counters, 32 KiB, stay in the
// first-level cache.
constexpr int kMostDigitBits = 13;

// The passes radix_sort makes over more than 16 items (and up to 16 MiB of
// them) for a field of `count` bits: digits of at most kMostDigitBits bits,
// and of fewer bits than the items have.
constexpr int radix_passes(std::size_t items, int count) {
    const int most_bits = std::clamp(static_cast<int>(std::bit_width(items)) - 1, 4, kMostDigitBits);
    return (count + most_bits - 1) / most_bits;
}

namespace detail {

constexpr std::size_t kDigits = std::size_t{1} << kMostDigitBits;

// Sorts a short run stably by `less`, by insertion.
template <typename T, typename Less>
void insertion_sort(std::span<T> items, const Less& less) {
    for (std::size_t i = 1; i < items.size(); ++i) {
        const T item = items[i];
        std::size_t j = i;
        for (; j > 0 && less(item, items[j - 1]); --j) {
            items[j] = items[j - 1];
        }
        items[j] = item;
    }
}

// Counters of the values of one digit, filled and scanned in place: only the
// first 2^width entries of a digit `width` bits wide are touched, so a short
// array's passes touch a few of its pages and copy none of it.
using Buckets = std::array<std::uint32_t, kDigits>;

// Counts each value of bits [shift, shift + width) of the keys into the
// first 2^width entries of `bucket`.
template <typename T, typename Key>
void histogram(std::span<const T> items, int shift, int width, const Key& key, Buckets& bucket) {
    const std::size_t mask = (std::size_t{1} << width) - 1;
    std::fill_n(bucket.begin(), mask + 1, 0U);
    for (const T& item : items) {
        ++bucket[static_cast<std::size_t>(key(item) >> shift) & mask];
    }
}

// Stable scatter of `from` into `to` by bits [shift, shift + width), given
// their counts in `bucket` (which it turns into the ends of the digits'
// runs). False, and nothing moved, when every item has the same digit.
template <typename T, typename Key>
bool scatter(std::span<const T> from, std::span<T> to, int shift, int width, const Key& key, Buckets& bucket) {
    const std::size_t mask = (std::size_t{1} << width) - 1;
    const std::span<std::uint32_t> used = std::span(bucket).first(mask + 1);
    if (std::find(used.begin(), used.end(), static_cast<std::uint32_t>(from.size())) != used.end()) {
        return false;
    }
    std::uint32_t start = 0;
    for (std::uint32_t& b : used) {
        const std::uint32_t here = b;
        b = start;
        start += here;
    }
    for (const T& item : from) {
        to[bucket[static_cast<std::size_t>(key(item) >> shift) & mask]++] = item;
    }
    return true;
}

// Least significant digit first, in as few passes as digits of at most 12
// bits allow, fewer for short arrays (whose counters would cost more than
// their items); `spare` (as long) is working memory. Up to 16 items are
// sorted by insertion. Returns whether the result ended in `spare`.
template <typename T, typename Key>
[[nodiscard]] bool lsd_pass(std::span<T> data, std::span<T> spare, int first, int count, const Key& key) {
    if (count <= 0 || data.size() < 2) {
        return false;
    }
    using Bits = decltype(key(data[0]));
    const Bits field = count >= static_cast<int>(8 * sizeof(Bits)) ? ~Bits{0} : (Bits{1} << count) - 1;
    const auto digits = [&](const T& item) { return (key(item) >> first) & field; };
    if (data.size() <= 16) {
        insertion_sort(data, [&](const T& l, const T& r) { return digits(l) < digits(r); });
        return false;
    }
    const int passes = radix_passes(data.size(), count);
    const int digit_bits = (count + passes - 1) / passes;
    std::span<T> in = data;
    std::span<T> out = spare;
    Buckets bucket;  // NOLINT(cppcoreguidelines-pro-type-member-init): each pass fills what it uses
    for (int shift = first; shift < first + count; shift += digit_bits) {
        const int width = std::min(digit_bits, first + count - shift);
        histogram<T>(in, shift, width, key, bucket);
        if (scatter<T>(in, out, shift, width, key, bucket)) {
            std::swap(in, out);
        }
    }
    return in.data() != data.data();
}

// The same, the result always in `data`.
template <typename T, typename Key>
void lsd_sort(std::span<T> data, std::span<T> spare, int first, int count, const Key& key) {
    if (lsd_pass(data, spare, first, count, key)) {
        std::copy(spare.begin(), spare.end(), data.begin());
    }
}

// Sorts `data` by bits [first, first + count); returns whether the result
// ended in `spare`. See radix_sort.
template <typename T, typename Key>
[[nodiscard]] bool sort_into_either(std::span<T> data, std::span<T> spare, int first, int count, const Key& key) {
    // Arrays past this many bytes scatter to more destinations than the cache holds.
    constexpr std::size_t kCachedBytes = std::size_t{1} << 24;
    if (data.size() * sizeof(T) <= kCachedBytes || count <= kMostDigitBits) {
        return lsd_pass(data, spare, first, count, key);
    }
    const int width = std::min(11, count - kMostDigitBits);
    const int shift = first + count - width;
    Buckets bucket;  // NOLINT(cppcoreguidelines-pro-type-member-init): histogram fills what is used
    histogram<T>(data, shift, width, key, bucket);
    if (!scatter<T>(data, spare, shift, width, key, bucket)) {
        return lsd_pass(data, spare, first, count - width, key);
    }
    // Scattered, each entry is the end of its digit's run.
    std::size_t begin = 0;
    for (std::size_t b = 0; b < (std::size_t{1} << width); ++b) {
        const std::size_t size = bucket[b] - begin;
        lsd_sort(spare.subspan(begin, size), data.subspan(begin, size), first, count - width, key);
        begin += size;
    }
    return true;
}

}  // namespace detail

// Stable sort by bits [first, first + count) of key(item) (an unsigned
// integer, up to 128 bits); `spare` is working memory. A large array is first
// split on its top digit, so that the passes over the rest run within buckets
// that fit the cache. A pass in which every item has the same digit is
// skipped. Cost O(items * ceil(count / 12)).
template <typename T, typename Key>
void radix_sort(std::span<T> data, std::span<T> spare, int first, int count, const Key& key) {
    if (detail::sort_into_either(data, spare, first, count, key)) {
        std::copy(spare.begin(), spare.end(), data.begin());
    }
}

// The same on a vector: the result is swapped in rather than copied back.
// `spare` grows as a vector does, doubling, not by resize_for_overwrite: the
// two swap roles, and with only a quarter of room the pair were taken anew
// so often that 28 random values ran 4% slower.
template <typename T, typename Allocator, typename Key>
void radix_sort(std::vector<T, Allocator>& items, std::vector<T, Allocator>& spare, int first, int count,
                const Key& key) {
    spare.resize(items.size());
    if (detail::sort_into_either(std::span<T>(items), std::span<T>(spare), first, count, key)) {
        items.swap(spare);
    }
}

// Sorts by the whole of key(item) (an unsigned integer) items already sorted
// by key(item) >> shift: each block of equal upper bits is sorted on its own,
// by insertion when at most kShortTies long. Gives up, false, once more than
// `most_long` items lie in longer blocks (which take a comparison sort), the
// items then sorted only in part. For keys whose upper bits tie seldom or in
// short blocks, this finishes a sort of the upper bits in one pass. Cost
// O(items) plus O(b^2) for a short block of b, O(b log b) for a long one.
constexpr std::size_t kShortTies = 16;
template <typename T, typename Key>
[[nodiscard]] bool sort_ties(std::span<T> items, int shift, std::size_t most_long, const Key& key) {
    const auto less = [&](const T& l, const T& r) { return key(l) < key(r); };
    std::size_t in_long = 0;
    for (std::size_t i = 0; i < items.size();) {
        std::size_t end = i + 1;
        while (end < items.size() && key(items[end]) >> shift == key(items[i]) >> shift) {
            ++end;
        }
        const std::span<T> block = items.subspan(i, end - i);
        if (block.size() > kShortTies) {
            in_long += block.size();
            if (in_long > most_long) {
                return false;
            }
            std::sort(block.begin(), block.end(), less);
        } else {
            detail::insertion_sort(block, less);
        }
        i = end;
    }
    return true;
}

}  // namespace tripart
