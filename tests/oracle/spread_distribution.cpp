#include "oracle/spread_distribution.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>
#include <string>
#include <utility>

namespace oracle::distribution {

namespace {

std::int64_t magnitude(std::int64_t a) { return a < 0 ? -a : a; }

// Sum of |values|, in 64 bits: no list of 32-bit values long enough to
// overflow it fits in memory.
std::int64_t magnitude_sum(std::span<const std::int32_t> values) {
    std::int64_t sum = 0;
    for (const std::int32_t a : values) {
        sum += magnitude(a);
    }
    return sum;
}

// Cells (u, v) with |u|, |v| <= bound, row by row in u, each row in v.
class Table {
public:
    explicit Table(std::int64_t bound)
        : bound_(bound), width_(static_cast<std::size_t>(2 * bound + 1)), cells_(width_ * width_, 0) {}

    // The `length` cells (u, v), (u, v + 1), ... of one row; a row that
    // would leave the table is a bounds failure.
    std::span<std::uint64_t> row(std::int64_t u, std::int64_t v, std::size_t length) {
        return std::span(cells_).subspan(
            static_cast<std::size_t>(u + bound_) * width_ + static_cast<std::size_t>(v + bound_), length);
    }

private:
    std::int64_t bound_;
    std::size_t width_;
    std::vector<std::uint64_t> cells_;
};

// Adds `from` into the first from.size() cells of `to`. The loop runs on the
// raw cells, which the compiler vectorises; the spans were checked when made.
void add_row(std::span<std::uint64_t> to, std::span<const std::uint64_t> from) {
    std::uint64_t* const out = to.data();
    const std::uint64_t* const in = from.data();
    for (std::size_t i = 0; i < from.size(); ++i) {
        out[i] += in[i];
    }
}

// The placements of `values` by spread: entry d counts those whose spread is
// d. `bound` is the sum of |values|, which no |u| or |v| exceeds.
//
// A zero moves no cell: its three copies coincide and it triples every
// count, so the zeros are left out of the table and multiplied in at the end.
// After i other values every placed cell lies in the box |u|, |v| <= r_i, r_i
// the sum of their magnitudes, so each step reads (2 r_i + 1)^2 cells and
// writes three shifted copies of each row into the box of r_(i+1): O(n S^2)
// in all. No cell exceeds the 3^n placements there are, which the count bound
// keeps below 2^64, so no sum or product here overflows.
std::vector<std::uint64_t> placements_by_spread(std::span<const std::int32_t> values, std::int64_t bound) {
    Table current(bound);
    Table next(bound);
    current.row(0, 0, 1)[0] = 1;  // no values: the one empty placement
    std::int64_t reach = 0;
    std::uint64_t zeros_factor = 1;
    // The order of the values changes no count; the smallest first keep the
    // boxes of the early steps small.
    std::vector<std::int32_t> ascending(values.begin(), values.end());
    std::sort(ascending.begin(), ascending.end(),
              [](std::int32_t p, std::int32_t q) { return magnitude(p) < magnitude(q); });
    for (const std::int32_t value : ascending) {
        if (value == 0) {
            zeros_factor *= 3;
            continue;
        }
        const std::int64_t a = value;
        const std::int64_t next_reach = reach + magnitude(a);
        const auto next_length = static_cast<std::size_t>(2 * next_reach + 1);
        for (std::int64_t u = -next_reach; u <= next_reach; ++u) {
            const std::span<std::uint64_t> cleared = next.row(u, -next_reach, next_length);
            std::fill_n(cleared.data(), cleared.size(), std::uint64_t{0});
        }
        const auto length = static_cast<std::size_t>(2 * reach + 1);
        for (std::int64_t u = -reach; u <= reach; ++u) {
            const std::span<const std::uint64_t> from = current.row(u, -reach, length);
            add_row(next.row(u + a, -reach, length), from);      // into group 1: (u, v) + (a, 0)
            add_row(next.row(u - a, -reach + a, length), from);  // into group 2: (u, v) + (-a, a)
            add_row(next.row(u, -reach - a, length), from);      // into group 3: (u, v) + (0, -a)
        }
        std::swap(current, next);
        reach = next_reach;
    }

    // |u + v| = |s1 - s3| <= bound for a placed cell; empty cells further out
    // are skipped.
    std::vector<std::uint64_t> by_spread(static_cast<std::size_t>(bound + 1), 0);
    const auto length = static_cast<std::size_t>(2 * reach + 1);
    for (std::int64_t u = -reach; u <= reach; ++u) {
        const std::span<const std::uint64_t> cells = current.row(u, -reach, length);
        for (std::size_t i = 0; i < length; ++i) {
            const std::uint64_t placements = cells.data()[i];
            if (placements != 0) {
                const std::int64_t v = static_cast<std::int64_t>(i) - reach;
                by_spread.at(static_cast<std::size_t>(std::max({magnitude(u), magnitude(v), magnitude(u + v)}))) +=
                    placements * zeros_factor;
            }
        }
    }

    // Every placement is in exactly one cell: 3^n in all.
    std::uint64_t all = 1;
    for (std::size_t i = 0; i < values.size(); ++i) {
        all *= 3;
    }
    if (std::accumulate(by_spread.begin(), by_spread.end(), std::uint64_t{0}) != all) {
        throw std::logic_error("oracle::distribution: the placements do not add up to 3^n");
    }
    return by_spread;
}

}  // namespace

bool accepts(std::span<const std::int32_t> values) {
    return values.size() <= kMaxCount && magnitude_sum(values) <= kMaxMagnitudeSum;
}

SpreadDistribution::SpreadDistribution(std::span<const std::int32_t> values)
    : count_(values.size()), total_(std::accumulate(values.begin(), values.end(), std::int64_t{0})) {
    if (values.size() > kMaxCount) {
        throw std::invalid_argument("oracle::distribution: " + std::to_string(values.size()) +
                                    " values, more than the " + std::to_string(kMaxCount) +
                                    " whose counts fit 64 bits");
    }
    const std::int64_t bound = magnitude_sum(values);
    if (bound > kMaxMagnitudeSum) {
        throw std::invalid_argument("oracle::distribution: the magnitudes add up to " + std::to_string(bound) +
                                    ", more than the table's " + std::to_string(kMaxMagnitudeSum));
    }
    by_spread_ = placements_by_spread(values, bound);
}

std::int64_t SpreadDistribution::minimum_imbalance() const {
    // The empty table is impossible: there is always at least one placement.
    const auto first = std::find_if(by_spread_.begin(), by_spread_.end(), [](std::uint64_t p) { return p != 0; });
    return 2 * static_cast<std::int64_t>(first - by_spread_.begin());
}

std::uint64_t SpreadDistribution::placements_at(std::int64_t m) const {
    // Imbalances are twice a spread: none is odd or negative.
    if (m < 0 || m % 2 != 0 || m / 2 >= static_cast<std::int64_t>(by_spread_.size())) {
        return 0;
    }
    return by_spread_[static_cast<std::size_t>(m / 2)];
}

std::uint64_t SpreadDistribution::groupings_at(std::int64_t m) const {
    // Burnside's lemma over the six renamings of the groups: the number of
    // groupings is the average number of placements with imbalance m that a
    // renaming leaves as they are. A renaming keeps a placement only if it
    // keeps the group of every value.
    //  - The identity keeps all of them.
    //  - Each of the three transpositions keeps one group and swaps the other
    //    two, so it keeps only the placement with every value in its kept
    //    group: sums (total, 0, 0), imbalance 2 |total|.
    //  - The two 3-cycles keep no group, so they keep only the placement of
    //    no values at all, whose imbalance is 0.
    const std::uint64_t identity = placements_at(m);
    const std::uint64_t transposition = 2 * magnitude(total_) == m ? 1 : 0;
    const std::uint64_t three_cycle = count_ == 0 && m == 0 ? 1 : 0;
    // identity <= 3^40 leaves room for the five more.
    const std::uint64_t kept = identity + 3 * transposition + 2 * three_cycle;
    if (kept % 6 != 0) {
        throw std::logic_error("oracle::distribution: the renamings' fixed placements do not average to a whole");
    }
    return kept / 6;
}

std::int64_t minimum_imbalance(std::span<const std::int32_t> values) {
    return SpreadDistribution(values).minimum_imbalance();
}

std::uint64_t groupings_at(std::span<const std::int32_t> values, std::int64_t m) {
    return SpreadDistribution(values).groupings_at(m);
}

Answer solve(std::span<const std::int32_t> values) {
    const SpreadDistribution distribution(values);
    const std::int64_t m = distribution.minimum_imbalance();
    return {m, distribution.groupings_at(m)};
}

}  // namespace oracle::distribution
