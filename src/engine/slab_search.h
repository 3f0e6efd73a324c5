// The exact search of a set of queries against partners where the bound is
// large against the spacing of the points, so that a window of s holds
// thousands of blocks and few of them a qualifying partner: the queries whose
// windows stayed crowded, and the cells whose x and y ranges both straddle 0.
//
// Both lists are cut into slabs of s of width about B/4 (a power of two).
// For a slab pair with spreads S in [S_lo, S_hi], a pair with
// X = x_q + x_p in [0, S_lo] certainly has Y = S - X >= 0, and one with Y in
// [0, S_lo] certainly has X >= 0. So with both slabs sorted by x, a window of
// partners slides along as x_q falls and its smallest s_p is q's best with X
// in [0, S_lo]; sorted by y, the same for Y. A qualifying pair missed by both
// has X > S_lo and Y > S_lo, so spread above 2 S_lo: none when
// S_hi <= 2 S_lo or when 2 S_lo is beyond the bound, which holds for every
// slab pair of width B/4 with spreads in [B/2, B]. The others (spreads near
// 0) are checked for such a pair with a running maximum of y, and only where
// one exists are both slabs halved and searched again. A slab pair whose best
// spread is at most the bound counts its pairs there with one merge (see
// labelled_at_spread). Each slab pair costs O(|slab_q| + |slab_p|) after the
// sorts, whatever the density.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/point.h"
#include "engine/tally.h"

namespace tripart {

struct Slab;
struct SlabStore;

// Some queries cut into slabs once, searched against slices of partners in
// turn: the fallback for the few queries whose windows stayed crowded.
class SlabSearch {
public:
    // `queries` sorted by (s, x), outliving this object; slabs cut for the
    // bound at the time of construction.
    SlabSearch(std::span<const Point> queries, SharedBound& bound, Tally& tally);
    ~SlabSearch();
    SlabSearch(const SlabSearch&) = delete;
    SlabSearch& operator=(const SlabSearch&) = delete;

    // The smallest spread at most the bound over pairs (q, p) with p in
    // `partners` (sorted by (s, x)) and their sums in descending order,
    // offered to the tally and the bound with its labelled placements. Every
    // pair of interest is found once the slices given cover, for each query,
    // every partner with s in [-s_q, -s_q + B].
    void search(std::span<const Point> partners);

private:
    std::int64_t grid_bound_ = 0;  // the bound the slabs were cut for
    std::unique_ptr<SlabStore> store_;
    std::unique_ptr<SlabStore> partner_store_;
    std::vector<Slab> slabs_;
    SharedBound& bound_;
    Tally& tally_;
};

}  // namespace tripart
