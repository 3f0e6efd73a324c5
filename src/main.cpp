// tripart: the smallest imbalance of three group sums over every grouping of
// a list of integers, and how many groupings reach it.
#include <iostream>

#include "driver.h"

int main() {
    return run(std::cin, std::cout, std::cerr);
}
