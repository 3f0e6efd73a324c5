#include "engine/slab_search.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

#include "engine/pairs_at_spread.h"
#include "engine/radix_sort.h"
#include "engine/threads.h"

namespace tripart {

// The points of one range of s, by x and by y; over the points by x, the
// largest y from each one on.
struct Slab {
    std::int64_t least_s = 0;
    std::int64_t most_s = 0;
    std::vector<Coordinates> by_x;
    std::vector<Coordinates> by_y;
    std::vector<std::int64_t> most_y_from;
    // Its points in (s, x) order, folded, for the census merge: either these,
    // or all points of `source` with s in [lo, hi), sliced again when needed.
    std::span<const Point> native;
    const HalfSource* source = nullptr;
    std::int64_t lo = 0;
    std::int64_t hi = 0;
};

namespace {

// Groups of the larger half and batches of the other, in points: a group and
// a batch by x and by y, 40 bytes a point, take about 480 MiB together, and a
// group wide against the bound keeps the batches sliced again per group few.
constexpr double kGroupPoints = 8e6;
constexpr double kBatchPoints = 4e6;

std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

int bits_of(std::uint64_t value) { return static_cast<int>(std::bit_width(value)); }

// A slab pair whose best spread was the tally's, to be counted at the end:
// its ranges of s in the two halves.
struct DeferredPair {
    std::int64_t q_lo;
    std::int64_t q_hi;
    std::int64_t p_lo;
    std::int64_t p_hi;
};

// What one thread keeps between slab pairs.
struct PairScratch {
    std::vector<std::uint32_t> queue;
    std::vector<Coordinates> spare;
    Points native_q;
    Points native_p;
    SliceScratch slice;
    std::vector<DeferredPair> deferred;  // the pairs at the tally's spread so far
};

// Sorts a slab's points (in by_x, any order) by x and by y and fills the rest.
void order_slab(Slab& slab, std::vector<Coordinates>& spare) {
    std::int64_t least_x = std::numeric_limits<std::int64_t>::max();
    std::int64_t most_x = std::numeric_limits<std::int64_t>::min();
    std::int64_t least_y = least_x;
    std::int64_t most_y = most_x;
    slab.least_s = least_x;
    slab.most_s = most_x;
    for (const Coordinates& c : slab.by_x) {
        least_x = std::min(least_x, c.x);
        most_x = std::max(most_x, c.x);
        least_y = std::min(least_y, c.y());
        most_y = std::max(most_y, c.y());
        slab.least_s = std::min(slab.least_s, c.s);
        slab.most_s = std::max(slab.most_s, c.s);
    }
    radix_sort(slab.by_x, spare, 0, bits_of(static_cast<std::uint64_t>(most_x - least_x)),
               [least_x](const Coordinates& c) { return static_cast<std::uint64_t>(c.x - least_x); });
    slab.by_y = slab.by_x;
    radix_sort(slab.by_y, spare, 0, bits_of(static_cast<std::uint64_t>(most_y - least_y)),
               [least_y](const Coordinates& c) { return static_cast<std::uint64_t>(c.y() - least_y); });
    slab.most_y_from.assign(slab.by_x.size() + 1, std::numeric_limits<std::int64_t>::min());
    for (std::size_t i = slab.by_x.size(); i-- > 0;) {
        slab.most_y_from[i] = std::max(slab.most_y_from[i + 1], slab.by_x[i].y());
    }
}

// The two halves of a slab at s <= middle and s > middle, orders kept.
std::pair<Slab, Slab> split(const Slab& slab, std::int64_t middle) {
    std::pair<Slab, Slab> halves;
    for (Slab* half : {&halves.first, &halves.second}) {
        half->source = slab.source;
    }
    halves.first.lo = slab.lo;
    halves.first.hi = middle + 1;
    halves.second.lo = middle + 1;
    halves.second.hi = slab.hi;
    const auto cut = std::partition_point(slab.native.begin(), slab.native.end(),
                                          [middle](const Point& p) { return p.s() <= middle; });
    const auto at = static_cast<std::size_t>(cut - slab.native.begin());
    halves.first.native = slab.native.first(at);
    halves.second.native = slab.native.subspan(at);
    for (std::vector<Coordinates> Slab::*order : {&Slab::by_x, &Slab::by_y}) {
        for (const Coordinates& c : slab.*order) {
            ((c.s <= middle ? halves.first : halves.second).*order).push_back(c);
        }
    }
    for (Slab* half : {&halves.first, &halves.second}) {
        half->least_s = std::numeric_limits<std::int64_t>::max();
        half->most_s = std::numeric_limits<std::int64_t>::min();
        for (const Coordinates& c : half->by_x) {
            half->least_s = std::min(half->least_s, c.s);
            half->most_s = std::max(half->most_s, c.s);
        }
        half->most_y_from.assign(half->by_x.size() + 1, std::numeric_limits<std::int64_t>::min());
        for (std::size_t i = half->by_x.size(); i-- > 0;) {
            half->most_y_from[i] = std::max(half->most_y_from[i + 1], half->by_x[i].y());
        }
    }
    return halves;
}

// Smallest s_q + s_p over pairs with key(p) in [-key(q), -key(q) + width],
// both lists sorted by key ascending; kNoSpread when there is none. A window
// of partners slides up as key(q) falls, its smallest s kept in a monotone
// queue. With `most_y_from` (over partners by x), also reports in `missed`
// whether some pair has X > width and Y > width.
template <typename Key>
std::int64_t window_minimum(const std::vector<Coordinates>& queries, const std::vector<Coordinates>& partners,
                            std::int64_t width, Key key, const std::vector<std::int64_t>* most_y_from, bool& missed,
                            std::vector<std::uint32_t>& queue) {
    std::int64_t best = kNoSpread;
    queue.resize(partners.size());
    std::size_t head = 0;
    std::size_t tail = 0;
    std::size_t low = 0;   // first partner with key >= -key(q)
    std::size_t high = 0;  // first partner with key > -key(q) + width
    for (std::size_t i = queries.size(); i-- > 0;) {
        const Coordinates& q = queries[i];
        const std::int64_t least = -key(q);
        while (high < partners.size() && key(partners[high]) <= least + width) {
            while (tail > head && partners[queue[tail - 1]].s >= partners[high].s) {
                --tail;
            }
            queue[tail++] = static_cast<std::uint32_t>(high);
            ++high;
        }
        while (low < high && key(partners[low]) < least) {
            ++low;
        }
        while (head < tail && queue[head] < low) {
            ++head;
        }
        if (head < tail) {
            best = std::min(best, q.s + partners[queue[head]].s);
        }
        if (most_y_from != nullptr && !missed && (*most_y_from)[high] > width - q.y()) {
            missed = true;
        }
    }
    return best;
}

class SlabPairs {
public:
    SlabPairs(SharedBound& bound, Tally& tally, PairScratch& scratch)
        : bound_(bound), tally_(tally), scratch_(scratch) {}

