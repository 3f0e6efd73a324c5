#include "engine/slab_search.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>
#include <limits>
#include <stdexcept>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/pairs_at_spread.h"
#include "engine/radix_sort.h"
#include "engine/threads.h"

namespace tripart {

// The points of one range of s, by x (and, where no mirror stands in for it,
// by y), and its two staircases: the points no other point exceeds in both x
// and y, and those no other point undercuts in both, by increasing x. Only
// they can answer whether some pair exceeds (or undercuts) a threshold in
// both coordinates, and there are few of them. The arrays belong to a
// SlabStore or to the OwnedSlab that holds this view.
struct Slab {
    std::int64_t least_s = 0;
    std::int64_t most_s = 0;
    std::span<const Coordinates> by_x;
    std::span<const Coordinates> by_y;
    std::span<const Coordinates> upper;  // x increasing, y decreasing
    std::span<const Coordinates> lower;  // x increasing, y decreasing
    // Its points in (s, x) order, folded, for the census merge: either these,
    // or all points of `source` with s in [lo, hi), sliced again when needed.
    std::span<const Point> native;
    const HalfSource* source = nullptr;
    std::int64_t lo = 0;
    std::int64_t hi = 0;
};

// The arrays behind the slabs of one part of a build, kept from one build to
// the next so that their pages are touched once.
struct SlabStore {
    std::vector<Coordinates> by_x;
    std::vector<Coordinates> by_y;
    std::vector<Coordinates> upper;
    std::vector<Coordinates> lower;
};

namespace {

// Groups of the larger half and batches of the other, in points. A group and
// a batch by x, 32 bytes a point, take about 770 MiB together; a batch that
// large holds the whole smaller half at 31 values, which is then built once,
// and a group wide against the bound keeps rebuilt batches few above that.
constexpr double kGroupPoints = 8e6;
constexpr double kBatchPoints = 16e6;

constexpr std::int64_t kLeast = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMost = std::numeric_limits<std::int64_t>::max();

int bits_of(std::uint64_t value) { return static_cast<int>(std::bit_width(value)); }

// Slabs of s, a power of two wide, in (B/8, B/4] for a bound B: the slab of a
// point is a shift of |s|, and at most ten slabs of the other half reach
// spreads within the bound of one slab. The slabs are symmetric about s = 0:
// slab k > 0 is [k w, (k + 1) w), slab 0 is (-w, w), slab -k is the mirror
// image of slab k.
class SlabGrid {
public:
    explicit SlabGrid(std::int64_t bound)
        : shift_(std::countr_zero(std::bit_floor(static_cast<std::uint64_t>(std::max<std::int64_t>(4, bound) / 4)))) {}

