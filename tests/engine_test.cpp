// The engine's building blocks against placements listed one by one, and its
// answers at the full count, where the exhaustive reference cannot go.
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <map>
#include <numeric>
#include <optional>
#include <random>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "closed_forms.h"
#include "engine/bucket_search.h"
#include "engine/cell_fronts.h"
#include "engine/cell_search.h"
#include "engine/half_source.h"
#include "engine/quarter_points.h"
#include "engine/radix_sort.h"
#include "engine/solve.h"
#include "engine/spread_search.h"
#include "engine/threads.h"
#include "engine/upper_bound.h"
#include "engine/window_search.h"
#include "solver_harness.h"

namespace {

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

using PointMap = std::map<std::pair<std::int64_t, std::int64_t>, std::uint64_t>;

// Every placement of `values`, one by one, as (s, x) points with counts.
PointMap placements_by_point(const std::vector<std::int32_t>& values) {
    PointMap points;
    std::size_t placements = 1;
    for (std::size_t i = 0; i < values.size(); ++i) {
        placements *= 3;
    }
    for (std::size_t code = 0; code < placements; ++code) {
        std::array<std::int64_t, 3> sum{0, 0, 0};
        std::size_t rest = code;
        for (const std::int32_t a : values) {
            sum[rest % 3] += a;
            rest /= 3;
        }
        ++points[{sum[0] - sum[2], sum[0] - sum[1]}];
    }
    return points;
}

// `points` strictly increasing by (s, x), and as a map.
PointMap checked_map(const tripart::Points& points, const std::vector<std::int32_t>& values) {
    PointMap map;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (i > 0) {
            EXPECT_LT(std::make_pair(points[i - 1].s(), points[i - 1].x()),
                      std::make_pair(points[i].s(), points[i].x()))
                << "not strictly increasing at " << i << " for " << harness::show(values);
        }
        map[{points[i].s(), points[i].x()}] = points[i].weight();
    }
    return map;
}

// How keyed_map asks for the keys: sorted by s, as made, or sorted by s
// with their weights under them.
enum class Keys { kSorted, kMade, kWeighted };

// The keys of `half` with s in [lo, hi) as `keys` asks (checked to rise in
// s where sorted), checked to cover the scratch's keys piece after piece, as
// a map from each point to the number of its keys, or with weights to the
// sum of their weights; weighted ones made within a limit of `most` sums.
std::map<std::pair<std::int64_t, std::int64_t>, std::uint64_t> keyed_map(const tripart::HalfSource& half,
                                                                         tripart::SliceScratch& scratch,
                                                                         std::int64_t lo, std::int64_t hi, Keys keys,
                                                                         std::uint64_t most = UINT64_MAX) {
    std::vector<tripart::HalfSource::KeyPiece> pieces;
    int weight_bits = 0;
    if (keys == Keys::kSorted) {
        half.sorted_keys(lo, hi, scratch, pieces);
    } else if (keys == Keys::kMade) {
        half.made_keys(lo, hi, scratch, pieces);
    } else {
        EXPECT_TRUE(half.weighted_keys(lo, hi, scratch, pieces, nullptr, most)) << "refused within " << most;
        weight_bits = half.key_weight_bits();
    }
    std::map<std::pair<std::int64_t, std::int64_t>, std::uint64_t> map;
    std::size_t next = 0;
    std::int64_t last_s = std::numeric_limits<std::int64_t>::min();
    for (const tripart::HalfSource::KeyPiece& piece : pieces) {
        EXPECT_EQ(piece.begin, next) << "pieces apart";
        next = piece.end;
        for (std::size_t i = piece.begin; i < piece.end; ++i) {
            const std::uint64_t word = scratch.keys[i];
            const std::uint64_t key = word >> weight_bits;
            const std::int64_t s = piece.from + static_cast<std::int64_t>(key >> half.x_bits());
            const std::int64_t x =
                half.least_x() + static_cast<std::int64_t>(key & ((std::uint64_t{1} << half.x_bits()) - 1));
            if (keys != Keys::kMade) {
                EXPECT_LE(last_s, s) << "s falls at key " << i;
                last_s = s;
            }
            map[{s, x}] += weight_bits == 0 ? 1 : word & ((std::uint64_t{1} << weight_bits) - 1);
        }
    }
    EXPECT_EQ(next, scratch.keys.size()) << "keys beyond the pieces";
    return map;
}

const std::vector<std::vector<std::int32_t>> kLists = {
    {},
    {5},
    {0, 0, 0},
    {1, 2, 3, 4, 5},
    {3, 3, 3, 3, 3},
    {0, 4, 0, -4},
    {-4, 4, 0, 9, -9, 2},
    {kMin, kMax, kMin, -1, 1, kMax, 0},
    // A full quarter at both 32-bit extremes: the widest coordinates and,
    // with equal values, the heaviest points a quarter holds.
    std::vector<std::int32_t>(tripart::kMaxQuarterValues, kMin),
    {kMax, kMin, kMax, kMax, kMin, kMin, kMax, kMin, kMax, kMax},
};

TEST(QuarterPoints, AreEveryPlacementSortedAndFolded) {
    for (const auto& values : kLists) {
        EXPECT_EQ(checked_map(tripart::quarter_points(values), values), placements_by_point(values))
            << harness::show(values);
    }
}

