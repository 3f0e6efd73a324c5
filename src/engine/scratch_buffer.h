// Sizing of working buffers that are overwritten whole after each resize.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace tripart {

// An allocator that leaves an item made without arguments uninitialised, so
// that a vector's resize writes nothing: for buffers whose every item is
// written before it is read. The slices' keys and the cells' buffers change
// size from slice to slice, and a vector zeroed what each growth added
// before it was written: 2-3% of a run at 28 values, 1-3% at 19.
template <typename T>
class UninitialisedAllocator : public std::allocator<T> {
public:
    template <typename U>
    struct rebind {  // NOLINT(readability-identifier-naming): the name allocators must give it
        using other = UninitialisedAllocator<U>;
    };
    UninitialisedAllocator() = default;
    template <typename U>
    explicit UninitialisedAllocator(const UninitialisedAllocator<U>& /*other*/) noexcept {}
    template <typename U>
    void construct(U* at) noexcept {
        ::new (static_cast<void*>(at)) U;
    }
    template <typename U, typename... Args>
    void construct(U* at, Args&&... args) {
        ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
};

// A working buffer of plain items (numbers, and structs of them), each
// written before it is read; see UninitialisedAllocator.
template <typename T>
using Buffer = std::vector<T, UninitialisedAllocator<T>>;

// Resizes `buffer` to `size` items for a caller that overwrites all of them.
// Where it must grow, the old block is released before the new one is
// taken and nothing is copied, and the new block has a quarter more room,
// so that a slice a little larger than the last still fits. A vector's own
// resize doubles its block and copies it while both are live: a slice one
// percent larger than the one before then put a buffer twice its size on
// fresh pages above the heap's top. Pages past `size` are not touched.
// Cost: a Buffer writes nothing; a vector zeroes the items past its old size.
template <typename T, typename Allocator>
void resize_for_overwrite(std::vector<T, Allocator>& buffer, std::size_t size) {
    if (size > buffer.capacity()) {
        buffer = std::vector<T, Allocator>();
        buffer.reserve(size + size / 4);
    }
    buffer.resize(size);
}

}  // namespace tripart
