#include "engine/cell_search.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/cell_fronts.h"
#include "engine/scratch_buffer.h"
#include "engine/slab_search.h"
#include "engine/threads.h"

namespace tripart {

namespace {

// What a cell keeps of its points, all with x >> shift == a and
// y >> shift == b: their ranges, and where its frontiers are.
struct Cell {
    std::int64_t a = 0;
    std::int64_t b = 0;
    std::int64_t least_s = 0;
    std::int64_t most_s = 0;
    std::int64_t least_x = 0;
    std::int64_t most_x = 0;
    std::int64_t least_y = 0;
    std::int64_t most_y = 0;
    std::uint64_t points = 0;
    // The frontiers, each by increasing s (and so increasing x, or y), at
    // [x_front, x_front + x_count) and [y_front, y_front + y_count) of pool
    // `pool` of its Cells.
    std::uint32_t pool = 0;
    std::uint32_t x_front = 0;
    std::uint32_t x_count = 0;
    std::uint32_t y_front = 0;
    std::uint32_t y_count = 0;
};

bool key_less(const Cell& l, const Cell& r) { return std::tie(l.a, l.b) < std::tie(r.a, r.b); }

// A frontier with the corner of its cell.
struct Front {
    std::span<const FrontPoint> points;
    std::int64_t x0;
    std::int64_t y0;
    [[nodiscard]] std::int64_t x(std::size_t i) const { return x0 + points[i].dx; }
    [[nodiscard]] std::int64_t y(std::size_t i) const { return y0 + points[i].dy; }
    [[nodiscard]] std::int64_t s(std::size_t i) const { return x(i) + y(i); }
};

// Cells of a half, or of one slice of it, sorted by (a, b), with the pools
// their frontiers are in.
struct Cells {
    int shift = 0;
    std::vector<Cell> cells;
    std::vector<std::vector<FrontPoint>> pools;
    std::size_t front_points = 0;

    [[nodiscard]] Front x_front(const Cell& c) const {
        return {std::span(pools[c.pool]).subspan(c.x_front, c.x_count), c.a << shift, c.b << shift};
    }
    [[nodiscard]] Front y_front(const Cell& c) const {
        return {std::span(pools[c.pool]).subspan(c.y_front, c.y_count), c.a << shift, c.b << shift};
    }
    // Memory held, in bytes.
    [[nodiscard]] std::size_t bytes() const { return cells.size() * sizeof(Cell) + front_points * sizeof(FrontPoint); }
};

// Appends the frontiers to pool `pool` of `into` and `cell`, pointing there,
// to its cells.
void add_cell(Cells& into, std::uint32_t pool, Cell cell, std::span<const FrontPoint> x_front,
              std::span<const FrontPoint> y_front) {
    std::vector<FrontPoint>& fronts = into.pools[pool];
    cell.pool = pool;
    cell.x_front = static_cast<std::uint32_t>(fronts.size());
    cell.x_count = static_cast<std::uint32_t>(x_front.size());
    fronts.insert(fronts.end(), x_front.begin(), x_front.end());
    cell.y_front = static_cast<std::uint32_t>(fronts.size());
    cell.y_count = static_cast<std::uint32_t>(y_front.size());
    fronts.insert(fronts.end(), y_front.begin(), y_front.end());
    into.front_points += x_front.size() + y_front.size();
    into.cells.push_back(cell);
}

// Calls visit(p, i) for each cell p = ps.cells[i] with which a cell of the
// other half with the ranges of `q` may make a pair at a spread of at most
// reach(): one with X >= 0 and Y >= 0 (q.most_x + p.most_x >= 0, the same
// by y) and q.least_s + p.least_s <= reach(). reach() is read at every
// step, since a visit may lower it. Such cells have a >= (-q.most_x) >>
// shift, b >= (-q.most_y) >> shift and (a + b) c <= reach() - q.least_s;
// only the columns a that hold cells are visited, moving from each to the
// next column's first cell with b high enough. Cost O(log |ps|) a column,
// and O(1) a cell in its range.
template <typename Reach, typename Visit>
void for_partner_cells(const Cells& ps, const Cell& q, const Reach& reach, const Visit& visit) {
    const int shift = ps.shift;
    const std::int64_t least_a = (-q.most_x) >> shift;
    const std::int64_t least_b = (-q.most_y) >> shift;
    const auto first_of = [&](std::vector<Cell>::const_iterator from, std::int64_t a) {
        Cell key;
        key.a = a;
        key.b = least_b;
        return std::lower_bound(from, ps.cells.end(), key, key_less);
    };
    auto it = first_of(ps.cells.begin(), least_a);
    while (it != ps.cells.end() && it->a + least_b <= (reach() - q.least_s) >> shift) {
        const std::int64_t a = it->a;
        if (it->b < least_b) {
            it = first_of(it, a);
            continue;
        }
        for (; it != ps.cells.end() && it->a == a && a + it->b <= (reach() - q.least_s) >> shift; ++it) {
            const Cell& p = *it;
            if (q.most_x + p.most_x < 0 || q.most_y + p.most_y < 0 || q.least_s + p.least_s > reach()) {
                continue;
            }
            visit(p, static_cast<std::size_t>(it - ps.cells.begin()));
        }
        it = first_of(it, a + 1);
    }
}

// The cells met in one slice, numbered as met and found by (a, b): in a
// table indexed by a and a + b where the slice's cells fit a small one, else
// in an open-addressing table; kept by a thread from one slice to the next.
class CellNumbers {
public:
    [[nodiscard]] std::size_t size() const { return keys_.size(); }
    [[nodiscard]] const std::pair<std::int64_t, std::int64_t>& key(std::uint32_t cell) const { return keys_[cell]; }

    // Forgets every cell. Cells with a in [least_a, least_a + a_span) and a
    // + b in [least_d, least_d + d_span) are then found by direct index when
    // that table has at most `most_direct` entries; direct() says whether it
    // does. The open-addressing table keeps its size from slice to slice and
    // doubles when half full: sized for every point of a slice, it was
    // written whole though a slice holds 10-40 points a cell (at 19 values,
    // three magnitudes: 16 of 269 fresh pages).
    void clear(std::int64_t least_a, std::int64_t a_span, std::int64_t least_d, std::int64_t d_span,
               std::size_t most_direct) {
        for (const std::size_t h : used_) {
            slots_[h] = kEmpty;
        }
        for (const std::size_t i : direct_used_) {
            direct_[i] = 0;
        }
        used_.clear();
        direct_used_.clear();
        keys_.clear();
        use_direct_ = a_span > 0 && d_span > 0 && a_span <= static_cast<std::int64_t>(most_direct) / d_span;
        if (use_direct_) {
            least_a_ = least_a;
            least_d_ = least_d;
            d_span_ = d_span;
            if (direct_size_ < static_cast<std::size_t>(a_span * d_span)) {
                direct_size_ = static_cast<std::size_t>(a_span * d_span);
                direct_ = zeroed_table(direct_size_);
            }
        }
    }
    [[nodiscard]] bool direct() const { return use_direct_; }

