// The common case of the minimum search: for each query point, the partners
// whose s lies within the bound of it, looked at block by block.
//
// A pair (q, p) has its sums in descending order (s1 >= s2 >= s3) exactly
// when X = x_q + x_p >= 0 and Y = y_q + y_p >= 0, and its spread is then
// S = s_q + s_p. Only partners with s_p in [-s_q, -s_q + B] can reach a spread
// S <= B, and in one block of equal s every partner with -x_q <= x_p <=
// S - x_q qualifies at the same spread; so a block costs one binary search and
// the first block with a qualifying partner is q's best. There the query also
// counts its pairs (see Tally), which makes the census part of the same walk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/point.h"
#include "engine/tally.h"

namespace tripart {

// A slice of partners laid out for the search: the distinct values of s with
// the start of each one's block, the x of every point, and the running sum of
// the weights, so that the placements in any range cost two lookups.
class PartnerSlice {
public:
    PartnerSlice() = default;
    explicit PartnerSlice(std::span<const Point> points) { assign(points); }
    // Lays out `points` (sorted by (s, x)), reusing the arrays' memory.
    void assign(std::span<const Point> points);

    // One block of equal s: its points are [begin, next block's begin), by x.
    // The first x is kept with it, so that a block of one point (the common
    // case when values differ widely) is settled from the block alone.
    struct Block {
        std::int64_t s;
        std::int64_t first_x;
        std::size_t begin;
    };
    [[nodiscard]] std::size_t blocks() const { return blocks_.size() - 1; }
    [[nodiscard]] const Block& block(std::size_t b) const { return blocks_[b]; }
    [[nodiscard]] std::int64_t s(std::size_t b) const { return blocks_[b].s; }
    [[nodiscard]] std::int64_t x(std::size_t point) const { return x_[point]; }
    // Total weight of points [begin, end).
    [[nodiscard]] std::uint64_t weight(std::size_t begin, std::size_t end) const {
        return cumulative_[end] - cumulative_[begin];
    }

private:
    std::vector<Block> blocks_;  // one past the last: its begin is the number of points
    std::vector<std::int64_t> x_;
    std::vector<std::uint64_t> cumulative_;
};

// Searches the partners of the queries at `order` (indices into `queries`),
// at most `cap` blocks each and `budget` blocks in all, pruning by the
// smaller of the tally's spread and the shared bound; offers every hit to the
// tally and the bound. Returns the queries that needed more blocks than
// `cap`, and once the budget is spent the one it ran out in and all after it,
// in the order met. The partners must hold every point with s in [-s_q, -s_q
// + B] for each query. Cost: one binary search per block, and a galloping
// step per query from the last one's window, so an order that moves through
// s steadily costs little more.
[[nodiscard]] std::vector<std::uint32_t> window_search(std::span<const Point> queries,
                                                       std::span<const std::uint32_t> order,
                                                       const PartnerSlice& partners, std::size_t cap,
                                                       SharedBound& bound, Tally& tally, std::size_t budget = SIZE_MAX);

// The mean number of blocks in the windows [-s_q, -s_q + bound] of the
// queries at `order` (at most the first 1024 of them): how crowded they are,
// whatever hits they find. Two seeks a query.
[[nodiscard]] double mean_window_blocks(std::span<const Point> queries, std::span<const std::uint32_t> order,
                                        const PartnerSlice& partners, std::int64_t bound);

}  // namespace tripart
