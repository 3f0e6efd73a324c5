// Process-wide state of the solver: the values read by the driver and the
// number of optimal groupings left by the census.
#pragma once

#include <array>
#include <cstdint>
#include <span>

// Largest count the program accepts. Chosen so that the worst inputs at this
// size finish within about ten seconds and two GiB on a two-core machine.
inline constexpr std::int32_t N = 31;

// Per-position arrays have one slot per position plus slot 0, which never
// holds data: positions run from 1 to n.
inline constexpr std::size_t kSlots = static_cast<std::size_t>(N) + 1;

// Number of values, 0 <= n <= N; written once by the driver.
extern std::int32_t n;

// A[i] is the i-th value for 1 <= i <= n; every other slot stays 0.
extern std::array<std::int32_t, kSlots> A;

// Number of groupings counted by the census.
extern std::uint64_t k;

// The values A[1..n] as one contiguous range.
[[nodiscard]] std::span<const std::int32_t> placed_values();
