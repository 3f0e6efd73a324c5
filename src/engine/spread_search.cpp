#include "engine/spread_search.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <optional>
#include <span>
#include <vector>

#include "engine/bucket_search.h"
#include "engine/cell_search.h"
#include "engine/pairs_at_spread.h"
#include "engine/slab_search.h"
#include "engine/tally.h"
#include "engine/threads.h"
#include "engine/window_search.h"

namespace tripart {

namespace {

// A thread's share of the partners in use is at most 2^22 sums: past that,
// larger pieces stopped paying.
constexpr double kMostPartnerPiece = 1 << 22;
// Partners of one piece by slabs: their slabs take about 90 bytes a partner
// beside the queries' own, so the pieces are smaller than laid-out slices,
// at most a quarter of them.
constexpr double kSlabPiece = 1 << 18;

// What one thread keeps between tasks.
struct Worker {
    SliceScratch scratch;
    SliceScratch query_scratch;  // the queries' keys, kept while the partners' are made
    std::vector<HalfSource::KeyPiece> query_pieces;
    XCells cells;
    Points queries;
    Points partners;
    PartnerSlice laid_out;
    PartnerBuckets buckets;
    BucketScratch bucket_scratch;
    std::vector<HalfSource::KeyPiece> pieces;
    std::vector<std::uint32_t> order;
    Tally tally;
};

// The probe's windows are crowded when more than this share of its queries
// waits, in windows of more than kCrowdedBlocks blocks at the bound found:
// then the search goes by cells.
constexpr double kCrowded = 0.25;
constexpr double kCrowdedBlocks = 64;
// The probe: this many queries nearest s = 0 (or one slice of the walk,
// where that is fewer), against at most this many partners (or an eighth
// of the searched half, where that is fewer), the first kUncapped of them
// with no cap on their windows. 2^16 partners see windows crowded as surely
// as 2^18 did (the same choice for every class at 25, 28 and 31 values),
// and lay out 3 MiB of fresh memory, not 14 (band at 28 values: 0.19 s
// became 0.14 on 4 threads). A slice's worth at 19 values, 1230 queries,
// makes the same choice for every class as 4096 did, and its partners take
// a quarter of the fresh memory: 4-14% off those runs. A sixteenth of the
// half, not nearly all of it, at 19-24 values makes the same choice for all
// 12 classes as the whole window did. The window is cut at that many
// partners by bisection: halving it, as before, left as few as half of
// them, and at times a gap between clusters with none, where powers of two
// and three magnitudes then looked uncrowded. Against an eighth by halving,
// at 19 values: band and powers of two 5-9% faster, three magnitudes 5-10%,
// random values 3%; at 22-23, the band 3-15%, three magnitudes 2-7%.
constexpr std::size_t kProbeQueries = 4096;
constexpr double kProbePartners = 1 << 16;
// The most sums the probe's partners hold, in times the partners it asks
// for: where the estimate falls short, the window is cut to them.
constexpr double kProbeRoom = 8;
constexpr double kProbeShareOfHalf = 1.0 / 16;
constexpr std::size_t kUncapped = 32;
// The uncapped queries share a budget of this many blocks for each block of
// partners; those left when it is spent go on with the capped ones. Where the
// windows are crowded and the bound already tight, each uncapped query read
// nearly all of the partners and met no pair: at 25 and 28 values about 2
// million blocks, 2.6-5.4 ms, for the band, one giant and two magnitudes. The
// uncapped queries of the random classes read at most 1.5 blocks a block
// (random 32-bit values at 31), and met their pairs within it.
constexpr std::size_t kFreeBlocksPerBlock = 2;
// Weighted partners go to the buckets unfolded where the probe's partners
// number at most this many sums a point.
constexpr double kMostSumsAPoint = 1.25;

// The cells of x the queries of a slice mark partners in: this many for
// each query (which marks at most two), and at most kMostCells, 512 KiB of
// bits, that stay in a core's cache as the partners are tested. Against 16
// cells a query, 64 took 10-15% off random values at 19 and 28 values, and
// 256 a further 2-3% (two magnitudes at 19, 11%).
constexpr std::uint64_t kCellsAQuery = 256;
constexpr std::uint64_t kMostCells = std::uint64_t{1} << 22;

// Marks in `cells` where the partners with x in [-x_q, -x_q + most] of
// every query x_q that `each_x` gives may lie, in cells of x from the least
// x of `searched`: the cells of both ends, the cells being wider than
// `most`. False, and nothing marked, where the queries could mark more than
// half the cells: the bound is large against the spread of x, and dropping
// the partners elsewhere saves too little. Where the buckets are used, a
// slice's queries reach a small part of the partners' x (at most 1 in 128
// cells), and the partners beyond it cost their making, sorting and
// bucketing: at 31 random values on one thread, dropping them took 39% off
// the run, at 19 and 28 values 22-25%.
template <typename EachX>
bool mark_partner_cells(const HalfSource& searched, std::size_t queries, std::int64_t most, XCells& cells,
                        const EachX& each_x) {
    const auto x_span = static_cast<std::uint64_t>(searched.most_x() - searched.least_x());
    const std::uint64_t wanted = std::min(kCellsAQuery * std::max<std::uint64_t>(queries, 1), kMostCells);
    const auto shift =
        static_cast<int>(std::max(std::bit_width(static_cast<std::uint64_t>(most)), std::bit_width(x_span / wanted)));
    const std::uint64_t count = (x_span >> shift) + 1;
    if (4 * static_cast<std::uint64_t>(queries) > count) {
        return false;
    }
    cells.shift = shift;
    cells.marked.assign((count + 63) / 64, 0);
    const auto mark = [&](std::uint64_t cell) {
        if (cell < count) {
            cells.marked[cell >> 6] |= std::uint64_t{1} << (cell & 63);
        }
    };
    each_x([&](std::int64_t x) {
        const std::int64_t from = -x - searched.least_x();  // the least partner x, from the least x
        if (from >= 0) {
            mark(static_cast<std::uint64_t>(from) >> shift);
            mark(static_cast<std::uint64_t>(from + most) >> shift);
        } else if (from + most >= 0) {
            mark(0);
        }
    });
    return true;
}

// What the sums of the searched half within the start bound of s = 0, where
// both halves are densest, say of the windows before any search, where every
// partner weighs 1. Weighted partners come of values small enough to fold,
// whose start bound can hold many sums in windows that do not crowd (31
// values in 0..10: 5.6% of the half, and by cells three times the time),
// and the probe also decides how they go to the buckets.
//
// Sparse: at most kSparseStart of them, and the estimate puts no more in any
// stretch as wide as the bound. The probe cannot find such windows crowded,
// and the walk begins without it. At 19 values random values hold 390-450
// sums there; at 22, random 32-bit values 2,100, and at 25 every random
// class over 2,000, so that the probe, whose bound pays there, stays.
// Without it random values at 19 took 3-17% less time: its slice is a
// sixteenth of the walk, met again by the walk.
//
// Crowded: at least kCrowdedStart of them and at least kCrowdedShare of the
// half. The start bound is then large against the spacing of the sums, and
// the search goes by cells without the probe. Of 120 lists of 18 to 23
// values (random values up to 10^5, 10^6 and 2^31, the band, two and three
// magnitudes), the 72 whose walk was faster by more than a tenth held at
// most 1.95% of the half there, and of the 37 whose cells were faster by
// more than a twentieth all but one held 3.5% or more; in the benchmark
// every class the probe sent to the cells holds 4.4-33% at 19-25 values,
// and at least 4.9% at 28 and 31, where the others hold at most 0.2%.
// Against the probe first, the cells from the start bound took 8-16% less
// time at 19 values on one thread, 20-28% at 25 and 7-13% at 28 on two,
// and 5-12% at 31 on twelve. And the probe can misread such windows: with
// two or three magnitudes (a few values near 10^8 or 10^9 among smaller
// ones) at 19 to 21 values, its queries met pairs at the start bound at
// once, it found the windows uncrowded, and the walk took 0.2-2.7 s where
// the cells take 2-10 ms (16 of 285 such lists).
enum class StartWindows { kSparseWindows, kCrowdedWindows, kEither };
constexpr std::uint64_t kSparseStart = 1024;
constexpr std::uint64_t kCrowdedStart = 3000;
constexpr double kCrowdedShare = 1.0 / 32;
StartWindows windows_from_start(const HalfSource& searched, std::int64_t start) {
    if (searched.key_weight_bits() != 0) {
        return StartWindows::kEither;
    }
    const std::uint64_t near = searched.count(-start, start + 1);
    if (near <= kSparseStart && searched.densest(start + 1) <= static_cast<double>(kSparseStart)) {
        return StartWindows::kSparseWindows;
    }
    if (near >= kCrowdedStart && static_cast<double>(near) >= kCrowdedShare * searched.estimated_sums()) {
        return StartWindows::kCrowdedWindows;
    }
    return StartWindows::kEither;
}

class Search {
public:
    // The search with `workers` threads slicing at once.
    Search(const HalfSource& walked, const HalfSource& searched, std::int64_t start, const SearchTuning& tuning,
           std::size_t workers)
        : walked_(walked),
          searched_(searched),
          bound_(start),
          tuning_(tuning),
          partner_piece_(tuning.partner_piece > 0 ? tuning.partner_piece : partner_share(workers)),
          slab_piece_(std::min(kSlabPiece, partner_piece_ / 4)) {}

