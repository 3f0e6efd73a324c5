// The allocator of the engine's point lists: new elements are left
// uninitialised on resize instead of zeroed, so that a list can be sized for a
// merge that then writes every element without paying for a first pass over
// hundreds of MiB.
#pragma once

#include <memory>
#include <new>
#include <utility>

namespace tripart {

template <typename T>
struct BulkAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = BulkAllocator<U>;
    };
    BulkAllocator() = default;
    template <typename U>
    explicit BulkAllocator(const BulkAllocator<U>& /*other*/) {}

    template <typename U>
    void construct(U* place) {
        ::new (static_cast<void*>(place)) U;
    }
    template <typename U, typename... Args>
    void construct(U* place, Args&&... args) {
        ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
    }
};

}  // namespace tripart
