// The command line: tripart [OPTION]... [FILE]
#pragma once

#include <cstddef>
#include <iosfwd>
#include <optional>
#include <string>

enum class Progress { kAuto, kOn, kOff };

struct Options {
    std::string file;           // the input; empty or "-": standard input
    unsigned threads = 0;       // 0: the processors the process may run on
    std::size_t groupings = 0;  // optimal groupings to list; 0: none
    bool strict = false;        // refuse malformed input instead of reading zeros
    Progress progress = Progress::kAuto;
    bool help = false;
    bool version = false;
};

struct CommandLine {
    Options options;
    // Set when the command line is refused: the exit status to end with (one
    // line and a hint to try --help have gone to `err`).
    std::optional<int> refused;
};

// Parses the arguments with getopt_long: options and the operand in any
// order, "--" ends the options.
[[nodiscard]] CommandLine parse_command_line(int argc, char** argv, std::ostream& err);

// The usage text --help writes.
void write_usage(std::ostream& out);
