// One half of the values as the sum of two quarters, producing its points in
// slices of s on demand instead of holding them all.
//
// The points of a half are the sums a + b of a point a of one quarter and a
// point b of the other, with weight w_a * w_b. The slice of s in [lo, hi) takes,
// for each a, the run of b with s_b in [lo - s_a, hi - s_a); the runs are
// sorted by a radix sort on (s - lo, x) and equal points folded. A slice of c
// points costs O(c + |quarter|) time and O(c) memory, so both passes can walk
// a half of 3^20 points in memory that grows only as 3^(n/4).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "engine/point.h"
#include "engine/quarter_points.h"
#include "engine/scratch_buffer.h"

namespace tripart {

// Working memory of one caller of HalfSource::slice, kept between calls so
// that its pages are touched once.
struct SliceScratch {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> runs;
    Buffer<Word> words;
    Buffer<Word> sorted;
    Buffer<std::uint64_t> keys;
    Buffer<std::uint64_t> sorted_keys;
};

// Cells of x, each 2^shift wide from a half's least x, that a search has
// marked where its queries may meet partners: HalfSource::weighted_keys
// drops the sums in unmarked cells as it makes them.
struct XCells {
    int shift = 0;
    std::vector<std::uint64_t> marked;  // bit c % 64 of word c / 64: cell c
    // Whether the cell of x - least x is marked.
    [[nodiscard]] bool keeps(std::uint64_t x_offset) const {
        const std::uint64_t cell = x_offset >> shift;
        return ((marked[cell >> 6] >> (cell & 63)) & 1) != 0;
    }
};

// The slices between `cuts` in the order a walk takes them: the one holding
// s = 0 (or nearest it) first, then alternately above and below, so that the
// densest come first.
[[nodiscard]] std::vector<std::size_t> middle_out(const std::vector<std::int64_t>& cuts);

// Sorts ranges [from, to) and merges those that overlap or touch, in place.
void merge_ranges(std::vector<std::pair<std::int64_t, std::int64_t>>& ranges);

class HalfSource {
public:
    // The placements of `values` (at most kMaxHalfValues), split into two
    // quarters of as equal size as possible.
    explicit HalfSource(std::span<const std::int32_t> values);

    // The s range of all points of the half.
    [[nodiscard]] std::int64_t least_s() const { return least_s_; }
    [[nodiscard]] std::int64_t most_s() const { return most_s_; }

    // Number of quarter-point sums with s in [lo, hi) (before folding),
    // estimated: each quarter is summarised by runs of consecutive points, and
    // each pair of runs spreads its product evenly over the sums it can reach.
    [[nodiscard]] double estimate(std::int64_t lo, std::int64_t hi) const;
    // The estimate over all of the half's s.
    [[nodiscard]] double estimated_sums() const { return estimate(least_s(), most_s() + 1); }
    // The most sums the estimate puts in any `width` consecutive values of
    // s: its steepest slope times the width.
    [[nodiscard]] double densest(std::int64_t width) const { return steepest_ * static_cast<double>(width); }

    // The same number exactly, at the cost of two merges of the quarters,
    // O(|outer| + |inner|): what a slice of [lo, hi) holds before folding.
    [[nodiscard]] std::uint64_t count(std::int64_t lo, std::int64_t hi) const;
    // The quarter-point sums with s below `s`, by one merge.
    [[nodiscard]] std::uint64_t sums_below(std::int64_t s) const;
    // sums_below(bounds[k]) into below[k] for every k, a few merges at a
    // time: several times faster than one call each.
    void sums_below(std::span<const std::int64_t> bounds, std::span<std::uint64_t> below) const;
    // Cuts a task of a parallel count takes: a few rounds of the merges
    // sums_below runs side by side.
    static constexpr std::size_t kCountsATask = 16;
    // The threads, of up to `threads`, that pay for `counts` calls of
    // sums_below (each a merge of the two quarters).
    [[nodiscard]] unsigned counting_threads(std::size_t counts, unsigned threads) const;

    // Boundaries least_s = b_0 < b_1 < ... < b_k = most_s + 1 of slices of
    // about `points` sums each by the estimate, and at most kMostSlices.
    static constexpr double kMostSlices = 65536;
    [[nodiscard]] std::vector<std::int64_t> cuts(std::size_t points) const;

    // The same boundaries, with each slice that holds more than twice
    // `points` sums by count split in halves until none does (or it is one
    // s wide): where sums cluster the estimate can fall several times short,
    // and a slice's buffers grow with what it really holds. Costs one count
    // per slice and part, on up to `threads` threads.
    [[nodiscard]] std::vector<std::int64_t> counted_cuts(std::size_t points, unsigned threads) const;