    [[nodiscard]] std::int64_t index(std::int64_t s) const { return s >= 0 ? s >> shift_ : -((-s) >> shift_); }
    [[nodiscard]] std::int64_t lo(std::int64_t k) const {
        return k > 0 ? k * width() : (k - 1) * width() + 1;  // slab 0 starts at -w + 1
    }
    [[nodiscard]] std::int64_t hi(std::int64_t k) const { return lo(k + 1); }
    [[nodiscard]] std::int64_t width() const { return std::int64_t{1} << shift_; }

private:
    int shift_;
};

// Appends the staircases of `points` (sorted by x) to `upper` and `lower`.
void add_staircases(std::span<const Coordinates> points, std::vector<Coordinates>& upper,
                    std::vector<Coordinates>& lower) {
    // Upper: from the largest x down, each point above every one after it.
    const std::size_t upper_begin = upper.size();
    std::int64_t above = kLeast;
    for (std::size_t i = points.size(); i-- > 0;) {
        if (points[i].y() > above) {
            above = points[i].y();
            upper.push_back(points[i]);
        }
    }
    std::reverse(upper.begin() + static_cast<std::ptrdiff_t>(upper_begin), upper.end());
    // Lower: from the smallest x up, each point below every one before it.
    std::int64_t below = kMost;
    for (const Coordinates& c : points) {
        if (c.y() < below) {
            below = c.y();
            lower.push_back(c);
        }
    }
}

// Sorts `points` by slab (slab_of, below 2^slab_bits) and then by a
// coordinate, on one key: 128 bits wide where 64 do not hold it.
template <typename SlabOf, typename Coordinate>
void sort_by(std::vector<Coordinates>& points, std::vector<Coordinates>& spare, int slab_bits, const SlabOf& slab_of,
             const Coordinate& coordinate) {
    if (points.empty()) {
        return;
    }
    std::int64_t least = kMost;
    std::int64_t most = kLeast;
    for (const Coordinates& c : points) {
        least = std::min(least, coordinate(c));
        most = std::max(most, coordinate(c));
    }
    const int bits = bits_of(static_cast<std::uint64_t>(most - least));
    if (slab_bits + bits <= 64) {
        radix_sort(points, spare, 0, slab_bits + bits, [&](const Coordinates& c) {
            return static_cast<std::uint64_t>(slab_of(c)) << bits | static_cast<std::uint64_t>(coordinate(c) - least);
        });
    } else {
        radix_sort(points, spare, 0, slab_bits + bits, [&](const Coordinates& c) {
            return static_cast<Word>(slab_of(c)) << bits | static_cast<Word>(coordinate(c) - least);
        });
    }
}

// The coordinates a slab is sorted and merged by.
struct ByX {
    std::int64_t operator()(const Coordinates& c) const { return c.x; }
};
struct ByY {
    std::int64_t operator()(const Coordinates& c) const { return c.y(); }
};

// Sorts the points in store.by_x (any order) by slab and x, and with `by_y`
// copies them into store.by_y by slab and y; returns the slabs, which view
// the store. slab_of(c) is the index of a point's slab within the build.
template <typename SlabOf>
std::vector<Slab> build_slabs(SlabStore& store, std::vector<Coordinates>& spare, int slab_bits, const SlabOf& slab_of,
                              bool by_y) {
    std::vector<Coordinates>& points = store.by_x;
    sort_by(points, spare, slab_bits, slab_of, ByX{});
    if (by_y) {
        store.by_y = points;
        sort_by(store.by_y, spare, slab_bits, slab_of, ByY{});
    }
    std::vector<std::size_t> cuts{0};
    for (std::size_t i = 1; i < points.size(); ++i) {
        if (slab_of(points[i]) != slab_of(points[i - 1])) {
            cuts.push_back(i);
        }
    }
    cuts.push_back(points.size());
    store.upper.clear();
    store.lower.clear();
    std::vector<std::pair<std::size_t, std::size_t>> stairs;  // ends in store.upper, store.lower
    for (std::size_t k = 0; !points.empty() && k + 1 < cuts.size(); ++k) {
        add_staircases(std::span(points).subspan(cuts[k], cuts[k + 1] - cuts[k]), store.upper, store.lower);
        stairs.emplace_back(store.upper.size(), store.lower.size());
    }
    std::vector<Slab> slabs;
    for (std::size_t k = 0; !points.empty() && k + 1 < cuts.size(); ++k) {
        const std::size_t begin = cuts[k];
        const std::size_t size = cuts[k + 1] - begin;
        Slab slab;
        slab.by_x = std::span(points).subspan(begin, size);
        if (by_y) {
            slab.by_y = std::span(store.by_y).subspan(begin, size);
        }
        const std::size_t upper_begin = k == 0 ? 0 : stairs[k - 1].first;
        const std::size_t lower_begin = k == 0 ? 0 : stairs[k - 1].second;
        slab.upper = std::span(store.upper).subspan(upper_begin, stairs[k].first - upper_begin);
        slab.lower = std::span(store.lower).subspan(lower_begin, stairs[k].second - lower_begin);
        slab.least_s = kMost;
        slab.most_s = kLeast;
        for (const Coordinates& c : slab.by_x) {
            slab.least_s = std::min(slab.least_s, c.s);
            slab.most_s = std::max(slab.most_s, c.s);
        }
        slabs.push_back(slab);
    }
    return slabs;
}

// A slab with arrays of its own: a copy with both orders, or a half of one.
struct OwnedSlab {
    std::vector<Coordinates> by_x;
    std::vector<Coordinates> by_y;
    std::vector<Coordinates> upper;
    std::vector<Coordinates> lower;
    Slab view;