    // Where cell (a, b), within the direct table's ranges, is in it: a
    // function of the cell the numbering loop computes with no call.
    struct DirectIndex {
        std::int64_t least_a;
        std::int64_t least_d;
        std::int64_t d_span;
        [[nodiscard]] std::uint32_t operator()(std::int64_t a, std::int64_t b) const {
            return static_cast<std::uint32_t>((a - least_a) * d_span + (a + b - least_d));
        }
    };
    [[nodiscard]] DirectIndex direct_index() const { return {least_a_, least_d_, d_span_}; }

    // The number of the cell at index i of the direct table.
    std::uint32_t direct_number(std::uint32_t i) {
        const std::uint32_t entry = direct_[i];
        return entry != 0 ? entry - 1 : add_direct(i);
    }

    // The number of cell (a, b), by the open-addressing table.
    std::uint32_t number(std::int64_t a, std::int64_t b) {
        if (2 * (keys_.size() + 1) > slots_.size()) {
            grow();
        }
        for (std::size_t h = slot_of(a, b);; h = (h + 1) & (slots_.size() - 1)) {
            if (slots_[h] == kEmpty) {
                slots_[h] = static_cast<std::uint32_t>(keys_.size());
                used_.push_back(h);
                keys_.emplace_back(a, b);
                return slots_[h];
            }
            if (keys_[slots_[h]] == std::pair(a, b)) {
                return slots_[h];
            }
        }
    }

private:
    static constexpr std::uint32_t kEmpty = UINT32_MAX;

    // A cell met first, at entry i of the direct table: out of the loop
    // that numbers the points, as it is seldom taken.
    [[gnu::noinline]] std::uint32_t add_direct(std::uint32_t i) {
        const std::int64_t a = least_a_ + i / d_span_;
        keys_.emplace_back(a, least_d_ + i % d_span_ - a);
        direct_[i] = static_cast<std::uint32_t>(keys_.size());
        direct_used_.push_back(i);
        return direct_[i] - 1;
    }

    [[nodiscard]] std::size_t slot_of(std::int64_t a, std::int64_t b) const {
        // Multiplicative hashing of a combination of the two: the top bits
        // of the product, as many as index the table (a power of two).
        const std::uint64_t h =
            (static_cast<std::uint64_t>(a) * 0x9E3779B97F4A7C15ULL + static_cast<std::uint64_t>(b)) *
            0xBF58476D1CE4E5B9ULL;
        return static_cast<std::size_t>(h >> std::countl_zero(slots_.size() - 1));
    }

    void grow() {
        slots_.assign(std::max<std::size_t>(64, 2 * slots_.size()), kEmpty);
        used_.clear();
        for (std::uint32_t i = 0; i < keys_.size(); ++i) {
            std::size_t h = slot_of(keys_[i].first, keys_[i].second);
            while (slots_[h] != kEmpty) {
                h = (h + 1) & (slots_.size() - 1);
            }
            slots_[h] = i;
            used_.push_back(h);
        }
    }

