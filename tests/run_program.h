// Runs a program as a child process with the given standard input and
// collects what it writes and how it ends.
#pragma once

#include <string>
#include <vector>

namespace harness {

struct Outcome {
    std::string out;
    std::string err;
    int status = -1;  // exit status, or 128 + signal number
};

// Runs `program` with `arguments`, feeding `input` on its standard input
// (closed after the last byte, or as soon as the child stops reading) while
// draining its standard output and standard error.
Outcome run_program(const std::string& program, const std::vector<std::string>& arguments,
                    const std::string& input);

}  // namespace harness