    // Fills the view from the arrays (by_y sorted here when empty).
    void finish() {
        if (by_y.empty()) {
            by_y = by_x;
            std::vector<Coordinates> spare;
            sort_by(
                by_y, spare, 0, [](const Coordinates&) { return 0; }, ByY{});
        }
        view.least_s = kMost;
        view.most_s = kLeast;
        for (const Coordinates& c : by_x) {
            view.least_s = std::min(view.least_s, c.s);
            view.most_s = std::max(view.most_s, c.s);
        }
        add_staircases(by_x, upper, lower);
        view.by_x = by_x;
        view.by_y = by_y;
        view.upper = upper;
        view.lower = lower;
    }
};

// The halves of a slab at s <= middle and s > middle, orders kept; a slab
// without its order by y gets one.
std::pair<OwnedSlab, OwnedSlab> split(const Slab& slab, std::int64_t middle) {
    std::pair<OwnedSlab, OwnedSlab> halves;
    OwnedSlab* const parts[2] = {&halves.first, &halves.second};
    for (OwnedSlab* part : parts) {
        part->view.source = slab.source;
    }
    halves.first.view.lo = slab.lo;
    halves.first.view.hi = middle + 1;
    halves.second.view.lo = middle + 1;
    halves.second.view.hi = slab.hi;
    const auto cut = std::partition_point(slab.native.begin(), slab.native.end(),
                                          [middle](const Point& p) { return p.s() <= middle; });
    const auto at = static_cast<std::size_t>(cut - slab.native.begin());
    halves.first.view.native = slab.native.first(at);
    halves.second.view.native = slab.native.subspan(at);
    for (const Coordinates& c : slab.by_x) {
        parts[c.s <= middle ? 0 : 1]->by_x.push_back(c);
    }
    for (const Coordinates& c : slab.by_y) {
        parts[c.s <= middle ? 0 : 1]->by_y.push_back(c);
    }
    for (OwnedSlab* part : parts) {
        part->finish();
    }
    return halves;
}

// Whether some pair has x_q + x_p > width and y_q + y_p > width; with width
// -1, whether any pair has its sums in descending order. A pair does exactly
// when a pair of points of the upper staircases does. For the points of q's
// staircase by increasing x, the partner points with x > width - x_q are a
// growing suffix of p's staircase, whose largest y is its first.
bool some_pair_beyond(const Slab& q, const Slab& p, std::int64_t width) {
    std::size_t first = p.upper.size();  // first staircase point of p with x > width - x_q
    for (const Coordinates& c : q.upper) {
        while (first > 0 && p.upper[first - 1].x > width - c.x) {
            --first;
        }
        if (first < p.upper.size() && p.upper[first].y() > width - c.y()) {
            return true;
        }
    }
    return false;
}

// Whether some pair has x_q + x_p <= 0 and y_q + y_p <= 0 (its sums in
// ascending order), on the lower staircases the same way: for q's points by
// increasing x (y falling), the partner points with x <= -x_q are a prefix of
// p's staircase, whose least y is its last.
bool some_pair_ascending(const Slab& q, const Slab& p) {
    std::size_t end = p.lower.size();  // p.lower[0, end) have x <= -x_q
    for (const Coordinates& c : q.lower) {
        while (end > 0 && p.lower[end - 1].x > -c.x) {
            --end;
        }
        if (end > 0 && p.lower[end - 1].y() <= -c.y()) {
            return true;
        }
    }
    return false;
}

// The best s_q + s_p by `better` (std::less for the smallest, std::greater for
// the largest) over pairs with key(p) in [-key(q) + a, -key(q) + b], both
// lists sorted by key; `none` when there is no such pair. A window of partners
// slides up as key(q) falls, its best s kept in a monotone queue.
template <typename Key, typename Better>
std::int64_t window_best(std::span<const Coordinates> queries, std::span<const Coordinates> partners, std::int64_t a,
                         std::int64_t b, const Key& key, const Better& better, std::int64_t none,
                         std::vector<std::uint32_t>& queue) {
    std::int64_t best = none;
    queue.resize(partners.size());
    std::size_t head = 0;
    std::size_t tail = 0;
    std::size_t low = 0;   // first partner with key >= -key(q) + a
    std::size_t high = 0;  // first partner with key > -key(q) + b
    for (std::size_t i = queries.size(); i-- > 0;) {
        const Coordinates& q = queries[i];
        const std::int64_t zero = -key(q);
        while (high < partners.size() && key(partners[high]) <= zero + b) {
            while (tail > head && !better(partners[queue[tail - 1]].s, partners[high].s)) {
                --tail;
            }
            queue[tail++] = static_cast<std::uint32_t>(high);
            ++high;
        }
        while (low < high && key(partners[low]) < zero + a) {
            ++low;
        }
        while (head < tail && queue[head] < low) {
            ++head;
        }
        if (head < tail && (best == none || better(q.s + partners[queue[head]].s, best))) {
            best = q.s + partners[queue[head]].s;
        }
    }
    return best;
}

// A slab pair whose best spread was the tally's, to be counted at the end:
// its ranges of s in the two halves.
struct DeferredPair {
    std::int64_t q_lo;
    std::int64_t q_hi;
    std::int64_t p_lo;
    std::int64_t p_hi;
    friend bool operator<(const DeferredPair& a, const DeferredPair& b) {
        return std::tie(a.q_lo, a.q_hi, a.p_lo, a.p_hi) < std::tie(b.q_lo, b.q_hi, b.p_lo, b.p_hi);
    }
    friend bool operator==(const DeferredPair&, const DeferredPair&) = default;
};

// What one thread keeps between slab pairs.
struct PairScratch {
    std::vector<std::uint32_t> queue;
    Points native_q;
    Points native_p;
    SliceScratch slice;
    std::vector<DeferredPair> deferred;  // the pairs at the tally's spread so far
};

class SlabPairs {
public:
    SlabPairs(SharedBound& bound, Tally& tally, PairScratch& scratch)
        : bound_(bound), tally_(tally), scratch_(scratch) {}

