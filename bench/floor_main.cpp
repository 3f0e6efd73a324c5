// The floor of every timing: start a process, read the count and the values
// with the same extraction as tripart, print two numbers, exit. What tripart
// costs beyond this is its search.
#include <cstdint>
#include <iostream>
#include <numeric>

#include "read_values.h"

int main() {
    std::ios::sync_with_stdio(false);
    const std::vector<std::int32_t> values = read_values(std::cin);
    const std::int64_t sum = std::accumulate(values.begin(), values.end(), std::int64_t{0});
    std::cout << values.size() << '\n' << sum << std::flush;
    return 0;
}
