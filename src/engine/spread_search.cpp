#include "engine/spread_search.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <vector>

#include "engine/pairs_at_spread.h"
#include "engine/slab_search.h"
#include "engine/tally.h"
#include "engine/threads.h"
#include "engine/window_search.h"

namespace tripart {

namespace {

// More partners than this in one slice are searched in pieces, by slabs.
constexpr double kPartnerPiece = 1 << 22;

// The slices in the order searched: the one holding s = 0 (or nearest it)
// first, then alternately above and below.
std::vector<std::size_t> middle_out(const std::vector<std::int64_t>& cuts) {
    const std::size_t slices = cuts.size() - 1;
    std::size_t middle = 0;
    while (middle + 1 < slices && cuts[middle + 1] <= 0) {
        ++middle;
    }
    std::vector<std::size_t> order;
    for (std::size_t up = middle, down = middle; order.size() < slices;) {
        if (up < slices) {
            order.push_back(up++);
        }
        if (down > 0) {
            order.push_back(--down);
        }
    }
    return order;
}

// What one thread keeps between tasks.
struct Worker {
    SliceScratch scratch;
    Points queries;
    Points partners;
    PartnerSlice laid_out;
    std::vector<std::uint32_t> order;
    Tally tally;
};

// Threads that pay at a size: one for every 2^17 sums of the two halves (a
// thread costs about 0.1 ms to start and the memory of its buffers), at
// least one.
unsigned threads_paying(const HalfSource& walked, const HalfSource& searched, unsigned threads) {
    const double sums = walked.estimate(walked.least_s(), walked.most_s() + 1) +
                        searched.estimate(searched.least_s(), searched.most_s() + 1);
    return static_cast<unsigned>(std::clamp(sums / 131072.0, 1.0, static_cast<double>(std::max(threads, 1U))));
}

// The first slice's windows are crowded when more than this share of its
// queries waits after the retry, in windows of more than kCrowdedBlocks
// blocks at the bound found: then the rest of the search goes by slabs.
constexpr double kCrowded = 0.25;
constexpr double kCrowdedBlocks = 64;
// Queries of the first slice searched without a cap.
constexpr std::size_t kUncapped = 32;
// Partners within the starting bound of the middle slice past which the
// search goes by slabs without trying windows.
constexpr double kSurelyCrowded = 1 << 18;

class Search {
public:
    Search(const HalfSource& walked, const HalfSource& searched, std::int64_t start, const SearchTuning& tuning)
        : walked_(walked), searched_(searched), bound_(start), tuning_(tuning) {}

