#include "engine/half_source.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <utility>

#include "engine/radix_sort.h"
#include "engine/scratch_buffer.h"
#include "engine/threads.h"

namespace tripart {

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

void merge_ranges(std::vector<std::pair<std::int64_t, std::int64_t>>& ranges) {
    std::sort(ranges.begin(), ranges.end());
    std::size_t merged = 0;
    for (const auto& range : ranges) {
        if (merged > 0 && range.first <= ranges[merged - 1].second) {
            ranges[merged - 1].second = std::max(ranges[merged - 1].second, range.second);
        } else {
            ranges[merged++] = range;
        }
    }
    ranges.resize(merged);
}

namespace {

int bits_of(std::uint64_t value) { return static_cast<int>(std::bit_width(value)); }

// Takes a piece's `sums` from the `room` a slice's makers have left: false,
// and nothing taken, where they are more.
bool take_sums(std::uint64_t sums, std::uint64_t& room) {
    if (sums > room) {
        return false;
    }
    room -= sums;
    return true;
}

// A sum as its bare key, its weight left out: for fill_sums where every
// weight is 1, or where the weights are not wanted.
constexpr auto kBareKey = [](std::uint64_t key, const Point&, const Point&) { return key; };

// A sum as its key above its weight, in the low `weight_bits` bits of one
// word: for fill_sums where both fit.
auto packed_sum(int weight_bits) {
    return [weight_bits](std::uint64_t key, const Point& a, const Point& b) {
        return key << weight_bits | a.weight() * b.weight();
    };
}

}  // namespace

HalfSource::HalfSource(std::span<const std::int32_t> values) {
    if (values.size() > kMaxHalfValues) {
        throw std::length_error("HalfSource: too many values for one half");
    }
    const std::size_t cut = values.size() / 2;
    outer_values_.assign(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(cut));
    inner_values_.assign(values.begin() + static_cast<std::ptrdiff_t>(cut), values.end());
    outer_ = quarter_points(outer_values_);
    inner_ = quarter_points(inner_values_);
    if (outer_.size() > inner_.size()) {
        std::swap(outer_, inner_);
        std::swap(outer_values_, inner_values_);
        outer_first_ = false;
    }
    const auto heaviest = [](const Points& points) {
        return std::max_element(points.begin(), points.end(),
                                [](const Point& a, const Point& b) { return a.weight() < b.weight(); })
            ->weight();
    };
    // A quarter point stands for at most 3^10 placements (a quarter has at
    // most 10 values), so the product stays inside 32 bits.
    const std::uint64_t heaviest_sum = heaviest(outer_) * heaviest(inner_);
    unit_weights_ = heaviest_sum == 1;
    weight_bits_ = bits_of(heaviest_sum);
    outer_s_.reserve(outer_.size());
    for (const Point& p : outer_) {
        outer_s_.push_back(p.s());
    }
    inner_s_.reserve(inner_.size() + 1);
    inner_s_.push_back(std::numeric_limits<std::int64_t>::min());
    for (const Point& p : inner_) {
        inner_s_.push_back(p.s());
    }
    std::int64_t step = 0;
    for (const std::int32_t v : values) {
        step = std::gcd(step, std::abs(std::int64_t{v}));
    }
    s_step_ = std::max<std::int64_t>(step, 1);
    least_s_ = outer_.front().s() + inner_.front().s();
    most_s_ = outer_.back().s() + inner_.back().s();
    const auto [outer_least, outer_most] =
        std::minmax_element(outer_.begin(), outer_.end(), [](const Point& a, const Point& b) { return a.x() < b.x(); });
    const auto [inner_least, inner_most] =
        std::minmax_element(inner_.begin(), inner_.end(), [](const Point& a, const Point& b) { return a.x() < b.x(); });
    least_x_ = outer_least->x() + inner_least->x();
    x_bits_ = bits_of(static_cast<std::uint64_t>(outer_most->x() + inner_most->x() - least_x_));
    // Every sum's s - least_s below 2^bits_of(most_s - least_s), and a
    // piece's s counted from a point at least least_s.
    keyed_ = unit_weights_ || packs(bits_of(static_cast<std::uint64_t>(most_s_ - least_s_)));
    inner_keys_.reserve(inner_.size());
    for (const Point& b : inner_) {
        inner_keys_.push_back((static_cast<std::uint64_t>(b.s()) << x_bits_) + static_cast<std::uint64_t>(b.x()));
    }

    // Runs of a quarter: about sqrt(size) points each, cut also where s jumps
    // by more than the quarter's range over the number of runs, so that a
    // run never spans the gap between two clusters of points.
    struct Run {
        std::int64_t lo;
        std::int64_t hi;
        double count;
    };
    const auto runs_of = [](const Points& points) {
        const auto runs =
            static_cast<std::size_t>(std::clamp(std::sqrt(static_cast<double>(points.size())), 1.0, 96.0));
        const std::size_t per_run = (points.size() + runs - 1) / runs;
        const std::int64_t jump = (points.back().s() - points.front().s()) / static_cast<std::int64_t>(runs) + 1;
        std::vector<Run> out;
        for (std::size_t i = 0; i < points.size();) {
            std::size_t end = i + 1;
            while (end < points.size() && end - i < per_run && points[end].s() - points[end - 1].s() <= jump) {
                ++end;
            }
            out.push_back({points[i].s(), points[end - 1].s(), static_cast<double>(end - i)});
            i = end;
        }
        return out;
    };
    // Each pair of runs: its product spread evenly over [lo_a + lo_b, hi_a + hi_b + 1).
    struct Change {
        std::int64_t s;
        double slope;        // what the slope of the estimate changes by at s
        std::int32_t opens;  // +1 where a pair's span starts, -1 where it ends
    };
    const std::vector<Run> outer_runs = runs_of(outer_);
    const std::vector<Run> inner_runs = runs_of(inner_);
    std::vector<Change> changes;
    changes.reserve(2 * outer_runs.size() * inner_runs.size());
    for (const Run& a : outer_runs) {
        for (const Run& b : inner_runs) {
            const std::int64_t from = a.lo + b.lo;
            const std::int64_t to = a.hi + b.hi + 1;
            const double density = a.count * b.count / static_cast<double>(to - from);
            changes.push_back({from, density, 1});
            changes.push_back({to, -density, -1});
        }
    }
    // By s: a radix sort takes a few passes over the few thousand changes,
    // where a comparison sort took most of the halves' making at 19 values.
    std::vector<Change> spare;
    radix_sort(changes, spare, 0, bits_of(static_cast<std::uint64_t>(most_s_ + 1 - least_s_)),
               [this](const Change& c) { return static_cast<std::uint64_t>(c.s - least_s_); });
    // One sweep makes the breakpoints of the estimate and the spans: the
    // ranges where some pair's span is open, those that touch merged. The
    // arrays are sized first and trimmed after, so that the sums run in
    // registers, with no call in the loop.
    breakpoint_.resize(changes.size());
    below_.resize(changes.size());
    slope_.resize(changes.size());
    spans_.resize(changes.size() / 2);
    std::size_t points = 0;
    std::size_t spans = 0;
    double slope = 0;
    double below = 0;
    std::int64_t open = 0;
    for (std::size_t i = 0; i < changes.size();) {
        const std::int64_t at = changes[i].s;
        if (points > 0) {
            below += slope * static_cast<double>(at - breakpoint_[points - 1]);
        }
        const std::int64_t was_open = open;
        for (; i < changes.size() && changes[i].s == at; ++i) {
            slope += changes[i].slope;
            open += changes[i].opens;
        }
        if (was_open == 0 && open > 0) {
            spans_[spans++] = {at, at};
        } else if (was_open > 0 && open == 0) {
            spans_[spans - 1].second = at;
        }
        slope = std::max(slope, 0.0);
        steepest_ = std::max(steepest_, slope);
        breakpoint_[points] = at;
        below_[points] = below;
        slope_[points] = slope;
        ++points;
    }
    breakpoint_.resize(points);
    below_.resize(points);
    slope_.resize(points);
    spans_.resize(spans);
}

double HalfSource::estimate_below(std::int64_t s) const {
    const auto after = std::upper_bound(breakpoint_.begin(), breakpoint_.end(), s);
    if (after == breakpoint_.begin()) {
        return 0;
    }
    const auto i = static_cast<std::size_t>(after - breakpoint_.begin()) - 1;
    return below_[i] + slope_[i] * static_cast<double>(s - breakpoint_[i]);
}

double HalfSource::estimate(std::int64_t lo, std::int64_t hi) const {
    return hi <= lo ? 0.0 : estimate_below(hi) - estimate_below(lo);
}

std::vector<std::int64_t> HalfSource::cuts(std::size_t points) const {
    std::vector<std::int64_t> boundary{least_s_};
    const double per_slice = std::max(static_cast<double>(points), below_.back() / kMostSlices);
    double next = per_slice;  // the estimate below the next cut
    for (std::size_t i = 0; i + 1 < breakpoint_.size(); ++i) {
        while (below_[i + 1] >= next) {
            // Within this piece: where the estimate reaches `next`.
            const double offset = slope_[i] > 0 ? (next - below_[i]) / slope_[i] : 0.0;
            const std::int64_t s = breakpoint_[i] + static_cast<std::int64_t>(std::ceil(offset));
            if (s > boundary.back() && s <= most_s_) {
                boundary.push_back(s);
            }
            next += per_slice;
        }
    }
    boundary.push_back(most_s_ + 1);
    return boundary;
}

namespace {

// Calls step(lane, i, j, last) along one merge of the two quarters' s for
// each bound[lane]: for each outer point i in turn, j falls to the number of
// inner points with s below bound[lane] - s_i, that number reached at the
// step with last = true. j only falls as s_i rises, so each step either
// lowers j or moves to the next outer point, with no branch on which. The merges
// run side by side, one step of each in turn, so that their chains of
// dependent loads overlap: a lone merge waits on each load of the inner
// quarter before its next step. The 293 cuts of a half at 28 values took
// 3.9 ms counted one at a time, 1.7 four at a time.
// `inner_s` is the inner quarter's s behind a sentinel below every s.
// O(|outer| + |inner|) steps a bound, fewer when the outer quarter's s span
// less than the inner one's.
template <std::size_t kLanes, typename Step>
void merge_below(std::span<const std::int64_t> outer_s, std::span<const std::int64_t> inner_s,
                 std::span<const std::int64_t> bounds, const Step& step) {
    // The bounds held here: stores through `step` could alias them.
    std::array<std::int64_t, kLanes> bound{};
    // 32-bit positions (a quarter has at most 3^10 points), which stores
    // through `step` of wider counts cannot alias.
    std::array<std::uint32_t, kLanes> i{};
    std::array<std::uint32_t, kLanes> j{};
    const auto outer_size = static_cast<std::uint32_t>(outer_s.size());
    // Lanes beyond the bounds given start done.
    i.fill(outer_size);
    for (std::size_t lane = 0; lane < std::min(kLanes, bounds.size()) && !outer_s.empty(); ++lane) {
        // Started where the first outer point's count is, by binary search:
        // the merge then walks only the inner points within the outer
        // quarter's span.
        bound[lane] = bounds[lane];
        i[lane] = 0;
        j[lane] = static_cast<std::uint32_t>(
            std::lower_bound(inner_s.begin() + 1, inner_s.end(), bound[lane] - outer_s[0]) - (inner_s.begin() + 1));
    }
    for (bool going = true; going;) {
        going = false;
        for (std::size_t lane = 0; lane < kLanes; ++lane) {
            if (i[lane] < outer_size) {
                going = true;
                // inner_s[j] is inner point j - 1; the sentinel stops j at 0.
                const bool lower = inner_s[j[lane]] >= bound[lane] - outer_s[i[lane]];
                step(lane, i[lane], j[lane], !lower);
                j[lane] -= static_cast<std::uint32_t>(lower);
                i[lane] += static_cast<std::uint32_t>(!lower);
            }
        }
    }
}

// Merges side by side for counting many bounds.
constexpr std::size_t kLanes = 4;

}  // namespace

std::size_t HalfSource::runs(std::int64_t lo, std::int64_t hi,
                             std::vector<std::pair<std::uint32_t, std::uint32_t>>& out) const {
    out.resize(outer_.size());
    // Both ends' merges side by side; the last write for each i is its
    // count. Against one merge after the other, this took runs from 8% of a
    // run at 28 random values to 5%.
    const std::array<std::int64_t, 2> bounds{lo, hi};
    merge_below<2>(outer_s_, inner_s_, bounds, [&](std::size_t lane, std::size_t i, std::size_t j, bool) {
        (lane == 0 ? out[i].first : out[i].second) = static_cast<std::uint32_t>(j);
    });
    std::size_t total = 0;
    for (auto& [first, last] : out) {
        last = std::max(first, last);
        total += last - first;
    }
    return total;
}

std::uint64_t HalfSource::sums_below(std::int64_t s) const {
    std::uint64_t below = 0;
    sums_below(std::span(&s, 1), std::span(&below, 1));
    return below;
}

void HalfSource::sums_below(std::span<const std::int64_t> bounds, std::span<std::uint64_t> below) const {
    // The bounds from k on, `lanes` at once.
    const auto count = [&]<std::size_t lanes>(std::size_t k) {
        std::array<std::uint64_t, lanes> sums{};
        // Each last step's j added by a mask, not a choice: compiled with a
        // profile of sample runs of up to 28 values, the choice became a
        // branch, which at 31 values goes either way at random (the counting
        // took 55% longer).
        merge_below<lanes>(outer_s_, inner_s_, bounds.subspan(k, lanes),
                           [&](std::size_t lane, std::size_t, std::size_t j, bool last) {
                               sums[lane] += j & (std::uint64_t{0} - static_cast<std::uint64_t>(last));
                           });
        std::copy_n(sums.begin(), lanes, below.begin() + static_cast<std::ptrdiff_t>(k));
        return k + lanes;
    };
    for (std::size_t k = 0; k < bounds.size();) {
        const std::size_t left = bounds.size() - k;
        k = left >= kLanes ? count.template operator()<kLanes>(k)
            : left >= 2    ? count.template operator()<2>(k)
                           : count.template operator()<1>(k);
    }
}

unsigned HalfSource::counting_threads(std::size_t counts, unsigned threads) const {
    return threads_for_steps(static_cast<double>(counts) * static_cast<double>(outer_.size() + inner_.size()), threads);
}

std::uint64_t HalfSource::count(std::int64_t lo, std::int64_t hi) const {
    if (hi <= lo) {
        return 0;
    }
    const std::array<std::int64_t, 2> bounds{lo, hi};
    std::array<std::uint64_t, 2> below{};
    sums_below(bounds, below);
    return below[1] - below[0];
}

std::vector<std::int64_t> HalfSource::counted_cuts(std::size_t points, unsigned threads) const {
    return split_crowded(cuts(points), 2 * static_cast<std::uint64_t>(points), threads);
}

std::vector<std::int64_t> HalfSource::split_crowded(const std::vector<std::int64_t>& rough, std::uint64_t most,
                                                    unsigned threads, const std::vector<bool>& split) const {
    // The sums below each cut, then the cuts to add within each slice:
    // halves, and halves of them, while a part holds more than `most` sums
    // and more than one s. Only the cuts at the ends of a slice to split are
    // counted.
    const std::size_t slices = rough.size() - 1;
    const auto splits = [&](std::size_t k) { return split.empty() || split[k]; };
    std::vector<std::uint64_t> below(rough.size());
    const std::size_t tasks = (rough.size() + kCountsATask - 1) / kCountsATask;
    parallel_for(tasks, counting_threads(rough.size(), threads), [&](std::size_t task, std::size_t) {
        // The cuts of this task's block that are wanted, counted together.
        std::array<std::int64_t, kCountsATask> at{};
        std::array<std::size_t, kCountsATask> index{};
        std::size_t wanted = 0;
        for (std::size_t k = task * kCountsATask; k < std::min(rough.size(), (task + 1) * kCountsATask); ++k) {
            if ((k < slices && splits(k)) || (k > 0 && splits(k - 1))) {
                at[wanted] = rough[k];
                index[wanted++] = k;
            }
        }
        std::array<std::uint64_t, kCountsATask> counted{};
        sums_below(std::span(at).first(wanted), std::span(counted).first(wanted));
        for (std::size_t c = 0; c < wanted; ++c) {
            below[index[c]] = counted[c];
        }
    });
    return split_counted(rough, below, most, threads, split);
}

std::vector<std::int64_t> HalfSource::split_counted(const std::vector<std::int64_t>& rough,
                                                    const std::vector<std::uint64_t>& below, std::uint64_t most,
                                                    unsigned threads, const std::vector<bool>& split) const {
    const std::size_t slices = rough.size() - 1;
    const auto splits = [&](std::size_t k) { return split.empty() || split[k]; };
    std::vector<std::vector<std::int64_t>> added(slices);
    const auto halve = [&](const auto& self, std::int64_t lo, std::int64_t hi, std::uint64_t below_lo,
                           std::uint64_t below_hi, std::vector<std::int64_t>& out) -> void {
        if (hi - lo > 1 && below_hi - below_lo > most) {
            const std::int64_t middle = lo + (hi - lo) / 2;
            const std::uint64_t below_middle = sums_below(middle);
            self(self, lo, middle, below_lo, below_middle, out);
            out.push_back(middle);
            self(self, middle, hi, below_middle, below_hi, out);
        }
    };
    // Each slice to split is halved a few times (about log2 of its sums over
    // `most`); most slices need none.
    std::size_t to_split = 0;
    for (std::size_t k = 0; k < slices; ++k) {
        if (splits(k) && below[k + 1] - below[k] > most) {
            ++to_split;
        }
    }
    parallel_for(added.size(), counting_threads(4 * to_split, threads), [&](std::size_t k, std::size_t) {
        if (splits(k)) {
            halve(halve, rough[k], rough[k + 1], below[k], below[k + 1], added[k]);
        }
    });
    std::vector<std::int64_t> boundary;
    for (std::size_t k = 0; k < added.size(); ++k) {
        boundary.push_back(rough[k]);
        boundary.insert(boundary.end(), added[k].begin(), added[k].end());
    }
    boundary.push_back(rough.back());
    return boundary;
}

template <typename Piece>
void HalfSource::for_pieces(std::int64_t lo, std::int64_t hi, const Piece& piece) const {
    lo = std::max(lo, least_s_);
    hi = std::min(hi, most_s_ + 1);
    // Sums are sorted on a 64-bit key (s - from) << x_bits | (x - least_x),
    // so a piece of the slice may span at most 2^(64 - x_bits) values of s.
    // Each piece starts at a sum's span: where the sums cluster, with wide
    // gaps between, a piece is not spent on a gap.
    const std::int64_t widest = std::int64_t{1} << std::min(62, 64 - x_bits_);
    for (std::int64_t from = lo; from < hi;) {
        const auto next =
            std::partition_point(spans_.begin(), spans_.end(), [from](const auto& s) { return s.second <= from; });
        if (next == spans_.end() || next->first >= hi) {
            return;
        }
        from = std::max(from, next->first);
        const std::int64_t to = hi - from > widest ? from + widest : hi;
        piece(from, to);
        from = to;
    }
}

template <typename Items, typename Make>
void HalfSource::fill_sums(std::int64_t lo, std::span<const std::pair<std::uint32_t, std::uint32_t>> run, Items& items,
                           std::size_t at, const Make& make) const {
    for (std::size_t i = 0; i < outer_.size(); ++i) {
        const Point& a = outer_[i];
        const auto base =
            (static_cast<std::uint64_t>(a.s() - lo) << x_bits_) + static_cast<std::uint64_t>(a.x() - least_x_);
        for (std::uint32_t j = run[i].first; j < run[i].second; ++j) {
            items[at++] = make(base + inner_keys_[j], a, inner_[j]);
        }
    }
}

bool HalfSource::slice(std::int64_t lo, std::int64_t hi, Points& out, SliceScratch& scratch, std::uint64_t most) const {
    out.clear();
    bool within = true;
    for_pieces(lo, hi, [&](std::int64_t from, std::int64_t to) {
        within = within && append_sorted(from, to, out, scratch, most);
    });
    return within;
}

void HalfSource::sorted_keys(std::int64_t lo, std::int64_t hi, SliceScratch& scratch,
                             std::vector<KeyPiece>& pieces) const {
    keys(lo, hi, scratch, pieces, true, 0);
}

bool HalfSource::weighted_keys(std::int64_t lo, std::int64_t hi, SliceScratch& scratch, std::vector<KeyPiece>& pieces,
                               const XCells* cells, std::uint64_t most) const {
    if (!keyed_) {
        throw std::logic_error("HalfSource::weighted_keys: the weights do not fit under the keys");
    }
    return keys(lo, hi, scratch, pieces, true, key_weight_bits(), cells, most);
}

void HalfSource::made_keys(std::int64_t lo, std::int64_t hi, SliceScratch& scratch,
                           std::vector<KeyPiece>& pieces) const {
    keys(lo, hi, scratch, pieces, false, 0);
}

bool HalfSource::keys(std::int64_t lo, std::int64_t hi, SliceScratch& scratch, std::vector<KeyPiece>& pieces, bool by_s,
                      int weight_bits, const XCells* cells, std::uint64_t most) const {
    pieces.clear();
    scratch.keys.clear();
    bool within = true;
    for_pieces(lo, hi, [&](std::int64_t from, std::int64_t to) {
        if (!within) {
            return;
        }
        std::size_t total = runs(from, to, scratch.runs);
        within = take_sums(total, most);
        if (!within) {
            return;
        }
        const std::size_t begin = scratch.keys.size();
        if (begin == 0) {
            resize_for_overwrite(scratch.keys, total);
        } else {
            scratch.keys.resize(begin + total);
        }
        if (weight_bits == 0) {
            fill_sums(from, scratch.runs, scratch.keys, begin, kBareKey);
        } else {
            fill_sums(from, scratch.runs, scratch.keys, begin, packed_sum(weight_bits));
        }
        if (cells != nullptr) {
            // Those in unmarked cells dropped, before the sort: each kept key
            // is written over the first free place, with no branch.
            const std::uint64_t x_mask = (std::uint64_t{1} << x_bits_) - 1;
            std::size_t kept = begin;
            for (std::size_t i = begin; i < begin + total; ++i) {
                const std::uint64_t key = scratch.keys[i];
                scratch.keys[kept] = key;
                kept += static_cast<std::size_t>(cells->keeps((key >> weight_bits) & x_mask));
            }
            total = kept - begin;
            scratch.keys.resize(kept);
        }
        if (by_s) {
            if (scratch.sorted_keys.size() < total) {
                resize_for_overwrite(scratch.sorted_keys, total);
            }
            radix_sort(std::span(scratch.keys).subspan(begin, total), std::span(scratch.sorted_keys).first(total),
                       weight_bits + x_bits_, bits_of(static_cast<std::uint64_t>(to - 1 - from)),
                       [](std::uint64_t key) { return key; });
        }
        pieces.push_back({from, begin, begin + total});
    });
    return within;
}

void HalfSource::slice_with_origins(std::int64_t lo, std::int64_t hi, Points& out, Origins& origins) const {
    struct Sum {
        std::uint64_t key;  // (s - from) << x_bits | (x - least_x)
        std::uint64_t weight;
        std::uint32_t outer;
        std::uint32_t inner;
    };
    out.clear();
    origins.first.assign(1, 0);
    origins.pairs.clear();
    std::vector<Sum> sums;
    std::vector<Sum> spare;
    for_pieces(lo, hi, [&](std::int64_t from, std::int64_t to) {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> run;
        const std::size_t total = runs(from, to, run);
        sums.resize(total);
        fill_sums(from, run, sums, 0, [&](std::uint64_t key, const Point& a, const Point& b) {
            return Sum{key, a.weight() * b.weight(), static_cast<std::uint32_t>(&a - outer_.data()),
                       static_cast<std::uint32_t>(&b - inner_.data())};
        });
        radix_sort(sums, spare, 0, x_bits_ + bits_of(static_cast<std::uint64_t>(to - 1 - from)),
                   [](const Sum& sum) { return sum.key; });
        const std::uint64_t x_mask = (std::uint64_t{1} << x_bits_) - 1;
        for (std::size_t i = 0; i < sums.size();) {
            const std::uint64_t key = sums[i].key;
            std::uint64_t weight = 0;
            for (; i < sums.size() && sums[i].key == key; ++i) {
                weight += sums[i].weight;
                origins.pairs.emplace_back(sums[i].outer, sums[i].inner);
            }
            out.emplace_back(from + static_cast<std::int64_t>(key >> x_bits_),
                             least_x_ + static_cast<std::int64_t>(key & x_mask), weight);
            origins.first.push_back(static_cast<std::uint32_t>(origins.pairs.size()));
        }
    });
}

namespace {

// Whether a piece of `sums` sums over `width` values of s, all multiples of
// `step`, sorts faster by s alone, its ties in s then put in order of x, than
// by (s, x), which takes `saved` radix passes more: when the ties are few
// against the passes saved. One pass saved pays for at most one sum for
// every four values s can take; two or more for one sum for every value.
// Against one for every four values throughout, the two-pass rule took 5-10%
// off values near -2^31 or 2^31 - 1 and powers of two at 31 values; one for
// every value throughout made random values 10% slower at 28.
bool sort_by_s_alone(std::size_t sums, std::int64_t width, std::int64_t step, int saved) {
    const double per_value = static_cast<double>(sums) * static_cast<double>(step) / static_cast<double>(width);
    return saved >= 2 ? per_value <= 1 : saved == 1 && 4 * per_value <= 1;
}

}  // namespace

bool HalfSource::append_sorted(std::int64_t lo, std::int64_t hi, Points& out, SliceScratch& scratch,
                               std::uint64_t& room) const {
    // The run of inner points for each outer point, counted first so that no
    // buffer grows while it fills.
    std::vector<std::pair<std::uint32_t, std::uint32_t>>& run = scratch.runs;
    const std::size_t total = runs(lo, hi, run);
    if (!take_sums(total, room)) {
        return false;
    }
    // Geometric growth: a slice of many pieces appends to `out` once each,
    // and an exact reserve per piece would copy it every time.
    if (out.capacity() < out.size() + total) {
        out.reserve(std::max(out.size() + total, 2 * out.capacity()));
    }
    // Each sum as its key (s - lo) << x_bits | (x - least_x), with its weight
    // under it in one word where both fit, else in a lower word beside it;
    // where every weight is 1 the weight is left out, and a point's weight is
    // the number of equal keys. A 64-bit word halves the bytes the sort moves.
    const int s_bits = bits_of(static_cast<std::uint64_t>(hi - 1 - lo));
    if (unit_weights_) {
        scratch.keys.resize(total);
        fill_sums(lo, run, scratch.keys, 0, kBareKey);
        sort_and_fold<SumForm::kBare>(lo, hi, scratch.keys, scratch.sorted_keys, out);
    } else if (packs(s_bits)) {
        scratch.keys.resize(total);
        fill_sums(lo, run, scratch.keys, 0, packed_sum(weight_bits_));
        sort_and_fold<SumForm::kPacked>(lo, hi, scratch.keys, scratch.sorted_keys, out);
    } else {
        scratch.words.resize(total);
        fill_sums(lo, run, scratch.words, 0, [](std::uint64_t key, const Point& a, const Point& b) {
            return static_cast<Word>(key) << 64 | static_cast<Word>(a.weight() * b.weight());
        });
        sort_and_fold<SumForm::kWide>(lo, hi, scratch.words, scratch.sorted, out);
    }
    return true;
}

template <HalfSource::SumForm form, typename Sums>
void HalfSource::sort_and_fold(std::int64_t lo, std::int64_t hi, Sums& sums, Sums& spare, Points& out) const {
    using Sum = typename Sums::value_type;
    const int w = weight_bits_;
    const std::uint64_t weight_mask = (std::uint64_t{1} << w) - 1;
    const auto key = [=](Sum sum) {
        if constexpr (form == SumForm::kWide) {
            return static_cast<std::uint64_t>(sum >> 64);
        } else if constexpr (form == SumForm::kPacked) {
            return sum >> w;
        } else {
            return sum;
        }
    };
    // The point of a key with its weight: the word of (lo, least_x) with the
    // key's s and x offsets and the weight added, no bias or mask a point.
    // The loops' values are locals so that they stay in registers.
    const int x_bits = x_bits_;
    const std::uint64_t x_mask = (std::uint64_t{1} << x_bits) - 1;
    const Word origin = Point(lo, least_x_, 0).word();
    const auto point_of = [=](std::uint64_t k, std::uint64_t weight) {
        return Point::from_word(origin + (static_cast<Word>(k >> x_bits) << Point::kSShift) +
                                (static_cast<Word>(k & x_mask) << Point::kXShift) + weight);
    };
    if constexpr (form != SumForm::kWide) {
        // Where the piece's plane of (s, x) has few cells (at most 2^19, 4
        // MiB of weights), and at most four for each sum, the weights are
        // added up in an array by key, which comes out in order of (s, x):
        // no sort. Small values fold many sums into each point, and their
        // slices are a few values of s wide: random -1000..1000 at 31
        // values on 2 threads took 510 ms by sorting, 407 so.
        constexpr std::uint64_t kDenseCells = std::uint64_t{1} << 19;
        if (x_bits_ <= 19 && static_cast<std::uint64_t>(hi - lo) <= (kDenseCells >> x_bits_) &&
            (static_cast<std::uint64_t>(hi - lo) << x_bits_) <= 4 * sums.size()) {
            const std::uint64_t cells = static_cast<std::uint64_t>(hi - lo) << x_bits_;
            spare.assign(cells, 0);
            for (const Sum sum : sums) {
                spare[key(sum)] += form == SumForm::kPacked ? (sum & weight_mask) : 1;
            }
            for (std::uint64_t k = 0; k < cells; ++k) {
                if (spare[k] != 0) {
                    out.push_back(point_of(k, spare[k]));
                }
            }
            return;
        }
    }
    const int s_bits = bits_of(static_cast<std::uint64_t>(hi - 1 - lo));
    // The passes the x bits add to a sort by s.
    const int saved = radix_passes(sums.size(), s_bits + x_bits_) - radix_passes(sums.size(), s_bits);
    bool sorted = false;
    if (!ties_seen_.load(std::memory_order_relaxed) && sort_by_s_alone(sums.size(), hi - lo, s_step_, saved)) {
        radix_sort(sums, spare, x_bits_, s_bits, key);
        // Sums may tie in s in long blocks where the spacing predicts short
        // ones (values close to sums of others): then the ties would cost
        // more than the passes saved, and this half's slices are sorted by
        // (s, x) at once.
        sorted = sort_ties(std::span<Sum>(sums), x_bits_, sums.size() / 8, key);
        if (!sorted) {
            ties_seen_.store(true, std::memory_order_relaxed);
        }
    }
    if (!sorted) {
        radix_sort(sums, spare, 0, x_bits_ + s_bits, key);
    }

    const auto weight_of = [=](Sum sum) -> std::uint64_t {
        if constexpr (form == SumForm::kWide) {
            return static_cast<std::uint64_t>(sum);
        } else if constexpr (form == SumForm::kPacked) {
            return sum & weight_mask;
        } else {
            return 1;
        }
    };
    const Sum* const begin = sums.data();
    const Sum* const end = begin + sums.size();
    for (const Sum* at = begin; at != end;) {
        const std::uint64_t k = key(*at);
        std::uint64_t weight = weight_of(*at);
        for (++at; at != end && key(*at) == k; ++at) {
            weight += weight_of(*at);
        }
        out.push_back(point_of(k, weight));
    }
}

}  // namespace tripart