// Lists for the halves: the quarter lists, and longer ones whose sums fold
// and spread in different ways.
std::vector<std::vector<std::int32_t>> half_lists() {
    std::vector<std::vector<std::int32_t>> lists = kLists;
    std::mt19937_64 random(0x68616c66);
    for (const auto& [length, low, high] : std::vector<std::tuple<std::size_t, std::int32_t, std::int32_t>>{
             {9, -3, 3}, {9, 1, 1000000}, {10, kMin, kMax}}) {
        std::vector<std::int32_t> values(length);
        for (std::int32_t& v : values) {
            v = std::uniform_int_distribution<std::int32_t>(low, high)(random);
        }
        lists.push_back(values);
    }
    lists.emplace_back(10, kMax);
    // Wide sums sorted by s alone: large values, whose ties in s are few;
    // with two small ones as well, each sum of the large ones meets a
    // cluster of ties; and values each near the sum of those before, whose
    // sums tie in s far more often than their spacing predicts.
    lists.push_back({1000003, 2000029, 4000037, 8000053, 16000057, 32000081, 64000093, 128000107, 256000133});
    lists.push_back({1000003, 2000029, 4000037, 8000053, 16000057, 32000081, 64000093, 1, 2});
    std::vector<std::int32_t> near_sums;
    for (std::int32_t sum = 0, offset = 0; near_sums.size() < 10; offset = (offset + 1) % 4) {
        near_sums.push_back(sum + 1 + offset);
        sum += near_sums.back();
    }
    lists.push_back(near_sums);
    return lists;
}

TEST(HalfSource, SlicesTogetherAreEveryPlacementInOrder) {
    for (const auto& values : half_lists()) {
        const tripart::HalfSource half(values);
        const PointMap expected = placements_by_point(values);
        EXPECT_EQ(half.least_s(), expected.begin()->first.first) << harness::show(values);
        EXPECT_EQ(half.most_s(), expected.rbegin()->first.first) << harness::show(values);
        // One slice, slices of a few sums, and slices of one bin each.
        for (const std::size_t points : {std::size_t{1} << 20, std::size_t{7}, std::size_t{1}}) {
            const std::vector<std::int64_t> cuts = half.cuts(points);
            ASSERT_GE(cuts.size(), 2U);
            EXPECT_EQ(cuts.front(), half.least_s());
            EXPECT_EQ(cuts.back(), half.most_s() + 1);
            tripart::Points all;
            tripart::SliceScratch scratch;
            for (std::size_t c = 0; c + 1 < cuts.size(); ++c) {
                ASSERT_LT(cuts[c], cuts[c + 1]);
                tripart::Points slice;
                half.slice(cuts[c], cuts[c + 1], slice, scratch);
                for (const tripart::Point& p : slice) {
                    ASSERT_GE(p.s(), cuts[c]);
                    ASSERT_LT(p.s(), cuts[c + 1]);
                }
                all.insert(all.end(), slice.begin(), slice.end());
            }
            EXPECT_EQ(checked_map(all, values), expected) << harness::show(values) << ", slices of " << points;
        }
    }
}

TEST(HalfSource, AnySliceIsThePlacementsWithinIt) {
    std::mt19937_64 random(0x736c6963);
    for (const auto& values : half_lists()) {
        const tripart::HalfSource half(values);
        const PointMap every = placements_by_point(values);
        tripart::SliceScratch scratch;
        for (int trial = 0; trial < 20; ++trial) {
            // Ends anywhere in and around the half's range, empty ones included.
            const std::int64_t span = half.most_s() - half.least_s() + 3;
            std::int64_t lo = half.least_s() - 1 + std::uniform_int_distribution<std::int64_t>(0, span)(random);
            std::int64_t hi = half.least_s() - 1 + std::uniform_int_distribution<std::int64_t>(0, span)(random);
            if (lo > hi) {
                std::swap(lo, hi);
            }
            PointMap expected;
            for (const auto& [point, weight] : every) {
                if (point.first >= lo && point.first < hi) {
                    expected[point] = weight;
                }
            }
            tripart::Points slice;
            half.slice(lo, hi, slice, scratch);
            EXPECT_EQ(checked_map(slice, values), expected)
                << harness::show(values) << ", s in [" << lo << ", " << hi << ")";
            // As keys by s alone or as made: one for each pair of quarter
            // points whose sum lies within, in any order within an s.
            std::map<std::pair<std::int64_t, std::int64_t>, std::uint64_t> pairs;
            for (const tripart::Point& a : half.outer_points()) {
                for (const tripart::Point& b : half.inner_points()) {
                    if (a.s() + b.s() >= lo && a.s() + b.s() < hi) {
                        ++pairs[{a.s() + b.s(), a.x() + b.x()}];
                    }
                }
            }
            for (const Keys keys : {Keys::kSorted, Keys::kMade}) {
                EXPECT_EQ(keyed_map(half, scratch, lo, hi, keys), pairs)
                    << harness::show(values) << (keys == Keys::kSorted ? ", keys by s" : ", keys as made") << " in ["
                    << lo << ", " << hi << ")";
            }
            // With their weights, where they fit: the weights of each point's
            // sums add up to its own.
            if (half.keyed()) {
                EXPECT_EQ(keyed_map(half, scratch, lo, hi, Keys::kWeighted), expected)
                    << harness::show(values) << ", weighted keys in [" << lo << ", " << hi << ")";
            }
            // Within a limit of sums: the same where the range holds no
            // more (over all of its pieces), refused where it holds one more.
            std::uint64_t sums = 0;
            for (const auto& [point, count] : pairs) {
                sums += count;
            }
            tripart::Points limited;
            EXPECT_TRUE(half.slice(lo, hi, limited, scratch, sums)) << harness::show(values);
            EXPECT_EQ(checked_map(limited, values), expected)
                << harness::show(values) << ", within " << sums << " sums in [" << lo << ", " << hi << ")";
            if (half.keyed()) {
                EXPECT_EQ(keyed_map(half, scratch, lo, hi, Keys::kWeighted, sums), expected)
                    << harness::show(values) << ", weighted keys within " << sums << " in [" << lo << ", " << hi << ")";
            }
            if (sums > 0) {
                std::vector<tripart::HalfSource::KeyPiece> pieces;
                EXPECT_FALSE(half.slice(lo, hi, limited, scratch, sums - 1))
                    << harness::show(values) << ", " << sums << " sums in [" << lo << ", " << hi << ")";
                EXPECT_FALSE(half.keyed() && half.weighted_keys(lo, hi, scratch, pieces, nullptr, sums - 1))
                    << harness::show(values) << ", " << sums << " weighted keys in [" << lo << ", " << hi << ")";
            }
        }
    }
}

