// Answers known in closed form for lists of equal values, at any count.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "oracle/exhaustive.h"

namespace closed_forms {

// Number of ways to split `count` distinct items into at most three
// unlabelled blocks: S(count, 1) + S(count, 2) + S(count, 3), plus the one
// empty split of no items, by the Stirling recurrence.
inline std::uint64_t partitions_into_at_most_three(std::size_t count) {
    std::array<std::uint64_t, 4> s{1, 0, 0, 0};  // S(0, j)
    for (std::size_t m = 1; m <= count; ++m) {
        for (std::size_t j = 3; j >= 1; --j) {
            s[j] = j * s[j] + s[j - 1];
        }
        s[0] = 0;
    }
    return s[0] + s[1] + s[2] + s[3];
}

inline std::uint64_t binomial(std::uint64_t top, std::uint64_t bottom) {
    std::uint64_t result = 1;
    for (std::uint64_t i = 1; i <= bottom; ++i) {
        result = result * (top - bottom + i) / i;  // exact: a binomial at every step
    }
    return result;
}

// The answer for `count` copies of v, in closed form. For v = 0 every grouping
// is optimal. Otherwise the optimal groupings have block sizes as equal as
// possible, (q, q, q), (q+1, q, q) or (q+1, q+1, q), so the imbalance is 0 or
// 2|v|; they are the multinomial count of ordered blocks divided by the
// orderings of non-empty blocks of equal size.
inline oracle::Answer equal_values_answer(std::int32_t v, std::size_t count) {
    if (v == 0) {
        return {0, partitions_into_at_most_three(count)};
    }
    const std::size_t q = count / 3;
    const std::size_t r = count % 3;
    const std::array<std::size_t, 3> size{r >= 1 ? q + 1 : q, r >= 2 ? q + 1 : q, q};
    std::uint64_t ordered = binomial(count, size[0]) * binomial(count - size[0], size[1]);
    std::uint64_t same = 1;  // orderings of the blocks of one size
    if (size[0] == size[2]) {
        same = size[0] == 0 ? 1 : 6;
    } else if (size[0] == size[1] || (size[1] == size[2] && size[1] != 0)) {
        same = 2;
    }
    ordered /= same;
    const std::int64_t magnitude = v < 0 ? -std::int64_t{v} : std::int64_t{v};
    return {r == 0 ? 0 : 2 * magnitude, ordered};
}

}  // namespace closed_forms