    // The pair of slabs with both orders: the pairs with X or Y in [0, S_lo]
    // by the two window merges, and the slabs halved where a pair could lie
    // beyond both.
    void search(const Slab& q, const Slab& p) {
        const std::int64_t most = bound();
        const std::int64_t low = q.least_s + p.least_s;
        const std::int64_t high = q.most_s + p.most_s;
        if (low > most || high < 0 || !some_pair_beyond(q, p, -1)) {
            return;
        }
        std::int64_t best = kNoSpread;
        if (low >= 0) {
            best = std::min(window_best(q.by_x, p.by_x, 0, low, ByX{}, std::less<>(), kNoSpread, scratch_.queue),
                            window_best(q.by_y, p.by_y, 0, low, ByY{}, std::less<>(), kNoSpread, scratch_.queue));
        }
        if (beyond_both(q, p, low, high, most)) {
            if (best <= most) {
                bound_.lower(best);  // a real pair: prunes the halves' searches
            }
            search_halves(q, p);
            return;
        }
        found(best, q, p, false);
    }

    // The pair of slabs by x only, in a crowded search: the pairs with X in
    // [0, S_lo] here, those with Y in [0, S_lo] when the mirror image of the
    // pair comes by (see crowded_search), and here also that part for the
    // mirror image of this pair when all its spreads are at most 0.
    void search_mirrored(const Slab& q, const Slab& p) {
        const std::int64_t most = bound();
        const std::int64_t low = q.least_s + p.least_s;
        const std::int64_t high = q.most_s + p.most_s;
        if (low <= most && high >= 0 && some_pair_beyond(q, p, -1)) {
            if (beyond_both(q, p, low, high, most)) {
                const std::int64_t best =
                    low >= 0 ? window_best(q.by_x, p.by_x, 0, low, ByX{}, std::less<>(), kNoSpread, scratch_.queue)
                             : kNoSpread;
                if (best <= most) {
                    bound_.lower(best);
                }
                OwnedSlab a = copy(q);
                OwnedSlab b = copy(p);
                search(a.view, b.view);
            } else if (low >= 0) {
                found(window_best(q.by_x, p.by_x, 0, low, ByX{}, std::less<>(), kNoSpread, scratch_.queue), q, p,
                      false);
            }
        }
        // The mirror image: spreads in [-high, -low], at least 0 from 0 up
        // when high <= 0; its pairs with Y' in [0, -high] are these pairs with
        // X in [high, 0], at spread -S.
        if (high <= 0 && -high <= bound() && some_pair_ascending(q, p)) {
            const std::int64_t top =
                window_best(q.by_x, p.by_x, high, 0, ByX{}, std::greater<>(), kLeast, scratch_.queue);
            if (top != kLeast) {
                found(-top, q, p, true);
            }
        }
    }

private:
    [[nodiscard]] std::int64_t bound() const { return std::min(tally_.spread, bound_.get()); }

