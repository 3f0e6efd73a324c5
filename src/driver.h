// The run: read the problem, answer it, write the answers.
#pragma once

#include <iosfwd>

// Exit statuses of the program.
inline constexpr int kExitAnswered = 0;
inline constexpr int kExitOutputFailed = 1;
inline constexpr int kExitCountRefused = 2;

// Reads a count and that many 32-bit values from `in` into n and A, writes the
// smallest imbalance, a newline, and (after flushing) the number of groupings
// that reach it to `out`, with nothing after the count.
//
// Values are read with the stream's own integer extraction; once one fails
// the stream stays failed and the remaining values are 0. A count outside
// 0..N is refused with one line on `err`, nothing on `out` and nothing
// computed. When `out` cannot take an answer, one line on `err` says so and
// nothing more is computed. Returns the exit status.
int run(std::istream& in, std::ostream& out, std::ostream& err);