    // Searches the walked slice [lo, hi) against every partner within the
    // bound of it: buckets of x where the bound is small against their x,
    // windows of s otherwise, a retry, and the slab method for what is left.
    void slice(std::int64_t lo, std::int64_t hi, Worker& w) {
        // Every partner within the bound of some query: s_p in [-s_q, -s_q + B].
        const std::int64_t most = std::min(w.tally.spread, bound_.get());
        const std::int64_t first = -(hi - 1);
        const std::int64_t last = -lo + most;
        // Where the estimate falls short, the partners' makers refuse them.
        if (searched_.estimate(first, last + 1) > partner_piece_) {
            by_slabs(lo, hi, first, last, w);
            return;
        }
        std::vector<std::uint32_t> set_aside;
        const auto partners = static_cast<std::size_t>(searched_.estimate(first, last + 1)) + 1;
        if (const std::optional<int> shift =
                bucket_shift(searched_.most_x() - searched_.least_x(), partners, most, tuning_.bucket_selectivity)) {
            if (by_buckets(lo, hi, first, last, *shift, most, w)) {
                return;
            }
            // The queries by_buckets set aside, as points.
            set_aside.resize(w.queries.size());
            std::iota(set_aside.begin(), set_aside.end(), 0U);
        } else {
            walked_.slice(lo, hi, w.queries, w.scratch);
            if (w.queries.empty()) {
                return;
            }
            if (!lay_out_partners(first, last, w, piece_sums())) {
                slabs(w.queries, first, last, w);
                return;
            }
            middle_out_order(w);
            set_aside = window_search(w.queries, w.order, w.laid_out, tuning_.first_cap, bound_, w.tally);
        }
        if (tuning_.retry && !set_aside.empty()) {
            // Again with the bound found meanwhile, each with room for a few
            // times the mean window, and about one block per partner in all.
            const double window =
                mean_window_blocks(w.queries, set_aside, w.laid_out, std::min(w.tally.spread, bound_.get()));
            const auto cap = static_cast<std::size_t>(
                std::max({static_cast<double>(tuning_.first_cap), 4 * window,
                          static_cast<double>(w.partners.size()) / static_cast<double>(set_aside.size())}));
            set_aside = window_search(w.queries, set_aside, w.laid_out, cap, bound_, w.tally);
        }
        if (!set_aside.empty()) {
            std::sort(set_aside.begin(), set_aside.end());
            Points rest;
            rest.reserve(set_aside.size());
            for (const std::uint32_t i : set_aside) {
                rest.push_back(w.queries[i]);
            }
            SlabSearch(rest, bound_, w.tally).search(w.partners);
        }
    }