    // Whether a pair with both X and Y beyond S_lo (or, when S_lo < 0, any
    // qualifying pair at all) could reach a spread within the bound: it would
    // have spread above 2 S_lo, and at most `high`.
    static bool beyond_both(const Slab& q, const Slab& p, std::int64_t low, std::int64_t high, std::int64_t most) {
        if (low < 0) {
            return true;  // already known: some pair qualifies, and none is certain
        }
        return 2 * low < std::min(high, most) && some_pair_beyond(q, p, low);
    }

    // Offers `best` of the pair (or of its mirror image) when within the bound.
    void found(std::int64_t best, const Slab& q, const Slab& p, bool mirror) {
        if (best > bound()) {
            return;
        }
        bound_.lower(best);
        if (q.source == nullptr || p.source == nullptr) {
            if (mirror) {
                throw std::logic_error("SlabPairs: a mirror image needs slabs sliced from the halves");
            }
            tally_.offer(best, labelled_at_spread(q.native, p.native, best));
            return;
        }
        // Slabs sliced from the halves are counted once the spread is final:
        // slicing their points again in (s, x) order costs more than the
        // search of the pair, and most spreads met are not final.
        const std::int64_t before = tally_.spread;
        tally_.offer(best, 0);
        if (tally_.spread < before) {
            scratch_.deferred.clear();
        }
        if (mirror) {
            scratch_.deferred.push_back({-q.hi + 1, -q.lo + 1, -p.hi + 1, -p.lo + 1});
        } else {
            scratch_.deferred.push_back({q.lo, q.hi, p.lo, p.hi});
        }
    }

    static OwnedSlab copy(const Slab& slab) {
        OwnedSlab owned;
        owned.by_x.assign(slab.by_x.begin(), slab.by_x.end());
        owned.by_y.assign(slab.by_y.begin(), slab.by_y.end());
        owned.view.native = slab.native;
        owned.view.source = slab.source;
        owned.view.lo = slab.lo;
        owned.view.hi = slab.hi;
        owned.finish();
        return owned;
    }

