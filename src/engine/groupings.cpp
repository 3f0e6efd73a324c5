/*
 * Turns pairs of points whose s adds up to a given spread back into groupings of the values. The s
 * range is cut into slices; for each one, matching points of the two halves are traced through
 * their origins to quarter points, and from those to the placements that produced them. Each
 * combination is renumbered so that swapped group names give the same string, and duplicates are
 * dropped first within a slice, then across slices. The placement tables are built once and then
 * only read, so worker threads share them without locks.
 */
#include "engine/groupings.h"

#include <algorithm>
#include <array>
#include <set>
#include <stdexcept>

#include "engine/half_source.h"
#include "engine/pairs_at_spread.h"
#include "engine/solve.h"
#include "engine/spread_search.h"
#include "engine/threads.h"

namespace tripart {

namespace {

// Every placement of a quarter's values, listed by its point, in the order
// of the quarter's points (quarter_points).
class QuarterPlacements {
public:
    // Enumerates all 3^n placements, sorts them by (s, x) and cuts them into runs of equal points.
    // Run i belongs to points[i] only if that list has the same order and no duplicates. With no
    // values there is still one placement, the empty one.
    QuarterPlacements(std::span<const std::int32_t> values, const Points& points) : size_(values.size()) {
        std::size_t count = 1;
        for (std::size_t i = 0; i < size_; ++i) {
            count *= 3;
        }
        // (s, x, code) of every placement, code's digit i the group of value i.
        struct Placement {
            std::int64_t s;
            std::int64_t x;
            std::size_t code;
        };
        std::vector<Placement> all;
        all.reserve(count);
        // For values {5, 2}, code 5 has digits 2 then 1: 5 goes to the third sum and 2 to the
        // second, so sum is {0, 2, 5}, s = 0 - 5 = -5 and x = 0 - 2 = -2. The groups stored for it
        // below are 3, 2.
        for (std::size_t code = 0; code < count; ++code) {
            std::array<std::int64_t, 3> sum{0, 0, 0};
            for (std::size_t i = 0, rest = code; i < size_; ++i, rest /= 3) {
                sum[rest % 3] += values[i];
            }
            all.push_back({sum[0] - sum[2], sum[0] - sum[1], code});
        }
        // Stable, so placements sharing a point stay in increasing order of code and the listing
        // order is deterministic.
        std::stable_sort(all.begin(), all.end(),
                         [](const Placement& a, const Placement& b) { return a.s != b.s ? a.s < b.s : a.x < b.x; });
        first_.push_back(0);
        for (std::size_t i = 0; i < all.size(); ++i) {
            for (std::size_t v = 0, rest = all[i].code; v < size_; ++v, rest /= 3) {
                groups_.push_back(static_cast<std::uint8_t>(1 + rest % 3));
            }
            // Closes a run at the last placement of a point; first_ thus ends with the total,
            // which lets placements() read entry point + 1 for the last point too.
            if (i + 1 == all.size() || all[i + 1].s != all[i].s || all[i + 1].x != all[i].x) {
                first_.push_back(i + 1);
            }
        }
        // Compares the number of distinct points only; a mismatch would make the origins' indices
        // select the wrong runs.
        if (first_.size() != points.size() + 1) {
            throw std::logic_error("QuarterPlacements: the placements do not fold into the quarter's points");
        }
    }

    [[nodiscard]] std::size_t size() const { return size_; }
    // The placements of point i: groups of `size` values each.
    [[nodiscard]] std::size_t placements(std::size_t point) const { return first_[point + 1] - first_[point]; }
    // first_ counts placements, not bytes, hence the factor size_: with 4 values, a run starting
    // at 5 and k = 2, the span covers bytes 28 to 31. It points into groups_ and is valid only
    // while this object lives.
    [[nodiscard]] std::span<const std::uint8_t> placement(std::size_t point, std::size_t k) const {
        return std::span(groups_).subspan((first_[point] + k) * size_, size_);
    }

private:
    std::size_t size_;
    std::vector<std::size_t> first_;
    std::vector<std::uint8_t> groups_;
};

// The placements of a half's points, through the origins of each point.
class HalfPlacements {
public:
    explicit HalfPlacements(const HalfSource& half)
        : outer_(half.outer_values(), half.outer_points()),
          inner_(half.inner_values(), half.inner_points()),
          outer_first_(half.outer_comes_first()) {}