    // The walked slice [lo, hi) by buckets 2^shift wide against the partners
    // with s in [first, last], at a bound of at most `most` (under the
    // buckets' width). True when done, by slabs where the partners hold
    // more sums than a slice lays out; otherwise w.queries holds the
    // queries that met more than first_cap partners, as points, and w.partners
    // and w.laid_out the partners, for the windows and slabs. The buckets add
    // up the weights of all the partners a query meets, so partners need
    // neither folding nor an order of x: the buckets take the searched half's
    // sums as weighted_keys leaves them where each is one placement, or where
    // the probe found them folding little. Each query is searched on its
    // own, so weighted queries are folded first: at 28 values in -1000..1000
    // unfolded ones cost the buckets 60% more instructions, and the run 4%
    // more time.
    bool by_buckets(std::int64_t lo, std::int64_t hi, std::int64_t first, std::int64_t last, int shift,
                    std::int64_t most, Worker& w) {
        const bool partners_as_keys = searched_.key_weight_bits() == 0 || weighted_partners_as_keys_;
        const bool queries_as_keys = walked_.key_weight_bits() == 0;
        // The queries first: where their windows of x cover a small part of
        // the partners' x, the partners outside them are dropped as they are
        // made, before their sort and their buckets.
        bool marked = false;
        if (queries_as_keys) {
            walked_.sorted_keys(lo, hi, w.query_scratch, w.query_pieces);
            if (partners_as_keys) {
                const std::uint64_t x_mask = (std::uint64_t{1} << walked_.x_bits()) - 1;
                marked =
                    mark_partner_cells(searched_, w.query_scratch.keys.size(), most, w.cells, [&](const auto& take) {
                        for (const std::uint64_t key : w.query_scratch.keys) {
                            take(walked_.least_x() + static_cast<std::int64_t>(key & x_mask));
                        }
                    });
            }
        } else {
            walked_.slice(lo, hi, w.queries, w.scratch);
            if (partners_as_keys) {
                marked = mark_partner_cells(searched_, w.queries.size(), most, w.cells, [&](const auto& take) {
                    for (const Point& q : w.queries) {
                        take(q.x());
                    }
                });
            }
        }
        const bool made = partners_as_keys ? searched_.weighted_keys(first, last + 1, w.scratch, w.pieces,
                                                                     marked ? &w.cells : nullptr, piece_sums())
                                           : searched_.slice(first, last + 1, w.partners, w.scratch, piece_sums());
        if (!made) {
            // By slabs, with the queries made above where they are points.
            if (queries_as_keys) {
                by_slabs(lo, hi, first, last, w);
            } else if (!w.queries.empty()) {
                slabs(w.queries, first, last, w);
            }
            return true;
        }
        if (partners_as_keys) {
            w.buckets.assign_keys(searched_, w.scratch.keys, w.pieces, shift);
        } else {
            w.buckets.assign(w.partners, searched_.least_x(), searched_.most_x(), shift);
        }
        if (queries_as_keys) {
            group_query_keys(walked_, w.query_scratch.keys, w.query_pieces, w.buckets, w.bucket_scratch);
        } else {
            group_queries(w.queries, w.buckets, w.bucket_scratch);
        }
        w.queries = bucket_search(w.buckets, w.bucket_scratch, tuning_.first_cap, bound_, w.tally);
        if (!w.queries.empty() && tuning_.retry) {
            // Again in the buckets, with the bound found meanwhile and room
            // for about one partner per partner in all: laying the partners
            // out again as points for the windows costs more than a pass.
            const std::size_t cap = std::max(4 * tuning_.first_cap, w.buckets.entries() / w.queries.size());
            group_queries(w.queries, w.buckets, w.bucket_scratch);
            w.queries = bucket_search(w.buckets, w.bucket_scratch, cap, bound_, w.tally);
        }
        if (w.queries.empty()) {
            return true;
        }
        if (partners_as_keys) {
            lay_out_partners(first, last, w);  // as many sums as weighted_keys took
        } else {
            w.laid_out.assign(w.partners);
        }
        return false;
    }