TEST(HalfSource, CountsAreThePairsOfQuarterPointsAndCountedCutsHoldThem) {
    std::mt19937_64 random(0x636f756e);
    for (const auto& values : half_lists()) {
        const tripart::HalfSource half(values);
        const auto pairs_within = [&](std::int64_t lo, std::int64_t hi) {
            std::uint64_t pairs = 0;
            for (const tripart::Point& a : half.outer_points()) {
                for (const tripart::Point& b : half.inner_points()) {
                    if (a.s() + b.s() >= lo && a.s() + b.s() < hi) {
                        ++pairs;
                    }
                }
            }
            return pairs;
        };
        const std::int64_t span = half.most_s() - half.least_s() + 3;
        for (int trial = 0; trial < 10; ++trial) {
            const std::int64_t lo = half.least_s() - 1 + std::uniform_int_distribution<std::int64_t>(0, span)(random);
            const std::int64_t hi = half.least_s() - 1 + std::uniform_int_distribution<std::int64_t>(0, span)(random);
            EXPECT_EQ(half.count(lo, hi), lo < hi ? pairs_within(lo, hi) : 0)
                << harness::show(values) << ", s in [" << lo << ", " << hi << ")";
        }
        // Many bounds at once, in no order: every number of them up to two
        // rounds of the merges that run side by side and one more.
        std::vector<std::int64_t> bounds(9);
        for (std::int64_t& bound : bounds) {
            bound = half.least_s() - 1 + std::uniform_int_distribution<std::int64_t>(0, span)(random);
        }
        for (std::size_t asked = 0; asked <= bounds.size(); ++asked) {
            std::vector<std::uint64_t> below(asked);
            half.sums_below(std::span(bounds).first(asked), below);
            for (std::size_t k = 0; k < asked; ++k) {
                EXPECT_EQ(below[k], pairs_within(half.least_s(), bounds[k]))
                    << harness::show(values) << ", below " << bounds[k] << " of " << asked << " at once";
            }
        }
        for (const std::size_t points : {std::size_t{5}, std::size_t{64}}) {
            const std::vector<std::int64_t> cuts = half.counted_cuts(points, 3);
            const std::vector<std::int64_t> rough = half.cuts(points);
            EXPECT_TRUE(std::includes(cuts.begin(), cuts.end(), rough.begin(), rough.end())) << harness::show(values);
            for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
                ASSERT_LT(cuts[k], cuts[k + 1]);
                EXPECT_TRUE(cuts[k + 1] - cuts[k] == 1 || pairs_within(cuts[k], cuts[k + 1]) <= 2 * points)
                    << harness::show(values) << ", slice [" << cuts[k] << ", " << cuts[k + 1] << ")";
            }
        }
    }
}

// The estimate spreads every pair of quarter points over the half's range of
// s, so over all of it it is their number, and no stretch of s holds more by
// it than densest says for its width.
TEST(HalfSource, EstimateHoldsEveryPairAndDensestBoundsEveryStretch) {
    std::mt19937_64 random(0x64656e73);
    for (const auto& values : half_lists()) {
        const tripart::HalfSource half(values);
        const auto pairs = static_cast<double>(half.outer_points().size() * half.inner_points().size());
        EXPECT_NEAR(half.estimate(half.least_s(), half.most_s() + 1), pairs, 1e-6 * pairs) << harness::show(values);
        const std::int64_t span = half.most_s() - half.least_s() + 1;
        for (int trial = 0; trial < 20; ++trial) {
            const std::int64_t width = std::uniform_int_distribution<std::int64_t>(1, span)(random);
            const std::int64_t lo = half.least_s() + std::uniform_int_distribution<std::int64_t>(0, span - 1)(random);
            EXPECT_LE(half.estimate(lo, lo + width), half.densest(width) * (1 + 1e-6) + 1e-6)
                << harness::show(values) << ", s in [" << lo << ", " << lo + width << ")";
        }
    }
}