    void search(const Slab& q, const Slab& p) {
        const std::int64_t most = std::min(tally_.spread, bound_.get());
        const std::int64_t low = q.least_s + p.least_s;
        const std::int64_t high = q.most_s + p.most_s;
        if (low > most || high < 0) {
            return;
        }
        const std::int64_t width = std::max<std::int64_t>(low, 0);
        // A missed pair has spread above 2 * width; it matters only up to the bound.
        const bool check = 2 * width < std::min(high, most);
        bool missed = false;
        const std::int64_t by_x =
            window_minimum(q.by_x, p.by_x, width, [](const Coordinates& c) { return c.x; },
                           check ? &p.most_y_from : nullptr, missed, scratch_.queue);
        const std::int64_t by_y = window_minimum(q.by_y, p.by_y, width, [](const Coordinates& c) { return c.y(); },
                                                 nullptr, missed, scratch_.queue);
        const std::int64_t best = std::min(by_x, by_y);
        if (missed) {
            if (best <= most) {
                bound_.lower(best);  // a real pair: prunes the halves' searches
            }
            search_halves(q, p);
            return;
        }
        if (best <= most) {
            bound_.lower(best);
            if (q.source == nullptr || p.source == nullptr) {
                tally_.offer(best, labelled_at_spread(q.native, p.native, best));
                return;
            }
            // Slabs sliced from the halves are counted once the spread is
            // final: slicing their points again in (s, x) order costs more
            // than the search of the pair, and most spreads met are not final.
            const std::int64_t before = tally_.spread;
            tally_.offer(best, 0);
            if (tally_.spread < before) {
                scratch_.deferred.clear();
            }
            scratch_.deferred.push_back({q.lo, q.hi, p.lo, p.hi});
        }
    }

private:
    // The slab pair again with each slab that spans more than one s halved.
    void search_halves(const Slab& q, const Slab& p) {
        const auto halves = [](const Slab& slab) {
            std::vector<Slab> parts;
            if (slab.least_s == slab.most_s) {
                parts.push_back(slab);
            } else {
                auto [lower, upper] = split(slab, slab.least_s + (slab.most_s - slab.least_s) / 2);
                parts.push_back(std::move(lower));
                parts.push_back(std::move(upper));
            }
            return parts;
        };
        const std::vector<Slab> q_parts = halves(q);
        const std::vector<Slab> p_parts = halves(p);
        for (const Slab& a : q_parts) {
            for (const Slab& b : p_parts) {
                search(a, b);
            }
        }
    }

