// The engine against the exhaustive reference: the smallest imbalance, the
// number of optimal groupings, and the census at imbalances that are not the
// smallest (where its tie handling is exercised on every edge of the region),
// through every path of the search and on several threads.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "engine/cell_search.h"
#include "engine/imbalance.h"
#include "engine/slab_search.h"
#include "engine/solve.h"
#include "engine/upper_bound.h"
#include "solver_harness.h"

namespace {

// Cells that always pay: of the program's width, and as wide as the bound,
// where most pairs of cells straddle 0 and go by frontiers or corners.
constexpr std::size_t kUnlimited = std::numeric_limits<std::size_t>::max();
constexpr tripart::CellTuning kCells{16, 0, kUnlimited, kUnlimited};
constexpr tripart::CellTuning kWideCells{1, 0, kUnlimited, kUnlimited};

// Partners in buckets of x for every slice, however the bound compares with
// their spread; and never.
constexpr double kAlwaysBuckets = std::numeric_limits<double>::min();
constexpr double kNoBuckets = 0;

// Ways to divide the search: the program's own, slices of one sum (many
// tasks, each with its own partners), every query set aside to the slab
// method, a one-block window that sends most of them there after a retry;
// partners in buckets of x, alone and with a cap of one partner that sends
// queries on to the windows and slabs; the search by cells that crowded
// windows get, with narrow and wide cells; the walk that follows when
// the cells do not fit, or their corners hold too many points; the kept
// half's frontiers made from its slices sorted by s, not from candidates;
// and slices whose partners may take only a few sums, which go by slabs, in
// pieces, where the estimate or, where it falls short, the partners' own
// count says they hold more.
struct Path {
    const char* name;
    tripart::SearchTuning tuning;
};
const std::array<Path, 13> kPaths{{
    {"default", {}},
    {"one_sum_slices", {1, 16, true, false, {}, kNoBuckets}},
    {"slabs_only", {1, 0, false, false, {}, kNoBuckets}},
    {"one_block_window", {3, 1, true, false, {}, kNoBuckets}},
    {"buckets", {1, 16, true, false, {}, kAlwaysBuckets}},
    {"buckets_then_windows", {3, 1, true, false, {}, kAlwaysBuckets}},
    {"cells", {1, 16, true, true, kCells}},
    {"wide_cells", {1, 16, true, true, kWideCells}},
    {"cells_declined", {1, 16, true, true, {16, 0, 0, kUnlimited}}},
    {"corners_declined", {1, 16, true, true, {1, 0, kUnlimited, 0}}},
    {"cells_from_sorted_slices", {1, 16, true, true, {16, 0, kUnlimited, kUnlimited, 0}}},
    {"few_partners_by_windows", {1, 16, true, false, {}, kNoBuckets, 8}},
    {"few_partners_by_buckets", {1, 16, true, false, {}, kAlwaysBuckets, 8}},
}};

// Checks one list; the list is printed on any mismatch. `variant` picks the
// path, so that a run over many lists covers them all, and the search runs on
// `threads` threads.
void expect_agreement(const std::vector<std::int32_t>& values, std::size_t variant, unsigned threads) {
    const oracle::Answer expected = oracle::solve(values);
    const oracle::Answer actual = harness::solve(values);
    ASSERT_EQ(actual.imbalance, expected.imbalance) << "input: " << harness::show(values);
    ASSERT_EQ(actual.groupings, expected.groupings) << "input: " << harness::show(values);

    const Path& path = kPaths[variant % kPaths.size()];
    const tripart::Halves halves(values);
    const std::int64_t spread = *tripart::spread_of_imbalance(expected.imbalance);
    const tripart::SpreadCensus found = tripart::smallest_spread(
        halves.walked, halves.searched, tripart::differencing_spread(values), threads, path.tuning);
    ASSERT_EQ(found.spread, spread) << "input: " << harness::show(values) << ", " << path.name << ", " << threads
                                    << " threads";
    // The walk's own count against the census merge on its own.
    ASSERT_EQ(found.labelled, tripart::labelled_placements_at(halves.walked, halves.searched, spread, threads,
                                                              path.tuning.slice_points))
        << "input: " << harness::show(values) << ", " << path.name << ", " << threads << " threads";

    // The next two imbalances above the optimum: one odd (never reached), one even.
    for (const std::int64_t m : {expected.imbalance + 1, expected.imbalance + 2}) {
        ASSERT_EQ(harness::groupings_at(values, m), oracle::groupings_at(values, m))
            << "input: " << harness::show(values) << ", census at imbalance " << m;
    }
}

// The slab method and the cells alone, started from bounds far above the
// minimum: slabs and cells much wider than the answer, whose spreads straddle
// 0 and must be halved (or gathered) before any pair is certain, and pairs
// whose sums are in ascending order (one group above two equal ones) that
// must not pass for spreads below 0.
TEST(SlabMethod, IsExactFromAnyBound) {
    const std::vector<std::vector<std::int32_t>> lists = {
        {4, 2, 2},
        {2, 2, 4, 1},
        {1000, -999},
        {7, -3, 5, 5, -9, 2, 6},
        {9, 9, 9, 9, 1, 1},
        {-5, 3, 3, -1, 8, 0},
        {1, 2, 3, 4, 5, 6, 7, 8},
    };
    for (const auto& values : lists) {
        const oracle::Answer expected = oracle::solve(values);
        const std::int64_t spread = *tripart::spread_of_imbalance(expected.imbalance);
        const tripart::Halves halves(values);
        const std::uint64_t labelled = tripart::labelled_placements_at(halves.walked, halves.searched, spread, 1);
        tripart::SliceScratch scratch;
        tripart::Points walked;
        tripart::Points searched;
        halves.walked.slice(halves.walked.least_s(), halves.walked.most_s() + 1, walked, scratch);
        halves.searched.slice(halves.searched.least_s(), halves.searched.most_s() + 1, searched, scratch);
        for (const std::int64_t start : {spread + 1, 4 * spread + 3, 64 * spread + 64, std::int64_t{1} << 40}) {
            tripart::SharedBound bound(start);
            tripart::Tally tally;
            tripart::SlabSearch(walked, bound, tally).search(searched);
            EXPECT_EQ(tally.spread, spread) << "input: " << harness::show(values) << ", slab method from " << start;
            EXPECT_EQ(tally.labelled, labelled) << "input: " << harness::show(values) << ", slab method from " << start;
            for (const unsigned threads : {1U, 3U}) {
                for (const tripart::CellTuning& cells : {kCells, kWideCells}) {
                    tripart::SharedBound shared(start);
                    EXPECT_EQ(tripart::cell_search(halves.walked, halves.searched, shared, threads, cells), spread)
                        << "input: " << harness::show(values) << ", by cells " << cells.width_divisor
                        << " to the bound, from " << start << ", " << threads << " threads";
                }
            }
        }
    }
}

TEST(Differential, EveryShortListOverSmallValues) {
    // Every list of length 0 to 6 over -2..2: ties, zeros and negatives in
    // every position and combination.
    std::size_t variant = 0;
    harness::for_every_list(6, -2, 2, [&](const std::vector<std::int32_t>& values) {
        // Threads for one list in seventeen, so that every path gets them:
        // starting them costs more than searching a list this short.
        const auto threads = static_cast<unsigned>(variant % 17 == 0 ? 1 + variant / 17 % 3 : 1);
        expect_agreement(values, variant++, threads);
    });
}

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

using Random = std::mt19937_64;

std::int32_t uniform(Random& random, std::int32_t low, std::int32_t high) {
    return std::uniform_int_distribution<std::int32_t>(low, high)(random);
}

struct RandomClass {
    const char* name;
    // The value at `position` of a list of `length` values.
    std::int32_t (*draw)(Random& random, std::size_t position, std::size_t length);
};

void PrintTo(const RandomClass& c, std::ostream* os) { *os << c.name; }

class RandomLists : public testing::TestWithParam<RandomClass> {};

TEST_P(RandomLists, AgreeWithTheOracle) {
    const RandomClass& c = GetParam();
    Random random(0x7269706172ULL);
    std::size_t variant = 0;
    for (std::size_t length = 0; length <= 11; ++length) {
        const int lists = length <= 8 ? 30 : 4;
        for (int t = 0; t < lists; ++t) {
            std::vector<std::int32_t> values(length);
            for (std::size_t i = 0; i < length; ++i) {
                values[i] = c.draw(random, i, length);
            }
            expect_agreement(values, variant, static_cast<unsigned>(1 + variant / kPaths.size() % 3));
            ++variant;
            if (testing::Test::HasFatalFailure()) {
                return;
            }
        }
    }
}

// The cells on halves of several slices, whose cells are combined across
// them, against the program's own search (by windows, or for the crowded
// classes by cells of the program's width from the program's bound; itself
// checked against both references on shorter lists): lists
// too long for the references, of distinct points, crowded or not, and
// three magnitudes, whose cells hold points on lines parallel to an axis
// and so frontiers of hundreds of points. At 22 values the kept half's
// frontiers come from its slices sorted by s, at 23 from candidates as long
// as they are few.
TEST(CellSearch, AgreesWithTheWalkOnHalvesOfSeveralSlices) {
    Random random(0x63656c6cULL);
    const std::array<std::int32_t (*)(Random&), 3> classes{
        [](Random& r) { return uniform(r, 1000000000, 1030000000); },
        [](Random& r) { return uniform(r, 1, 1000000); },
        [](Random& r) {
            const std::array<std::int32_t, 3> base{1, 1000000, 1000000000};
            const std::array<std::int32_t, 3> spread{1000, 1000, 1000000};
            const auto k = static_cast<std::size_t>(uniform(r, 0, 2));
            return base.at(k) + uniform(r, 0, spread.at(k));
        },
    };
    unsigned threads = 1;
    for (const auto draw : classes) {
        for (const std::size_t length : {22U, 23U}) {
            std::vector<std::int32_t> values(length);
            for (std::int32_t& v : values) {
                v = draw(random);
            }
            const tripart::Halves halves(values);
            const std::int64_t start = tripart::differencing_spread(values);
            const tripart::SpreadCensus walked = tripart::smallest_spread(halves.walked, halves.searched, start, 2);
            // From the program's bound, and from bounds whose cells are wider
            // than a slice, so that most cells are combined from several.
            for (const std::int64_t from : {start, 4096 * start}) {
                for (tripart::CellTuning cells : {kCells, kWideCells}) {
                    if (length == 22) {
                        cells.most_candidates = 0;
                    }
                    threads = threads % 3 + 1;
                    tripart::SharedBound bound(from);
                    EXPECT_EQ(tripart::cell_search(halves.walked, halves.searched, bound, threads, cells),
                              walked.spread)
                        << "input: " << harness::show(values) << ", cells " << cells.width_divisor
                        << " to the bound, from " << from << ", " << threads << " threads, candidates up to "
                        << cells.most_candidates;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Classes, RandomLists,
    testing::Values(RandomClass{"narrow", [](Random& r, std::size_t, std::size_t) { return uniform(r, -3, 3); }},
                    RandomClass{"small", [](Random& r, std::size_t, std::size_t) { return uniform(r, 0, 20); }},
                    RandomClass{"medium", [](Random& r, std::size_t, std::size_t) { return uniform(r, -1000, 1000); }},
                    RandomClass{"wide", [](Random& r, std::size_t, std::size_t) { return uniform(r, kMin, kMax); }},
                    RandomClass{"extremes",
                                [](Random& r, std::size_t, std::size_t) {
                                    constexpr std::array<std::int32_t, 7> kPool{kMin, kMin + 1, -1,  0,
                                                                                1,    kMax - 1, kMax};
                                    return kPool[static_cast<std::size_t>(uniform(r, 0, 6))];
                                }},
                    // Values of one size far from zero: the best spread is large against
                    // the spacing of the points, and the windows are crowded.
                    RandomClass{"narrow_band_far_from_zero",
                                [](Random& r, std::size_t, std::size_t) { return uniform(r, 1000000000, 1030000000); }},
                    // One value dwarfs the rest: the halves split into far-apart clusters.
                    RandomClass{"one_giant",
                                [](Random& r, std::size_t position, std::size_t length) {
                                    return position == length / 2 ? kMax - uniform(r, 0, 1000) : uniform(r, 1, 1 << 20);
                                }}),
    [](const testing::TestParamInfo<RandomClass>& param) { return std::string(param.param.name); });

}  // namespace
