// Arbitrary bytes through the program's own run: reading, refusing, solving
// and writing. Every answer for a count of at most 9 is checked against the
// exhaustive reference; every other run must answer in the right form or be
// refused exactly when the count is out of range.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "driver.h"
#include "oracle/exhaustive.h"
#include "solver_state.h"

namespace {

constexpr std::int32_t kCheckedCount = 9;

void require(bool holds, const char* what, const std::string& bytes, const std::string& out, const std::string& err) {
    if (holds) {
        return;
    }
    std::fprintf(stderr, "fuzz check failed: %s\ninput (%zu bytes): %s\nstdout: %s\nstderr: %s\n", what, bytes.size(),
                 bytes.c_str(), out.c_str(), err.c_str());
    std::abort();
}

// "<digits>\n<digits>" with nothing else.
bool is_two_numbers(const std::string& out) {
    const std::size_t newline = out.find('\n');
    if (newline == std::string::npos || newline == 0 || newline + 1 == out.size()) {
        return false;
    }
    return out.find_first_not_of("0123456789\n") == std::string::npos &&
           out.find('\n', newline + 1) == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::istringstream in(bytes);
    std::ostringstream out;
    std::ostringstream err;
    const int status = run(in, out, err);
    const std::string o = out.str();
    const std::string e = err.str();

    // What the input says, read again on its own with the same extraction.
    std::istringstream again(bytes);
    std::int32_t count = 0;
    again >> count;
    const bool count_beyond_32_bits = again.fail() && count != 0;
    if (count_beyond_32_bits || count < 0 || count > N) {
        require(status == kExitCountRefused, "an out-of-range count is refused", bytes, o, e);
        require(o.empty(), "a refusal writes nothing on stdout", bytes, o, e);
        require(e.rfind("tripart: count ", 0) == 0 && e.find('\n') == e.size() - 1, "a refusal is one line on stderr",
                bytes, o, e);
        return 0;
    }
    std::vector<std::int32_t> values(static_cast<std::size_t>(count));
    for (std::int32_t& v : values) {
        std::int32_t read = 0;
        again >> read;
        v = read;
    }

    require(status == kExitAnswered && e.empty(), "an accepted count is answered", bytes, o, e);
    const auto placed = placed_values();
    require(std::vector<std::int32_t>(placed.begin(), placed.end()) == values,
            "the driver reads exactly the values the count calls for", bytes, o, e);
    require(is_two_numbers(o), "the answer is two numbers on two lines", bytes, o, e);
    if (count <= kCheckedCount) {
        const oracle::Answer expected = oracle::solve(values);
        require(o == std::to_string(expected.imbalance) + "\n" + std::to_string(expected.groupings),
                "the answer is the exhaustive reference's", bytes, o, e);
    }
    return 0;
}
