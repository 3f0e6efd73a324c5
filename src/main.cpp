// tripart: the smallest imbalance of three group sums over every grouping of
// a list of integers, and how many groupings reach it.
#include <unistd.h>

#include <iostream>

#include "driver.h"
#include "file_input.h"
#include "heap_pages.h"
#include "options.h"

int main(int argc, char** argv) {
    // The program never mixes C and C++ streams; unsynchronised streams read
    // input in blocks instead of one character at a time.
    std::ios::sync_with_stdio(false);
    tripart::tune_heap();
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