    // Boundaries `rough` with each slice holding more than `most` sums by
    // count split as above; with `split` (one flag per slice), only the
    // slices flagged.
    [[nodiscard]] std::vector<std::int64_t> split_crowded(const std::vector<std::int64_t>& rough, std::uint64_t most,
                                                          unsigned threads, const std::vector<bool>& split = {}) const;
    // The same given below[k] = sums_below(rough[k]) for every cut at an end
    // of a slice to split (the others unread), for a caller that counted
    // them alongside other work.
    [[nodiscard]] std::vector<std::int64_t> split_counted(const std::vector<std::int64_t>& rough,
                                                          const std::vector<std::uint64_t>& below, std::uint64_t most,
                                                          unsigned threads, const std::vector<bool>& split = {}) const;

    // The x range of the half: x - least_x() < 2^x_bits().
    [[nodiscard]] std::int64_t least_x() const { return least_x_; }
    [[nodiscard]] int x_bits() const { return x_bits_; }
    // The most x those bits hold: least_x() + 2^x_bits() - 1.
    [[nodiscard]] std::int64_t most_x() const { return least_x_ + ((std::int64_t{1} << x_bits_) - 1); }
    // Whether weighted_keys can carry the weights: every weight is 1, or
    // the bits of a key over the half's range of s and of the heaviest sum
    // fit 64 together.
    [[nodiscard]] bool keyed() const { return keyed_; }
    // The bits of weight under each key of weighted_keys: 0 where every
    // weight is 1 (and none is carried).
    [[nodiscard]] int key_weight_bits() const { return unit_weights_ ? 0 : weight_bits_; }

    // Replaces `out` with the points of the half with s in [lo, hi), in
    // strictly increasing (s, x), equal points folded into one. Where the
    // range holds more than `most` sums, returns false, `out` holding no
    // slice, without making more than `most` of them: the estimate that
    // sizes a range can fall tens of times short where sums cluster, and a
    // search's buffers are bounded by the sums its makers take.
    bool slice(std::int64_t lo, std::int64_t hi, Points& out, SliceScratch& scratch,
               std::uint64_t most = UINT64_MAX) const;

    // A run of scratch.keys left by sorted_keys: the sums of one piece of the
    // range asked, whose keys count s from `from`.
    struct KeyPiece {
        std::int64_t from;
        std::size_t begin;
        std::size_t end;
    };
    // The sums with s in [lo, hi) as keys (s - from) << x_bits() | (x -
    // least_x()) in scratch.keys, their weights left out, sorted by s alone:
    // ties in s in any order, and a sum once for each pair of quarter points
    // that makes it. Each piece of the range (as a slice takes it) is one run,
    // listed in `pieces` by increasing s. For a search that takes each point
    // on its own and needs neither weights nor the order of x: it saves the
    // folding, the points' memory, and the radix passes of the x bits.
    void sorted_keys(std::int64_t lo, std::int64_t hi, SliceScratch& scratch, std::vector<KeyPiece>& pieces) const;
    // The same sums, where keyed(), as words key << key_weight_bits() |
    // weight: for a search that adds up the weights of all the sums it
    // meets, so that equal sums need no folding.
    // Given `cells` (spanning the half's x), only the sums in its marked
    // cells. False, as for slice, where the range holds more than `most`
    // sums (before any is dropped).
    bool weighted_keys(std::int64_t lo, std::int64_t hi, SliceScratch& scratch, std::vector<KeyPiece>& pieces,
                       const XCells* cells = nullptr, std::uint64_t most = UINT64_MAX) const;
    // The same keys and pieces, each piece's keys in the order they are made
    // (by outer quarter point, and for each by increasing s): for a search
    // that groups them its own way, without the radix passes.
    void made_keys(std::int64_t lo, std::int64_t hi, SliceScratch& scratch, std::vector<KeyPiece>& pieces) const;

    // Where the points of a slice come from: the sums of point outer[a] and
    // point inner[b] that land on point i of the slice are the pairs
    // pairs[first[i] .. first[i + 1]).
    struct Origins {
        std::vector<std::uint32_t> first;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
    };
    // The slice as `slice` gives it, and the origins of its points. Costs
    // more than a plain slice; for listing placements.
    void slice_with_origins(std::int64_t lo, std::int64_t hi, Points& out, Origins& origins) const;

    // The two quarters, as their values and their points: the outer one is
    // the smaller, and either may hold the first values of the half.
    [[nodiscard]] std::span<const std::int32_t> outer_values() const { return outer_values_; }
    [[nodiscard]] std::span<const std::int32_t> inner_values() const { return inner_values_; }
    [[nodiscard]] const Points& outer_points() const { return outer_; }
    [[nodiscard]] const Points& inner_points() const { return inner_; }
    [[nodiscard]] bool outer_comes_first() const { return outer_first_; }

    // For each outer point i, the run [first, second) of inner points whose
    // sums with it have s in [lo, hi): both lists are sorted by s, so the
    // runs start and end ever earlier as s of the outer point rises. Returns
    // the number of sums they make. Cost O(|outer| + |inner|).
    std::size_t runs(std::int64_t lo, std::int64_t hi, std::vector<std::pair<std::uint32_t, std::uint32_t>>& out) const;

    // The number of quarter points: what a slice costs beyond its sums.
    [[nodiscard]] std::size_t quarter_points_count() const { return outer_.size() + inner_.size(); }

