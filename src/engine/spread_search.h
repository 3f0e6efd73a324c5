// The walk over both halves that finds the smallest spread and counts the
// labelled placements at it, and the census at any other spread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "engine/cell_search.h"
#include "engine/half_source.h"
#include "engine/progress.h"

namespace tripart {

// How the search divides its work. The defaults are what the program uses;
// the tests shrink them to reach every path on small lists.
struct SearchTuning {
    // Sums per slice of the walked half; 0: chosen by slice_cuts.
    std::size_t slice_points = 0;
    // Blocks a query may look at in the first attempt before it waits for a
    // smaller bound: 16 settles 99.9% of random queries at 28 values, and
    // costs a crowded query little before it goes to the slab method.
    std::size_t first_cap = 16;
    // Whether set-aside queries are tried again with the smaller bound before
    // the slab method takes them.
    bool retry = true;
    // Whether the whole search goes by cells (cell_search) whatever the
    // windows look like, and when the cells stop paying.
    bool crowded = false;
    CellTuning cells;
    // A slice's partners go in buckets of x (bucket_search) where they
    // spread over more than this many times the bound in x; 0: never.
    double bucket_selectivity = 64;
    // The most sums a slice's partners take before the slice goes by
    // slabs, its partners in pieces of at most a quarter as many; 0: a
    // share of the memory for each thread.
    double partner_piece = 0;
};

struct SpreadCensus {
    std::int64_t spread;
    std::uint64_t labelled;  // labelled placements (groups told apart) at that spread
};

// The smallest spread over all pairs (q, p) of points of the two halves with
// their sums in descending order, and the labelled placements at it, on up to
// `threads` threads. `start` is a spread some placement reaches (it bounds
// the first windows).
//
// The walked half is taken in slices of s from the middle outwards, where
// both halves are densest, so that the bound falls early; each slice meets the
// partners within the bound of it (window_search, or bucket_search once the
// bound is small against their spread in x). When the sums near s = 0, or
// else the first slice, show the windows crowded, the search goes by cells
// instead (cell_search), and on by windows from the bound the cells leave
// where they do not pay.
// Cost O(3^(n/2) n) time; memory O(3^(n/4)) plus the slices in use.
[[nodiscard]] SpreadCensus smallest_spread(const HalfSource& walked, const HalfSource& searched, std::int64_t start,
                                           unsigned threads, const SearchTuning& tuning = {},
                                           Progress* progress = nullptr);

// The labelled placements at exactly `spread` (0 when negative), by one merge
// per slice of the walked half with its partners at the spread. With
// `within` (s ranges [from, to) of the walked half, increasing and apart;
// all of it when empty), only the walked points there are taken: for a
// caller that knows every pair at the spread has its walked point in them.
[[nodiscard]] std::uint64_t labelled_placements_at(const HalfSource& walked, const HalfSource& searched,
                                                   std::int64_t spread, unsigned threads, std::size_t slice_points = 0,
                                                   Progress* progress = nullptr,
                                                   std::span<const std::pair<std::int64_t, std::int64_t>> within = {});

// The threads, of at most `threads`, that pay for a search or census of the
// halves: threads_for_sums of their sums.
[[nodiscard]] unsigned threads_paying(const HalfSource& walked, const HalfSource& searched, unsigned threads);

// Partners in memory at once in a search, over all its threads: about 90
// bytes each with their layout or slabs, some 1.4 GiB in all.
inline constexpr double kPartnersInUse = 1 << 24;

// The most sums one slice's partners take on each of `workers` threads
// searching at once (a slice with more goes by slabs, its partners in
// pieces): an equal part of kPartnersInUse, at most 2^22. At up to 16
// threads that is at least 2^20, about a typical slice's partners at 40
// values. It has no floor: 2^20 a thread past 16 threads put their partners
// together past the bound (three magnitudes at 40 values on 32 threads: 2.9
// GiB, against 1.9 GiB without), while random lists at 40 values were level
// in memory and processor time without it.
[[nodiscard]] double partner_share(std::size_t workers);

// The most threads a search or census of a list of `values` values can put
// to use, whatever the values: its halves have at most 3^(n/2) sums each,
// and a thread pays for every 2^17 of them, up to kMostSumThreads. Where this is 1 a caller need
// not find out how many processors it may use.
[[nodiscard]] unsigned most_threads_paying(std::size_t values);

// The slices of the walked half the walks take: of `slice_points` sums each,
// or with 0 a sixteenth of the half, at least 1024 sums and at most
// HalfSource::economical_slice. Small inputs then get
// small slices, whose buffers (about 90 bytes a partner) stay in the caches
// and are reused, since every page a run touches costs it microseconds here;
// large ones get slices that a few hundred tasks share among threads, each
// costing little beyond its sums. The partners of a slice [lo, hi) are the
// searched half's [spread - (hi - 1), spread - lo + 1) (and, in the search,
// up to the bound beyond); a slice is cut shorter where they are denser than
// the halves' ratio: the two halves' sums differ, the tails of one meet the
// shoulders of the other, and a census at a large spread meets the middle of
// one half with a side of the other. Slices the estimate sizes wrongly are
// then split by count (HalfSource::split_crowded), on up to `threads`.
// With `within` (s ranges, increasing and apart), only they are cut: the
// cuts from the first range's start to the last one's end include every
// range's ends, and a gap between ranges is one slice, neither estimated nor
// counted. A census that takes only the ranges then pays nothing for the rest
// of the half.
[[nodiscard]] std::vector<std::int64_t> slice_cuts(const HalfSource& walked, const HalfSource& searched,
                                                   std::size_t slice_points, std::int64_t spread, unsigned threads,
                                                   std::span<const std::pair<std::int64_t, std::int64_t>> within = {});

}  // namespace tripart
