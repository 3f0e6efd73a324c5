// The heap's next allocations backed by one huge page: where they land,
// that the page is a huge one, and that the heap stays sound around it.
// Built without the sanitizers, whose allocators replace the heap arranged.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "heap_pages.h"

namespace {

// Kilobytes of the process's memory in transparent huge pages.
long anon_huge_kib() {
    std::ifstream rollup("/proc/self/smaps_rollup");
    std::string line;
    while (std::getline(rollup, line)) {
        std::istringstream fields(line);
        std::string name;
        long kib = 0;
        if (fields >> name >> kib && name == "AnonHugePages:") {
            return kib;
        }
    }
    return -1;
}

// Whether the system gives a region advised for huge pages one.
bool huge_pages_offered() {
    std::ifstream mode("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string modes;
    std::getline(mode, modes);
    return modes.find("[always]") != std::string::npos || modes.find("[madvise]") != std::string::npos;
}

std::uintptr_t address(const void* at) { return reinterpret_cast<std::uintptr_t>(at); }

// The heap as the program keeps it.
class HeapPages : public ::testing::Test {
protected:
    void SetUp() override { tripart::tune_heap(); }
};

TEST_F(HeapPages, NextAllocationsLieInOneHugePage) {
    const long before = anon_huge_kib();
    const std::uintptr_t range = tripart::back_heap_with_huge_page();
    ASSERT_NE(range, 0U) << "glibc's heap, not a sanitizer's, was expected here";
    EXPECT_EQ(range % tripart::kHugePageBytes, 0U);
    constexpr std::size_t kBytes = std::size_t{1} << 20;
    auto* block = static_cast<unsigned char*>(std::malloc(kBytes));
    ASSERT_NE(block, nullptr);
    // From the page below the range, ending within it.
    EXPECT_GE(address(block), range - 4096);
    EXPECT_LE(address(block) + kBytes, range + tripart::kHugePageBytes);
    std::memset(block, 0x5A, kBytes);
    if (huge_pages_offered()) {
        EXPECT_GE(anon_huge_kib() - before, 2048) << "the range was written before it was advised";
    }
    std::free(block);
}

TEST_F(HeapPages, HeapStaysSoundAroundTheRange) {
    // Blocks of many sizes across two arrangements, each filled with its own
    // byte, freed in an interleaved order and taken again: every byte must
    // read back as written.
    std::vector<std::pair<unsigned char*, std::size_t>> blocks;
    const auto take = [&](std::size_t bytes) {
        auto* block = static_cast<unsigned char*>(std::malloc(bytes));
        ASSERT_NE(block, nullptr);
        std::memset(block, static_cast<int>(blocks.size() % 251), bytes);
        blocks.emplace_back(block, bytes);
    };
    const auto check_all = [&] {
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            const auto [block, bytes] = blocks[i];
            if (block == nullptr) {
                continue;
            }
            for (std::size_t j = 0; j < bytes; j += 997) {
                ASSERT_EQ(block[j], i % 251) << "block " << i << " byte " << j;
            }
            ASSERT_EQ(block[bytes - 1], i % 251);
        }
    };
    const std::uintptr_t first = tripart::back_heap_with_huge_page();
    for (const std::size_t bytes : {24U, 1000U, 70000U, 300000U, 3000000U, 48U, 5000000U}) {
        take(bytes);
    }
    const std::uintptr_t second = tripart::back_heap_with_huge_page();
    ASSERT_NE(first, 0U);
    ASSERT_NE(second, 0U);
    EXPECT_GE(second, first + tripart::kHugePageBytes);
    for (const std::size_t bytes : {2000000U, 64U, 130000U, 900000U}) {
        take(bytes);
    }
    check_all();
    for (std::size_t i = 0; i < blocks.size(); i += 2) {
        std::free(blocks[i].first);
        blocks[i].first = nullptr;
    }
    for (const std::size_t bytes : {100000U, 32U, 2500000U}) {
        take(bytes);
    }
    check_all();
    for (const auto& [block, bytes] : blocks) {
        std::free(block);
    }
}

}  // namespace
