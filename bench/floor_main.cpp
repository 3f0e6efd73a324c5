// The floor of every timing: start a process, read the count and the values
// as tripart reads them, print two numbers, exit. What tripart costs beyond
// this is its search.
#include <cstdint>
#include <iostream>
#include <numeric>

#include "input.h"
#include "solver_state.h"

int main() {
    std::ios::sync_with_stdio(false);
    Problem problem;
    if (const auto refusal = read_problem(std::cin, N, problem)) {
        std::cerr << "tripart_floor: " << *refusal << '\n';
        return 2;
    }
    const std::int64_t sum = std::accumulate(problem.values.begin(), problem.values.end(), std::int64_t{0});
    std::cout << problem.values.size() << '\n' << sum << std::flush;
    return 0;
}