    std::vector<std::uint32_t> slots_;
    std::vector<std::size_t> used_;
    bool use_direct_ = false;
    std::int64_t least_a_ = 0;
    std::int64_t least_d_ = 0;
    std::int64_t d_span_ = 0;
    // The direct table holds each cell's number plus one, 0 where none,
    // zeroed by calloc. Only a table calloc maps on its own (4 MiB and
    // more, past the threshold main sets) or takes from the system in that
    // very call stays unwritten until an entry is used; one carved from
    // the heap, which grows 16 MiB ahead, is written whole (a 60 KiB table
    // took 15 page faults so). At 19 values the table takes 17-248 KiB.
    struct Free {
        void operator()(std::uint32_t* table) const { std::free(table); }
    };
    using Table = std::unique_ptr<std::uint32_t[], Free>;
    static Table zeroed_table(std::size_t entries) {
        Table table(static_cast<std::uint32_t*>(std::calloc(entries, sizeof(std::uint32_t))));
        if (!table) {
            throw std::bad_alloc();
        }
        return table;
    }
    Table direct_;
    std::size_t direct_size_ = 0;
    std::vector<std::size_t> direct_used_;
    std::vector<std::pair<std::int64_t, std::int64_t>> keys_;
};

// The entries (256 KiB) a directly indexed table of cells may take for any
// slice; a larger slice may take one of as many entries as it has points.
constexpr std::size_t kMostDirectCells = std::size_t{1} << 16;

// Which points of a streamed slice may have a partner among the kept cells
// at a spread of at most a reach: a point (x, y) pairs so with a point of
// kept cell p only if x + p.most_x >= 0, y + p.most_y >= 0 and s +
// p.least_s <= reach, so one that meets these for no kept cell has no
// partner. The kept cells that a whole streamed cell (its box, its s from
// the slice's) may pair with are few, most often none to two, so each cell
// gets the tests of those, on its points' offsets; one with more than
// kMostTests keeps every point. Of the crowded classes' streamed points at
// most 13% pass at 19 values and 3% at 28: the rest would be grouped,
// summarised and searched for nothing, and the cells of those kept are
// narrower, so that the census walks fewer points. No pair at that reach or
// below is lost.
class PartnerTests {
public:
    // Forgets every cell's tests.
    void clear() {
        tests_.clear();
        of_cell_.clear();
    }
    // The cells given tests so far: they are numbered 0, 1, ... as given.
    [[nodiscard]] std::size_t cells() const { return of_cell_.size(); }
    // Gives the next cell, (a, b) of cells 2^shift wide in the slice of s
    // from `lo`, the tests of the cells of `ps` at `reach`. Cost: that of
    // for_partner_cells.
    void add_cell(const Cells& ps, std::int64_t a, std::int64_t b, std::int64_t lo, std::int64_t reach) {
        const int shift = ps.shift;
        Cell box;
        box.most_x = ((a + 1) << shift) - 1;
        box.most_y = ((b + 1) << shift) - 1;
        box.least_s = std::max(lo, (a + b) << shift);
        const auto first = static_cast<std::uint32_t>(tests_.size());
        for_partner_cells(
            ps, box, [reach] { return reach; },
            [&](const Cell& p, std::size_t) {
                tests_.push_back(
                    {-p.most_x - (a << shift), -p.most_y - (b << shift), reach - p.least_s - ((a + b) << shift)});
            });
        auto count = static_cast<std::uint32_t>(tests_.size()) - first;
        if (count > kMostTests) {
            tests_.resize(first);
            count = kEveryPoint;
        }
        of_cell_.emplace_back(first, count);
    }
    // Whether the point at offsets `o` in cell `c` may have a partner.
    [[nodiscard]] bool keeps(std::uint32_t c, FrontPoint o) const {
        const auto [first, count] = of_cell_[c];
        if (count == kEveryPoint) {
            return true;
        }
        const auto dx = static_cast<std::int64_t>(o.dx);
        const auto dy = static_cast<std::int64_t>(o.dy);
        // Every test taken, without a branch on its outcome.
        unsigned keep = 0;
        for (std::uint32_t i = first; i < first + count; ++i) {
            const Test& t = tests_[i];
            keep |= static_cast<unsigned>(dx >= t.least_dx) & static_cast<unsigned>(dy >= t.least_dy) &
                    static_cast<unsigned>(dx + dy <= t.most_ds);
        }
        return keep != 0;
    }

private:
    static constexpr std::uint32_t kMostTests = 4;
    static constexpr std::uint32_t kEveryPoint = UINT32_MAX;
    // A point with offsets (dx, dy) passes where dx >= least_dx, dy >=
    // least_dy and dx + dy <= most_ds.
    struct Test {
        std::int64_t least_dx;
        std::int64_t least_dy;
        std::int64_t most_ds;
    };
    std::vector<Test> tests_;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> of_cell_;  // per cell its tests' first and count
};

// What one thread keeps between slices.
struct SliceCells {
    SliceScratch slice;                        // the slice's keys
    std::vector<HalfSource::KeyPiece> pieces;  // and where each piece of them is
    CellNumbers numbers;
    Buffer<std::uint32_t> cell_of;         // per point
    Buffer<FrontPoint> offsets;            // per point, from the corner of its cell
    Buffer<std::uint32_t> end;             // per cell, the end of its points in `grouped`
    std::vector<std::uint32_t> lane_next;  // per lane of the points and cell, where its next goes
    Buffer<FrontPoint> grouped;            // the offsets by cell, each cell's in the keys' order
    Buffer<std::uint32_t> by_key;          // the cells by (a, b)
    Cells cells;
    std::vector<std::uint8_t> fronts_made;  // per cell of `cells`, where they are made on demand
    FrontCandidates candidates;             // of one cell's frontiers
    PartnerTests partner_tests;             // of a streamed slice's cells
};

// The offsets of the points of cell number c in mine.grouped.
std::span<const FrontPoint> group(const SliceCells& mine, std::uint32_t c) {
    const std::uint32_t begin = c == 0 ? 0 : mine.end[c - 1];
    return std::span(mine.grouped).subspan(begin, mine.end[c] - begin);
}

// The offsets into mine.grouped by cell number, each cell's in their order,
// and mine.end[c] the end of cell c there: a counting sort. Points of one
// cell come in runs, so where the cells are few a single counter per cell
// would make every step wait on the store of the step before; the points are
// then taken as four quarters side by side, each with its own counters, the
// quarters' shares of a cell placed one after another. Many cells take one
// set: four would not stay in the cache. Cost O(points + 4 cells).
void group_by_cell(SliceCells& mine, std::size_t cells) {
    constexpr std::size_t kFewCells = 1024;  // four sets of counters in 16 KiB
    const std::size_t lanes = cells <= kFewCells ? 4 : 1;
    const std::size_t points = mine.cell_of.size();
    const std::size_t share = points / lanes;
    const std::span<const std::uint32_t> cell_of = mine.cell_of;
    std::vector<std::uint32_t>& next = mine.lane_next;
    next.assign(lanes * cells, 0);
    // Lane l takes [l * share, (l + 1) * share), the last running on to the end.
    const auto each_point = [&](const auto& visit) {
        for (std::size_t i = 0; i < share; ++i) {
            for (std::size_t l = 0; l < lanes; ++l) {
                visit(l, l * share + i);
            }
        }
        for (std::size_t i = lanes * share; i < points; ++i) {
            visit(lanes - 1, i);
        }
    };
    each_point([&](std::size_t l, std::size_t i) { ++next[l * cells + cell_of[i]]; });
    resize_for_overwrite(mine.end, cells);
    std::uint32_t at = 0;
    for (std::size_t c = 0; c < cells; ++c) {
        for (std::size_t l = 0; l < lanes; ++l) {
            const std::uint32_t here = next[l * cells + c];
            next[l * cells + c] = at;
            at += here;
        }
        mine.end[c] = at;
    }
    resize_for_overwrite(mine.grouped, points);
    each_point([&](std::size_t l, std::size_t i) { mine.grouped[next[l * cells + cell_of[i]]++] = mine.offsets[i]; });
}

// The workers for `tasks` tasks on up to `threads` threads, with `scratch`
// grown to hold one buffer set for each (kept from an earlier phase).
std::size_t use_workers(std::vector<SliceCells>& scratch, std::size_t tasks, unsigned threads) {
    const std::size_t workers = workers_for(tasks, threads);
    if (scratch.size() < workers) {
        scratch.resize(workers);
    }
    return workers;
}

// Cell (a, b) of the points `at` (at least one, in any order): their count
// and ranges, its frontiers not yet made. A cell is at most 2^31 wide, so an
// offset's s fits 32 bits, and the loop takes four points a step in SSE2.
Cell cell_of_points(std::span<const FrontPoint> at, std::int64_t a, std::int64_t b, int shift) {
    std::uint32_t least_s = UINT32_MAX;
    std::uint32_t most_s = 0;
    std::uint32_t least_dx = UINT32_MAX;
    std::uint32_t most_dx = 0;
    std::uint32_t least_dy = UINT32_MAX;
    std::uint32_t most_dy = 0;
    for (const FrontPoint& p : at) {
        least_dx = std::min(least_dx, p.dx);
        most_dx = std::max(most_dx, p.dx);
        least_dy = std::min(least_dy, p.dy);
        most_dy = std::max(most_dy, p.dy);
        const auto s = static_cast<std::uint32_t>(offset_s(p));
        least_s = std::min(least_s, s);
        most_s = std::max(most_s, s);
    }
    Cell cell;
    cell.a = a;
    cell.b = b;
    cell.points = at.size();
    const std::int64_t x0 = a << shift;
    const std::int64_t y0 = b << shift;
    cell.least_s = x0 + y0 + static_cast<std::int64_t>(least_s);
    cell.most_s = x0 + y0 + static_cast<std::int64_t>(most_s);
    cell.least_x = x0 + least_dx;
    cell.most_x = x0 + most_dx;
    cell.least_y = y0 + least_dy;
    cell.most_y = y0 + most_dy;
    return cell;
}

// Makes the frontiers of `cell` from its points `at` in pool 0 of `out`:
// straight from them where they come by increasing s, else through the
// candidates found among them (by `candidates`). Returns the points they
// were made from, x's and y's: twice `at` where it comes by s, else the
// candidates.
std::size_t add_fronts(std::span<const FrontPoint> at, bool by_s, Cell& cell, Cells& out, FrontCandidates& candidates) {
    std::vector<FrontPoint>& pool = out.pools[0];
    const auto dx = [](FrontPoint p) { return p.dx; };
    const auto dy = [](FrontPoint p) { return p.dy; };
    std::size_t among = 2 * at.size();
    cell.x_front = static_cast<std::uint32_t>(pool.size());
    if (by_s) {
        add_front(at, dx, pool);
        cell.y_front = static_cast<std::uint32_t>(pool.size());
        add_front(at, dy, pool);
    } else {
        const std::int64_t x0 = cell.a << out.shift;
        const std::int64_t y0 = cell.b << out.shift;
        const auto offsets = [&](std::int64_t x, std::int64_t y) {
            return FrontPoint{static_cast<std::uint32_t>(x - x0), static_cast<std::uint32_t>(y - y0)};
        };
        candidates.find(at, offsets(cell.least_x, cell.least_y), offsets(cell.most_x, cell.most_y));
        pool.insert(pool.end(), candidates.x().begin(), candidates.x().end());
        cell.y_front = static_cast<std::uint32_t>(pool.size());
        pool.insert(pool.end(), candidates.y().begin(), candidates.y().end());
        among = candidates.candidates();
    }
    cell.x_count = cell.y_front - cell.x_front;
    cell.y_count = static_cast<std::uint32_t>(pool.size()) - cell.y_front;
    out.front_points += cell.x_count + cell.y_count;
    return among;
}

// The highest reach the partners of streamed points are looked for at: any
// spread (at most 40 values of 2^31 a group) lies far below, and the sums
// of the filters' bounds stay within 64 bits.
constexpr std::int64_t kMostPartnerReach = std::int64_t{1} << 60;

// The columns and rows of the plane where a point of the streamed half may
// have a partner among the kept cells `ps` at a spread of at most `reach`: a
// point (x, y) pairs so with one of kept cell p only if x + x' >= 0, y + y'
// >= 0 and (x + x') + (y + y') <= reach, so that x lies in [-p.most_x,
// reach - p.least_x] and y in [-p.most_y, reach - p.least_y]. A point in no
// such column or in no such row has no partner, and need not be summarised;
// where the cells' pairs are few (at 19 values, for powers of two and
// superincreasing values), 90-95% of the points are such. The columns are
// the cells', or a power of two of them where the half spans more than 4096
// cells; each is marked in difference arrays, O(cells + 4096).
class PartnerColumns {
public:
    PartnerColumns(const Cells& ps, const HalfSource& streamed, std::int64_t reach)
        : kept_cells_(ps),
          columns_(ps.shift, streamed.least_x(), streamed.most_x()),
          rows_(ps.shift, streamed.least_s() - streamed.most_x(), streamed.most_s() - streamed.least_x()) {
        if (reach > kMostPartnerReach) {
            return;
        }
        for (const Cell& p : ps.cells) {
            columns_.mark(-p.most_x, reach - p.least_x);
            rows_.mark(-p.most_y, reach - p.least_y);
        }
        columns_.close();
        rows_.close();
        in_use_ = true;
    }
    // Whether to filter the next slice: while the slices filtered so far
    // kept at most half their points (past that the test costs more than it
    // saves: at 19 values, 2-5% more instructions for the band).
    [[nodiscard]] bool worth_using() const {
        return in_use_ && 2 * kept_.load(std::memory_order_relaxed) <= seen_.load(std::memory_order_relaxed);
    }
    // Counts a filtered slice's points, and those it kept.
    void filtered(std::size_t seen, std::size_t kept) {
        seen_.fetch_add(seen, std::memory_order_relaxed);
        kept_.fetch_add(kept, std::memory_order_relaxed);
    }
    // Whether a point of cell (a, b) of the streamed half may have a partner.
    [[nodiscard]] bool keeps(std::int64_t a, std::int64_t b) const { return (columns_.at(a) & rows_.at(b)) != 0; }
    // The kept cells the partners are among.
    [[nodiscard]] const Cells& kept_cells() const { return kept_cells_; }

private:
    // Bands of one coordinate over [least, most], each 2^(shift + wider)
    // wide, found by the cell index (coordinate >> shift).
    class Bands {
    public:
        Bands(int shift, std::int64_t least, std::int64_t most) : shift_(shift) {
            const std::int64_t cells = (most >> shift) - (least >> shift) + 1;
            wider_ = std::max(0, static_cast<int>(std::bit_width(static_cast<std::uint64_t>(cells))) - kBandBits);
            first_ = least >> (shift + wider_);
            open_.assign(static_cast<std::size_t>((most >> (shift + wider_)) - first_ + 2), 0);
        }
        // Marks the bands that meet [from, to].
        void mark(std::int64_t from, std::int64_t to) {
            const auto last = static_cast<std::int64_t>(open_.size()) - 2;
            const std::int64_t begin = std::max<std::int64_t>((from >> (shift_ + wider_)) - first_, 0);
            const std::int64_t end = std::min<std::int64_t>((to >> (shift_ + wider_)) - first_, last);
            if (begin <= end) {
                ++open_[static_cast<std::size_t>(begin)];
                --open_[static_cast<std::size_t>(end + 1)];
            }
        }
        // Turns the marks into one flag a band.
        void close() {
            marked_.resize(open_.size() - 1);
            std::int32_t open = 0;
            for (std::size_t i = 0; i < marked_.size(); ++i) {
                open += open_[i];
                marked_[i] = static_cast<std::uint8_t>(open > 0);
            }
        }
        [[nodiscard]] std::uint8_t at(std::int64_t cell) const {
            return marked_[static_cast<std::size_t>((cell >> wider_) - first_)];
        }