    // A probe of the walked slice [lo, hi) against at most `most_partners`
    // partners from -s_q up (the window cut short beyond them): its 32
    // queries nearest s = 0 search their whole windows, within a budget, the
    // rest at most first_cap blocks each. It lowers the bound by the pairs it meets, and
    // returns whether the windows are crowded: many queries waiting, in
    // windows of many blocks even at the bound found. Its counts are partial.
    bool probe(std::int64_t lo, std::int64_t hi, double most_partners, Worker& w) {
        walked_.slice(lo, hi, w.queries, w.scratch);
        if (w.queries.empty()) {
            return false;
        }
        const std::int64_t first = -(hi - 1);
        std::int64_t last = -lo + bound_.get();
        if (searched_.estimate(first, last + 1) > most_partners) {
            // The furthest last with at most most_partners by the estimate
            // (which rises with last), by bisection.
            std::int64_t good = first;
            std::int64_t bad = last;
            while (bad - good > 1) {
                const std::int64_t mid = good + (bad - good) / 2;
                (searched_.estimate(first, mid + 1) > most_partners ? bad : good) = mid;
            }
            last = good;
        }
        // Where the estimate falls far short, the window is halved until
        // its partners fit, or holds one value of s.
        const auto room = static_cast<std::uint64_t>(kProbeRoom * most_partners);
        while (!lay_out_partners(first, last, w, last > first ? room : UINT64_MAX)) {
            last = first + (last - first) / 2;
        }
        // How far the partners fold where they are densest: unfolded, every
        // sum is an entry each query in reach looks at. At 19 values in
        // -1000..1000 (1.17 sums a point here) they took a fifth off the
        // run; at 25 and 31 (1.7 and 4.3) they were level to 3% slower, and
        // values in 0..10 (19 sums a point) 9% slower.
        if (searched_.key_weight_bits() > 0 && searched_.keyed() && !w.partners.empty()) {
            weighted_partners_as_keys_ = static_cast<double>(searched_.count(first, last + 1)) <=
                                         kMostSumsAPoint * static_cast<double>(w.partners.size());
        }
        middle_out_order(w);
        const std::span<const std::uint32_t> order(w.order);
        const std::size_t free = std::min(kUncapped, order.size());
        const std::size_t budget = kFreeBlocksPerBlock * w.laid_out.blocks();
        std::vector<std::uint32_t> rest =
            window_search(w.queries, order.first(free), w.laid_out, SIZE_MAX, bound_, w.tally, budget);
        rest.insert(rest.end(), order.begin() + static_cast<std::ptrdiff_t>(free), order.end());
        const std::vector<std::uint32_t> set_aside =
            window_search(w.queries, rest, w.laid_out, tuning_.first_cap, bound_, w.tally);
        const double waiting = static_cast<double>(set_aside.size()) / static_cast<double>(w.queries.size());
        return waiting > kCrowded &&
               mean_window_blocks(w.queries, set_aside, w.laid_out, bound_.get()) > kCrowdedBlocks;
    }

