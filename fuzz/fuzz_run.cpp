// Arbitrary bytes through the program's own run: reading, refusing, solving
// and writing. Every run must answer in the right form, or be refused exactly
// when the count is out of range. The answer is checked against the
// exhaustive reference for a count of at most 6, where its 3^n walk is cheap,
// and against the distribution reference whenever the values are within its
// bounds. Lists of more than 18 values beyond those bounds are read but not
// solved: one costs from a second to minutes under the sanitizers, and the
// tests check the engine there against both references and closed forms.
// How values are read is pinned by the command-line tests.
//
// The same bytes then go through strict reading. It must accept exactly the
// inputs that plain extraction reads in full (the count and every value
// extracted without a failure, each one the whole of its whitespace-separated
// token, and only whitespace after the last one), with the values plain
// reading kept; and refuse the others with one line. For counts up to 9 this
// is a whole strict run listing every optimal grouping: refusals with nothing
// on standard output, answers with the plain one first and the exhaustive
// reference's groupings after it. Larger counts stop at the reading, since a
// second solve of the same values checks nothing new.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "driver.h"
#include "input.h"
#include "oracle/exhaustive.h"
#include "oracle/spread_distribution.h"
#include "solver_state.h"

namespace {

constexpr std::int32_t kExhaustiveCount = 6;
constexpr std::int32_t kListedCount = 9;
// The most values solved whatever they are: a half of 9 values has at most
// 3^9 points, a few milliseconds under the sanitizers. Past it only lists
// within the distribution reference's bounds are solved, whose points are few
// however many the values; a list of 39 values mostly 0..50 takes minutes
// here, and a handful of such inputs would take the whole of a bounded run.
constexpr std::int32_t kSolvedCount = 18;

void require(bool holds, const char* what, const std::string& bytes, const std::string& out, const std::string& err) {
    if (holds) {
        return;
    }
    std::fprintf(stderr, "fuzz check failed: %s\ninput (%zu bytes): %s\nstdout: %s\nstderr: %s\n", what, bytes.size(),
                 bytes.c_str(), out.c_str(), err.c_str());
    std::abort();
}

// What one run of the program on `bytes` did.
struct Outcome {
    int status;
    std::string out;
    std::string err;
};

Outcome run_on(const std::string& bytes, const Options& options = {}) {
    std::istringstream in(bytes);
    std::ostringstream out;
    std::ostringstream err;
    const int status = run(options, in, nullptr, out, err);
    return {status, out.str(), err.str()};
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

// Strict reading of `bytes` against the values plain reading kept.
void check_strict_reading(const std::string& bytes, const std::vector<std::int32_t>& kept) {
    std::istringstream in(bytes);
    Problem problem;
    const std::optional<std::string> refusal = read_problem_strictly(in, N, problem);
    if (!read_in_full(bytes)) {
        require(refusal && !refusal->empty() && refusal->find('\n') == std::string::npos,
                "strict reading refuses what extraction does not read in full, in one line", bytes, "",
                refusal.value_or(""));
        return;
    }
    require(!refusal, "strict reading accepts what extraction reads in full", bytes, "", refusal.value_or(""));
    require(problem.values == kept, "strict reading keeps the values plain reading does", bytes, "", "");
}

// The strict run with every grouping listed, against the plain run's answer
// `plain` on the values it kept.
void check_strict_run(const std::string& bytes, const std::string& plain) {
    Options options;
    options.strict = true;
    options.groupings = std::numeric_limits<std::size_t>::max();
    const auto [status, o, e] = run_on(bytes, options);
    if (!read_in_full(bytes)) {
        require(status == kExitRefused, "strict mode refuses what extraction does not read in full", bytes, o, e);
        require(o.empty(), "a strict refusal writes nothing on stdout", bytes, o, e);
        require(!e.empty() && e.find('\n') == e.size() - 1, "a strict refusal is one line on stderr", bytes, o, e);
        return;
    }
    require(status == kExitAnswered && e.empty(), "strict mode answers what extraction reads in full", bytes, o, e);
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

    // Whether the count is in range, from the count alone.
    std::istringstream again(bytes);
    std::int32_t count = 0;
    again >> count;
    const bool count_beyond_32_bits = again.fail() && count != 0;
    if (count_beyond_32_bits || count < 0 || count > N) {
        const auto [status, o, e] = run_on(bytes);
        require(status == kExitRefused, "an out-of-range count is refused", bytes, o, e);
        require(o.empty(), "a refusal writes nothing on stdout", bytes, o, e);
        require(e.rfind("tripart: count ", 0) == 0 && e.find('\n') == e.size() - 1, "a refusal is one line on stderr",
                bytes, o, e);
        return 0;
    }

    // Beyond the budget only the reading is checked.
    std::istringstream in(bytes);
    Problem problem;
    const std::optional<std::string> refusal = read_problem(in, N, problem);
    require(!refusal && problem.values.size() == static_cast<std::size_t>(count),
            "an accepted count is read with as many values", bytes, "", refusal.value_or(""));
    if (count > kSolvedCount && !oracle::distribution::accepts(problem.values)) {
        check_strict_reading(bytes, problem.values);
        return 0;
    }

    const auto [status, o, e] = run_on(bytes);
    require(status == kExitAnswered && e.empty(), "an accepted count is answered", bytes, o, e);
    require(is_two_numbers(o), "the answer is two numbers on two lines", bytes, o, e);
    const std::span<const std::int32_t> values = placed_values();
    require(std::equal(values.begin(), values.end(), problem.values.begin(), problem.values.end()),
            "the run solves the values it read", bytes, o, e);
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
    if (count <= kListedCount) {
        check_strict_run(bytes, o);
    } else {
        check_strict_reading(bytes, problem.values);
    }
    return 0;
}
