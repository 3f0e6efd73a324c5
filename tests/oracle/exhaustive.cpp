/*
 * Each free function builds a Walk over the values and starts its recursion at position 1 with
 * three zero sums. Both recursions put the value at the current position into each group in turn
 * and judge the sums once the last position is passed. The minimum comes back through the return
 * values, while the census leaves its count and list in the Walk, so the accessors are read after
 * it. Solving chains the two, passing the minimum on as the imbalance to match.
 */
#include "oracle/exhaustive.h"

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <vector>

namespace oracle {

namespace {

// Group g under renaming r (rows: the orderings of 1, 2, 3, row 1 the identity).
// The reference keeps its own copy of the table, apart from the program's, so
// that a fault in either shows as a disagreement.
constexpr std::array<std::array<int, 4>, 7> kRenaming{{
    {0, 0, 0, 0},
    {0, 1, 2, 3},
    {0, 1, 3, 2},
    {0, 2, 1, 3},
    {0, 2, 3, 1},
    {0, 3, 1, 2},
    {0, 3, 2, 1},
}};

// The three distances add up to twice the largest sum minus the smallest, since the middle one
// splits that gap: sums 5, 2, 1 give 3 + 4 + 1 = 8 = 2 * (5 - 1).
std::int64_t imbalance(std::int64_t a, std::int64_t b, std::int64_t c) {
    const auto dist = [](std::int64_t p, std::int64_t q) { return p > q ? p - q : q - p; };
    return dist(a, b) + dist(a, c) + dist(b, c);
}

// Positions 1..n; slot 0 of every per-position array is unused.
class Walk {
public:
    explicit Walk(std::span<const std::int32_t> values)
        : n_(static_cast<int>(values.size())), value_(values.size() + 1, 0), group_(values.size() + 1, 0) {
        std::copy(values.begin(), values.end(), value_.begin() + 1);
    }

    std::int64_t minimum(std::int64_t a, std::int64_t b, std::int64_t c, int d) const {
        // With no values this holds at once, and the answer is the imbalance of three zero sums,
        // 0.
        if (d == n_ + 1) {
            return imbalance(a, b, c);
        }
        const std::int64_t x = value_[static_cast<std::size_t>(d)];
        return std::min({minimum(a + x, b, c, d + 1), minimum(a, b + x, c, d + 1), minimum(a, b, c + x, d + 1)});
    }

    void census(std::int64_t a, std::int64_t b, std::int64_t c, int d, std::int64_t m) {
        const auto slot = static_cast<std::size_t>(d);
        if (d != n_ + 1) {
            const std::int64_t x = value_[slot];
            group_[slot] = 1;
            census(a + x, b, c, d + 1, m);
            group_[slot] = 2;
            census(a, b + x, c, d + 1, m);
            group_[slot] = 3;
            census(a, b, c + x, d + 1, m);
            group_[slot] = 0;
            return;
        }
        if (imbalance(a, b, c) != m) {
            return;
        }
        std::array<std::string, 7> code;
        for (std::size_t r = 1; r <= 6; ++r) {
            for (std::size_t j = 1; j <= static_cast<std::size_t>(n_); ++j) {
                // The remainder binds before the addition, so groups 1, 2, 3 become 'b', 'c', 'a'.
                // Groups 1, 1, 3 read "bba" under row 1 and "bbc" under row 2.
                code[r] += static_cast<char>('a' + kRenaming[r][static_cast<std::size_t>(group_[j])] % 3);
            }
        }
        // Storing all six codes makes every later renaming of this placement a repeat. Codes may
        // coincide, as when all values share one group, and the set absorbs the duplicates.
        if (!seen_.contains(code[1])) {
            ++groupings_;
            for (std::size_t r = 1; r <= 6; ++r) {
                seen_.insert(code[r]);
            }
            // The grouping by first appearance: each letter of the own code
            // becomes the order in which it first appears.
            std::string numbered;
            // For "bba" the order grows to "ba" and the result is "112".
            std::string order;
            for (const char letter : code[1]) {
                if (order.find(letter) == std::string::npos) {
                    order += letter;
                }
                numbered += static_cast<char>('1' + order.find(letter));
            }
            listed_.insert(numbered);
        }
    }

    [[nodiscard]] const std::set<std::string>& listed() const { return listed_; }

    [[nodiscard]] std::uint64_t groupings() const { return groupings_; }

private:
    int n_;
    std::vector<std::int64_t> value_;
    std::vector<int> group_;
    std::set<std::string> seen_;
    std::set<std::string> listed_;
    std::uint64_t groupings_ = 0;
};

}  // namespace

std::int64_t minimum_imbalance(std::span<const std::int32_t> values) { return Walk(values).minimum(0, 0, 0, 1); }

std::uint64_t groupings_at(std::span<const std::int32_t> values, std::int64_t m) {
    Walk walk(values);
    walk.census(0, 0, 0, 1, m);
    return walk.groupings();
}

std::set<std::string> groupings_listed_at(std::span<const std::int32_t> values, std::int64_t m) {
    Walk walk(values);
    walk.census(0, 0, 0, 1, m);
    return walk.listed();
}

Answer solve(std::span<const std::int32_t> values) {
    const std::int64_t m = minimum_imbalance(values);
    return {m, groupings_at(values, m)};
}

}  // namespace oracle