    SharedBound& bound_;
    Tally& tally_;
    PairScratch& scratch_;
};

// Slabs of s aligned at multiples of `width`, of points in (s, x) order.
std::vector<Slab> slabs_of(std::span<const Point> points, std::int64_t width) {
    std::vector<Slab> slabs;
    std::vector<Coordinates> spare;
    for (std::size_t begin = 0; begin < points.size();) {
        const std::int64_t k = floor_div(points[begin].s(), width);
        const auto end = static_cast<std::size_t>(
            std::partition_point(points.begin() + static_cast<std::ptrdiff_t>(begin), points.end(),
                                 [limit = (k + 1) * width](const Point& p) { return p.s() < limit; }) -
            points.begin());
        Slab slab;
        slab.native = points.subspan(begin, end - begin);
        slab.by_x.reserve(end - begin);
        for (const Point& p : slab.native) {
            slab.by_x.push_back({p.s(), p.x()});
        }
        order_slab(slab, spare);
        slabs.push_back(std::move(slab));
        begin = end;
    }
    return slabs;
}

// The slabs of `half` in [lo, hi) (multiples of `width`), built on up to
// `threads` threads, each taking whole slabs.
std::vector<Slab> slabs_of(const HalfSource& half, std::int64_t lo, std::int64_t hi, std::int64_t width,
                           unsigned threads) {
    const std::int64_t count = (hi - lo) / width;
    const auto parts = static_cast<std::size_t>(std::min<std::int64_t>(count, 4 * static_cast<std::int64_t>(threads)));
    std::vector<std::vector<Slab>> built(parts);
    parallel_for(parts, threads, [&](std::size_t part, std::size_t) {
        const std::int64_t first = lo + count * static_cast<std::int64_t>(part) / static_cast<std::int64_t>(parts) * width;
        const std::int64_t last =
            lo + count * static_cast<std::int64_t>(part + 1) / static_cast<std::int64_t>(parts) * width;
        std::vector<Coordinates> sums;
        std::vector<Coordinates> spare;
        half.sums(first, last, sums);
        // By slab: the index of the slab within the part, in as few digits as it needs.
        radix_sort(sums, spare, 0, bits_of(static_cast<std::uint64_t>((last - first - 1) / width)),
                   [first, width](const Coordinates& c) { return static_cast<std::uint64_t>((c.s - first) / width); });
        for (std::size_t begin = 0; begin < sums.size();) {
            const std::int64_t slab_lo = first + (sums[begin].s - first) / width * width;
            std::size_t end = begin;
            while (end < sums.size() && sums[end].s < slab_lo + width) {
                ++end;
            }
            Slab slab;
            slab.source = &half;
            slab.lo = slab_lo;
            slab.hi = slab_lo + width;
            slab.by_x.assign(sums.begin() + static_cast<std::ptrdiff_t>(begin),
                             sums.begin() + static_cast<std::ptrdiff_t>(end));
            order_slab(slab, spare);
            built[part].push_back(std::move(slab));
            begin = end;
        }
    });
    std::vector<Slab> slabs;
    for (auto& part : built) {
        for (Slab& slab : part) {
            slabs.push_back(std::move(slab));
        }
    }
    return slabs;
}

// Boundaries of pieces of `half` within [lo, hi) of about `points` sums each,
// at multiples of `width`.
std::vector<std::int64_t> pieces(const HalfSource& half, std::int64_t lo, std::int64_t hi, std::int64_t width,
                                 double points) {
    lo = floor_div(std::max(lo, half.least_s()), width) * width;
    hi = (floor_div(std::min(hi, half.most_s() + 1) - 1, width) + 1) * width;
    std::vector<std::int64_t> cut{lo};
    while (cut.back() < hi) {
        // Double the piece while the estimate allows, then take it.
        std::int64_t step = width;
        while (cut.back() + 2 * step <= hi && half.estimate(cut.back(), cut.back() + 2 * step) <= points) {
            step *= 2;
        }
        cut.push_back(std::min(hi, cut.back() + step));
    }
    return cut;
}

// A slab paired with each of `others` (sorted by s) that can reach a spread
// in [0, bound] with it; `slab` takes the part of the partner.
void search_slab_pairs(const Slab& slab, const std::vector<Slab>& others, SlabPairs& pairs, const SharedBound& bound,
                       const Tally& tally) {
    const auto first = std::partition_point(others.begin(), others.end(),
                                            [&slab](const Slab& o) { return o.most_s < -slab.most_s; });
    for (auto o = first; o != others.end(); ++o) {
        if (slab.least_s + o->least_s > std::min(tally.spread, bound.get())) {
            break;
        }
        pairs.search(*o, slab);
    }
}

void search_groups(const HalfSource& outer, const HalfSource& inner, SharedBound& bound, std::vector<Tally>& tallies,
                   std::vector<PairScratch>& scratch) {
    const auto threads = static_cast<unsigned>(tallies.size());
    const std::int64_t width = std::max<std::int64_t>(1, bound.get() / 4);
    std::vector<std::int64_t> groups = pieces(outer, outer.least_s(), outer.most_s() + 1, width, kGroupPoints);
    // Groups from s = 0 outwards: the inner half is densest against them.
    std::vector<std::size_t> order(groups.size() - 1);
    for (std::size_t g = 0; g < order.size(); ++g) {
        order[g] = g;
    }
    std::stable_sort(order.begin(), order.end(), [&groups](std::size_t a, std::size_t b) {
        const auto distance = [&groups](std::size_t g) {
            return groups[g + 1] <= 0 ? -groups[g + 1] : groups[g] >= 0 ? groups[g] : 0;
        };
        return distance(a) < distance(b);
    });
    for (const std::size_t g : order) {
        const std::int64_t lo = groups[g];
        const std::int64_t hi = groups[g + 1];
        const std::vector<Slab> outer_slabs = slabs_of(outer, lo, hi, width, threads);
        if (outer_slabs.empty()) {
            continue;
        }
        // Inner points within the bound of some outer point of the group.
        const std::vector<std::int64_t> batches =
            pieces(inner, -(hi - 1), -lo + bound.get() + 1, width, kBatchPoints);
        for (std::size_t b = 0; b + 1 < batches.size(); ++b) {
            if (batches[b] > -outer_slabs.front().least_s + bound.get()) {
                break;
            }
            const std::vector<Slab> inner_slabs = slabs_of(inner, batches[b], batches[b + 1], width, threads);
            parallel_for(outer_slabs.size(), threads, [&](std::size_t o, std::size_t worker) {
                SlabPairs pairs(bound, tallies[worker], scratch[worker]);
                search_slab_pairs(outer_slabs[o], inner_slabs, pairs, bound, tallies[worker]);
            });
        }
    }
}

}  // namespace

SlabSearch::SlabSearch(std::span<const Point> queries, SharedBound& bound, Tally& tally)
    : width_(std::max<std::int64_t>(1, std::min(tally.spread, bound.get()) / 4)), bound_(bound), tally_(tally) {
    if (std::min(tally.spread, bound.get()) == kNoSpread) {
        throw std::logic_error("SlabSearch: the slab method needs a bound");
    }
    slabs_ = slabs_of(queries, width_);
}

SlabSearch::~SlabSearch() = default;

void SlabSearch::search(std::span<const Point> partners) {
    if (slabs_.empty() || partners.empty()) {
        return;
    }
    const std::vector<Slab> partner_slabs = slabs_of(partners, width_);
    PairScratch scratch;
    SlabPairs pairs(bound_, tally_, scratch);
    for (const Slab& p : partner_slabs) {
        search_slab_pairs(p, slabs_, pairs, bound_, tally_);
    }
}

void crowded_search(const HalfSource& outer, const HalfSource& inner, SharedBound& bound, std::vector<Tally>& tallies) {
    std::vector<PairScratch> scratch(tallies.size());
    search_groups(outer, inner, bound, tallies, scratch);
    // The deferred counts, of the threads whose spread is the smallest.
    std::int64_t least = kNoSpread;
    for (const Tally& t : tallies) {
        least = std::min(least, t.spread);
    }
    std::vector<DeferredPair> pairs;
    for (std::size_t w = 0; w < tallies.size(); ++w) {
        if (tallies[w].spread == least) {
            pairs.insert(pairs.end(), scratch[w].deferred.begin(), scratch[w].deferred.end());
        }
    }
    parallel_for(pairs.size(), static_cast<unsigned>(tallies.size()), [&](std::size_t i, std::size_t worker) {
        PairScratch& mine = scratch[worker];
        outer.slice(pairs[i].p_lo, pairs[i].p_hi, mine.native_p, mine.slice);
        inner.slice(pairs[i].q_lo, pairs[i].q_hi, mine.native_q, mine.slice);
        tallies[worker].offer(least, labelled_at_spread(mine.native_q, mine.native_p, least));
    });
}

}  // namespace tripart