// The census's slices where it walks only some ranges of s: every range's
// ends are cuts, a slice within a range holds at most twice the slice's sums
// (or is one s wide), and a gap between two ranges is one slice, not split.
TEST(SliceCuts, WithinRangesCutOnlyThem) {
    std::mt19937_64 random(0x72616e67);
    const std::vector<std::vector<std::int32_t>> lists = half_lists();
    for (std::size_t i = 0; i + 1 < lists.size(); i += 2) {
        const tripart::HalfSource walked(lists[i]);
        const tripart::HalfSource searched(lists[i + 1]);
        const std::int64_t span = walked.most_s() - walked.least_s() + 3;
        for (int trial = 0; trial < 6; ++trial) {
            std::vector<std::int64_t> ends;
            ends.reserve(6);
            for (int k = 0; k < 6; ++k) {
                ends.push_back(walked.least_s() - 1 + std::uniform_int_distribution<std::int64_t>(0, span)(random));
            }
            std::sort(ends.begin(), ends.end());
            ends.erase(std::unique(ends.begin(), ends.end()), ends.end());
            std::vector<std::pair<std::int64_t, std::int64_t>> within;
            for (std::size_t k = 0; k + 1 < ends.size(); k += 2) {
                within.emplace_back(ends[k], ends[k + 1]);
            }
            // The ranges clamped to the half, as the cuts must show them.
            std::vector<std::pair<std::int64_t, std::int64_t>> held;
            for (const auto& [from, to] : within) {
                const std::int64_t lo = std::max(from, walked.least_s());
                const std::int64_t hi = std::min(to, walked.most_s() + 1);
                if (lo < hi) {
                    held.emplace_back(lo, hi);
                }
            }
            if (held.empty()) {
                continue;
            }
            const std::size_t points = 5;
            const std::vector<std::int64_t> cuts = tripart::slice_cuts(walked, searched, points, 0, 3, within);
            const std::string where = harness::show(lists[i]) + " with " + harness::show(lists[i + 1]);
            ASSERT_FALSE(cuts.empty()) << where;
            EXPECT_EQ(cuts.front(), held.front().first) << where;
            EXPECT_EQ(cuts.back(), held.back().second) << where;
            for (const auto& [lo, hi] : held) {
                EXPECT_TRUE(std::binary_search(cuts.begin(), cuts.end(), lo)) << where << ": no cut at " << lo;
                EXPECT_TRUE(std::binary_search(cuts.begin(), cuts.end(), hi)) << where << ": no cut at " << hi;
            }
            for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
                ASSERT_LT(cuts[k], cuts[k + 1]) << where;
                const auto range = std::find_if(held.begin(), held.end(), [&](const auto& r) {
                    return r.first <= cuts[k] && cuts[k + 1] <= r.second;
                });
                if (range == held.end()) {
                    const bool gap = std::any_of(held.begin(), held.end() - 1, [&](const auto& r) {
                        return r.second == cuts[k] && (&r + 1)->first == cuts[k + 1];
                    });
                    EXPECT_TRUE(gap) << where << ": slice [" << cuts[k] << ", " << cuts[k + 1]
                                     << ") is neither within a range nor a whole gap";
                } else {
                    EXPECT_TRUE(cuts[k + 1] - cuts[k] == 1 || walked.count(cuts[k], cuts[k + 1]) <= 2 * points)
                        << where << ": slice [" << cuts[k] << ", " << cuts[k + 1] << ") not split";
                }
            }
        }
    }
}

TEST(SortTies, SortsEachBlockOfEqualUpperBitsOrGivesUpOnLongOnes) {
    std::vector<std::uint64_t> long_block{0x4ff};
    std::mt19937_64 random(0x74696573);
    for (int i = 0; i < 40; ++i) {
        long_block.push_back(0x500 | (random() & 0xff));
    }
    long_block.push_back(0x600);
    struct Case {
        const char* what;
        std::vector<std::uint64_t> keys;  // sorted by key >> 8
        std::size_t most_long;
        bool sorts;
    };
    const std::vector<Case> cases = {
        {"no ties", {0x105, 0x203, 0x301}, 0, true},
        {"short blocks, allowed whatever their number",
         {0x1ff, 0x105, 0x2aa, 0x201, 0x2bb, 0x310, 0x4ff, 0x401},
         0,
         true},
        {"a long block within the limit", long_block, 40, true},
        {"a long block past it", long_block, 39, false},
    };
    for (const Case& c : cases) {
        std::vector<std::uint64_t> keys = c.keys;
        const bool sorted = tripart::sort_ties(std::span(keys), 8, c.most_long, [](std::uint64_t k) { return k; });
        EXPECT_EQ(sorted, c.sorts) << c.what;
        std::vector<std::uint64_t> expected = c.keys;
        std::sort(expected.begin(), expected.end());
        if (c.sorts) {
            EXPECT_EQ(keys, expected) << c.what;
        } else {
            std::sort(keys.begin(), keys.end());
            EXPECT_EQ(keys, expected) << c.what << ": items lost";
        }
    }
}

// The sort must order by the field alone and keep the order of equal fields,
// on every path: insertion for a few items, passes of digits, and the split on
// the top digit of arrays past 16 MiB, whose buckets are then sorted each on
// its own between the counts' offsets.
TEST(RadixSort, StableByTheFieldOnEveryPath) {
    struct Case {
        const char* what;
        std::size_t items;
        int first;
        int count;
    };
    const std::vector<Case> cases = {
        {"a few items, by insertion", 12, 4, 20},
        {"a slice's worth, in digit passes", 5000, 8, 30},
        {"a field wider than three digits", 70000, 0, 48},
        {"past 16 MiB, split on the top digit", (std::size_t{1} << 21) + 12345, 16, 40},
    };
    std::mt19937_64 random(0x5eed);
    for (const Case& c : cases) {
        // Keys with few values in the field, so that ties are many; the low
        // bits below the field number the items, to see their order kept.
        std::vector<std::uint64_t> keys(c.items);
        const std::uint64_t field_mask = (std::uint64_t{1} << c.count) - 1;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            const std::uint64_t field = (random() % 4096) * (field_mask / 4095);
            keys[i] = field << c.first | (c.first > 0 ? i & ((std::uint64_t{1} << c.first) - 1) : 0);
        }
        const auto key = [](std::uint64_t k) { return k; };
        std::vector<std::uint64_t> expected = keys;
        std::stable_sort(expected.begin(), expected.end(), [&](std::uint64_t l, std::uint64_t r) {
            return (l >> c.first & field_mask) < (r >> c.first & field_mask);
        });
        std::vector<std::uint64_t> spare;
        tripart::radix_sort(keys, spare, c.first, c.count, key);
        EXPECT_TRUE(keys == expected) << c.what;
    }
}

