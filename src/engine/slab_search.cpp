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

namespace tripart {

// The points of one range of s, by x and by y, and its staircase: the points
// no other point exceeds in both x and y, by increasing x. Only they can
// answer whether some pair exceeds a threshold in both coordinates, and there
// are few of them. The arrays belong to a SlabStore or to the OwnedSlab that
// holds this view.
struct Slab {
    std::int64_t least_s = 0;
    std::int64_t most_s = 0;
    std::span<const Coordinates> by_x;
    std::span<const Coordinates> by_y;
    std::span<const Coordinates> upper;  // x increasing, y decreasing
    // Its points in (s, x) order, folded, for the census merge.
    std::span<const Point> native;
};

// The arrays behind the slabs of one part of a build, kept from one build to
// the next so that their pages are touched once.
struct SlabStore {
    std::vector<Coordinates> by_x;
    std::vector<Coordinates> by_y;
    std::vector<Coordinates> upper;
};

namespace {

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

// Appends the staircase of `points` (sorted by x) to `upper`: from the
// largest x down, each point above every one after it.
void add_staircase(std::span<const Coordinates> points, std::vector<Coordinates>& upper) {
    const std::size_t upper_begin = upper.size();
    std::int64_t above = kLeast;
    for (std::size_t i = points.size(); i-- > 0;) {
        if (points[i].y() > above) {
            above = points[i].y();
            upper.push_back(points[i]);
        }
    }
    std::reverse(upper.begin() + static_cast<std::ptrdiff_t>(upper_begin), upper.end());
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

// Sorts the points in store.by_x (any order) by slab and x, and copies them
// into store.by_y by slab and y; returns the slabs, which view the store. slab_of(c) is the index of a point's slab
// within the build.
template <typename SlabOf>
std::vector<Slab> build_slabs(SlabStore& store, std::vector<Coordinates>& spare, int slab_bits, const SlabOf& slab_of) {
    std::vector<Coordinates>& points = store.by_x;
    sort_by(points, spare, slab_bits, slab_of, ByX{});
    store.by_y = points;
    sort_by(store.by_y, spare, slab_bits, slab_of, ByY{});
    std::vector<std::size_t> cuts{0};
    for (std::size_t i = 1; i < points.size(); ++i) {
        if (slab_of(points[i]) != slab_of(points[i - 1])) {
            cuts.push_back(i);
        }
    }
    cuts.push_back(points.size());
    store.upper.clear();
    std::vector<std::size_t> stairs;  // ends in store.upper
    for (std::size_t k = 0; !points.empty() && k + 1 < cuts.size(); ++k) {
        add_staircase(std::span(points).subspan(cuts[k], cuts[k + 1] - cuts[k]), store.upper);
        stairs.push_back(store.upper.size());
    }
    std::vector<Slab> slabs;
    for (std::size_t k = 0; !points.empty() && k + 1 < cuts.size(); ++k) {
        const std::size_t begin = cuts[k];
        const std::size_t size = cuts[k + 1] - begin;
        Slab slab;
        slab.by_x = std::span(points).subspan(begin, size);
        slab.by_y = std::span(store.by_y).subspan(begin, size);
        const std::size_t upper_begin = k == 0 ? 0 : stairs[k - 1];
        slab.upper = std::span(store.upper).subspan(upper_begin, stairs[k] - upper_begin);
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

// A slab with arrays of its own: a half of one.
struct OwnedSlab {
    std::vector<Coordinates> by_x;
    std::vector<Coordinates> by_y;
    std::vector<Coordinates> upper;
    Slab view;

    // Fills the view from the arrays.
    void finish() {
        view.least_s = kMost;
        view.most_s = kLeast;
        for (const Coordinates& c : by_x) {
            view.least_s = std::min(view.least_s, c.s);
            view.most_s = std::max(view.most_s, c.s);
        }
        add_staircase(by_x, upper);
        view.by_x = by_x;
        view.by_y = by_y;
        view.upper = upper;
    }
};

// The halves of a slab at s <= middle and s > middle, orders kept.
std::pair<OwnedSlab, OwnedSlab> split(const Slab& slab, std::int64_t middle) {
    std::pair<OwnedSlab, OwnedSlab> halves;
    OwnedSlab* const parts[2] = {&halves.first, &halves.second};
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

// The smallest s_q + s_p over pairs with key(p) in [-key(q) + a, -key(q) + b],
// both lists sorted by key; kNoSpread when there is no such pair. A window of
// partners slides up as key(q) falls, its least s kept in a monotone queue.
template <typename Key>
std::int64_t window_best(std::span<const Coordinates> queries, std::span<const Coordinates> partners, std::int64_t a,
                         std::int64_t b, const Key& key, std::vector<std::uint32_t>& queue) {
    std::int64_t best = kNoSpread;
    queue.resize(partners.size());
    std::size_t head = 0;
    std::size_t tail = 0;
    std::size_t low = 0;   // first partner with key >= -key(q) + a
    std::size_t high = 0;  // first partner with key > -key(q) + b
    for (std::size_t i = queries.size(); i-- > 0;) {
        const Coordinates& q = queries[i];
        const std::int64_t zero = -key(q);
        while (high < partners.size() && key(partners[high]) <= zero + b) {
            while (tail > head && partners[queue[tail - 1]].s >= partners[high].s) {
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
        if (head < tail) {
            best = std::min(best, q.s + partners[queue[head]].s);
        }
    }
    return best;
}

// The search of slab pairs, offering to one tally.
class SlabPairs {
public:
    SlabPairs(SharedBound& bound, Tally& tally) : bound_(bound), tally_(tally) {}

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
            best = std::min(window_best(q.by_x, p.by_x, 0, low, ByX{}, queue_),
                            window_best(q.by_y, p.by_y, 0, low, ByY{}, queue_));
        }
        if (beyond_both(q, p, low, high, most)) {
            if (best <= most) {
                bound_.lower(best);  // a real pair: prunes the halves' searches
            }
            search_halves(q, p);
            return;
        }
        found(best, q, p);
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

    // Offers `best` of the pair, with its labelled placements, when within
    // the bound.
    void found(std::int64_t best, const Slab& q, const Slab& p) {
        if (best > bound()) {
            return;
        }
        bound_.lower(best);
        tally_.offer(best, labelled_at_spread(q.native, p.native, best));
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
    std::vector<std::uint32_t> queue_;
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
        [first, &grid](const Coordinates& c) { return static_cast<std::uint64_t>(grid.index(c.s) - first); });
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

// A slab paired with each of `others` (sorted by s) whose spreads with it
// meet [0, bound]; `slab` takes the part of the partner.
template <typename Visit>
void visit_slab_pairs(const Slab& slab, const std::vector<Slab>& others, const SharedBound& bound, const Tally& tally,
                      const Visit& visit) {
    const auto first =
        std::partition_point(others.begin(), others.end(), [&](const Slab& o) { return o.most_s + slab.most_s < 0; });
    for (auto o = first; o != others.end(); ++o) {
        if (slab.least_s + o->least_s > std::min(tally.spread, bound.get())) {
            break;
        }
        visit(*o, slab);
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
    SlabPairs pairs(bound_, tally_);
    for (const Slab& p : partner_slabs) {
        visit_slab_pairs(p, slabs_, bound_, tally_, [&pairs](const Slab& q, const Slab& r) { pairs.search(q, r); });
    }
}

}  // namespace tripart