    // The slab pair again with each slab that spans more than one s halved.
    void search_halves(const Slab& q, const Slab& p) {
        const auto halves = [](const Slab& slab) {
            std::vector<OwnedSlab> parts;
            if (slab.least_s != slab.most_s) {
                auto [lower, upper] = split(slab, slab.least_s + (slab.most_s - slab.least_s) / 2);
                parts.push_back(std::move(lower));
                parts.push_back(std::move(upper));
            }
            return parts;
        };
        const std::vector<OwnedSlab> q_parts = halves(q);
        const std::vector<OwnedSlab> p_parts = halves(p);
        const auto views = [](const Slab& whole, const std::vector<OwnedSlab>& parts) {
            std::vector<const Slab*> v;
            if (parts.empty()) {
                v.push_back(&whole);
            }
            for (const OwnedSlab& part : parts) {
                v.push_back(&part.view);
            }
            return v;
        };
        for (const Slab* a : views(q, q_parts)) {
            for (const Slab* b : views(p, p_parts)) {
                search(*a, *b);
            }
        }
    }

    SharedBound& bound_;
    Tally& tally_;
    PairScratch& scratch_;
};

// Slabs of `points` (in (s, x) order) on the grid, with both orders.
std::vector<Slab> slabs_of(std::span<const Point> points, const SlabGrid& grid, SlabStore& store,
                           std::vector<Coordinates>& spare) {
    if (points.empty()) {
        return {};
    }
    store.by_x.clear();
    for (const Point& p : points) {
        store.by_x.push_back({p.s(), p.x()});
    }
    const std::int64_t first = grid.index(points.front().s());
    const std::int64_t last = grid.index(points.back().s());
    std::vector<Slab> slabs = build_slabs(
        store, spare, bits_of(static_cast<std::uint64_t>(last - first)),
        [first, &grid](const Coordinates& c) { return static_cast<std::uint64_t>(grid.index(c.s) - first); }, true);
    for (Slab& slab : slabs) {
        const std::int64_t k = grid.index(slab.least_s);
        const auto begin = std::partition_point(points.begin(), points.end(),
                                                [lo = grid.lo(k)](const Point& p) { return p.s() < lo; });
        const auto end =
            std::partition_point(begin, points.end(), [hi = grid.hi(k)](const Point& p) { return p.s() < hi; });
        slab.native =
            points.subspan(static_cast<std::size_t>(begin - points.begin()), static_cast<std::size_t>(end - begin));
    }
    return slabs;
}

// Working memory of one thread building slabs.
struct BuildScratch {
    std::vector<Coordinates> spare;
};

// The slabs [first, last) of `half` on the grid, by x only, built on up to
// `threads` threads into `stores` (one per part of the range), each part
// taking whole slabs.
std::vector<Slab> slabs_of(const HalfSource& half, std::int64_t first, std::int64_t last, const SlabGrid& grid,
                           unsigned threads, std::vector<SlabStore>& stores, std::vector<BuildScratch>& scratch) {
    const std::int64_t count = last - first;
    const auto parts = static_cast<std::size_t>(std::min<std::int64_t>(count, 4 * static_cast<std::int64_t>(threads)));
    stores.resize(std::max(stores.size(), parts));
    scratch.resize(std::max<std::size_t>(scratch.size(), threads));
    std::vector<std::vector<Slab>> built(parts);
    parallel_for(parts, threads, [&](std::size_t part, std::size_t worker) {
        const std::int64_t from = first + count * static_cast<std::int64_t>(part) / static_cast<std::int64_t>(parts);
        const std::int64_t to = first + count * static_cast<std::int64_t>(part + 1) / static_cast<std::int64_t>(parts);
        SlabStore& store = stores[part];
        half.sums(grid.lo(from), grid.lo(to), store.by_x);
        built[part] = build_slabs(
            store, scratch[worker].spare, bits_of(static_cast<std::uint64_t>(to - 1 - from)),
            [from, &grid](const Coordinates& c) { return static_cast<std::uint64_t>(grid.index(c.s) - from); }, false);
        for (Slab& slab : built[part]) {
            const std::int64_t k = grid.index(slab.least_s);
            slab.source = &half;
            slab.lo = grid.lo(k);
            slab.hi = grid.hi(k);
        }
    });
    std::vector<Slab> slabs;
    for (const auto& part : built) {
        slabs.insert(slabs.end(), part.begin(), part.end());
    }
    return slabs;
}

// Pieces [k_i, k_{i+1}) of slab indices of `half` covering the points with s
// in [lo, hi), of about `points` sums each.
std::vector<std::int64_t> pieces(const HalfSource& half, std::int64_t lo, std::int64_t hi, const SlabGrid& grid,
                                 double points) {
    lo = std::max(lo, half.least_s());
    hi = std::min(hi, half.most_s() + 1);
    if (lo >= hi) {
        return {};
    }
    const std::int64_t end = grid.index(hi - 1) + 1;
    std::vector<std::int64_t> cut{grid.index(lo)};
    while (cut.back() < end) {
        // Double the piece while the estimate allows, then take it.
        std::int64_t step = 1;
        while (cut.back() + 2 * step <= end &&
               half.estimate(grid.lo(cut.back()), grid.lo(cut.back() + 2 * step)) <= points) {
            step *= 2;
        }
        cut.push_back(std::min(end, cut.back() + step));
    }
    return cut;
}

// A slab paired with each of `others` (sorted by s) whose spreads with it
// meet [-bound, bound]; `slab` takes the part of the partner.
template <typename Visit>
void visit_slab_pairs(const Slab& slab, const std::vector<Slab>& others, std::int64_t least, const SharedBound& bound,
                      const Tally& tally, const Visit& visit) {
    const auto first = std::partition_point(others.begin(), others.end(),
                                            [&](const Slab& o) { return o.most_s + slab.most_s < least; });
    for (auto o = first; o != others.end(); ++o) {
        if (slab.least_s + o->least_s > std::min(tally.spread, bound.get())) {
            break;
        }
        visit(*o, slab);
    }
}

void search_groups(const HalfSource& grouped, const HalfSource& batched, const SlabGrid& grid, SharedBound& bound,
                   std::vector<Tally>& tallies, std::vector<PairScratch>& scratch, Progress* progress) {
    const auto threads = static_cast<unsigned>(tallies.size());
    const std::vector<std::int64_t> groups =
        pieces(grouped, grouped.least_s(), grouped.most_s() + 1, grid, kGroupPoints);
    // Groups from s = 0 outwards: the batched half is densest against them.
    std::vector<std::size_t> order(groups.size() - 1);
    for (std::size_t g = 0; g < order.size(); ++g) {
        order[g] = g;
    }
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const auto distance = [&](std::size_t g) {
            return groups[g + 1] <= 0 ? -groups[g + 1] : groups[g] >= 0 ? groups[g] : 0;
        };
        return distance(a) < distance(b);
    });
    std::vector<SlabStore> group_stores;
    std::vector<SlabStore> batch_stores;
    std::vector<BuildScratch> build(threads);
    ProgressCount done(progress, "searching by slabs", grouped.estimate(grouped.least_s(), grouped.most_s() + 1));
    for (const std::size_t g : order) {
        const std::int64_t lo = grid.lo(groups[g]);
        const std::int64_t hi = grid.lo(groups[g + 1]);
        done.add(grouped.estimate(lo, hi));
        const std::vector<Slab> group_slabs =
            slabs_of(grouped, groups[g], groups[g + 1], grid, threads, group_stores, build);
        if (group_slabs.empty()) {
            continue;
        }
        // Points of the batched half whose spreads with some point of the group meet
        // [-bound, bound]: the pairs themselves, and the mirror images.
        const std::int64_t reach = bound.get();
        const std::vector<std::int64_t> batches = pieces(batched, -hi + 1 - reach, -lo + reach + 1, grid, kBatchPoints);
        for (std::size_t b = 0; b + 1 < batches.size(); ++b) {
            const std::vector<Slab> batch_slabs =
                slabs_of(batched, batches[b], batches[b + 1], grid, threads, batch_stores, build);
            parallel_for(group_slabs.size(), threads, [&](std::size_t o, std::size_t worker) {
                SlabPairs pairs(bound, tallies[worker], scratch[worker]);
                visit_slab_pairs(group_slabs[o], batch_slabs, -bound.get(), bound, tallies[worker],
                                 [&pairs](const Slab& q, const Slab& p) { pairs.search_mirrored(q, p); });
            });
        }
    }
}

}  // namespace

