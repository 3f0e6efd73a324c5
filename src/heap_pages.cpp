#include "heap_pages.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>

namespace tripart {

namespace {

constexpr std::uintptr_t kPage = 4096;
// glibc's chunks: a block's memory starts 16 bytes into its chunk, whose
// size is a multiple of 16; a request of c - 16 bytes, c a multiple of 16,
// takes a chunk of exactly c bytes.
constexpr std::uintptr_t kChunkHeader = 2 * sizeof(std::size_t);
// The least block taken to move the top: above the sizes glibc keeps in
// its per-thread caches and small bins, so that it comes from the top.
constexpr std::uintptr_t kLeastPad = 64 << 10;

// The blocks that moved the heap's top below the ranges arranged, held for
// good (the first few; a block past them is held all the same, unnamed).
std::array<void*, 4> kept_pads{};
std::size_t pads = 0;

std::uintptr_t align_up(std::uintptr_t at, std::uintptr_t to) { return (at + to - 1) & ~(to - 1); }

std::uintptr_t address(const void* at) { return reinterpret_cast<std::uintptr_t>(at); }

// NOLINTNEXTLINE(performance-no-int-to-ptr): the heap's own addresses
void* pointer(std::uintptr_t at) { return reinterpret_cast<void*>(at); }

// The heap's break, where it ends.
std::uintptr_t heap_end() { return address(sbrk(0)); }

// The end of the highest page of [from, to) that is in memory (written
// before, and freed back into the top), or `from` where none is; `to` where
// the system does not say. Asked in pieces through a buffer on the stack,
// as an allocation here would move the top.
std::uintptr_t written_end(std::uintptr_t from, std::uintptr_t to) {
    constexpr std::size_t kPagesAsked = 4096;
    from &= ~(kPage - 1);
    std::uintptr_t written = from;
    std::array<unsigned char, kPagesAsked> in_memory{};
    for (std::uintptr_t at = from; at < to; at += kPagesAsked * kPage) {
        const std::size_t pages = std::min<std::uintptr_t>(kPagesAsked, (to - at + kPage - 1) / kPage);
        if (mincore(pointer(at), pages * kPage, in_memory.data()) != 0) {
            return to;
        }
        for (std::size_t i = 0; i < pages; ++i) {
            if ((in_memory[i] & 1U) != 0) {
                written = at + (i + 1) * kPage;
            }
        }
    }
    return written;
}

// A block carved from the heap's top chunk at `top`, its chunk reaching
// `end`: it writes the block's header at `top` and the top's new one at
// `end`. nullptr, and nothing taken, where it came from elsewhere.
void* carve(std::uintptr_t top, std::uintptr_t end) {
    void* block = std::malloc(end - top - kChunkHeader);
    if (block != nullptr && address(block) != top + kChunkHeader) {
        std::free(block);
        return nullptr;
    }
    return block;
}

}  // namespace

void tune_heap() {
    // Threads share four allocation arenas rather than reserving 64 MiB of
    // address space each: the program allocates in bulk, rarely, and should
    // run within an address-space limit as tight as its memory.
    mallopt(M_ARENA_MAX, 4);
    // Buffers of 4 MiB and more are mapped on their own and returned when
    // freed, whatever sizes came before: otherwise the threshold rises with
    // every large buffer freed, and at 40 values the buffers threads let go
    // stay held, some 400 MiB of the peak on clustered inputs.
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
    // Freed memory at the top of a heap stays for the next buffers instead
    // of going back to the system: a page given back costs a system call's
    // share, and taken again a fault (some 2.5 us each here), while a run
    // frees one phase's buffers just before it makes the next one's. Given
    // back at the end of a search, the threads' heaps took about 7 ms of 30
    // at 25 values on 12 threads, each release stopping every processor that
    // had run a thread to flush its address cache; the process's exit frees
    // them at once. Held, the peak at 28 to 40 values rose by 0-4%. Up to 4
    // MiB held took 8-12% off every class at 19 values.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    // A heap grows 16 MiB at a time beyond what is asked (address space
    // only: pages are taken when first written). Grown by each request's
    // size, the threads' heaps grew some 60 times at 25 values on 12
    // threads, each growth a system call made under the arena's lock while
    // the threads sharing it waited: 25 values 27 -> 18 ms with the pad, 28
    // values 15-25% faster, 31 values 3-10%; 1, 2 and 4 threads level.
    mallopt(M_TOP_PAD, 16 << 20);
}

std::uintptr_t back_heap_with_huge_page() {
    // The top chunk: from the break back by its size.
    const std::uintptr_t end = heap_end();
    const std::uintptr_t top = end - mallinfo2().keepcost;
    if (top >= end || top % kChunkHeader != 0) {
        return 0;
    }
    // Past every page written so far, and far enough that the pad comes
    // from the top.
    const std::uintptr_t range =
        align_up(std::max(top + kLeastPad + kPage, written_end(top, end) + kPage), kHugePageBytes);
    // The pad moves the top to the page below the range, growing the heap
    // (by the top pad glibc adds) where the top is short of it.
    const std::uintptr_t new_top = range - kPage;
    void* pad = carve(top, new_top);
    if (pad == nullptr) {
        return 0;
    }
    // Where the heap still ends short of the range's end, a block across it,
    // taken and given back, grows it, writing only the top's header a page
    // beyond.
    if (heap_end() < range + kHugePageBytes + kPage) {
        void* across = carve(new_top, range + kHugePageBytes + kPage);
        std::free(across);
    }
    if (heap_end() < range + kHugePageBytes + kPage || madvise(pointer(range), kHugePageBytes, MADV_HUGEPAGE) != 0) {
        std::free(pad);
        return 0;
    }
    if (pads < kept_pads.size()) {
        kept_pads.at(pads++) = pad;
    }
    return range;
}

}  // namespace tripart
