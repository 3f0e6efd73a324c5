// The built program, run as users run it: bytes in, bytes out, exit status.
#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "closed_forms.h"
#include "run_program.h"
#include "solver_state.h"

namespace {

using harness::Input;
using harness::Output;

struct Case {
    const char* name;
    Input input;
    std::string out;
    std::string err = "";
    int status = 0;
    std::vector<std::string> arguments = {};
    Output output = Output::kCaptured;
    // The program must have stopped reading after this much input ...
    std::uint64_t most_input_taken = UINT64_MAX;
    // ... and used at most this much more memory than it does on a tiny input.
    long most_extra_rss_kib = LONG_MAX;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The built program with `arguments`, started under the configured launcher
// (valgrind in the memcheck build, nothing otherwise).
harness::Outcome run_tripart(const Input& input, const std::vector<std::string>& arguments = {},
                             Output output = Output::kCaptured) {
    std::vector<std::string> command;
    std::istringstream launcher(TRIPART_LAUNCHER);
    for (std::string word; launcher >> word;) {
        command.push_back(word);
    }
    command.emplace_back(TRIPART_BINARY);
    command.insert(command.end(), arguments.begin(), arguments.end());
    return harness::run_program(command, input, output);
}

class Program : public testing::TestWithParam<Case> {};

TEST_P(Program, BehavesExactlyAsExpected) {
    const Case& c = GetParam();
    const harness::Outcome got = run_tripart(c.input, c.arguments, c.output);
    EXPECT_EQ(got.out, c.out);
    EXPECT_EQ(got.err, c.err);
    EXPECT_EQ(got.status, c.status);
    EXPECT_LE(got.input_taken, c.most_input_taken);
    if (c.most_extra_rss_kib != LONG_MAX) {
        const long baseline = run_tripart({"1 5"}).peak_rss_kib;
        EXPECT_LE(got.peak_rss_kib, baseline + c.most_extra_rss_kib) << "baseline " << baseline << " KiB";
    }
}

std::string repeated(const std::string& word, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) {
        text += word;
    }
    return text;
}

std::string name_of(const testing::TestParamInfo<Case>& param) { return param.param.name; }

const std::string kRange = " is out of range; it must be from 0 to " + std::to_string(N) + "\n";
const std::string kCannotWrite = "tripart: cannot write to standard output: ";

INSTANTIATE_TEST_SUITE_P(
    Answers, Program,
    testing::Values(
        Case{.name = "empty_input", .input = {""}, .out = "0\n1"},
        Case{.name = "count_zero", .input = {"0"}, .out = "0\n1"},
        Case{.name = "count_zero_ignores_what_follows", .input = {"0 5 6 7"}, .out = "0\n1"},
        Case{.name = "one_value", .input = {"1 5"}, .out = "10\n1"},
        Case{.name = "one_two_three", .input = {"3 1 2 3"}, .out = "4\n1"},
        Case{.name = "two_ones", .input = {"2 1 1"}, .out = "2\n1"},
        Case{.name = "two_zeros", .input = {"2 0 0"}, .out = "0\n2"},
        Case{.name = "opposites", .input = {"2 4 -4"}, .out = "0\n1"},
        Case{.name = "zero_joins_anywhere", .input = {"3 1 2 0"}, .out = "4\n3"},
        Case{.name = "missing_value_is_zero", .input = {"3 1 2"}, .out = "4\n3"},
        Case{.name = "four_fives", .input = {"4 5 5 5 5"}, .out = "10\n6"},
        Case{.name = "six_twos", .input = {"6 2 2 2 2 2 2"}, .out = "0\n15"},
        Case{.name = "nine_sevens", .input = {"9" + repeated(" 7", 9)}, .out = "0\n280"},
        Case{.name = "mixed_signs", .input = {"3 10 -3 7"}, .out = "14\n1"},
        Case{.name = "one_per_line", .input = {"3\n1\n2\n3\n"}, .out = "4\n1"},
        Case{.name = "many_lines_and_tabs", .input = {"\t4\n\t5\n\n\t5\t\r\n5\n\n\n   5\n\n"}, .out = "10\n6"},
        Case{.name = "nineteen_extreme_values",
             .input = {"19" + repeated(" -2147483648", 19)},
             .out = "4294967296\n23279256"},
        Case{.name = "arguments_are_ignored", .input = {"3 1 2 3"}, .out = "4\n1", .arguments = {"--help", "extra"}}),
    name_of);

// Input that is malformed, hostile or at the edge of what is accepted.
INSTANTIATE_TEST_SUITE_P(
    Hostile, Program,
    testing::Values(
        Case{.name = "not_a_count", .input = {"abc 3 1 2 3"}, .out = "0\n1"},
        Case{.name = "byte_order_mark_hides_the_count",
             .input = {"\xef\xbb\xbf"
                       "3 1 2 3"},
             .out = "0\n1"},
        Case{.name = "count_without_values", .input = {"5"}, .out = "0\n41"},
        Case{.name = "not_a_value_ends_the_list", .input = {"3 1 x 3"}, .out = "2\n5"},
        Case{.name = "lone_sign_ends_the_list", .input = {"3 - 5 1"}, .out = "0\n5"},
        Case{.name = "two_signs_end_the_list", .input = {"4 +-5 1 1 1"}, .out = "0\n14"},
        Case{.name = "nul_byte_ends_the_list", .input = {std::string("3 1\0 2 3", 8)}, .out = "2\n5"},
        Case{.name = "non_ascii_ends_the_list", .input = {"3 1 2 \xc3\xa9 3"}, .out = "4\n3"},
        Case{.name = "leading_zeros_and_signs", .input = {"3 +007 -0 007"}, .out = "14\n3"},
        Case{.name = "value_beyond_32_bits_is_clamped", .input = {"3 5 99999999999 1"}, .out = "4294967294\n3"},
        Case{.name = "value_one_past_the_largest", .input = {"2 2147483648 5"}, .out = "4294967294\n2"},
        Case{.name = "value_one_past_the_smallest", .input = {"2 -2147483649 5"}, .out = "4294967296\n2"},
        Case{.name = "gigabyte_of_junk_after_the_values",
             .input = {.head = "3 1 2 3 ", .filler = std::string("junk \0\xff\n", 8), .filler_bytes = 1ULL << 30},
             .out = "4\n1",
             .most_input_taken = 1 << 20},
        Case{.name = "hundred_megabytes_of_digits",
             .input = {.head = "1 ", .filler = "9", .filler_bytes = 100'000'000},
             .out = "4294967294\n1",
             .most_extra_rss_kib = 16 << 10},
        Case{.name = "count_of_exactly_the_limit",
             .input = {std::to_string(N) + repeated(" 0", N)},
             .out = "0\n" + std::to_string(closed_forms::partitions_into_at_most_three(N))}),
    name_of);

INSTANTIATE_TEST_SUITE_P(
    Refusals, Program,
    testing::Values(
        Case{.name = "count_one_over_the_limit",
             .input = {std::to_string(N + 1) + repeated(" 1", N + 1)},
             .out = "",
             .err = "tripart: count " + std::to_string(N + 1) + kRange,
             .status = 2},
        Case{.name = "count_negative", .input = {"-1"}, .out = "", .err = "tripart: count -1" + kRange, .status = 2},
        Case{.name = "count_largest_32_bit",
             .input = {"2147483647"},
             .out = "",
             .err = "tripart: count 2147483647" + kRange,
             .status = 2},
        Case{.name = "count_one_past_32_bits",
             .input = {"2147483648 1 2"},
             .out = "",
             .err = "tripart: count above 2147483647" + kRange,
             .status = 2},
        Case{.name = "count_far_below_32_bits",
             .input = {"-99999999999"},
             .out = "",
             .err = "tripart: count below -2147483648" + kRange,
             .status = 2}),
    name_of);

// Output that cannot be written is a failure, never a success.
INSTANTIATE_TEST_SUITE_P(OutputFailures, Program,
                         testing::Values(Case{.name = "device_full",
                                              .input = {"3 1 2 3"},
                                              .out = "",
                                              .err = kCannotWrite + "No space left on device\n",
                                              .status = 1,
                                              .output = Output::kDevFull},
                                         Case{.name = "descriptor_closed",
                                              .input = {"3 1 2 3"},
                                              .out = "",
                                              .err = kCannotWrite + "Bad file descriptor\n",
                                              .status = 1,
                                              .output = Output::kClosed},
                                         // As every filter does, the program ends on SIGPIPE when its reader
                                         // has gone, and it cannot hang: it never waits on its output.
                                         Case{.name = "reader_gone",
                                              .input = {"3 1 2 3"},
                                              .out = "",
                                              .status = 128 + SIGPIPE,
                                              .output = Output::kReaderGone},
                                         Case{.name = "reader_gone_with_sigpipe_ignored",
                                              .input = {"3 1 2 3"},
                                              .out = "",
                                              .err = kCannotWrite + "Broken pipe\n",
                                              .status = 1,
                                              .output = Output::kReaderGoneSigpipeIgnored}),
                         name_of);

}  // namespace