// Every placement of each half of `values` as points, the walked half's as
// queries and the searched half's as partners laid out for windows: the
// whole of both halves, as the window and bucket searches' tests take them.
struct WholeHalves {
    explicit WholeHalves(std::span<const std::int32_t> values) : halves(values) {
        tripart::SliceScratch scratch;
        halves.walked.slice(halves.walked.least_s(), halves.walked.most_s() + 1, queries, scratch);
        halves.searched.slice(halves.searched.least_s(), halves.searched.most_s() + 1, partners, scratch);
        windows.assign(partners);
    }
    tripart::Halves halves;
    tripart::Points queries;
    tripart::Points partners;
    tripart::PartnerSlice windows;
};

// Each query on its own, from the same bound, must find the same best spread
// and count the same pairs there by buckets of x as by windows of s: lists of
// few small values put pairs on the edges X = 0 or Y = 0, the last list has a
// query with two partners at its best spread (rare: the x of a half's points
// of one s lie 3 apart), and narrow buckets make a query's range of x cross
// many of them.
TEST(BucketSearch, EachQueryAgreesWithTheWindows) {
    const std::vector<std::vector<std::int32_t>> lists = {
        {1, 2, 2, 3, 1, 2, 3, 3},           {5, 5, 5, 4, 4, 6, 6},        {-3, 7, 2, -2, 5, 1, 4, 0, 3},
        {1000, 998, 1003, 997, 1001, 1002}, {3, 3, 3, 3, 3, 3, 3, 3},     {1, 1, 1, 1, 1, 1, 1, 1, 1},
        {2, 4, 8, 16, 2, 4, 8, 16},         {3, 1, 6, 2, 9, 10, 9, 6, 7}, {11, -4, 7, 25, -13, 2, 19, 8},
    };
    for (const auto& values : lists) {
        const WholeHalves whole(values);
        const tripart::Halves& halves = whole.halves;
        const tripart::Points& queries = whole.queries;
        const tripart::Points& partners = whole.partners;
        const tripart::PartnerSlice& windows = whole.windows;
        tripart::SliceScratch scratch;
        const std::int64_t start = tripart::differencing_spread(values);
        for (const std::int64_t bound : {start / 2, start, 4 * start + 4}) {
            const std::int64_t least_x = halves.searched.least_x();
            const std::int64_t x_span = halves.searched.most_x() - least_x;
            const std::optional<int> chosen = tripart::bucket_shift(x_span, partners.size(), bound, 1e-300);
            ASSERT_TRUE(chosen.has_value()) << harness::show(values);
            // From the folded points, and, where the weights fit under the
            // keys, from the sums as weighted_keys leaves them.
            std::vector<std::pair<int, bool>> layouts;
            for (const int shift : {0, 2, *chosen}) {
                layouts.emplace_back(shift, false);
                if (halves.searched.keyed()) {
                    layouts.emplace_back(shift, true);
                }
            }
            for (const auto& [shift, from_keys] : layouts) {
                tripart::PartnerBuckets buckets;
                tripart::BucketScratch bucket_scratch;
                if (from_keys) {
                    std::vector<tripart::HalfSource::KeyPiece> pieces;
                    halves.searched.weighted_keys(halves.searched.least_s(), halves.searched.most_s() + 1, scratch,
                                                  pieces);
                    buckets.assign_keys(halves.searched, scratch.keys, pieces, shift);
                } else {
                    buckets.assign(partners, least_x, halves.searched.most_x(), shift);
                }
                for (std::uint32_t i = 0; i < queries.size(); ++i) {
                    const std::array<std::uint32_t, 1> one{i};
                    tripart::SharedBound by_window(bound);
                    tripart::SharedBound by_bucket(bound);
                    tripart::Tally window_tally;
                    tripart::Tally bucket_tally;
                    EXPECT_TRUE(
                        tripart::window_search(queries, one, windows, SIZE_MAX, by_window, window_tally).empty());
                    tripart::group_queries(std::span(queries).subspan(i, 1), buckets, bucket_scratch);
                    EXPECT_TRUE(
                        tripart::bucket_search(buckets, bucket_scratch, SIZE_MAX, by_bucket, bucket_tally).empty());
                    EXPECT_EQ(bucket_tally.spread, window_tally.spread)
                        << harness::show(values) << ", query " << i << ", bound " << bound << ", shift " << shift
                        << (from_keys ? ", from keys" : "");
                    EXPECT_EQ(bucket_tally.labelled, window_tally.labelled)
                        << harness::show(values) << ", query " << i << ", bound " << bound << ", shift " << shift
                        << (from_keys ? ", from keys" : "");
                    EXPECT_EQ(by_bucket.get(), by_window.get());
                }
                // All the queries at once: each bucket's windows then move on
                // from where its last query left them.
                std::vector<std::uint32_t> all(queries.size());
                std::iota(all.begin(), all.end(), 0U);
                tripart::SharedBound by_window(bound);
                tripart::SharedBound by_bucket(bound);
                tripart::Tally window_tally;
                tripart::Tally bucket_tally;
                EXPECT_TRUE(tripart::window_search(queries, all, windows, SIZE_MAX, by_window, window_tally).empty());
                tripart::group_queries(queries, buckets, bucket_scratch);
                EXPECT_TRUE(tripart::bucket_search(buckets, bucket_scratch, SIZE_MAX, by_bucket, bucket_tally).empty());
                EXPECT_EQ(bucket_tally.spread, window_tally.spread)
                    << harness::show(values) << ", all queries, bound " << bound << ", shift " << shift;
                EXPECT_EQ(bucket_tally.labelled, window_tally.labelled)
                    << harness::show(values) << ", all queries, bound " << bound << ", shift " << shift;
                // The queries as the walked half's keys, where each is of
                // weight 1: the same pairs.
                if (halves.walked.key_weight_bits() == 0) {
                    std::vector<tripart::HalfSource::KeyPiece> pieces;
                    tripart::SliceScratch query_scratch;
                    halves.walked.sorted_keys(halves.walked.least_s(), halves.walked.most_s() + 1, query_scratch,
                                              pieces);
                    tripart::group_query_keys(halves.walked, query_scratch.keys, pieces, buckets, bucket_scratch);
                    tripart::SharedBound by_key(bound);
                    tripart::Tally key_tally;
                    EXPECT_TRUE(tripart::bucket_search(buckets, bucket_scratch, SIZE_MAX, by_key, key_tally).empty());
                    EXPECT_EQ(key_tally.spread, window_tally.spread)
                        << harness::show(values) << ", queries from keys, bound " << bound << ", shift " << shift;
                    EXPECT_EQ(key_tally.labelled, window_tally.labelled)
                        << harness::show(values) << ", queries from keys, bound " << bound << ", shift " << shift;
                }
            }
        }
    }
}