    [[nodiscard]] SharedBound& bound() { return bound_; }

private:
    // The partners with s in [first, last], sliced and laid out for
    // windows; false, and nothing laid out, where they hold more than `most`
    // sums.
    bool lay_out_partners(std::int64_t first, std::int64_t last, Worker& w, std::uint64_t most = UINT64_MAX) const {
        if (!searched_.slice(first, last + 1, w.partners, w.scratch, most)) {
            return false;
        }
        w.laid_out.assign(w.partners);
        return true;
    }

    // The most sums a slice's partners may hold: partner_piece_.
    [[nodiscard]] std::uint64_t piece_sums() const { return static_cast<std::uint64_t>(partner_piece_); }

    // The walked slice [lo, hi) against the partners with s in [first,
    // last] by slabs: where they are more than a slice lays out.
    void by_slabs(std::int64_t lo, std::int64_t hi, std::int64_t first, std::int64_t last, Worker& w) {
        walked_.slice(lo, hi, w.queries, w.scratch);
        if (!w.queries.empty()) {
            slabs(w.queries, first, last, w);
        }
    }

    // The queries from s = 0 outwards, where both halves are densest: up
    // from the first at or above 0, then down from just below it.
    static void middle_out_order(Worker& w) {
        std::vector<std::uint32_t>& order = w.order;
        order.resize(w.queries.size());
        const auto middle = static_cast<std::uint32_t>(
            std::partition_point(w.queries.begin(), w.queries.end(), [](const Point& p) { return p.s() < 0; }) -
            w.queries.begin());
        std::iota(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(order.size() - middle), middle);
        std::iota(order.rbegin(), order.rbegin() + middle, 0U);
    }

    // The queries against the partners with s in [first, last], in pieces.
    void slabs(std::span<const Point> queries, std::int64_t first, std::int64_t last, Worker& w) {
        SlabSearch search(queries, bound_, w.tally);
        for (std::int64_t lo = first; lo <= last;) {
            // A piece of at most slab_piece_ partners by the estimate, found
            // by halving, and halved again while it holds more sums, where
            // the estimate falls short (tens of times where sums cluster).
            // One value of s is taken whole.
            std::int64_t hi = last + 1;
            while (hi - lo > 1 && searched_.estimate(lo, hi) > slab_piece_) {
                hi = lo + (hi - lo) / 2;
            }
            while (!searched_.slice(lo, hi, w.partners, w.scratch,
                                    hi - lo > 1 ? static_cast<std::uint64_t>(slab_piece_) : UINT64_MAX)) {
                hi = lo + (hi - lo) / 2;
            }
            search.search(w.partners);
            lo = hi;
            // The bound may have fallen: no partner beyond it is needed.
            last = std::min(last, -queries.front().s() + std::min(w.tally.spread, bound_.get()));
        }
    }

