#include "input.h"

#include <istream>
#include <sstream>

namespace {

std::string range_refusal(const std::string& count, std::int32_t limit) {
    return "count " + count + " is out of range; it must be from 0 to " + std::to_string(limit);
}

// A count refused by its range. A failed extraction stores 0 when no number
// was there and the nearest 32-bit limit when the number was too large; only
// the latter means a count was given, and its text is gone.
std::optional<std::string> check_count(std::int32_t count, bool beyond_32_bits, std::int32_t limit) {
    if (beyond_32_bits) {
        return range_refusal((count > 0 ? "above " : "below ") + std::to_string(count), limit);
    }
    if (count < 0 || count > limit) {
        return range_refusal(std::to_string(count), limit);
    }
    return std::nullopt;
}

// A token as it may be shown in one line: printable ASCII as it is, other
// bytes as \xNN, and at most 40 characters of it.
std::string shown(const std::string& token) {
    static constexpr std::size_t kShown = 40;
    std::string text;
    for (const char c : token.substr(0, kShown)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f) {
            text += c;
        } else {
            static constexpr char kHex[] = "0123456789abcdef";
            text += "\\x";
            text += kHex[byte >> 4];
            text += kHex[byte & 15];
        }
    }
    return "'" + text + (token.size() > kShown ? "...'" : "'");
}

// The next token of `in` read as one 32-bit integer by the standard
// extraction, or why not: its refusal for the position `where`.
std::optional<std::string> next_integer(std::istream& in, const std::string& where, std::int32_t& value) {
    std::string token;
    if (!(in >> token)) {
        return where + ": found the end of the input";
    }
    std::istringstream one(token);
    value = 0;
    one >> value;
    if (one.fail()) {
        // A number too large is stored as the nearest limit; no number, as 0.
        return where + ": found " + shown(token) + (value != 0 ? ", beyond 32 bits" : ", not an integer");
    }
    if (one.peek() != std::char_traits<char>::eof()) {
        return where + ": found " + shown(token) + ", not a whole integer";
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> read_problem(std::istream& in, std::int32_t limit, Problem& problem) {
    problem = Problem{};
    in >> problem.count;
    if (auto refusal = check_count(problem.count, in.fail() && problem.count != 0, limit)) {
        return refusal;
    }
    problem.values.resize(static_cast<std::size_t>(problem.count));
    for (std::int32_t& value : problem.values) {
        value = 0;  // stays 0 once the stream has failed
        in >> value;
    }
    return std::nullopt;
}

std::optional<std::string> read_problem_strictly(std::istream& in, std::int32_t limit, Problem& problem) {
    problem = Problem{};
    std::int32_t count = 0;
    if (auto refusal = next_integer(in, "the count", count)) {
        return refusal;
    }
    if (auto refusal = check_count(count, false, limit)) {
        return refusal;
    }
    problem.count = count;
    problem.values.resize(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < problem.values.size(); ++i) {
        if (auto refusal = next_integer(in, "value " + std::to_string(i + 1) + " of " + std::to_string(count),
                                        problem.values[i])) {
            return refusal;
        }
    }
    std::string rest;
    if (in >> rest) {
        return "after the last value (" + std::to_string(count) + "): found " + shown(rest);
    }
    return std::nullopt;
}
