#include "engine/pairs_at_spread.h"

namespace tripart {

std::uint64_t labelled_at_spread(std::span<const Point> queries, std::span<const Point> partners, std::int64_t S) {
    std::uint64_t total = 0;
    visit_pairs_at_spread(
        queries, partners, S, [&](std::size_t q, std::size_t low, std::size_t high, std::uint64_t inside) {
            // Pairs on an edge of the region (two sums equal): x_p at either end.
            const std::int64_t xq = queries[q].x();
            const std::uint64_t on_low_edge = partners[low].x() == -xq ? partners[low].weight() : 0;
            const std::uint64_t on_high_edge = partners[high - 1].x() == S - xq ? partners[high - 1].weight() : 0;
            total += queries[q].weight() * labelled_count(S, inside, on_low_edge + on_high_edge);
            return true;
        });
    return total;
}

}  // namespace tripart