    const HalfSource& walked_;
    const HalfSource& searched_;
    SharedBound bound_;
    SearchTuning tuning_;
    double partner_piece_;  // sums a slice's partners take at most
    double slab_piece_;     // sums a piece of partners by slabs takes at most
    // Whether the buckets take the searched half's weighted sums unfolded,
    // as weighted_keys leaves them: set by the probe (see there).
    bool weighted_partners_as_keys_ = false;
};

// Sums per slice of the walked half: `asked`, or with 0 a sixteenth of the
// half, at least 1024 sums and at most HalfSource::economical_slice.
std::size_t walk_slice_points(const HalfSource& walked, std::size_t asked) {
    if (asked != 0) {
        return asked;
    }
    const double sums = walked.estimated_sums();
    return static_cast<std::size_t>(std::clamp(sums / 16, 1024.0, static_cast<double>(walked.economical_slice())));
}

}  // namespace

unsigned threads_paying(const HalfSource& walked, const HalfSource& searched, unsigned threads) {
    return threads_for_sums(walked.estimated_sums() + searched.estimated_sums(), threads);
}

double partner_share(std::size_t workers) {
    return std::min(kMostPartnerPiece, kPartnersInUse / static_cast<double>(std::max<std::size_t>(workers, 1)));
}

unsigned most_threads_paying(std::size_t values) {
    // Halves of floor(n/2) and ceil(n/2) values: at most 3^each sums.
    const std::size_t first = values / 2;
    const double sums = std::pow(3.0, static_cast<double>(first)) + std::pow(3.0, static_cast<double>(values - first));
    return threads_for_sums(sums, UINT_MAX);
}

namespace {

// The cuts of slice_cuts by the estimate alone, before any is split by
// count, and of each slice between them whether it may be (none given: all).
struct RoughCuts {
    std::vector<std::int64_t> cuts;
    std::vector<bool> counted;
};

RoughCuts rough_slice_cuts(const HalfSource& walked, const HalfSource& searched, std::size_t slice_points,
                           std::int64_t spread, std::span<const std::pair<std::int64_t, std::int64_t>> within) {
    const double walked_sums = walked.estimated_sums();
    const double searched_sums = searched.estimated_sums();
    slice_points = walk_slice_points(walked, slice_points);
    // A slice [lo, hi) costs its sums and its partners'; the budget is what
    // a typical slice costs.
    const auto per_slice = static_cast<double>(slice_points);
    const double budget = per_slice * (1 + searched_sums / std::max(walked_sums, 1.0));
    const auto cost = [&](std::int64_t lo, std::int64_t hi) {
        return walked.estimate(lo, hi) + searched.estimate(spread - (hi - 1), spread - lo + 1);
    };
    const auto fits = [&](std::int64_t lo, std::int64_t hi) {
        return cost(lo, hi) <= budget && walked.estimate(lo, hi) <= per_slice;
    };
    // The cuts of [from, to) after `from`, each slice as far as the
    // budget and about slice_points sums allow (the cost rises with hi); at
    // least one value of s. The end is bracketed by doubling or halving the
    // last slice's width, then bisected: each step reads the estimates six
    // times, and bisecting over the whole range took 0.3 ms more at 28
    // values and 1.0 at 31, before any thread but the first starts.
    std::vector<std::int64_t> cuts;
    std::int64_t width = 1;
    const auto cut = [&](std::int64_t from, std::int64_t end) {
        for (std::int64_t lo = from; lo < end; lo = cuts.back()) {
            std::int64_t good = lo + 1;  // fits, or the least a slice takes
            std::int64_t bad = end;      // does not fit
            if (fits(lo, end)) {
                good = end;
            } else if (lo + width < end && fits(lo, lo + width)) {
                good = lo + width;
                while (bad == end && lo + 2 * (good - lo) < end) {
                    const std::int64_t further = lo + 2 * (good - lo);
                    (fits(lo, further) ? good : bad) = further;
                }
            } else {
                for (bad = std::min(lo + width, end); bad - lo > 1;) {
                    const std::int64_t nearer = lo + (bad - lo) / 2;
                    if (fits(lo, nearer)) {
                        good = nearer;
                        break;
                    }
                    bad = nearer;
                }
            }
            while (bad - good > 1) {
                const std::int64_t mid = good + (bad - good) / 2;
                (fits(lo, mid) ? good : bad) = mid;
            }
            width = good - lo;
            cuts.push_back(good);
        }
    };
    const std::int64_t least = walked.least_s();
    const std::int64_t end = walked.most_s() + 1;
    std::vector<bool> counted;  // of each slice between cuts: whether it is split by count
    if (within.empty()) {
        cuts.push_back(least);
        cut(least, end);
    } else {
        // Only the ranges are cut; the gaps between them stay whole slices
        // and are not counted.
        for (const auto& [from, to] : within) {
            const std::int64_t lo = std::max(from, least);
            const std::int64_t hi = std::min(to, end);
            if (lo >= hi) {
                continue;
            }
            if (cuts.empty() || cuts.back() < lo) {
                if (!cuts.empty()) {
                    counted.push_back(false);
                }
                cuts.push_back(lo);
            }
            const std::size_t before = cuts.size();
            cut(lo, hi);
            counted.insert(counted.end(), cuts.size() - before, true);
        }
        if (cuts.empty()) {
            return {{least, end}, {false}};
        }
    }
    return {cuts, counted};
}

// The most sums a slice of slice_cuts holds by count, `asked` sums each.
std::uint64_t most_slice_sums(const HalfSource& walked, std::size_t asked) {
    return 2 * static_cast<std::uint64_t>(walk_slice_points(walked, asked));
}

}  // namespace

std::vector<std::int64_t> slice_cuts(const HalfSource& walked, const HalfSource& searched, std::size_t slice_points,
                                     std::int64_t spread, unsigned threads,
                                     std::span<const std::pair<std::int64_t, std::int64_t>> within) {
    const RoughCuts rough = rough_slice_cuts(walked, searched, slice_points, spread, within);
    return walked.split_crowded(rough.cuts, most_slice_sums(walked, slice_points), threads, rough.counted);
}

SpreadCensus smallest_spread(const HalfSource& walked, const HalfSource& searched, std::int64_t start, unsigned threads,
                             const SearchTuning& tuning, Progress* progress) {
    threads = threads_paying(walked, searched, threads);
    std::vector<Worker> workers(threads);
    Search search(walked, searched, start, tuning, workers.size());
    // A probe of the middle first, unless the sums near s = 0 show the
    // windows sparse or crowded from the start: it brings the bound down,
    // and shows whether the windows are crowded. Crowded windows go by
    // cells, unless the probe's own points, a sample of the middle of each
    // half, show that they do not crowd into cells either. Beside it, on the
    // other threads, the walk's cuts by the estimate are counted, task by
    // task, so that no thread waits for another. On one thread the walk is
    // cut only once it is known to be taken.
    std::vector<std::int64_t> cuts;
    const StartWindows windows = tuning.crowded ? StartWindows::kCrowdedWindows : windows_from_start(searched, start);
    bool crowded = windows == StartWindows::kCrowdedWindows;
    const bool probe = windows == StartWindows::kEither;
    const CellTuning cells = for_halves(tuning.cells, walked, searched);
    const RoughCuts rough =
        threads > 1 && !crowded ? rough_slice_cuts(walked, searched, tuning.slice_points, 0, {}) : RoughCuts{};
    std::vector<std::uint64_t> below(rough.cuts.size());
    // The probe on one thread, the counting on as many more as it pays for,
    // HalfSource::kCountsATask cuts a task.
    const unsigned counting = threads > 1 ? walked.counting_threads(rough.cuts.size(), threads - 1) : 0;
    const std::size_t count_tasks = (rough.cuts.size() + HalfSource::kCountsATask - 1) / HalfSource::kCountsATask;
    parallel_for(1 + count_tasks, 1 + counting, [&](std::size_t task, std::size_t) {
        if (task > 0) {
            const std::size_t from = (task - 1) * HalfSource::kCountsATask;
            const std::size_t cuts_here = std::min(HalfSource::kCountsATask, rough.cuts.size() - from);
            walked.sums_below(std::span(rough.cuts).subspan(from, cuts_here),
                              std::span(below).subspan(from, cuts_here));
        } else if (probe) {
            const std::vector<std::int64_t> probe_cuts =
                walked.cuts(std::min(kProbeQueries, walk_slice_points(walked, 0)));
            const std::size_t middle = middle_out(probe_cuts).front();
            const double partners = std::min(kProbePartners, kProbeShareOfHalf * searched.estimated_sums());
            crowded = search.probe(probe_cuts[middle], probe_cuts[middle + 1], partners, workers[0]) &&
                      (cells_may_pay(workers[0].queries, search.bound().get(), cells) ||
                       cells_may_pay(workers[0].partners, search.bound().get(), cells));
        }
    });
    workers[0].tally = Tally{};  // the probe's windows may be cut short: its pairs are met again
    if (threads > 1 && !crowded) {
        cuts = walked.split_counted(rough.cuts, below, most_slice_sums(walked, tuning.slice_points), threads);
    }
    // The probe's points, layout and order are freed before the search goes
    // on, so that the buffers made next, the walk's buckets or the cells,
    // take their pages, already touched, instead of fresh ones: at 19 values
    // 20-70 faults fewer, of some 190-300, each costing about 2.5 us.
    // Each is assigned an empty object of its type: `= {}` picks a vector's
    // assignment from an initializer list, which keeps its memory.
    workers[0].laid_out = PartnerSlice{};
    workers[0].order = std::vector<std::uint32_t>();
    workers[0].queries = Points();
    workers[0].partners = Points();
    if (crowded) {
        // By cells over both halves, from the bound found so far; where they
        // do not pay, the walk goes on from the bound they leave.
        // The probe's slice buffers, their pages touched, make the first
        // slices of the cells.
        CensusRanges census;
        SliceScratch probed = std::move(workers[0].scratch);
        if (const std::optional<std::int64_t> spread =
                cell_search(walked, searched, search.bound(), threads, cells, progress, &census, &probed)) {
            // The census only where the cells found pairs may be.
            const HalfSource& other = census.half == &walked ? searched : walked;
            return {*spread, labelled_placements_at(*census.half, other, *spread, threads, tuning.slice_points,
                                                    progress, census.ranges)};
        }
    }
    if (cuts.empty()) {
        cuts = slice_cuts(walked, searched, tuning.slice_points, 0, threads);
    }
    const std::vector<std::size_t> order = middle_out(cuts);
    workers.resize(workers_for(order.size(), threads));
    ProgressCount done(progress, "searching", walked.estimated_sums());
    parallel_for(order.size(), static_cast<unsigned>(workers.size()), [&](std::size_t t, std::size_t worker) {
        const std::int64_t lo = cuts[order[t]];
        const std::int64_t hi = cuts[order[t] + 1];
        search.slice(lo, hi, workers[worker]);
        done.add(walked.estimate(lo, hi));
    });
    Tally total;
    for (const Worker& w : workers) {
        total.absorb(w.tally);
    }
    return {total.spread, total.labelled};
}

std::uint64_t labelled_placements_at(const HalfSource& walked, const HalfSource& searched, std::int64_t spread,
                                     unsigned threads, std::size_t slice_points, Progress* progress,
                                     std::span<const std::pair<std::int64_t, std::int64_t>> within) {
    if (spread < 0) {
        return 0;
    }
    threads = threads_paying(walked, searched, threads);
    const std::vector<std::int64_t> cuts = slice_cuts(walked, searched, slice_points, spread, threads, within);
    // The slices, or their parts within the ranges asked.
    std::vector<std::pair<std::int64_t, std::int64_t>> slices;
    for (std::size_t k = 0, r = 0; k + 1 < cuts.size(); ++k) {
        if (within.empty()) {
            slices.emplace_back(cuts[k], cuts[k + 1]);
            continue;
        }
        while (r < within.size() && within[r].second <= cuts[k]) {
            ++r;
        }
        for (std::size_t i = r; i < within.size() && within[i].first < cuts[k + 1]; ++i) {
            slices.emplace_back(std::max(cuts[k], within[i].first), std::min(cuts[k + 1], within[i].second));
        }
    }
    double sums = 0;
    for (const auto& [lo, hi] : slices) {
        sums += walked.estimate(lo, hi);
    }
    std::vector<Worker> workers(workers_for(slices.size(), threads));
    ProgressCount done(progress, "counting", sums);
    parallel_for(slices.size(), static_cast<unsigned>(workers.size()), [&](std::size_t t, std::size_t worker) {
        Worker& w = workers[worker];
        const auto [lo, hi] = slices[t];
        walked.slice(lo, hi, w.queries, w.scratch);
        // Partners with s_p = spread - s_q for some query of the slice.
        searched.slice(spread - hi + 1, spread - lo + 1, w.partners, w.scratch);
        w.tally.labelled += labelled_at_spread(w.queries, w.partners, spread);
        done.add(walked.estimate(lo, hi));
    });
    std::uint64_t total = 0;
    for (const Worker& w : workers) {
        total += w.tally.labelled;
    }
    return total;
}

}  // namespace tripart