// A budget of blocks stops the windows' search part way: it returns the rest
// of the queries from the one it ran out in, and searching those afterwards
// finds what one search without a budget finds. Where it stops follows from
// the blocks each query reads, found one query at a time as the least budget
// that lets it finish from the state the ones before it left. A list whose
// windows hold many blocks (the band) and one whose queries meet pairs early.
TEST(WindowSearch, ABudgetLeavesTheRestOfTheQueriesToSearchLater) {
    const std::vector<std::vector<std::int32_t>> lists = {
        {1000, 998, 1003, 997, 1001, 1002, 999, 1004, 996, 1005},
        {11, -4, 7, 25, -13, 2, 19, 8, 3, -6},
    };
    for (const auto& values : lists) {
        const WholeHalves both(values);
        const tripart::Points& queries = both.queries;
        const tripart::PartnerSlice& windows = both.windows;
        std::vector<std::uint32_t> order(queries.size());
        std::iota(order.begin(), order.end(), 0U);
        const std::int64_t start = tripart::differencing_spread(values);
        std::vector<std::size_t> reads;
        tripart::SharedBound whole_bound(start);
        tripart::Tally whole;
        for (const std::uint32_t i : order) {
            const std::array<std::uint32_t, 1> one{i};
            std::size_t read = 0;
            for (;; ++read) {
                tripart::SharedBound bound(whole_bound.get());
                tripart::Tally tally = whole;
                if (tripart::window_search(queries, one, windows, SIZE_MAX, bound, tally, read).empty()) {
                    break;
                }
            }
            reads.push_back(read);
            ASSERT_TRUE(tripart::window_search(queries, one, windows, SIZE_MAX, whole_bound, whole).empty());
        }
        ASSERT_GT(std::count_if(reads.begin(), reads.end(), [](std::size_t r) { return r > 1; }), 2)
            << harness::show(values);
        for (const std::size_t budget :
             {std::size_t{0}, std::size_t{1}, std::size_t{5}, std::size_t{40}, std::size_t{1000}, SIZE_MAX}) {
            std::size_t done = 0;
            for (std::size_t left = budget; done < reads.size() && reads[done] <= left; ++done) {
                left -= reads[done];
            }
            tripart::SharedBound bound(start);
            tripart::Tally tally;
            const std::vector<std::uint32_t> rest =
                tripart::window_search(queries, order, windows, SIZE_MAX, bound, tally, budget);
            EXPECT_TRUE(
                std::equal(rest.begin(), rest.end(), order.begin() + static_cast<std::ptrdiff_t>(done), order.end()))
                << harness::show(values) << ", budget " << budget << ": " << rest.size() << " left, expected "
                << order.size() - done;
            EXPECT_TRUE(tripart::window_search(queries, rest, windows, SIZE_MAX, bound, tally).empty());
            EXPECT_EQ(tally.spread, whole.spread) << harness::show(values) << ", budget " << budget;
            EXPECT_EQ(tally.labelled, whole.labelled) << harness::show(values) << ", budget " << budget;
        }
    }
}

// The frontier by `key` of `points`, point by point: for each s in turn, the
// point of highest key there when that key beats every lower s's.
template <typename Key>
std::vector<tripart::FrontPoint> front_by_definition(std::vector<tripart::FrontPoint> points, const Key& key) {
    std::sort(points.begin(), points.end(), [&](tripart::FrontPoint l, tripart::FrontPoint r) {
        return std::pair(tripart::offset_s(l), key(l)) < std::pair(tripart::offset_s(r), key(r));
    });
    std::vector<tripart::FrontPoint> front;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const bool last_of_its_s =
            i + 1 == points.size() || tripart::offset_s(points[i + 1]) != tripart::offset_s(points[i]);
        if (last_of_its_s && (front.empty() || key(points[i]) > key(front.back()))) {
            front.push_back(points[i]);
        }
    }
    return front;
}

