// The first pass: the smallest imbalance over every placement of A[1..n].
#pragma once

#include <cstdint>

// Smallest |a - b| + |a - c| + |b - c| over all 3^n ways of putting each of
// A[1..n] into one of three groups with sums a, b, c. Reads n and A only.
// Cost O(3^(n/2) n) time, O(3^(n/4)) memory beyond the slices in use.
[[nodiscard]] std::int64_t f();