    private:
        static constexpr int kBandBits = 12;  // 4096 bands at most
        int shift_;
        int wider_ = 0;
        std::int64_t first_ = 0;
        std::vector<std::int32_t> open_;
        std::vector<std::uint8_t> marked_;
    };
    const Cells& kept_cells_;
    Bands columns_;
    Bands rows_;
    bool in_use_ = false;
    std::atomic<std::size_t> seen_{0};
    std::atomic<std::size_t> kept_{0};
};

// When and how summarise makes a cell's frontiers: at once, from the slice
// sorted by s or from the candidates among each cell's points, or on the
// first asking (fronts_of), from its candidates. The kept cells' are all
// made at once, since their points are gone when the pairs are searched. A
// streamed slice's cells are searched while their points are at hand, and
// few of them meet a pair of cells that needs a frontier (at 19 values at
// most a sixth, for some classes none), so theirs wait.
enum class Fronts { kSorted, kCandidates, kOnDemand };

// Which way the kept slices' frontiers are made. The candidates cost a pass
// over each cell's points and a sort of those that may lie on a frontier;
// the sort by s costs radix passes over the whole slice. While the
// candidates are few, the first costs less: with every kept slice sorted, near
// 2^31 - 1 took 14% longer at 28 values on one thread and 5% at 31 on two,
// near -2^31 and two values near 2^31 - 1 among small ones 8-9% at 31 on
// twelve (2-5% of the kept points are candidates there). Where a cell's
// points lie on lines parallel to an axis many of them are, and the pass is
// lost: three magnitudes at 31 values (31% candidates) took 6-7% longer by
// candidates. So a slice goes by candidates while those of the slices so
// far, the first (the densest) included, were at most `share` of the points
// they were found among; 0 sorts every slice.
class FrontRoute {
public:
    explicit FrontRoute(double share) : share_(share) {}
    [[nodiscard]] Fronts next() const {
        const auto candidates = static_cast<double>(candidates_.load(std::memory_order_relaxed));
        const auto among = static_cast<double>(among_.load(std::memory_order_relaxed));
        return share_ > 0 && candidates <= share_ * among ? Fronts::kCandidates : Fronts::kSorted;
    }
    // Counts the candidates of a slice's frontiers and the points they were
    // found among.
    void found(std::size_t candidates, std::size_t among) {
        candidates_.fetch_add(candidates, std::memory_order_relaxed);
        among_.fetch_add(among, std::memory_order_relaxed);
    }

private:
    double share_;
    std::atomic<std::size_t> candidates_{0};
    std::atomic<std::size_t> among_{0};
};

// The points of the slice [lo, hi) of `half` in cells, into mine.cells, each
// point numbered by its cell and taken as its offsets in it (only the points
// `partners` keeps, where it is given and worth using), the offsets grouped
// by cell with a counting sort that keeps their order, each cell's ranges
// found in one run over its own, and its frontiers made as `fronts` says.
// Where `partners` is given, only the points that PartnerTests finds may
// have a partner among its kept cells at a spread of at most `reach` make
// cells. The keys need neither weights nor an order of x, and are sorted by
// s only for frontiers made from the sorted slice. Returns the points the
// frontiers made at once were made from (x's and y's), 0 where none were.
std::size_t summarise(const HalfSource& half, std::int64_t lo, std::int64_t hi, int shift, SliceCells& mine,
                      Fronts fronts, PartnerColumns* partners, std::int64_t reach) {
    if (fronts == Fronts::kSorted) {
        half.sorted_keys(lo, hi, mine.slice, mine.pieces);
    } else {
        half.made_keys(lo, hi, mine.slice, mine.pieces);
    }
    const std::size_t count = mine.slice.keys.size();
    // The ranges of the cells: a from the half's x, and a + b from the
    // slice's s, since x + y = s puts (x >> shift) + (y >> shift) in
    // [(s >> shift) - 1, s >> shift].
    const std::int64_t least_a = half.least_x() >> shift;
    const std::int64_t a_span = (half.most_x() >> shift) - least_a + 1;
    const std::int64_t least_d = (lo >> shift) - 1;
    const std::int64_t d_span = ((hi - 1) >> shift) - least_d + 1;
    mine.numbers.clear(least_a, a_span, least_d, d_span, std::max<std::size_t>(count, kMostDirectCells));
    resize_for_overwrite(mine.cell_of, count);
    resize_for_overwrite(mine.offsets, count);
    const int x_bits = half.x_bits();
    const std::uint64_t x_mask = (std::uint64_t{1} << x_bits) - 1;
    const std::int64_t cell_mask = (std::int64_t{1} << shift) - 1;  // x & cell_mask == x - (a << shift)
    std::size_t points = 0;
    // Each point wanted, its cell's number by number(i, a, b) into cell_of
    // and its offsets in the cell into offsets, i counting the points kept.
    const auto number_all = [&](const auto& number, const auto& wanted) {
        // Held in locals: the compiler keeps them in registers only where it
        // sees that nothing in the loop writes them.
        const std::int64_t least_x = half.least_x();
        const std::uint64_t* keys = mine.slice.keys.data();
        std::uint32_t* cell_of = mine.cell_of.data();
        FrontPoint* offsets = mine.offsets.data();
        for (const HalfSource::KeyPiece& piece : mine.pieces) {
            const std::int64_t from = piece.from;
            for (std::size_t i = piece.begin; i < piece.end; ++i) {
                const std::uint64_t key = keys[i];
                const std::int64_t x = least_x + static_cast<std::int64_t>(key & x_mask);
                const std::int64_t y = from + static_cast<std::int64_t>(key >> x_bits) - x;
                const std::int64_t a = x >> shift;
                const std::int64_t b = y >> shift;
                if (!wanted(a, b)) {
                    continue;
                }
                cell_of[points] = number(points, a, b);
                offsets[points] = {static_cast<std::uint32_t>(x & cell_mask),
                                   static_cast<std::uint32_t>(y & cell_mask)};
                ++points;
            }
        }
    };
    const auto number_wanted = [&](const auto& number) {
        if (partners != nullptr && partners->worth_using()) {
            number_all(number, [&](std::int64_t a, std::int64_t b) { return partners->keeps(a, b); });
            partners->filtered(count, points);
        } else {
            number_all(number, [](std::int64_t, std::int64_t) { return true; });
        }
    };
    if (mine.numbers.direct()) {
        // Each point's index in the direct table first, in a loop with no
        // call in it (one would leave too few registers for its values),
        // then the numbers of those indices.
        const CellNumbers::DirectIndex index = mine.numbers.direct_index();
        number_wanted([index](std::size_t, std::int64_t a, std::int64_t b) { return index(a, b); });
        for (std::size_t i = 0; i < points; ++i) {
            mine.cell_of[i] = mine.numbers.direct_number(mine.cell_of[i]);
        }
    } else {
        // Points of one cell often come in runs: the table is asked once a run.
        std::uint32_t current = 0;
        std::int64_t current_a = 0;
        std::int64_t current_b = 0;
        number_wanted([&](std::size_t i, std::int64_t a, std::int64_t b) {
            if (i == 0 || a != current_a || b != current_b) {
                current = mine.numbers.number(a, b);
                current_a = a;
                current_b = b;
            }
            return current;
        });
    }
    mine.cell_of.resize(points);
    mine.offsets.resize(points);
    if (partners != nullptr && reach <= kMostPartnerReach) {
        // Cells are numbered as first met, and are given their tests so.
        PartnerTests& tests = mine.partner_tests;
        tests.clear();
        std::size_t kept = 0;
        for (std::size_t i = 0; i < points; ++i) {
            const std::uint32_t c = mine.cell_of[i];
            while (tests.cells() <= c) {
                const auto [a, b] = mine.numbers.key(static_cast<std::uint32_t>(tests.cells()));
                tests.add_cell(partners->kept_cells(), a, b, lo, reach);
            }
            const FrontPoint o = mine.offsets[i];
            mine.cell_of[kept] = c;
            mine.offsets[kept] = o;
            kept += static_cast<std::size_t>(tests.keeps(c, o));
        }
        mine.cell_of.resize(kept);
        mine.offsets.resize(kept);
    }
    const std::size_t cells = mine.numbers.size();
    group_by_cell(mine, cells);
    resize_for_overwrite(mine.by_key, cells);
    for (std::uint32_t c = 0; c < cells; ++c) {
        mine.by_key[c] = c;
    }
    std::sort(mine.by_key.begin(), mine.by_key.end(),
              [&](std::uint32_t l, std::uint32_t r) { return mine.numbers.key(l) < mine.numbers.key(r); });
    std::erase_if(mine.by_key, [&](std::uint32_t c) { return group(mine, c).empty(); });  // all points dropped
    Cells& out = mine.cells;
    out.shift = shift;
    out.cells.clear();
    out.pools.resize(1);
    out.pools[0].clear();
    out.front_points = 0;
    std::size_t candidates = 0;
    for (const std::uint32_t c : mine.by_key) {
        const std::span<const FrontPoint> at = group(mine, c);
        const auto [a, b] = mine.numbers.key(c);
        out.cells.push_back(cell_of_points(at, a, b, shift));
        if (fronts != Fronts::kOnDemand) {
            candidates += add_fronts(at, fronts == Fronts::kSorted, out.cells.back(), out, mine.candidates);
        }
    }
    mine.fronts_made.assign(fronts == Fronts::kOnDemand ? cells : 0, 0);
    return candidates;
}

// The frontiers of cell i of mine.cells, made on the first asking where
// summarise left them, from the candidates among the cell's points.
std::pair<Front, Front> fronts_of(SliceCells& mine, std::size_t i) {
    Cell& cell = mine.cells.cells[i];
    if (i < mine.fronts_made.size() && mine.fronts_made[i] == 0) {
        add_fronts(group(mine, mine.by_key[i]), false, cell, mine.cells, mine.candidates);
        mine.fronts_made[i] = 1;
    }
    return {mine.cells.x_front(cell), mine.cells.y_front(cell)};
}

// The cells of the slices, whose s ranges increase, as one list: a cell met
// in several slices is their cells combined, the frontiers of the later ones
// joining the earlier beyond its highest x (or y), in a pool of its own. The
// slices' pools are taken over.
Cells combine(std::vector<Cells>& slices, int shift) {
    struct Ref {
        std::int64_t a;
        std::int64_t b;
        std::uint32_t slice;
        std::uint32_t index;
    };
    std::vector<Ref> refs;
    for (std::uint32_t k = 0; k < slices.size(); ++k) {
        for (std::uint32_t i = 0; i < slices[k].cells.size(); ++i) {
            refs.push_back({slices[k].cells[i].a, slices[k].cells[i].b, k, i});
        }
    }
    std::sort(refs.begin(), refs.end(),
              [](const Ref& l, const Ref& r) { return std::tie(l.a, l.b, l.slice) < std::tie(r.a, r.b, r.slice); });
    Cells all;
    all.shift = shift;
    all.cells.reserve(refs.size());
    std::vector<std::uint32_t> pool_of(slices.size());
    for (std::uint32_t k = 0; k < slices.size(); ++k) {
        pool_of[k] = static_cast<std::uint32_t>(all.pools.size());
        all.front_points += slices[k].front_points;
        all.pools.push_back(std::move(slices[k].pools.at(0)));
    }
    std::vector<FrontPoint> x_front;
    std::vector<FrontPoint> y_front;
    for (std::size_t i = 0; i < refs.size();) {
        Cell cell = slices[refs[i].slice].cells[refs[i].index];
        cell.pool = pool_of[refs[i].slice];
        std::size_t j = i + 1;
        if (j == refs.size() || refs[j].a != cell.a || refs[j].b != cell.b) {
            all.cells.push_back(cell);  // in one slice: its frontiers stay where they are
            i = j;
            continue;
        }
        const Front first_x = all.x_front(cell);
        const Front first_y = all.y_front(cell);
        x_front.assign(first_x.points.begin(), first_x.points.end());
        y_front.assign(first_y.points.begin(), first_y.points.end());
        all.front_points -= x_front.size() + y_front.size();
        for (; j < refs.size() && refs[j].a == cell.a && refs[j].b == cell.b; ++j) {
            Cell more = slices[refs[j].slice].cells[refs[j].index];
            more.pool = pool_of[refs[j].slice];
            const Front later_x = all.x_front(more);
            const Front later_y = all.y_front(more);
            all.front_points -= later_x.points.size() + later_y.points.size();
            for (std::size_t k = 0; k < later_x.points.size(); ++k) {
                if (later_x.x(k) > cell.most_x) {
                    x_front.push_back(later_x.points[k]);
                }
            }
            for (std::size_t k = 0; k < later_y.points.size(); ++k) {
                if (later_y.y(k) > cell.most_y) {
                    y_front.push_back(later_y.points[k]);
                }
            }
            cell.most_s = more.most_s;
            cell.least_x = std::min(cell.least_x, more.least_x);
            cell.most_x = std::max(cell.most_x, more.most_x);
            cell.least_y = std::min(cell.least_y, more.least_y);
            cell.most_y = std::max(cell.most_y, more.most_y);
            cell.points += more.points;
        }
        all.pools.emplace_back();
        add_cell(all, static_cast<std::uint32_t>(all.pools.size() - 1), cell, x_front, y_front);
        i = j;
    }
    return all;
}

// Whether `points` in `cells` are too few a cell for the summaries to pay.
bool too_few_a_cell(double cells, double points, const CellTuning& tuning) {
    return cells * tuning.least_points_per_cell > points;
}

// The cells of a whole half, its slices from the middle outwards on up to
// `threads` threads; nullopt once they stop paying: too few points a cell,
// or more memory than allowed at the rate of the slices made so far. The
// middle slice, the densest, goes first and alone: where its points do not
// crowd into cells the half's do not either, and the attempt costs one slice.
std::optional<Cells> cells_of(const HalfSource& half, int shift, unsigned threads, const CellTuning& tuning,
                              ProgressCount& done, std::vector<SliceCells>& scratch) {
    const double sums = std::max(1.0, half.estimated_sums());
    // Threads that pay for this half alone: at 25 values the kept half's
    // slices took 2.4-3.2 ms on 4 threads and 4.4-7.2 on 12.
    threads = threads_for_sums(sums, threads);
    const std::vector<std::int64_t> cuts = half.counted_cuts(half.economical_slice(), threads);
    const std::vector<std::size_t> order = middle_out(cuts);
    std::vector<Cells> slices(order.size());
    const std::size_t workers = use_workers(scratch, order.size(), threads);
    std::mutex lock;
    double bytes = 0;
    double cells = 0;
    double points = 0;
    double sums_in = 0;
    std::atomic<bool> stop{false};
    FrontRoute route(tuning.most_candidates);
    const auto summarise_slice = [&](std::size_t t, std::size_t worker) {
        if (stop.load(std::memory_order_relaxed)) {
            return;
        }
        SliceCells& mine = scratch[worker];
        const std::size_t k = order[t];
        const Fronts fronts = route.next();
        const std::size_t candidates = summarise(half, cuts[k], cuts[k + 1], shift, mine, fronts, nullptr, kNoSpread);
        if (fronts == Fronts::kCandidates) {
            route.found(candidates, 2 * mine.cell_of.size());
        }
        slices[k] = mine.cells;
        const double slice_sums = half.estimate(cuts[k], cuts[k + 1]);
        {
            // The memory the slices met so far would come to over the whole
            // half, at their bytes per sum.
            const std::lock_guard<std::mutex> hold(lock);
            bytes += static_cast<double>(slices[k].bytes());
            cells += static_cast<double>(slices[k].cells.size());
            points += static_cast<double>(mine.cell_of.size());
            sums_in += slice_sums;
            if (bytes * sums / std::max(sums_in, 1.0) > static_cast<double>(tuning.most_bytes) ||
                (points >= 4096 && too_few_a_cell(cells, points, tuning))) {
                stop = true;
            }
        }
        done.add(slice_sums);
    };
    summarise_slice(0, 0);
    parallel_for(order.size() - 1, static_cast<unsigned>(workers),
                 [&](std::size_t t, std::size_t worker) { summarise_slice(t + 1, worker); });
    if (stop) {
        return std::nullopt;
    }
    return combine(slices, shift);
}

// The smallest s_q + s_p over q in `fq`, p in `fp` with key(q) + key(p) >= 0,
// both frontiers by increasing s and key; kNoSpread when there is none. For
// q by rising key, the partners with key(p) >= -key(q) are a growing suffix
// of fp, whose least s is its first.
template <typename Key>
std::int64_t front_best(const Front& fq, const Front& fp, const Key& key) {
    std::int64_t best = kNoSpread;
    std::size_t first = fp.points.size();
    for (std::size_t i = 0; i < fq.points.size(); ++i) {
        while (first > 0 && key(fp, first - 1) >= -key(fq, i)) {
            --first;
        }
        if (first < fp.points.size()) {
            best = std::min(best, fq.s(i) + fp.s(first));
        }
    }
    return best;
}

// A piece of a cell: its points with s in [least_s, most_s].
struct Piece {
    std::int64_t a;
    std::int64_t b;
    std::int64_t least_s;
    std::int64_t most_s;
    std::uint64_t points;
    friend bool operator<(const Piece& l, const Piece& r) {
        return std::tie(l.a, l.b, l.least_s) < std::tie(r.a, r.b, r.least_s);
    }
    friend bool operator==(const Piece& l, const Piece& r) {
        return std::tie(l.a, l.b, l.least_s) == std::tie(r.a, r.b, r.least_s);
    }
};

Piece piece_of(const Cell& c) { return {c.a, c.b, c.least_s, c.most_s, c.points}; }

// A pair of cells both of whose ranges straddle 0: a piece of a cell of the
// streamed half, and a cell of the kept half by index.
struct Corner {
    Piece q;
    std::uint32_t p;
};

// A cell of a streamed slice that has partners: its s range [from, to), and
// the least spread a pair of its points with theirs may have: the best of
// a pair of cells where it was found, else the sum of their least s.
struct Reach {
    std::int64_t from;
    std::int64_t to;
    std::int64_t least_spread;
};

// The cells qs of a streamed slice (mine.cells, their frontiers made as
// asked) against the cells of `ps` whose pairs can reach the bound, offering
// each spread met to `best` and the bound; the pairs of cells both of whose
// ranges straddle 0 go to `corners`. Each cell of qs with partners whose
// least sum is at most the best spread (or the bound) goes to `reaches`,
// with the least spread its pairs with them may have: a pair of points at
// the spread found in the end lies in a pair of cells whose best is that
// spread. Where the best of a pair of cells is known, it bounds the census,
// not the sum of their least s, which can lie cell widths below it: at 19
// values the census walked 21,600 of the band's 59,049 streamed points, and
// 3,500 this way.
void search_cells(SliceCells& mine, const Cells& ps, SharedBound& bound, std::int64_t& best,
                  std::vector<Corner>& corners, std::vector<Reach>& reaches) {
    const Cells& qs = mine.cells;
    const auto limit = [&] { return std::min(best == kNoSpread ? kNoSpread : best - 1, bound.get()); };
    // The least sums that pairs at the final spread can have: the limit, or
    // equal to the best spread met.
    const auto reach = [&] { return std::min(best, bound.get()); };
    const auto by_x = [](const Front& f, std::size_t i) { return f.x(i); };
    const auto by_y = [](const Front& f, std::size_t i) { return f.y(i); };
    for (std::size_t i = 0; i < qs.cells.size(); ++i) {
        const Cell& q = qs.cells[i];
        std::int64_t least_spread = kNoSpread;
        for_partner_cells(ps, q, reach, [&](const Cell& p, std::size_t index) {
            const std::int64_t least_s = q.least_s + p.least_s;
            if (least_s > limit()) {
                least_spread = std::min(least_spread, least_s);
                return;  // no better spread here, only the census's pairs
            }
            const bool x_certain = q.least_x + p.least_x >= 0;
            const bool y_certain = q.least_y + p.least_y >= 0;
            std::int64_t spread = kNoSpread;
            if (x_certain && y_certain) {
                spread = least_s;
            } else if (y_certain) {
                spread = front_best(fronts_of(mine, i).first, ps.x_front(p), by_x);
            } else if (x_certain) {
                spread = front_best(fronts_of(mine, i).second, ps.y_front(p), by_y);
            } else {
                corners.push_back({piece_of(q), static_cast<std::uint32_t>(index)});
                least_spread = std::min(least_spread, least_s);  // the slab method finds its best later
            }
            least_spread = std::min(least_spread, spread);  // kNoSpread: no pair qualifies
            if (spread <= limit()) {
                best = spread;
                bound.lower(spread);
            }
        });
        if (least_spread != kNoSpread) {
            reaches.push_back({q.least_s, q.most_s + 1, least_spread});
        }
    }
}

// The points of the pieces `wanted` (sorted, distinct, of cells that do not
// overlap in s for one (a, b)) of `half`, one list per piece, each by
// increasing (s, x).
std::vector<Points> gather(const HalfSource& half, const std::vector<Piece>& wanted, int shift, unsigned threads) {
    std::vector<Points> out(wanted.size());
    // The s ranges of the pieces, merged, taken in slices of the walk.
    std::vector<std::pair<std::int64_t, std::int64_t>> merged;
    merged.reserve(wanted.size());
    for (const Piece& w : wanted) {
        merged.emplace_back(w.least_s, w.most_s + 1);
    }
    merge_ranges(merged);
    const std::vector<std::int64_t> cuts = half.counted_cuts(half.economical_slice(), threads);
    Points buffer;
    SliceScratch scratch;
    for (const auto& [lo, hi] : merged) {
        auto k = static_cast<std::size_t>(std::upper_bound(cuts.begin(), cuts.end(), lo) - cuts.begin()) - 1;
        for (std::int64_t from = lo; from < hi; ++k) {
            const std::int64_t to = std::min(hi, cuts[k + 1]);
            half.slice(from, to, buffer, scratch);
            for (const Point& p : buffer) {
                // The last piece of the point's cell starting at or below its s.
                const Piece at{p.x() >> shift, p.y() >> shift, p.s(), p.s(), 0};
                const auto after = std::upper_bound(wanted.begin(), wanted.end(), at);
                if (after != wanted.begin()) {
                    const Piece& w = *(after - 1);
                    if (w.a == at.a && w.b == at.b && p.s() <= w.most_s) {
                        out[static_cast<std::size_t>(after - 1 - wanted.begin())].push_back(p);
                    }
                }
            }
            from = to;
        }
    }
    return out;
}

// Points in the slabs of the corner searches running at once.
constexpr std::size_t kSlabPoints = std::size_t{1} << 23;

// The corners point by point: the slab method on the points of each pair.
// Returns the best spread met (kNoSpread for none), or nullopt when their
// cells hold more than `most` points.
std::optional<std::int64_t> search_corners(const HalfSource& streamed, const HalfSource& kept, const Cells& ps,
                                           std::vector<Corner> corners, SharedBound& bound, unsigned threads,
                                           std::size_t most) {
    std::vector<Piece> q_pieces;
    std::vector<Piece> p_pieces;
    for (const Corner& c : corners) {
        q_pieces.push_back(c.q);
        p_pieces.push_back(piece_of(ps.cells[c.p]));
    }
    for (std::vector<Piece>* pieces : {&q_pieces, &p_pieces}) {
        std::sort(pieces->begin(), pieces->end());
        pieces->erase(std::unique(pieces->begin(), pieces->end()), pieces->end());
    }
    std::uint64_t points = 0;
    for (const std::vector<Piece>* pieces : {&q_pieces, &p_pieces}) {
        for (const Piece& piece : *pieces) {
            points += piece.points;
        }
    }
    if (points > most) {
        return std::nullopt;
    }
    const std::vector<Points> q_points = gather(streamed, q_pieces, ps.shift, threads);
    const std::vector<Points> p_points = gather(kept, p_pieces, ps.shift, threads);
    const auto index = [](const std::vector<Piece>& pieces, const Piece& piece) {
        return static_cast<std::size_t>(std::lower_bound(pieces.begin(), pieces.end(), piece) - pieces.begin());
    };
    std::sort(corners.begin(), corners.end(),
              [](const Corner& l, const Corner& r) { return std::tie(l.q, l.p) < std::tie(r.q, r.p); });
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < corners.size(); ++i) {
        if (i == 0 || !(corners[i].q == corners[i - 1].q)) {
            starts.push_back(i);
        }
    }
    starts.push_back(corners.size());
    // Threads while the slabs of their pieces, about 48 bytes a point, stay
    // within those of kSlabPoints points.
    std::size_t largest = 1;
    for (const std::vector<Points>* lists : {&q_points, &p_points}) {
        for (const Points& list : *lists) {
            largest = std::max(largest, list.size());
        }
    }
    threads = static_cast<unsigned>(std::clamp<std::size_t>(kSlabPoints / (2 * largest), 1, threads));
    std::vector<Tally> tallies(workers_for(starts.size() - 1, threads));
    parallel_for(starts.size() - 1, static_cast<unsigned>(tallies.size()), [&](std::size_t g, std::size_t worker) {
        SlabSearch search(q_points[index(q_pieces, corners[starts[g]].q)], bound, tallies[worker]);
        for (std::size_t i = starts[g]; i < starts[g + 1]; ++i) {
            search.search(p_points[index(p_pieces, piece_of(ps.cells[corners[i].p]))]);
        }
    });
    Tally total;
    for (const Tally& t : tallies) {
        total.absorb(t);
    }
    return total.spread;
}

// The search with the cells of `kept` in memory and those of `streamed`
// made slice by slice and searched at once.
std::int64_t stream_against(const HalfSource& streamed, const Cells& ps, SharedBound& bound, unsigned threads,
                            ProgressCount& done, std::vector<Corner>& corners, std::vector<Reach>& reaches,
                            std::vector<SliceCells>& scratch) {
    const std::vector<std::int64_t> cuts = streamed.counted_cuts(streamed.economical_slice(), threads);
    const std::vector<std::size_t> order = middle_out(cuts);
    const std::size_t workers = use_workers(scratch, order.size(), threads);
    std::vector<std::int64_t> bests(workers, kNoSpread);
    std::vector<std::vector<Corner>> found(workers);
    std::vector<std::vector<Reach>> reached(workers);
    PartnerColumns partners(ps, streamed, bound.get());
    parallel_for(order.size(), static_cast<unsigned>(workers), [&](std::size_t t, std::size_t worker) {
        const std::size_t k = order[t];
        summarise(streamed, cuts[k], cuts[k + 1], ps.shift, scratch[worker], Fronts::kOnDemand, &partners, bound.get());
        search_cells(scratch[worker], ps, bound, bests[worker], found[worker], reached[worker]);
        done.add(streamed.estimate(cuts[k], cuts[k + 1]));
    });
    const std::int64_t best = *std::min_element(bests.begin(), bests.end());
    for (const auto& mine : found) {
        for (const Corner& c : mine) {
            if (c.q.least_s + ps.cells[c.p].least_s < std::min(best, bound.get() + 1)) {
                corners.push_back(c);
            }
        }
    }
    for (const auto& mine : reached) {
        reaches.insert(reaches.end(), mine.begin(), mine.end());
    }
    return best;
}

}  // namespace

