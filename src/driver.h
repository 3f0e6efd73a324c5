// The run: read the problem, answer it, write the answers.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>

#include "options.h"

// Exit statuses of the program.
inline constexpr int kExitAnswered = 0;
inline constexpr int kExitOutputFailed = 1;
inline constexpr int kExitRefused = 2;

// More threads than this are refused on the command line.
inline constexpr unsigned kMostThreads = 1024;

// Reads a count and that many 32-bit values from `in` into n and A, writes the
// smallest imbalance, a newline, and (after flushing) the number of groupings
// that reach it to `out`, with nothing after the count; with groupings asked
// for, a newline, then that many optimal groupings one per line.
//
// Values are read as read_problem or, with --strict, read_problem_strictly
// does. A refused input gets one line on `err`, nothing on `out` and nothing
// computed; so does an input whose `failure` (where given) is set once it has
// been read. When `out` cannot take an answer, one line on `err` says so and
// nothing more is computed. --help and --version write their text instead.
// Returns the exit status.
//
// The progress of a long run goes to `err` as one line rewritten in place:
// with --progress always, by default only when `err_is_terminal`, and it is
// taken away before anything else is written.
int run(const Options& options, std::istream& in, const std::optional<std::string>* failure, std::ostream& out,
        std::ostream& err, bool err_is_terminal = false);

// The run with no options, on standard streams or any others.
int run(std::istream& in, std::ostream& out, std::ostream& err);
