// Runs a program as a child process with a given standard input and
// collects what it writes, how it ends, how much of the input it took and how
// much memory it used.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace harness {

// Standard input: `head`, then `filler` repeated until `filler_bytes` more
// bytes have been offered. Filler is generated as it is written, so a large
// input costs no memory here.
struct Input {
    std::string head;
    std::string filler{};
    std::uint64_t filler_bytes = 0;
};

// Where the child's standard output goes.
enum class Output {
    kCaptured,                  // a pipe drained into Outcome::out
    kDevFull,                   // /dev/full: every write fails with ENOSPC
    kClosed,                    // descriptor 1 closed
    kReaderGone,                // a pipe whose reader has gone, SIGPIPE at its default
    kReaderGoneSigpipeIgnored,  // the same, with SIGPIPE ignored by the child
};

struct Outcome {
    std::string out;
    std::string err;
    int status = -1;                // exit status, or 128 + signal number
    std::uint64_t input_taken = 0;  // bytes of input the child accepted
    long peak_rss_kib = 0;          // the child's peak resident memory
};

// Runs `command` (its first word the program's path) with `input` on its
// standard input (closed after the last byte, or when the child stops
// reading) while draining what it writes.
Outcome run_program(std::vector<std::string> command, const Input& input, Output output = Output::kCaptured);

}  // namespace harness
