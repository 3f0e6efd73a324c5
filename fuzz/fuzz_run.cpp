// Arbitrary bytes through the program's own run: reading, refusing, solving
// and writing. Every run must answer in the right form, or be refused exactly
// when the count is out of range. The answer is checked against the
// exhaustive reference for a count of at most 6, where its 3^n walk is cheap,
// and against the distribution reference whenever the values are within its
// bounds. The values checked are the ones the driver kept; how it reads them
// is pinned by the command-line tests.
//
// The same bytes then go through a strict run that lists every optimal
// grouping. It must accept exactly the inputs that plain extraction reads in
// full (the count and every value extracted without a failure, each one the
// whole of its whitespace-separated token, and only whitespace after the last
// one), with the same answer; and refuse the others with one line on
// standard error and nothing on standard output.
// For counts up to 9 the groupings listed are the exhaustive reference's.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <set>
#include <span>
#include <sstream>
#include <string>

#include "driver.h"
#include "oracle/exhaustive.h"
#include "oracle/spread_distribution.h"
#include "solver_state.h"

namespace {

constexpr std::int32_t kExhaustiveCount = 6;
constexpr std::int32_t kListedCount = 9;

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

// Whether extraction reads `bytes` in full: a count, that many values, each
// extracted without a failure and followed by whitespace or the end (so
// that "5-3" is not taken for 5 and -3), and only whitespace after the last.
bool read_in_full(const std::string& bytes) {
    std::istringstream in(bytes);
    const auto whole_token = [&in] {
        const auto next = in.peek();
        return next == std::char_traits<char>::eof() || std::isspace(next) != 0;
    };
    std::int32_t count = 0;
    if (!(in >> count) || count < 0 || !whole_token()) {
        return false;
    }
    for (std::int32_t i = 0; i < count; ++i) {
        std::int32_t value = 0;
        if (!(in >> value) || !whole_token()) {
            return false;
        }
    }
    for (char c = 0; in.get(c);) {
        if (std::isspace(static_cast<unsigned char>(c)) == 0) {
            return false;
        }
    }
    return true;
}

// The strict run with every grouping listed, against the plain run's answer
// `plain` on the values it kept.
void check_strict(const std::string& bytes, const std::string& plain, std::int32_t count) {
    Options options;
    options.strict = true;
    options.groupings = count <= kListedCount ? std::numeric_limits<std::size_t>::max() : 0;
    std::istringstream in(bytes);
    std::ostringstream out;
    std::ostringstream err;
    const int status = run(options, in, nullptr, out, err);
    const std::string o = out.str();
    const std::string e = err.str();
    if (!read_in_full(bytes)) {
        require(status == kExitRefused, "strict mode refuses what extraction does not read in full", bytes, o, e);
        require(o.empty(), "a strict refusal writes nothing on stdout", bytes, o, e);
        require(!e.empty() && e.find('\n') == e.size() - 1, "a strict refusal is one line on stderr", bytes, o, e);
        return;
    }
    require(status == kExitAnswered && e.empty(), "strict mode answers what extraction reads in full", bytes, o, e);
    if (options.groupings == 0) {
        require(o == plain, "strict mode gives the plain answer", bytes, o, e);
        return;
    }
    require(o.rfind(plain + "\n", 0) == 0, "strict mode gives the plain answer before the groupings", bytes, o, e);
    std::set<std::string> listed;
    std::istringstream lines(o.substr(plain.size() + 1));
    for (std::string line; std::getline(lines, line);) {
        std::string labels;
        for (const char c : line) {
            if (c != ' ') {
                labels += c;
            }
        }
        require(listed.insert(labels).second, "no grouping is listed twice", bytes, o, e);
    }
    const std::span<const std::int32_t> values = placed_values();
    const std::int64_t m = std::stoll(plain.substr(0, plain.find('\n')));
    require(listed == oracle::groupings_listed_at(values, m), "the groupings listed are the reference's", bytes, o, e);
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

    // Whether the count is in range, from the count alone.
    std::istringstream again(bytes);
    std::int32_t count = 0;
    again >> count;
    const bool count_beyond_32_bits = again.fail() && count != 0;
    if (count_beyond_32_bits || count < 0 || count > N) {
        require(status == kExitRefused, "an out-of-range count is refused", bytes, o, e);
        require(o.empty(), "a refusal writes nothing on stdout", bytes, o, e);
        require(e.rfind("tripart: count ", 0) == 0 && e.find('\n') == e.size() - 1, "a refusal is one line on stderr",
                bytes, o, e);
        return 0;
    }

    require(status == kExitAnswered && e.empty(), "an accepted count is answered", bytes, o, e);
    require(is_two_numbers(o), "the answer is two numbers on two lines", bytes, o, e);
    const std::span<const std::int32_t> values = placed_values();
    require(values.size() == static_cast<std::size_t>(count), "the driver keeps as many values as the count says",
            bytes, o, e);
    const auto text = [](const oracle::Answer& a) {
        return std::to_string(a.imbalance) + "\n" + std::to_string(a.groupings);
    };
    if (count <= kExhaustiveCount) {
        require(o == text(oracle::solve(values)), "the answer is the exhaustive reference's", bytes, o, e);
    }
    if (oracle::distribution::accepts(values)) {
        require(o == text(oracle::distribution::solve(values)), "the answer is the distribution reference's", bytes, o,
                e);
    }
    check_strict(bytes, o, count);
    return 0;
}
