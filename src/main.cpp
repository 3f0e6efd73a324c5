// tripart: the smallest imbalance of three group sums over every grouping of
// a list of integers, and how many groupings reach it.
#include <malloc.h>
#include <unistd.h>

#include <iostream>

#include "driver.h"
#include "file_input.h"
#include "options.h"

int main(int argc, char** argv) {
    // The program never mixes C and C++ streams; unsynchronised streams read
    // input in blocks instead of one character at a time.
    std::ios::sync_with_stdio(false);
    // Threads share four allocation arenas rather than reserving 64 MiB of
    // address space each: the program allocates in bulk, rarely, and should
    // run within an address-space limit as tight as its memory.
    mallopt(M_ARENA_MAX, 4);
    // Buffers of 4 MiB and more are mapped on their own and returned when
    // freed, whatever sizes came before: otherwise the threshold rises with
    // every large buffer freed, and at 40 values the buffers threads let go
    // stay held, some 400 MiB of the peak on clustered inputs.
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
    // Up to as much freed memory at the top of the heap stays for the next
    // buffers instead of going back to the system: a page given back costs
    // a system call's share, and taken again a fault (some 2.5 us each
    // here), while a small run frees one phase's buffers just before it
    // makes the next one's. At 19 values that took 8-12% off every class.
    mallopt(M_TRIM_THRESHOLD, 4 << 20);
    const CommandLine line = parse_command_line(argc, argv, std::cerr);
    if (line.refused) {
        return *line.refused;
    }
    const Options& options = line.options;
    if (options.file.empty() || options.file == "-") {
        return run(options, std::cin, nullptr, std::cout, std::cerr, isatty(STDERR_FILENO) == 1);
    }
    FileInput file(options.file);
    return run(options, file, &file.failure(), std::cout, std::cerr, isatty(STDERR_FILENO) == 1);
}
