// Least-significant-digit radix sort on a bit field of a key, for the
// engine's large arrays of points.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tripart {

// Stable sort of `items` by bits [first, first + count) of key(item) (an
// unsigned integer, up to 128 bits), 11 bits a pass: 2048 counters, 8 KiB,
// stay in the first-level cache. `spare` is working memory. A pass in which
// every item has the same digit is skipped. Cost O(items * count / 11).
template <typename T, typename Key>
void radix_sort(std::vector<T>& items, std::vector<T>& spare, int first, int count, const Key& key) {
    constexpr int kDigitBits = 11;
    constexpr std::size_t kDigits = std::size_t{1} << kDigitBits;
    spare.resize(items.size());
    for (int shift = first; shift < first + count; shift += kDigitBits) {
        const int width = std::min(kDigitBits, first + count - shift);
        const std::size_t mask = (std::size_t{1} << width) - 1;
        const auto digit = [&](const T& item) { return static_cast<std::size_t>(key(item) >> shift) & mask; };
        std::array<std::uint32_t, kDigits> bucket{};
        for (const T& item : items) {
            ++bucket[digit(item)];
        }
        if (std::find(bucket.begin(), bucket.end(), static_cast<std::uint32_t>(items.size())) != bucket.end()) {
            continue;
        }
        std::uint32_t start = 0;
        for (std::uint32_t& b : bucket) {
            const std::uint32_t here = b;
            b = start;
            start += here;
        }
        for (const T& item : items) {
            spare[bucket[digit(item)]++] = item;
        }
        items.swap(spare);
    }
}

}  // namespace tripart
