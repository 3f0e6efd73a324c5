// Reading the problem: the count, then that many values.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

// What one input said.
struct Problem {
    std::int32_t count = 0;
    std::vector<std::int32_t> values;  // count of them when the count is accepted
};

// Reads the count and, when it is from 0 to `limit`, that many values, with
// the stream's own integer extraction. Once an extraction fails the stream
// stays failed and the values still to come are 0: input that ends early or
// holds something not a number leaves 0s, a number too large becomes the
// nearest 32-bit limit. Nothing after the last value is read. Returns the
// refusal when the count is outside 0..limit or does not fit 32 bits.
[[nodiscard]] std::optional<std::string> read_problem(std::istream& in, std::int32_t limit, Problem& problem);

// The same, but malformed input is refused rather than read as zeros: a
// missing count, a token that is not a whole integer, a number beyond 32
// bits, input that ends before the count is reached, and anything but
// whitespace after the last value. Each token is taken up to whitespace and
// read by the same extraction; the checks are on what the extraction did.
// A refusal names the position (the count, or value i) and what was there.
[[nodiscard]] std::optional<std::string> read_problem_strictly(std::istream& in, std::int32_t limit, Problem& problem);
