// The exhaustive reference as a program: every placement walked twice, the
// optimal groupings told apart by their letter codes in a seen-set. Reads and
// writes as tripart does.
#include <cstdint>
#include <iostream>
#include <vector>

#include "oracle/exhaustive.h"

int main() {
    std::ios::sync_with_stdio(false);
    std::int32_t count = 0;
    std::cin >> count;
    std::vector<std::int32_t> values(static_cast<std::size_t>(count < 0 ? 0 : count), 0);
    for (std::int32_t& v : values) {
        std::int32_t read = 0;
        std::cin >> read;
        v = read;
    }
    const oracle::Answer answer = oracle::solve(values);
    std::cout << answer.imbalance << '\n' << answer.groupings << std::flush;
    return 0;
}
