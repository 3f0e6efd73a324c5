// Process-wide state of the solver: the values read by the driver, what the
// minimum search learned about them, and the number of optimal groupings left
// by the census.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/point.h"
#include "engine/progress.h"

// Largest count the program accepts: counts of placements stay exact in 64
// bits up to here (3^40 < 2^64 < 3^41). At 40 values a run walks about 3^20
// points of each half in slices, under 2 GiB for every input class measured,
// in under a minute on 15 cores (see the benchmark).
inline constexpr std::int32_t N = 40;
static_assert(static_cast<std::size_t>(N) <= tripart::kMaxValues, "the engine's fields are sized for kMaxValues");

// Per-position arrays have one slot per position plus slot 0, which never
// holds data: positions run from 1 to n.
inline constexpr std::size_t kSlots = static_cast<std::size_t>(N) + 1;

// Number of values, 0 <= n <= N; written once by the driver.
extern std::int32_t n;

// A[i] is the i-th value for 1 <= i <= n; every other slot stays 0.
extern std::array<std::int32_t, kSlots> A;

// Number of groupings counted by the census.
extern std::uint64_t k;

// Threads the passes may use; the driver sets it, at least 1.
extern unsigned solver_threads;

// Where the passes report how far they have come; none when null.
extern tripart::Progress* solver_progress;

// The values A[1..n] as one contiguous range.
[[nodiscard]] std::span<const std::int32_t> placed_values();

// The minimum search walks every pair of half placements that can reach the
// smallest imbalance, so it counts the labelled placements there as it goes.
// It leaves that count here, with the values it was computed for; the census
// uses it when asked about the same values at the same imbalance, and walks
// the halves again otherwise. Set by f, read by ff, for the whole run.
struct MinimumFound {
    std::vector<std::int32_t> values;
    std::int64_t imbalance;
    std::uint64_t labelled;
};
extern std::optional<MinimumFound> minimum_found;