CellTuning for_halves(CellTuning tuning, const HalfSource& first, const HalfSource& second) {
    constexpr std::size_t kSmallHalfSums = 177147;  // 3^11
    const auto sums = [](const HalfSource& half) { return half.outer_points().size() * half.inner_points().size(); };
    if (tuning.width_divisor == 0) {
        tuning.width_divisor = std::max(sums(first), sums(second)) <= kSmallHalfSums ? 4 : 16;
    }
    return tuning;
}

int cell_shift(std::int64_t bound, const CellTuning& tuning) {
    const std::int64_t width =
        std::clamp<std::int64_t>(bound / std::max<std::int64_t>(tuning.width_divisor, 1), 1, std::int64_t{1} << 31);
    return std::countr_zero(std::bit_floor(static_cast<std::uint64_t>(width)));
}

bool cells_may_pay(std::span<const Point> sample, std::int64_t bound, const CellTuning& tuning) {
    const int shift = cell_shift(bound, tuning);
    if (sample.empty() || sample.back().s() - sample.front().s() < (std::int64_t{2} << shift)) {
        return true;
    }
    std::vector<std::pair<std::int64_t, std::int64_t>> cells;
    cells.reserve(sample.size());
    for (const Point& p : sample) {
        cells.emplace_back(p.x() >> shift, p.y() >> shift);
    }
    std::sort(cells.begin(), cells.end());
    const auto distinct = static_cast<double>(std::unique(cells.begin(), cells.end()) - cells.begin());
    return !too_few_a_cell(distinct, static_cast<double>(sample.size()), tuning);
}

