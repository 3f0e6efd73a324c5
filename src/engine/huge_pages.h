// An allocator for arrays of a megabyte or more that are filled soon after
// they are made, backed by transparent huge pages where the system grants
// them.
//
// A fresh 4 KiB page costs a fault on first touch, about 2 us here: 1.3 MB
// of points, a small half kept whole, took 0.65 ms of faults, against about
// 0.1 ms to fault and clear one 2 MiB huge page. Where compaction must first
// make room for a huge page, that one fault can take a few milliseconds.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>

namespace tripart {

template <typename T>
class HugePageAllocator {
public:
    using value_type = T;

    HugePageAllocator() = default;
    template <typename U>
    explicit HugePageAllocator(const HugePageAllocator<U>& /*other*/) {}

    [[nodiscard]] T* allocate(std::size_t n) {
        if (!huge(n)) {
            return std::allocator<T>().allocate(n);
        }
        void* memory = std::aligned_alloc(kHugePage, rounded(n));
        if (memory == nullptr) {
            throw std::bad_alloc();
        }
        // Advice only: where it is refused the memory is plain pages.
        static_cast<void>(madvise(memory, rounded(n), MADV_HUGEPAGE));
        return static_cast<T*>(memory);
    }

    void deallocate(T* memory, std::size_t n) {
        if (!huge(n)) {
            std::allocator<T>().deallocate(memory, n);
            return;
        }
        std::free(memory);  // NOLINT(cppcoreguidelines-no-malloc): allocated by aligned_alloc
    }

    template <typename U>
    friend bool operator==(const HugePageAllocator& /*l*/, const HugePageAllocator<U>& /*r*/) {
        return true;
    }

private:
    static constexpr std::size_t kHugePage = std::size_t{2} << 20;
    // Arrays from this size on: below it, the 2 MiB page would cost more to
    // clear than the faults it saves.
    static constexpr std::size_t kHugeFrom = std::size_t{256} << 10;

    static bool huge(std::size_t n) { return n >= kHugeFrom / sizeof(T); }
    static std::size_t rounded(std::size_t n) { return (n * sizeof(T) + kHugePage - 1) / kHugePage * kHugePage; }
};

}  // namespace tripart