SlabSearch::SlabSearch(std::span<const Point> queries, SharedBound& bound, Tally& tally)
    : store_(std::make_unique<SlabStore>()),
      partner_store_(std::make_unique<SlabStore>()),
      bound_(bound),
      tally_(tally) {
    const std::int64_t most = std::min(tally.spread, bound.get());
    if (most == kNoSpread) {
        throw std::logic_error("SlabSearch: the slab method needs a bound");
    }
    grid_bound_ = most;
    std::vector<Coordinates> spare;
    slabs_ = slabs_of(queries, SlabGrid(grid_bound_), *store_, spare);
}

SlabSearch::~SlabSearch() = default;

void SlabSearch::search(std::span<const Point> partners) {
    if (slabs_.empty() || partners.empty()) {
        return;
    }
    std::vector<Coordinates> spare;
    const std::vector<Slab> partner_slabs = slabs_of(partners, SlabGrid(grid_bound_), *partner_store_, spare);
    PairScratch scratch;
    SlabPairs pairs(bound_, tally_, scratch);
    for (const Slab& p : partner_slabs) {
        visit_slab_pairs(p, slabs_, 0, bound_, tally_, [&pairs](const Slab& q, const Slab& r) { pairs.search(q, r); });
    }
}

void crowded_search(const HalfSource& grouped, const HalfSource& batched, SharedBound& bound,
                    std::vector<Tally>& tallies, Progress* progress) {
    std::vector<PairScratch> scratch(tallies.size());
    const SlabGrid grid(bound.get());
    search_groups(grouped, batched, grid, bound, tallies, scratch, progress);
    // The deferred counts, of the threads whose spread is the smallest. A
    // slab pair may be named twice (by itself and by its mirror image), and a
    // pair that was halved may be named whole by its mirror image and in
    // halves by itself. Names within one slab pair of the grid are then the
    // whole pair, or halves that do not meet: counting the whole pair where it
    // is named, and otherwise every half, counts each placement once.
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
    const auto slab_pair = [&grid](const DeferredPair& d) {
        return std::make_pair(grid.index(d.q_lo), grid.index(d.p_lo));
    };
    const auto whole = [&grid](const DeferredPair& d) {
        return d.q_lo == grid.lo(grid.index(d.q_lo)) && d.q_hi == grid.hi(grid.index(d.q_lo)) &&
               d.p_lo == grid.lo(grid.index(d.p_lo)) && d.p_hi == grid.hi(grid.index(d.p_lo));
    };
    std::sort(pairs.begin(), pairs.end(), [&](const DeferredPair& a, const DeferredPair& b) {
        return std::make_tuple(slab_pair(a), !whole(a), a) < std::make_tuple(slab_pair(b), !whole(b), b);
    });
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    std::vector<DeferredPair> counted;
    for (std::size_t i = 0; i < pairs.size();) {
        std::size_t end = i;
        while (end < pairs.size() && slab_pair(pairs[end]) == slab_pair(pairs[i])) {
            ++end;
        }
        if (whole(pairs[i])) {
            counted.push_back(pairs[i]);  // sorted first within its slab pair
        } else {
            counted.insert(counted.end(), pairs.begin() + static_cast<std::ptrdiff_t>(i),
                           pairs.begin() + static_cast<std::ptrdiff_t>(end));
        }
        i = end;
    }
    parallel_for(counted.size(), static_cast<unsigned>(tallies.size()), [&](std::size_t i, std::size_t worker) {
        PairScratch& mine = scratch[worker];
        grouped.slice(counted[i].p_lo, counted[i].p_hi, mine.native_p, mine.slice);
        batched.slice(counted[i].q_lo, counted[i].q_hi, mine.native_q, mine.slice);
        tallies[worker].offer(least, labelled_at_spread(mine.native_q, mine.native_p, least));
    });
}

}  // namespace tripart
