// Sizing of working buffers that are overwritten whole after each resize.
#pragma once

#include <cstddef>
#include <vector>

namespace tripart {

// Resizes `buffer` to `size` items for a caller that overwrites all of them.
// Where it must grow, the old block is released before the new one is
// taken and nothing is copied, and the new block has a quarter more room,
// so that a slice a little larger than the last still fits. A vector's own
// resize doubles its block and copies it while both are live: a slice one
// percent larger than the one before then put a buffer twice its size on
// fresh pages above the heap's top. Pages past `size` are not touched.
// Cost O(size) when it grows, else O(size - buffer.size()).
template <typename T>
void resize_for_overwrite(std::vector<T>& buffer, std::size_t size) {
    if (size > buffer.capacity()) {
        buffer = std::vector<T>();
        buffer.reserve(size + size / 4);
    }
    buffer.resize(size);
}

}  // namespace tripart