    // Sums per slice for a walk over the whole half: twice the quarter
    // points, so that finding the runs costs at most a third of a slice, and
    // a sixteenth of the half between 2^12 and 2^14, whose buffers stay in a
    // core's own cache. Against four times and 2^16, random lists ran 7%
    // faster at 28 values on 1 thread and 15% on 4, 35-40% at 31, and the
    // same at 34. Small halves get the smaller slices: a run that touches
    // less memory pays for fewer fresh pages, and at 19 values that took
    // 2-24% off; at 28, 2^12 was 6-10% slower than 2^14.
    [[nodiscard]] std::size_t economical_slice() const {
        const std::size_t sixteenth = outer_.size() * inner_.size() / 16;
        return std::max(std::clamp<std::size_t>(sixteenth, std::size_t{1} << 12, std::size_t{1} << 14),
                        2 * quarter_points_count());
    }

private:
    // The points of one piece [lo, hi) of a slice, narrow enough for a
    // 64-bit key, appended to `out`, its sums taken from `room`; false, and
    // nothing made, where they are more than `room`.
    bool append_sorted(std::int64_t lo, std::int64_t hi, Points& out, SliceScratch& scratch, std::uint64_t& room) const;
    // The sums of one piece [lo, hi), one for each pair of quarter points
    // of the runs `run` (found by runs), as make(key, a, b) for the key
    // (s - lo) << x_bits | (x - least_x) of outer point a and inner point b:
    // written to `items` from `at` on, which must have room for them.
    template <typename Items, typename Make>
    void fill_sums(std::int64_t lo, std::span<const std::pair<std::uint32_t, std::uint32_t>> run, Items& items,
                   std::size_t at, const Make& make) const;
    // Whether a key of `s_bits` bits of s over the x bits, with a sum's
    // weight under it, fits one 64-bit word.
    [[nodiscard]] bool packs(int s_bits) const { return s_bits + x_bits_ + weight_bits_ <= 64; }
    // How the sums of a piece carry their weights: not at all (every weight
    // is 1), in the low weight_bits_ bits of a 64-bit word under the key
    // (where both fit), or in the low half of a 128-bit word.
    enum class SumForm { kBare, kPacked, kWide };
    // The sums of one piece [lo, hi) in `form`: sorted by (s, x), and
    // appended to `out` with equal neighbours folded.
    template <SumForm form, typename Sums>
    void sort_and_fold(std::int64_t lo, std::int64_t hi, Sums& sums, Sums& spare, Points& out) const;
    // The keys of sorted_keys, each piece sorted by s where `by_s`, each
    // above its weight in `weight_bits` bits where that is not 0, only those
    // in the marked cells of `cells` where it is given; false where the
    // range holds more than `most` sums, as for slice.
    bool keys(std::int64_t lo, std::int64_t hi, SliceScratch& scratch, std::vector<KeyPiece>& pieces, bool by_s,
              int weight_bits, const XCells* cells = nullptr, std::uint64_t most = UINT64_MAX) const;
    // The pieces of [lo, hi) (clamped to the half) whose keys fit 64 bits.
    template <typename Piece>
    void for_pieces(std::int64_t lo, std::int64_t hi, const Piece& piece) const;

    std::vector<std::int32_t> outer_values_;
    std::vector<std::int32_t> inner_values_;
    bool outer_first_ = true;
    Points outer_;  // the smaller quarter: one run of the inner quarter per point
    Points inner_;
    // Their s alone, for the merges that count: the inner one behind a
    // sentinel below every s.
    std::vector<std::int64_t> outer_s_;
    std::vector<std::int64_t> inner_s_;
    // Each inner point's share of a sum's key, s << x_bits plus x, modulo
    // 2^64: a key is then its outer point's base plus this, one addition.
    std::vector<std::uint64_t> inner_keys_;
    std::int64_t least_s_;
    std::int64_t most_s_;
    std::int64_t least_x_;
    int x_bits_;                 // bits of x - least_x over the half
    std::int64_t s_step_;        // every s of the half is a multiple of it (the values' gcd, at least 1)
    bool unit_weights_ = false;  // every quarter point stands for one placement: the sums carry no weights
    int weight_bits_;            // bits of the largest weight of a sum of two quarter points
    bool keyed_;                 // see keyed()
    // Whether a slice sorted by s alone met more than one sum of eight in
    // long blocks of ties in s: its later slices are then sorted by (s, x)
    // at once.
    mutable std::atomic<bool> ties_seen_{false};
    // The estimated number of sums below s, piecewise linear: below_[i] at
    // breakpoint_[i], rising by slope_[i] a unit of s up to the next one.
    [[nodiscard]] double estimate_below(std::int64_t s) const;
    // The s ranges [from, to) that hold every sum, increasing and apart: the
    // spans the pairs of runs reach, merged.
    std::vector<std::pair<std::int64_t, std::int64_t>> spans_;
    std::vector<std::int64_t> breakpoint_;
    std::vector<double> below_;
    std::vector<double> slope_;
    double steepest_ = 0;  // the largest of slope_
};

}  // namespace tripart