    [[nodiscard]] std::size_t size() const { return outer_.size() + inner_.size(); }

    // Calls visit(groups) for each placement of point i of a slice with
    // `origins`, until it returns false; returns whether it never did.
    template <typename Visit>
    bool visit(const HalfSource::Origins& origins, std::size_t i, const Visit& visit) const {
        std::vector<std::uint8_t> groups(size());
        // Length of whichever quarter comes first in the half's value order, and so the offset at
        // which the other one starts.
        const std::size_t split = outer_first_ ? outer_.size() : inner_.size();
        for (std::uint32_t o = origins.first[i]; o < origins.first[i + 1]; ++o) {
            const auto [a, b] = origins.pairs[o];
            for (std::size_t u = 0; u < outer_.placements(a); ++u) {
                const auto outer = outer_.placement(a, u);
                // Written once per outer placement: the inner loop overwrites only its own part of
                // the buffer. The visitor sees this same buffer every time and must copy what it
                // wants to keep.
                std::copy(outer.begin(), outer.end(),
                          groups.begin() + static_cast<std::ptrdiff_t>(outer_first_ ? 0 : split));
                for (std::size_t v = 0; v < inner_.placements(b); ++v) {
                    const auto inner = inner_.placement(b, v);
                    std::copy(inner.begin(), inner.end(),
                              groups.begin() + static_cast<std::ptrdiff_t>(outer_first_ ? split : 0));
                    if (!visit(std::span<const std::uint8_t>(groups))) {
                        return false;
                    }
                }
            }
        }
        return true;
    }

private:
    QuarterPlacements outer_;
    QuarterPlacements inner_;
    bool outer_first_;
};

// The first `limit` distinct groupings of one slice of the walked half, in
// the order met.
std::vector<Grouping> slice_groupings(const Halves& halves, const HalfPlacements& walked,
                                      const HalfPlacements& searched, std::int64_t lo, std::int64_t hi,
                                      std::int64_t spread, std::size_t limit) {
    Points queries;
    Points partners;
    {
        // Most slices hold no pair at the spread: a plain census merge finds
        // them, at a fraction of the cost of slices that carry origins.
        SliceScratch scratch;
        halves.walked.slice(lo, hi, queries, scratch);
        // A query with s in [lo, hi) needs a partner with s = spread - s_q, which lies in [spread
        // - hi + 1, spread - lo + 1). For spread 10 and queries 0 to 3 (lo 0, hi 4), that is [7,
        // 11), partners 7 to 10.
        halves.searched.slice(spread - hi + 1, spread - lo + 1, partners, scratch);
        if (labelled_at_spread(queries, partners, spread) == 0) {
            return {};
        }
    }
    HalfSource::Origins query_origins;
    HalfSource::Origins partner_origins;
    // Same ranges as the census above, with both point lists made anew, so that the indices q and
    // p met below also index the origins.
    halves.walked.slice_with_origins(lo, hi, queries, query_origins);
    halves.searched.slice_with_origins(spread - hi + 1, spread - lo + 1, partners, partner_origins);
    std::vector<Grouping> found;
    std::set<Grouping> seen;
    std::vector<std::uint8_t> groups(walked.size() + searched.size());
    visit_pairs_at_spread(
        queries, partners, spread, [&](std::size_t q, std::size_t low, std::size_t high, std::uint64_t) {
            for (std::size_t p = low; p < high; ++p) {
                // Nested visits form the product of the placements of q and p. A false from the
                // innermost visitor passes through both and then ends the pair walk, so reaching
                // the limit stops everything at once.
                const bool more = walked.visit(query_origins, q, [&](std::span<const std::uint8_t> first) {
                    std::copy(first.begin(), first.end(), groups.begin());
                    return searched.visit(partner_origins, p, [&](std::span<const std::uint8_t> second) {
                        std::copy(second.begin(), second.end(),
                                  groups.begin() + static_cast<std::ptrdiff_t>(first.size()));
                        // Renumbering has to come before the duplicate test, since placements that
                        // differ only in the names of the groups are one grouping.
                        Grouping g = numbered_by_first_appearance(groups);
                        // insert copies g, which leaves it free to be moved into found.
                        if (seen.insert(g).second) {
                            found.push_back(std::move(g));
                        }
                        return found.size() < limit;
                    });
                });
                if (!more) {
                    return false;
                }
            }
            return true;
        });
    return found;
}

}  // namespace

// Groups 3, 1, 3, 2 become "1213": 3 is met first and gets '1', 1 gets '2', 2 gets '3'. Entries of
// `groups` index a table of four, so they must not exceed 3; a zero entry marks a group not yet
// met.
Grouping numbered_by_first_appearance(std::span<const std::uint8_t> groups) {
    std::array<char, 4> number{0, 0, 0, 0};
    char next = '1';
    Grouping numbered;
    numbered.reserve(groups.size());
    for (const std::uint8_t g : groups) {
        if (number[g] == 0) {
            number[g] = next++;
        }
        numbered.push_back(number[g]);
    }
    return numbered;
}

// Returns at most `limit` distinct groupings, sorted. When more exist, the ones kept are the first
// met in slice order, not the lowest in sort order. A negative spread or a limit of 0 gives an
// empty list.
std::vector<Grouping> groupings_at_spread(std::span<const std::int32_t> values, std::int64_t spread, std::size_t limit,
                                          unsigned threads, Progress* progress) {
    if (spread < 0 || limit == 0) {
        return {};
    }
    const Halves halves(values);
    const HalfPlacements walked(halves.walked);
    const HalfPlacements searched(halves.searched);
    threads = threads_paying(halves.walked, halves.searched, threads);
    const std::vector<std::int64_t> cuts = slice_cuts(halves.walked, halves.searched, 0, spread, threads);
    const std::size_t slices = cuts.size() - 1;
    std::vector<Grouping> chosen;
    std::set<Grouping> seen;
    ProgressCount done(progress, "listing groupings", static_cast<double>(slices));
    // Rounds of one slice per thread, taken in slice order, until enough.
    for (std::size_t round = 0; round < slices && chosen.size() < limit; round += threads) {
        // The last round may be short: 10 slices on 4 threads run as 4, 4 and 2.
        const std::size_t count = std::min<std::size_t>(threads, slices - round);
        std::vector<std::vector<Grouping>> found(count);
        parallel_for(count, threads, [&](std::size_t t, std::size_t) {
            const std::size_t k = round + t;
            // Each task writes only its own element of found. Passing the full limit to every
            // slice is enough: a slice cut off there holds `limit` distinct groupings by itself,
            // so the merge below fills up without the rest.
            found[t] = slice_groupings(halves, walked, searched, cuts[k], cuts[k + 1], spread, limit);
        });
        done.add(static_cast<double>(count));
        // Merged on the calling thread in slice order, so the result does not depend on which task
        // finished first. The same grouping can turn up in several slices, hence the second set.
        for (auto& part : found) {
            for (Grouping& g : part) {
                if (chosen.size() < limit && seen.insert(g).second) {
                    chosen.push_back(std::move(g));
                }
            }
        }
    }
    std::sort(chosen.begin(), chosen.end());
    return chosen;
}

}  // namespace tripart