// The frontiers of a cell from its points in any order, through the
// candidates, and from its points by s with ties in any order, against the
// definition: points scattered, on lines of one dy or one dx (every point on
// one frontier: long lists, sorted by radix), on one s, repeated, alone, and
// a short list whose candidates of the x frontier all fall in one bucket.
TEST(CellFronts, CandidatesAndPointsByS) {
    std::mt19937_64 random(0x66726f6e);
    const auto draw = [&](std::uint32_t most) { return std::uniform_int_distribution<std::uint32_t>(0, most)(random); };
    struct Case {
        const char* name;
        std::vector<tripart::FrontPoint> points;
    };
    std::vector<Case> cases{{"scattered", {}}, {"scattered wide", {}}, {"one dy", {}},      {"rows of dx", {}},
                            {"one s", {}},     {"repeated", {}},       {"alone", {{7, 9}}}, {"one bucket", {{0, 0}}}};
    for (int i = 0; i < 2000; ++i) {
        cases[0].points.push_back({draw(1000), draw(1000)});
        cases[1].points.push_back({draw(UINT32_MAX / 2), draw(UINT32_MAX / 2)});
        cases[2].points.push_back({draw(1U << 20), 5000});
        cases[3].points.push_back({static_cast<std::uint32_t>(i % 4) * 300, draw(1U << 20)});
        const std::uint32_t dx = draw(4096);
        cases[4].points.push_back({dx, 4096 - dx});
        cases[5].points.push_back({draw(3), draw(3)});
        if (i < 200) {
            cases[7].points.push_back({(1U << 20) - draw(400), draw(50)});
        }
    }
    const auto dx = [](tripart::FrontPoint p) { return p.dx; };
    const auto dy = [](tripart::FrontPoint p) { return p.dy; };
    tripart::FrontCandidates candidates;
    for (Case& c : cases) {
        std::shuffle(c.points.begin(), c.points.end(), random);
        tripart::FrontPoint least{UINT32_MAX, UINT32_MAX};
        tripart::FrontPoint most{0, 0};
        for (const tripart::FrontPoint p : c.points) {
            least = {std::min(least.dx, p.dx), std::min(least.dy, p.dy)};
            most = {std::max(most.dx, p.dx), std::max(most.dy, p.dy)};
        }
        const std::vector<tripart::FrontPoint> x_front = front_by_definition(c.points, dx);
        const std::vector<tripart::FrontPoint> y_front = front_by_definition(c.points, dy);
        candidates.find(c.points, least, most);
        const std::span<const tripart::FrontPoint> x_found = candidates.x();
        const std::span<const tripart::FrontPoint> y_found = candidates.y();
        EXPECT_EQ(std::vector(x_found.begin(), x_found.end()), x_front) << c.name << ", x frontier through candidates";
        EXPECT_EQ(std::vector(y_found.begin(), y_found.end()), y_front) << c.name << ", y frontier through candidates";
        EXPECT_GE(candidates.candidates(), x_front.size() + y_front.size()) << c.name;
        EXPECT_LE(candidates.candidates(), 2 * c.points.size()) << c.name;
        std::vector<tripart::FrontPoint> found;
        std::stable_sort(c.points.begin(), c.points.end(), [](tripart::FrontPoint l, tripart::FrontPoint r) {
            return tripart::offset_s(l) < tripart::offset_s(r);
        });
        found.clear();
        tripart::add_front(std::span<const tripart::FrontPoint>(c.points), dx, found);
        EXPECT_EQ(found, x_front) << c.name << ", x frontier from the points by s";
        found.clear();
        tripart::add_front(std::span<const tripart::FrontPoint>(c.points), dy, found);
        EXPECT_EQ(found, y_front) << c.name << ", y frontier from the points by s";
    }
}

TEST(DifferencingSpread, IsTheSpreadOfSomePlacementAndNoBetterThanTheBest) {
    std::mt19937_64 random(0x6b6b);
    for (std::size_t length = 0; length <= 9; ++length) {
        for (int trial = 0; trial < 20; ++trial) {
            std::vector<std::int32_t> values(length);
            for (std::int32_t& v : values) {
                v = std::uniform_int_distribution<std::int32_t>(trial % 2 == 0 ? -9 : kMin,
                                                                trial % 2 == 0 ? 9 : kMax)(random);
            }
            const std::int64_t spread = tripart::differencing_spread(values);
            EXPECT_GE(2 * spread, oracle::minimum_imbalance(values)) << harness::show(values);
            EXPECT_GT(oracle::groupings_at(values, 2 * spread), 0U) << harness::show(values);
        }
    }
}

// At a bound of 256 the cells are 16 wide. A sample decides against them only
// when it is at least two cells wide in s and holds fewer than 8 points a
// cell; otherwise a crowded input would lose the cells, or an input whose
// sample says nothing would be judged on it.
TEST(CellsMayPay, OnlyWhereAWideSampleHasFewPointsACell) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::int64_t, std::int64_t>> xy;
        bool pays;
    };
    std::vector<Case> cases{{"two crowded cells", {}, true}, {"a cell a point", {}, false}, {"too narrow", {}, true}};
    for (std::int64_t i = 0; i < 32; ++i) {
        cases[0].xy.emplace_back(i % 8, i / 8);             // cell (0, 0), s from 0 to 10
        cases[0].xy.emplace_back(32 + i % 8, 32 + i / 8);   // cell (2, 2), s from 64 to 74
        cases[1].xy.emplace_back(16 * i, 0);                // cells (i, 0), s from 0 to 496
        cases[2].xy.emplace_back(16 * i, i % 16 - 16 * i);  // cells (i, -i), s from 0 to 15
    }
    tripart::CellTuning tuning;
    tuning.width_divisor = 16;  // cells 16 wide at the bound 256
    for (const Case& c : cases) {
        tripart::Points sample;
        for (const auto& [x, y] : c.xy) {
            sample.emplace_back(x + y, x, 1);
        }
        std::sort(sample.begin(), sample.end());
        EXPECT_EQ(tripart::cells_may_pay(sample, 256, tuning), c.pays) << c.name;
    }
}

