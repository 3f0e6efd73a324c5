// The frontiers of a cell of points: those that no other point of the cell
// beats in both lower s and higher x (the x frontier), or in lower s and
// higher y (the y frontier). A pair of cells in which every pair of points
// has Y >= 0 has its best pair with X >= 0 on the two x frontiers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/scratch_buffer.h"

namespace tripart {

// A point of a cell, from the corner (a c, b c) of its cell: both offsets
// are below the cell width c <= 2^31.
struct FrontPoint {
    std::uint32_t dx;
    std::uint32_t dy;
    friend bool operator==(FrontPoint, FrontPoint) = default;
};

// Its s, from the corner of its cell.
constexpr std::uint64_t offset_s(FrontPoint p) { return std::uint64_t{p.dx} + p.dy; }

// Appends to `pool` the frontier by `key` (dx or dy) of the points `at` of
// one cell, by increasing s: each point whose key is higher than all earlier
// ones', their s being no higher. Points of equal s may come in any order,
// so a point of the same s as the frontier's last takes its place. Cost
// O(|at|).
template <typename Key, typename Pool>
void add_front(std::span<const FrontPoint> at, const Key& key, Pool& pool) {
    std::uint32_t most = key(at.front());
    std::uint64_t last_s = offset_s(at.front());
    pool.push_back(at.front());
    for (const FrontPoint p : at.subspan(1)) {
        if (key(p) > most) {
            if (offset_s(p) == last_s) {
                pool.back() = p;
            } else {
                pool.push_back(p);
            }
            most = key(p);
            last_s = offset_s(p);
        }
    }
}

// The frontiers of a cell from its points in any order, through candidates:
// a point is left out of the x list where one of a higher bucket of dx (of
// 64 over the cell's range of dx) has s no higher, and so a higher dx at no
// higher s; the same by dy. The candidates left, about as many as the
// frontiers hold, are taken bucket by bucket from the highest, each bucket's
// by falling key, keeping each point whose s is below that of every point
// kept before it: what add_front keeps from the points by s, without a sort
// by s. Cost O(m + 64) for m points, and the sorts of each bucket's
// candidates by key, a few points each; a short list of candidates is sorted
// by s by insertion instead, and a long one (points on lines parallel to an
// axis) by radix.
class FrontCandidates {
public:
    // The frontiers of `at` (not empty), whose offsets lie within
    // [least.dx, most.dx] and [least.dy, most.dy].
    void find(std::span<const FrontPoint> at, FrontPoint least, FrontPoint most);
    // The frontiers by increasing s, as add_front makes them.
    [[nodiscard]] std::span<const FrontPoint> x() const { return x_; }
    [[nodiscard]] std::span<const FrontPoint> y() const { return y_; }
    // The candidates the last find took them from, of both frontiers.
    [[nodiscard]] std::size_t candidates() const { return candidates_; }

private:
    Buffer<FrontPoint> x_;
    Buffer<FrontPoint> y_;
    Buffer<FrontPoint> by_bucket_;
    std::size_t candidates_ = 0;
};

}  // namespace tripart
