// The exhaustive reference as a program: every placement walked twice, the
// optimal groupings told apart by their letter codes in a seen-set. Reads the
// input as tripart reads it and writes the answer as tripart writes it.
#include <iostream>

#include "input.h"
#include "oracle/exhaustive.h"
#include "solver_state.h"

int main() {
    std::ios::sync_with_stdio(false);
    Problem problem;
    if (const auto refusal = read_problem(std::cin, N, problem)) {
        std::cerr << "tripart_oracle: " << *refusal << '\n';
        return 2;
    }
    const oracle::Answer answer = oracle::solve(problem.values);
    std::cout << answer.imbalance << '\n' << answer.groupings << std::flush;
    return 0;
}