// A container's quota caps the default thread count: a quota of 1.5 periods
// allows 2 processors, no quota or a file that does not parse none.
TEST(CpuMax, QuotaOverPeriodRoundedUp) {
    struct Case {
        std::string_view text;
        unsigned processors;
    };
    const std::vector<Case> cases = {
        {"max 100000\n", 0},  {"150000 100000\n", 2}, {"50000 100000\n", 1},
        {"100000 100000", 1}, {"400000 100000\n", 4}, {"", 0},
        {"garbage", 0},       {"200000\n", 0},        {"0 100000\n", 0},
        {"100000 0\n", 0},    {"-5 100000\n", 0},     {"9223372036854775807 1\n", std::numeric_limits<unsigned>::max()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tripart::cpu_max_processors(c.text), c.processors) << "cpu.max: " << c.text;
    }
}

// The default thread count reads the processors only where a second thread
// can pay: halves of up to 3^10 and 3^11 sums (21 values) never make the 2^18
// sums that two threads need, two halves of 3^11 (22 values) do, 25 values
// pay for 16, and from 26 values on the threads' memory caps them at 24.
TEST(MostThreadsPaying, OneUpTo21ValuesThenOneFor2To17SumsAtMost24) {
    struct Case {
        std::size_t values;
        unsigned threads;
    };
    const std::vector<Case> cases = {
        {0, 1}, {1, 1}, {19, 1}, {21, 1}, {22, 2}, {24, 8}, {25, 16}, {26, 24}, {40, 24},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tripart::most_threads_paying(c.values), c.threads) << c.values << " values";
    }
}

// The partners the threads of a search hold at once stay within the bound
// whatever their number: each thread's share shrinks as threads are added,
// down to what 1024 threads leave each, and never exceeds 2^22.
TEST(PartnerShare, ThreadsTogetherStayWithinThePartnersInUse) {
    double last = tripart::partner_share(1);
    EXPECT_EQ(last, 1 << 22);
    for (std::size_t workers = 1; workers <= 1024; ++workers) {
        const double share = tripart::partner_share(workers);
        EXPECT_LE(share * static_cast<double>(workers), tripart::kPartnersInUse) << workers << " threads";
        EXPECT_LE(share, last) << workers << " threads";
        EXPECT_GT(share, 0) << workers << " threads";
        last = share;
    }
    EXPECT_EQ(tripart::partner_share(16), 1 << 20);
}

TEST(ParallelFor, RunsEveryTaskOnceAndPassesOnTheFirstFailure) {
    for (const unsigned threads : {1U, 2U, 3U, 8U}) {
        std::vector<std::atomic<int>> runs(100);
        tripart::parallel_for(runs.size(), threads, [&](std::size_t t, std::size_t worker) {
            EXPECT_LT(worker, threads);
            ++runs[t];
        });
        for (const auto& r : runs) {
            EXPECT_EQ(r.load(), 1);
        }
        EXPECT_THROW(tripart::parallel_for(100, threads,
                                           [](std::size_t t, std::size_t) {
                                               if (t == 37) {
                                                   throw std::runtime_error("task 37");
                                               }
                                           }),
                     std::runtime_error);
    }
}

// A worker is moved onto a processor of its own and then left free to run
// on every processor again: offsets 1..k, for the k processors allowed, visit
// each of them once (k itself coming back to the first), and the thread's
// affinity is the one it started with. A home left unknown moves nothing.
TEST(MoveBeside, VisitsEveryAllowedProcessorAndKeepsTheMask) {
    const auto mask = [] {
        cpu_set_t set;
        CPU_ZERO(&set);
        EXPECT_EQ(sched_getaffinity(0, sizeof(set), &set), 0);
        return set;
    };
    const cpu_set_t allowed = mask();
    const int count = CPU_COUNT(&allowed);
    const int home = tripart::current_processor();
    ASSERT_GE(home, 0);
    EXPECT_EQ(tripart::move_beside(-1, 1), -1);
    std::set<int> visited;
    for (int offset = 1; offset <= std::max(count, 1); ++offset) {
        std::thread([&] {
            const int moved = tripart::move_beside(home, static_cast<std::size_t>(offset));
            const cpu_set_t after = mask();
            EXPECT_TRUE(CPU_EQUAL(&after, &allowed)) << "offset " << offset;
            if (count < 2) {
                EXPECT_EQ(moved, -1);
                return;
            }
            ASSERT_GE(moved, 0);
            EXPECT_TRUE(CPU_ISSET(static_cast<std::size_t>(moved), &allowed)) << moved;
            EXPECT_EQ(moved == home, offset == count) << "offset " << offset << " moved to " << moved;
            visited.insert(moved);
        }).join();
    }
    if (count >= 2) {
        EXPECT_EQ(visited.size(), static_cast<std::size_t>(count));
    }
}

const std::array<std::int32_t, 5> kRepeated{0, 7, -7, kMin, kMax};

TEST(EqualValues, ClosedFormMatchesTheReference) {
    for (const std::int32_t v : kRepeated) {
        for (std::size_t count = 0; count <= 9; ++count) {
            const std::vector<std::int32_t> values(count, v);
            EXPECT_EQ(closed_forms::equal_values_answer(v, count), oracle::solve(values)) << harness::show(values);
        }
    }
}

TEST(EqualValues, EngineMatchesTheClosedFormUpToTheLimit) {
    // Heavily folded halves with weights near their largest, sums at the
    // engine's widest, at every count the reference cannot walk.
    for (const std::int32_t v : kRepeated) {
        for (std::size_t count = 10; count <= static_cast<std::size_t>(N); ++count) {
            const std::vector<std::int32_t> values(count, v);
            EXPECT_EQ(harness::solve(values), closed_forms::equal_values_answer(v, count)) << harness::show(values);
        }
    }
}

}  // namespace
