#include "engine/spread_search.h"

#include <algorithm>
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
    Tally tally;
};

// Whether the first windows showed most queries crowded: then the rest of the
// search goes by slabs.
constexpr double kCrowded = 0.25;

class Search {
public:
    Search(const HalfSource& walked, const HalfSource& searched, std::int64_t start, const SearchTuning& tuning)
        : walked_(walked), searched_(searched), bound_(start), tuning_(tuning) {}

    // Searches the walked slice [lo, hi). Returns the fraction of its queries
    // whose windows were crowded; with `stop_if_crowded`, stops after the
    // first attempt when that is above kCrowded (the slice is then not done).
    double slice(std::int64_t lo, std::int64_t hi, bool stop_if_crowded, Worker& w) {
        walked_.slice(lo, hi, w.queries, w.scratch);
        if (w.queries.empty()) {
            return 0;
        }
        // Every partner within the bound of some query: s_p in [-s_q, -s_q + B].
        const std::int64_t first = -(hi - 1);
        const std::int64_t last = -lo + std::min(w.tally.spread, bound_.get());
        if (!stop_if_crowded && searched_.estimate(first, last + 1) > kPartnerPiece) {
            slabs(w.queries, first, last, w);
            return 1;
        }
        searched_.slice(first, last + 1, w.partners, w.scratch);
        const PartnerSlice partners(w.partners);
        std::vector<std::uint32_t> order(w.queries.size());
        std::iota(order.rbegin(), order.rend(), 0U);  // decreasing s
        std::vector<std::uint32_t> set_aside =
            window_search(w.queries, order, partners, tuning_.first_cap, bound_, w.tally);
        const double crowding = static_cast<double>(set_aside.size()) / static_cast<double>(w.queries.size());
        if (stop_if_crowded && crowding > kCrowded) {
            return crowding;
        }
        if (tuning_.retry && !set_aside.empty()) {
            // Again with the bound found meanwhile, and about one block per
            // partner in all.
            const std::size_t cap = std::max(tuning_.first_cap, w.partners.size() / set_aside.size());
            set_aside = window_search(w.queries, set_aside, partners, cap, bound_, w.tally);
        }
        if (!set_aside.empty()) {
            Points rest;
            rest.reserve(set_aside.size());
            for (auto i = set_aside.rbegin(); i != set_aside.rend(); ++i) {
                rest.push_back(w.queries[*i]);
            }
            SlabSearch(rest, bound_, w.tally).search(w.partners);
        }
        return crowding;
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

SpreadCensus smallest_spread(const HalfSource& walked, const HalfSource& searched, std::int64_t start, unsigned threads,
                             const SearchTuning& tuning) {
    const std::vector<std::int64_t> cuts = walked.cuts(tuning.slice_points);
    const std::vector<std::size_t> order = middle_out(cuts);
    Search search(walked, searched, start, tuning);
    std::vector<Worker> workers(std::max<std::size_t>(1, std::min<std::size_t>(threads, order.size())));
    // The middle slice first and alone: it sets the bound, and shows whether
    // the windows are crowded. They are, surely, when the partners within the
    // bound of the slice outnumber its mirror image many times over.
    const std::int64_t lo = cuts[order[0]];
    const std::int64_t hi = cuts[order[0] + 1];
    const double mirror = searched.estimate(-(hi - 1), -lo + 1);
    const bool crowded = tuning.crowded || searched.estimate(-(hi - 1), -lo + start + 1) > 4 * std::max(mirror, 1.0);
    if (crowded || search.slice(lo, hi, true, workers[0]) > kCrowded) {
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
    const std::vector<std::int64_t> cuts = walked.cuts(slice_points);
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
