// How the program's heap is kept: glibc's settings for it, and the backing
// of its next allocations by one transparent huge page.
#pragma once

#include <cstdint>

namespace tripart {

// The bytes of a transparent huge page on x86-64.
inline constexpr std::uintptr_t kHugePageBytes = std::uintptr_t{2} << 20;

// Sets how glibc's allocator keeps the heap for this program's bulk,
// phase-by-phase allocations (arenas, when blocks are mapped on their own,
// what is kept when freed, how far a heap grows at a time). Call it first.
void tune_heap();

// Arranges glibc's main heap so that its next allocations, past its first
// 4 KiB, lie in a 2 MiB range not yet written that is advised for a
// transparent huge page (MADV_HUGEPAGE): their first write there takes one
// fault for the whole range, where small pages take one for each 4 KiB.
// Worth it only for a run about to take far more than that range's share
// of faults: the advice costs some 25 us here (the kernel wakes its huge
// page daemon for the process) and the fault some 80 us (it clears 2 MiB),
// where a 4 KiB page costs 2.5 us. Returns the range's first byte, or 0
// where nothing was arranged: the heap is not glibc's (a sanitizer's or
// valgrind's allocator), it would not grow in place, or the system refused
// the advice. The heap is left usable either way; below the range it keeps
// up to 2 MiB of address space, never written, taken for good. Call it
// after tune_heap() (its blocks must come from the heap, not be mapped on
// their own), while no other thread allocates.
std::uintptr_t back_heap_with_huge_page();

}  // namespace tripart