std::optional<std::int64_t> cell_search(const HalfSource& first, const HalfSource& second, SharedBound& bound,
                                        unsigned threads, const CellTuning& tuning, Progress* progress,
                                        CensusRanges* census, SliceScratch* earlier) {
    const int shift = cell_shift(bound.get(), for_halves(tuning, first, second));
    const double first_sums = first.estimated_sums();
    const double second_sums = second.estimated_sums();
    ProgressCount done(progress, "searching by cells", first_sums + second_sums);
    // The cells of one half kept, those of the other made as they are met:
    // the first half's when they fit, else the second's.
    const HalfSource* kept = &first;
    const HalfSource* streamed = &second;
    // One thread's buffers serve it in every phase: at 19 values their
    // fresh pages were a fifth of the run. The first thread's start with the
    // earlier phase's.
    std::vector<SliceCells> scratch(1);
    if (earlier != nullptr) {
        scratch[0].slice = std::move(*earlier);
    }
    std::optional<Cells> ps = cells_of(first, shift, threads, tuning, done, scratch);
    if (!ps) {
        std::swap(kept, streamed);
        ps = cells_of(second, shift, threads, tuning, done, scratch);
        if (!ps) {
            return std::nullopt;
        }
    }
    std::vector<Corner> corners;
    std::vector<Reach> reaches;
    std::int64_t best = stream_against(*streamed, *ps, bound, threads, done, corners, reaches, scratch);
    if (!corners.empty()) {
        const std::optional<std::int64_t> cornered =
            search_corners(*streamed, *kept, *ps, std::move(corners), bound, threads, tuning.most_gathered);
        if (!cornered) {
            return std::nullopt;
        }
        best = std::min(best, *cornered);
    }
    if (census != nullptr) {
        census->half = streamed;
        census->ranges.clear();
        for (const Reach& r : reaches) {
            if (r.least_spread <= best) {
                census->ranges.emplace_back(r.from, r.to);
            }
        }
        merge_ranges(census->ranges);
    }
    return best;
}

}  // namespace tripart
