// The minimum search where the windows are crowded: the smallest spread is
// large against the spacing of the points, so that a window of s holds
// thousands of blocks and few of them a qualifying partner.
//
// The points are summarised in square cells of the (x, y) plane, c wide (a
// power of two about B/16 for a bound B): per cell its least s, the ranges of
// x and y, and two frontiers, the points that no other point of the cell
// beats in both lower s and higher x (the x frontier), or lower s and higher
// y (the y frontier), 8 bytes a point. A pair of cells then has
// X = x_q + x_p and Y = y_q + y_p in known ranges:
//   - none of its pairs qualifies when X or Y is below 0 throughout;
//   - all of them do when X >= 0 and Y >= 0 throughout, and the best is the
//     sum of the least s;
//   - when only X straddles 0, every pair has Y >= 0, and the best pair with
//     X >= 0 is a pair of points of the x frontiers (a point off the
//     frontier has one on it with s no higher and x no lower), found by one
//     merge of the two;
//   - the same by y when only Y straddles 0;
//   - when both straddle (X and Y within about 2c of 0, so such a pair has a
//     spread within 4c), the cells' points are gathered once the rest is
//     done, and searched by the slab method.
// The cells of one half are kept, made slice by slice; the other half's are
// made a slice at a time and searched against them at once, so that memory
// is the kept cells and one slice a thread. A streamed cell's frontiers are
// made only once a pair of cells needs them, so its points are not sorted
// unless one does (few do). The cost is two slices of every point of both
// halves, and for each cell the few cells of the other half whose pairs can
// reach the bound. Where the points do not crowd into few cells the
// summaries do not pay, and the search says so instead of answering, after
// one slice when the middle one shows it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "engine/half_source.h"
#include "engine/progress.h"
#include "engine/tally.h"

namespace tripart {

// When the cells stop paying. The defaults are what the program uses; the
// tests relax them to reach every path on small lists.
struct CellTuning {
    // Cells of the bound over this, rounded down to a power of two; 0: by
    // the size of the halves (for_halves). At 16 the pairs of cells both of
    // whose ranges straddle 0 lie within B/4 of the corner, beyond the
    // spread of most crowded inputs, while a cell meets about 150 cells of
    // the other half.
    std::int64_t width_divisor = 0;
    // Fewer points than this per cell, once 4096 points are in, and the
    // summaries cost more than the windows they replace.
    double least_points_per_cell = 8;
    // Memory for the cells of the half kept: 96 bytes a cell, 8 a point of
    // a frontier.
    std::size_t most_bytes = std::size_t{512} << 20;
    // Points gathered for the pairs of cells whose ranges both straddle 0.
    std::size_t most_gathered = std::size_t{1} << 23;
    // The kept half's frontiers come from the candidates among each cell's
    // points while those of its slices so far are at most this share of
    // their points, else from each slice sorted by s; 0 sorts every slice.
    double most_candidates = 0.25;
};

// `tuning` with a width divisor of 0 made the one for halves `first` and
// `second`: 16, or 4 where neither half has more than 3^11 sums (22 values
// or fewer). Cells of B/16 hold some 30 points of such halves, and their
// summaries then cost more than the pairs of wider cells do: at 19-22
// values 4 was faster for every crowded class, by up to a fifth
// (superincreasing values at 19), and at 25 values it was not.
[[nodiscard]] CellTuning for_halves(CellTuning tuning, const HalfSource& first, const HalfSource& second);

// The power of two the cells at `bound` are wide: bound / width_divisor
// (taken as 1 where it is not positive; see for_halves) rounded down, at
// least 1.
[[nodiscard]] int cell_shift(std::int64_t bound, const CellTuning& tuning);

// Whether the points of `sample` (a run of one half by increasing (s, x))
// could crowd into cells at `bound` enough for cell_search to pay: false when
// they hold fewer than least_points_per_cell a cell. A sample narrower in s
// than two cells says nothing (a cell then meets only part of the points it
// would), and gets true. Costs O(|sample| log |sample|).
[[nodiscard]] bool cells_may_pay(std::span<const Point> sample, std::int64_t bound, const CellTuning& tuning);

// Where a census at the spread cell_search found need look: every pair of
// points at that spread has its point of `half` (one of the two searched)
// with s in one of `ranges`, [from, to), increasing and apart.
struct CensusRanges {
    const HalfSource* half = nullptr;
    std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
};

// The smallest spread over all pairs (q, p) of points of the two halves with
// their sums in descending order, at most `bound` (a spread some placement
// reaches, lowered as pairs are met), on up to `threads` threads; nullopt
// when the cells do not pay, with the bound lowered to the best spread found.
// With `census`, also where the pairs at that spread lie: the cells of one
// half whose pairs with a cell of the other may reach that spread. With
// `earlier` (a slice's buffers from an earlier phase, their pages touched),
// the first thread's slices are made in those buffers.
// Memory: the cells, and the slices in use.
[[nodiscard]] std::optional<std::int64_t> cell_search(const HalfSource& first, const HalfSource& second,
                                                      SharedBound& bound, unsigned threads,
                                                      const CellTuning& tuning = {}, Progress* progress = nullptr,
                                                      CensusRanges* census = nullptr, SliceScratch* earlier = nullptr);

}  // namespace tripart