    // Searches the walked slice [lo, hi). Returns whether its windows were
    // crowded: many queries still waiting after the retry, in windows of many
    // blocks; with `stop_if_crowded`, stops there then (the slice is not done).
    bool slice(std::int64_t lo, std::int64_t hi, bool stop_if_crowded, Worker& w) {
        walked_.slice(lo, hi, w.queries, w.scratch);
        if (w.queries.empty()) {
            return false;
        }
        // Every partner within the bound of some query: s_p in [-s_q, -s_q + B].
        const std::int64_t first = -(hi - 1);
        const std::int64_t last = -lo + std::min(w.tally.spread, bound_.get());
        if (!stop_if_crowded && searched_.estimate(first, last + 1) > kPartnerPiece) {
            slabs(w.queries, first, last, w);
            return true;
        }
        searched_.slice(first, last + 1, w.partners, w.scratch);
        w.laid_out.assign(w.partners);
        const PartnerSlice& partners = w.laid_out;
        // The queries from s = 0 outwards, where both halves are densest: up
        // from the first at or above 0, then down from just below it.
        std::vector<std::uint32_t>& order = w.order;
        order.resize(w.queries.size());
        const auto middle = static_cast<std::uint32_t>(
            std::partition_point(w.queries.begin(), w.queries.end(), [](const Point& p) { return p.s() < 0; }) -
            w.queries.begin());
        std::iota(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(order.size() - middle), middle);
        std::iota(order.rbegin(), order.rbegin() + middle, 0U);
        // In the first slice, the queries nearest s = 0 search their whole
        // windows: the bound then comes down to their best before the cap
        // starts to set queries aside.
        const std::size_t free = stop_if_crowded ? std::min<std::size_t>(kUncapped, order.size()) : 0;
        std::vector<std::uint32_t> set_aside =
            window_search(w.queries, std::span(order).first(free), partners, SIZE_MAX, bound_, w.tally);
        const std::vector<std::uint32_t> capped =
            window_search(w.queries, std::span(order).subspan(free), partners, tuning_.first_cap, bound_, w.tally);
        set_aside.insert(set_aside.end(), capped.begin(), capped.end());
        // Crowded: many queries wait, in windows of many blocks even at the
        // bound found.
        const double waiting = static_cast<double>(set_aside.size()) / static_cast<double>(w.queries.size());
        const double window = set_aside.empty() ? 0
                                                : mean_window_blocks(w.queries, set_aside, partners,
                                                                     std::min(w.tally.spread, bound_.get()));
        if (stop_if_crowded && waiting > kCrowded && window > kCrowdedBlocks) {
            return true;
        }
        if (tuning_.retry && !set_aside.empty()) {
            // Again with the bound found meanwhile, each with room for a few
            // times the mean window, and about one block per partner in all.
            const auto cap = static_cast<std::size_t>(
                std::max({static_cast<double>(tuning_.first_cap), 4 * window,
                          static_cast<double>(w.partners.size()) / static_cast<double>(set_aside.size())}));
            set_aside = window_search(w.queries, set_aside, partners, cap, bound_, w.tally);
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
        return false;
    }

    [[nodiscard]] SharedBound& bound() { return bound_; }

private:
    // The queries against the partners with s in [first, last], in pieces.
    void slabs(std::span<const Point> queries, std::int64_t first, std::int64_t last, Worker& w) {
        SlabSearch search(queries, bound_, w.tally);
        for (std::int64_t lo = first; lo <= last;) {
            // A piece of about kPartnerPiece partners, found by halving.
            std::int64_t hi = last + 1;
            while (hi - lo > 1 && searched_.estimate(lo, hi) > kPartnerPiece) {
                hi = lo + (hi - lo) / 2;
            }
            searched_.slice(lo, hi, w.partners, w.scratch);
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
};

}  // namespace

std::vector<std::int64_t> slice_cuts(const HalfSource& walked, std::size_t slice_points) {
    if (slice_points == 0) {
        const double sums = walked.estimate(walked.least_s(), walked.most_s() + 1);
        const double most = std::max(65536.0, 4.0 * static_cast<double>(walked.quarter_points_count()));
        slice_points = static_cast<std::size_t>(std::clamp(sums / 16, 1024.0, most));
    }
    return walked.cuts(slice_points);
}

SpreadCensus smallest_spread(const HalfSource& walked, const HalfSource& searched, std::int64_t start, unsigned threads,
                             const SearchTuning& tuning) {
    const std::vector<std::int64_t> cuts = slice_cuts(walked, tuning.slice_points);
    const std::vector<std::size_t> order = middle_out(cuts);
    Search search(walked, searched, start, tuning);
    threads = threads_paying(walked, searched, threads);
    std::vector<Worker> workers(std::max<std::size_t>(1, std::min<std::size_t>(threads, order.size())));
    // The middle slice first and alone: it sets the bound, and shows whether
    // the windows are crowded. They are, surely, when the partners within the
    // starting bound of the slice are many, and many times its mirror image:
    // slicing them would then cost more than the search by slabs.
    const std::int64_t lo = cuts[order[0]];
    const std::int64_t hi = cuts[order[0] + 1];
    const double mirror = searched.estimate(-(hi - 1), -lo + 1);
    const double reach = searched.estimate(-(hi - 1), -lo + start + 1);
    const bool crowded = tuning.crowded || (reach > kSurelyCrowded && reach > 4 * mirror);
    if (crowded || search.slice(lo, hi, true, workers[0])) {
        // By slabs over both halves, from the bound found so far; the counts
        // of the first slice are dropped with it, since its pairs are met again.
        std::vector<Tally> tallies(workers.size());
        crowded_search(searched, walked, search.bound(), tallies);
        Tally total;
        for (const Tally& t : tallies) {
            total.absorb(t);
        }
        return {total.spread, total.labelled};
    }
    parallel_for(order.size() - 1, static_cast<unsigned>(workers.size()), [&](std::size_t t, std::size_t worker) {
        const std::size_t k = order[t + 1];
        search.slice(cuts[k], cuts[k + 1], false, workers[worker]);
    });
    Tally total;
    for (const Worker& w : workers) {
        total.absorb(w.tally);
    }
    return {total.spread, total.labelled};
}

std::uint64_t labelled_placements_at(const HalfSource& walked, const HalfSource& searched, std::int64_t spread,
                                     unsigned threads, std::size_t slice_points) {
    if (spread < 0) {
        return 0;
    }
    const std::vector<std::int64_t> cuts = slice_cuts(walked, slice_points);
    threads = threads_paying(walked, searched, threads);
    std::vector<Worker> workers(std::max<std::size_t>(1, std::min<std::size_t>(threads, cuts.size() - 1)));
    parallel_for(cuts.size() - 1, static_cast<unsigned>(workers.size()), [&](std::size_t t, std::size_t worker) {
        Worker& w = workers[worker];
        walked.slice(cuts[t], cuts[t + 1], w.queries, w.scratch);
        // Partners with s_p = spread - s_q for some query of the slice.
        searched.slice(spread - cuts[t + 1] + 1, spread - cuts[t] + 1, w.partners, w.scratch);
        w.tally.labelled += labelled_at_spread(w.queries, w.partners, spread);
    });
    std::uint64_t total = 0;
    for (const Worker& w : workers) {
        total += w.tally.labelled;
    }
    return total;
}

}  // namespace tripart
