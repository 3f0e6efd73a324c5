// The second pass: how many groupings reach a given imbalance.
#pragma once

#include <array>
#include <cstdint>

// The six renamings of the groups: C[r][g] is the group that renaming r gives
// to group g. Rows 1 to 6 are the orderings of 1, 2, 3 in lexicographic
// order, row 1 the identity; row 0 and column 0 are unused.
inline constexpr std::array<std::array<std::int32_t, 4>, 7> C{{
    {0, 0, 0, 0},
    {0, 1, 2, 3},
    {0, 1, 3, 2},
    {0, 2, 1, 3},
    {0, 2, 3, 1},
    {0, 3, 1, 2},
    {0, 3, 2, 1},
}};

// Sets k to the number of groupings of A[1..n] whose imbalance is exactly m,
// placements that differ only by a renaming of the groups being one grouping.
// Called with the smallest imbalance it counts the optimal groupings; any
// other m is answered exactly too (0 for an m no placement has).
// Cost O(3^(n/2) n) time, O(3^(n/4)) memory beyond the slices in use.
void ff(std::int64_t m);
