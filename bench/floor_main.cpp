// The floor of every timing: start a process, read the count and the values
// with the same extraction as tripart, print two numbers, exit. What tripart
// costs beyond this is its search.
#include <cstdint>
#include <iostream>

int main() {
    std::ios::sync_with_stdio(false);
    std::int32_t count = 0;
    std::cin >> count;
    std::int64_t sum = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        std::int32_t value = 0;
        std::cin >> value;
        sum += value;
    }
    std::cout << count << '\n' << sum << std::flush;
    return 0;
}
