// The exhaustive reference as a program: every placement walked twice, the
// optimal groupings told apart by their letter codes in a seen-set. Reads and
// writes as tripart does.
#include <iostream>

#include "oracle/exhaustive.h"
#include "read_values.h"

int main() {
    std::ios::sync_with_stdio(false);
    const oracle::Answer answer = oracle::solve(read_values(std::cin));
    std::cout << answer.imbalance << '\n' << answer.groupings << std::flush;
    return 0;
}
