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
