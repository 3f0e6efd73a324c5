// tripart: the smallest imbalance of three group sums over every grouping of
// a list of integers, and how many groupings reach it.
#include <iostream>

#include "driver.h"
#include "engine/threads.h"
#include "solver_state.h"

int main() {
    // The program never mixes C and C++ streams; unsynchronised streams read
    // input in blocks instead of one character at a time.
    std::ios::sync_with_stdio(false);
    solver_threads = tripart::available_processors();
    return run(std::cin, std::cout, std::cerr);
}
