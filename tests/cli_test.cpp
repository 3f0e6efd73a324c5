// The built program, run as users run it: bytes in, bytes out, exit status.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "closed_forms.h"
#include "run_program.h"
#include "solver_state.h"

namespace {

using harness::Input;
using harness::Output;

// One row of the tables below, giving a complete run and what it must produce. Rows name only the
// fields they need, so the defaults carry meaning: nothing on standard error, exit status 0, no
// arguments, output captured. Designated initializers must follow declaration order, so moving a
// field here stops rows that set it from compiling, while a new field with a default can be added
// without touching them.
struct Case {
    // Becomes the last part of the test's name through name_of, so it must be unique within its
    // suite and hold only letters, digits and underscores; GoogleTest rejects other names when it
    // registers the tests.
    const char* name;
    // Usually one literal text. The huge cases give a head, a filler and a filler size instead, so
    // the table itself doesn't have to hold a gigabyte. Text with an embedded NUL needs
    // std::string with an explicit length, because construction from a plain literal stops at the
    // first NUL.
    Input input;
    // Compared byte for byte. The plain answer is two lines with no newline after the second, as
    // in "4\n1"; when groupings are listed, the count line and the last grouping line both end in
    // a newline.
    std::string out;
    // Checked in every row, so a stray warning fails a case that leaves this empty.
    std::string err{};
    // The exit status, or 128 plus the signal number when a signal ended the program, as the row
    // with SIGPIPE expects.
    int status = 0;
    // Each element is one argument, so an option and a separate value take two elements, as in
    // {"-j", "1"}, while "--threads=3" is one.
    std::vector<std::string> arguments = {};
    // What the program's standard output is connected to. The rows for a full device, a closed
    // descriptor or a departed reader expect an empty `out`, since nothing can arrive there.
    Output output = Output::kCaptured;
    // Whether `out` need only begin what the program writes.
    bool out_is_prefix = false;
    // The program must have stopped reading after this much input ...
    std::uint64_t most_input_taken = UINT64_MAX;
    // ... and used at most this much more memory than it does on a tiny input.
    long most_extra_rss_kib = LONG_MAX;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case.
// Without it, a failing case would be described by a dump of the object's bytes instead of its
// name.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The built program with `arguments`, started under the configured launcher
// (valgrind in the memcheck build, nothing otherwise).
harness::Outcome run_tripart(const Input& input, const std::vector<std::string>& arguments = {},
                             Output output = Output::kCaptured) {
    // The order of the words matters: launcher and its options first, then the binary, then the
    // arguments meant for the binary. A launcher placed later would be read by the program as an
    // operand.
    std::vector<std::string> command;
    // Splits the launcher at whitespace. An empty setting yields no words, so the command starts
    // with the binary itself; a setting of two words becomes two elements. A launcher path that
    // contains a space would be split too.
    std::istringstream launcher(TRIPART_LAUNCHER);
    for (std::string word; launcher >> word;) {
        command.push_back(word);
    }
    command.emplace_back(TRIPART_BINARY);
    command.insert(command.end(), arguments.begin(), arguments.end());
    return harness::run_program(command, input, output);
}

// Holds no state of its own. It exists so that the tables below can all feed the one test body,
// each under its own suite prefix.
class Program : public testing::TestWithParam<Case> {};

// Runs the program once per row and checks every stream and limit of that run. The checks are
// EXPECT, not ASSERT, so one failing run reports its output, error text and status together, which
// usually shows the cause at once.
TEST_P(Program, BehavesExactlyAsExpected) {
    const Case& c = GetParam();
    const harness::Outcome got = run_tripart(c.input, c.arguments, c.output);
    if (c.out_is_prefix) {
        // Used where the full text, such as the help, is not pinned down by the table. If the
        // program wrote less than the expected prefix, substr returns what there is and the
        // comparison fails; it does not throw, because the start position 0 is valid even for an
        // empty string.
        EXPECT_EQ(got.out.substr(0, c.out.size()), c.out);
    } else {
        EXPECT_EQ(got.out, c.out);
    }
    EXPECT_EQ(got.err, c.err);
    EXPECT_EQ(got.status, c.status);
    // Holds trivially for rows that leave the limit at UINT64_MAX. The row with a gigabyte of junk
    // sets 1 << 20, so the program must stop within the first MiB, not drain its input.
    EXPECT_LE(got.input_taken, c.most_input_taken);
    // Only rows that set a memory limit pay for a second run. The guard also keeps the sum below
    // from overflowing: a positive baseline plus LONG_MAX does not fit in a long.
    if (c.most_extra_rss_kib != LONG_MAX) {
        // The baseline goes through the same launcher, so memory used by the launcher and by the
        // runtime libraries is in both figures and does not count against the program. For the
        // hundred megabytes of digits the allowance is 16 << 10 KiB, or 16 MiB, which a program
        // that stored the whole number as text would exceed.
        const long baseline = run_tripart({"1 5"}).peak_rss_kib;
        EXPECT_LE(got.peak_rss_kib, baseline + c.most_extra_rss_kib) << "baseline " << baseline << " KiB";
    }
}

// Adds no separator, so the word has to bring its own: "9" + repeated(" 7", 9) gives a count of 9
// followed by nine sevens. Zero times gives an empty string.
std::string repeated(const std::string& word, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) {
        text += word;
    }
    return text;
}

// Shared by every instantiation below; without it the cases would be numbered instead of named.
std::string name_of(const testing::TestParamInfo<Case>& param) { return param.param.name; }

// Begins with a space and ends with a newline because it is appended straight to the count, giving
// "count 41 is out of range; it must be from 0 to 40". Built from N, so the expected text follows
// a change of the limit.
const std::string kRange = " is out of range; it must be from 0 to " + std::to_string(N) + "\n";
// The rows append the system's own reason and a newline, so they tell one failed write from
// another and not merely that some write failed.
const std::string kCannotWrite = "tripart: cannot write to standard output: ";

// The first line is twice the gap between the largest and smallest of three group sums, the second
// the number of groupings that reach it. For 1 2 3 the sums 1, 2, 3 give 2 * (3 - 1) = 4. Groups
// may be empty: 1 5 gives sums 5, 0, 0 and so 10. Groups have no order: six twos split evenly in
// 90 ordered ways, divided by 3! = 15. A zero can join any group, hence 3 for 1 2 0, and a missing
// value acts as one. The nineteen extreme values reach 2 * 2^31, which needs more than 32 bits.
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
             .out = "4294967296\n23279256"}),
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

// Here the count itself is refused, with status 2 and nothing on standard output. One over the
// limit is refused even though all its values follow, so the list is not cut down to fit. A count
// that fits in 32 bits is quoted as given, 2147483647 included; one beyond them is described by
// the bound it passed, so 2147483648 is reported as "above 2147483647".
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

// Follows the message when the command line is at fault. Errors about the input's contents, or
// about a file that can't be opened or read, are expected without it, so a row for a new error has
// to choose the right form.
const std::string kHint = "Try 'tripart --help' for more information.\n";

// The command line: options in any order with the operand, help, version,
// and what is refused.
INSTANTIATE_TEST_SUITE_P(
    Options, Program,
    testing::Values(
        Case{.name = "help",
             .input = {""},
             .out = "Usage: tripart [OPTION]... [FILE]\n",
             .arguments = {"--help"},
             .out_is_prefix = true},
        Case{.name = "help_short_before_an_operand",
             .input = {"3 1 2 3"},
             .out = "Usage: tripart [OPTION]... [FILE]\n",
             .arguments = {"-h", "unread.txt"},
             .out_is_prefix = true},
        Case{.name = "version", .input = {""}, .out = "tripart " TRIPART_VERSION "\n", .arguments = {"--version"}},
        Case{.name = "one_thread", .input = {"3 1 2 3"}, .out = "4\n1", .arguments = {"-j", "1"}},
        Case{
            .name = "three_threads", .input = {"9" + repeated(" 7", 9)}, .out = "0\n280", .arguments = {"--threads=3"}},
        Case{.name = "dash_is_standard_input_options_after_it",
             .input = {"3 1 2 3"},
             .out = "4\n1\n1 2 3\n",
             .arguments = {"-", "-j", "2", "-g"}},
        Case{.name = "double_dash_ends_the_options", .input = {"3 1 2 3"}, .out = "4\n1", .arguments = {"--", "-"}},
        // Forced on, away from a terminal, the line is drawn at once and
        // ended with a newline; off, or by default here, nothing is.
        Case{.name = "progress_forced_on",
             .input = {"3 1 2 3"},
             .out = "4\n1",
             .err = "\rtripart: searching 0%\rtripart: searching 100%\n",
             .arguments = {"--progress"}},
        Case{.name = "progress_forced_off", .input = {"3 1 2 3"}, .out = "4\n1", .arguments = {"--no-progress"}},
        Case{.name = "unknown_long_option",
             .input = {"3 1 2 3"},
             .out = "",
             .err = "tripart: unknown option '--bogus'\n" + kHint,
             .status = 2,
             .arguments = {"--bogus"}},
        Case{.name = "unknown_short_option",
             .input = {"3 1 2 3"},
             .out = "",
             .err = "tripart: unknown option '-x'\n" + kHint,
             .status = 2,
             .arguments = {"-x"}},
        Case{.name = "no_threads",
             .input = {"3 1 2 3"},
             .out = "",
             .err = "tripart: invalid number of threads '0': it must be from 1 to 1024\n" + kHint,
             .status = 2,
             .arguments = {"-j", "0"}},
        Case{.name = "threads_not_a_number",
             .input = {"3 1 2 3"},
             .out = "",
             .err = "tripart: invalid number of threads 'two': it must be from 1 to 1024\n" + kHint,
             .status = 2,
             .arguments = {"--threads=two"}},
        Case{.name = "threads_without_a_value",
             .input = {"3 1 2 3"},
             .out = "",
             .err = "tripart: option '-j' needs a value\n" + kHint,
             .status = 2,
             .arguments = {"-j"}},
        Case{.name = "no_groupings",
             .input = {"3 1 2 3"},
             .out = "",
             .err = "tripart: invalid number of groupings '0': it must be a whole number from 1 to "
                    "18446744073709551615\n" +
                    kHint,
             .status = 2,
             .arguments = {"--groupings=0"}},
        Case{.name = "groupings_beyond_64_bits",
             .input = {"3 1 2 3"},
             .out = "",
             .err = "tripart: invalid number of groupings '18446744073709551616': it must be a whole number from 1 "
                    "to 18446744073709551615\n" +
                    kHint,
             .status = 2,
             .arguments = {"--groupings=18446744073709551616"}},
        Case{.name = "two_operands",
             .input = {"3 1 2 3"},
             .out = "",
             .err = "tripart: more than one input file: 'a' and 'b'\n" + kHint,
             .status = 2,
             .arguments = {"a", "b"}}),
    name_of);

// Listed groupings: every one when the limit allows, numbered by first
// appearance, sorted, each line ended.
INSTANTIATE_TEST_SUITE_P(
    Groupings, Program,
    testing::Values(
        Case{.name = "one", .input = {"3 1 2 3"}, .out = "4\n1\n1 2 3\n", .arguments = {"-g"}},
        Case{.name = "no_values_one_empty_line", .input = {"0"}, .out = "0\n1\n\n", .arguments = {"-g"}},
        Case{.name = "two_zeros_both", .input = {"2 0 0"}, .out = "0\n2\n1 1\n1 2\n", .arguments = {"--groupings=5"}},
        Case{.name = "four_fives_all_six",
             .input = {"4 5 5 5 5"},
             .out = "10\n6\n1 1 2 3\n1 2 1 3\n1 2 2 3\n1 2 3 1\n1 2 3 2\n1 2 3 3\n",
             .arguments = {"--groupings=6"}},
        Case{.name = "zero_joins_anywhere_all_three",
             .input = {"3 1 2 0"},
             .out = "4\n3\n1 2 1\n1 2 2\n1 2 3\n",
             .arguments = {"--groupings", "100"}}),
    name_of);

// Strict reading: malformed input refused, each with its position and what
// was there; well-formed input answered as by default.
INSTANTIATE_TEST_SUITE_P(Strict, Program,
                         testing::Values(Case{.name = "accepts_the_same_answers",
                                              .input = {"3 1 2 3"},
                                              .out = "4\n1",
                                              .arguments = {"--strict"}},
                                         Case{.name = "accepts_signs_zeros_and_lines",
                                              .input = {"3\n+007\n-0\n007\n\t "},
                                              .out = "14\n3",
                                              .arguments = {"--strict"}},
                                         Case{.name = "missing_count",
                                              .input = {" \n"},
                                              .out = "",
                                              .err = "tripart: the count: found the end of the input\n",
                                              .status = 2,
                                              .arguments = {"--strict"}},
                                         Case{.name = "count_not_a_number",
                                              .input = {"abc 1"},
                                              .out = "",
                                              .err = "tripart: the count: found 'abc', not an integer\n",
                                              .status = 2,
                                              .arguments = {"--strict"}},
                                         Case{.name = "comma",
                                              .input = {"3 1,2 3"},
                                              .out = "",
                                              .err = "tripart: value 1 of 3: found '1,2', not a whole integer\n",
                                              .status = 2,
                                              .arguments = {"--strict"}},
                                         Case{.name = "decimal_point",
                                              .input = {"3 1 1.5 3"},
                                              .out = "",
                                              .err = "tripart: value 2 of 3: found '1.5', not a whole integer\n",
                                              .status = 2,
                                              .arguments = {"--strict"}},
                                         Case{.name = "hexadecimal",
                                              .input = {"3 1 2 0x5"},
                                              .out = "",
                                              .err = "tripart: value 3 of 3: found '0x5', not a whole integer\n",
                                              .status = 2,
                                              .arguments = {"--strict"}},
                                         Case{.name = "exponent",
                                              .input = {"1 1e3"},
                                              .out = "",
                                              .err = "tripart: value 1 of 1: found '1e3', not a whole integer\n",
                                              .status = 2,
                                              .arguments = {"--strict"}},
                                         Case{.name = "beyond_32_bits",
                                              .input = {"2 1 99999999999"},
                                              .out = "",
                                              .err = "tripart: value 2 of 2: found '99999999999', beyond 32 bits\n",
                                              .status = 2,
                                              .arguments = {"--strict"}},
                                         Case{.name = "nul_byte",
                                              .input = {std::string("2 1\0 2", 6)},
                                              .out = "",
                                              .err = "tripart: value 1 of 2: found '1\\x00', not a whole integer\n",
                                              .status = 2,
                                              .arguments = {"--strict"}},
                                         Case{.name = "ends_before_the_count",
                                              .input = {"3 1 2"},
                                              .out = "",
                                              .err = "tripart: value 3 of 3: found the end of the input\n",
                                              .status = 2,
                                              .arguments = {"--strict"}},
                                         Case{.name = "more_after_the_last_value",
                                              .input = {"2 1 1 x"},
                                              .out = "",
                                              .err = "tripart: after the last value (2): found 'x'\n",
                                              .status = 2,
                                              .arguments = {"--strict"}},
                                         Case{.name = "count_out_of_range",
                                              .input = {"-1"},
                                              .out = "",
                                              .err = "tripart: count -1" + kRange,
                                              .status = 2,
                                              .arguments = {"--strict"}}),
                         name_of);

// A file named on the command line.
class FileOperand : public testing::Test {
protected:
    // Runs once before the first test of this fixture, so the tests share one directory and must
    // not change input.txt.
    static void SetUpTestSuite() {
        // The process id keeps apart test processes that run at the same time, which would
        // otherwise overwrite or delete each other's files.
        directory_ = std::filesystem::temp_directory_path() / ("tripart_cli_" + std::to_string(getpid()));
        std::filesystem::create_directories(directory_);
        // The stream is a temporary, destroyed at the end of this statement, which flushes and
        // closes the file before any test starts the program on it.
        std::ofstream(directory_ / "input.txt") << "3\n1 2 3\n";
    }
    // Also removes locked.txt despite its lack of permissions: on POSIX systems, deleting a file
    // needs write access to its directory, not to the file.
    static void TearDownTestSuite() { std::filesystem::remove_all(directory_); }
    // Static because the suite's setup and teardown are static and because GoogleTest builds a
    // fresh fixture object for each test.
    static std::filesystem::path directory_;
};
// The declaration in the class is not inline, so this definition supplies the storage; without it
// the program would not link.
std::filesystem::path FileOperand::directory_;

// Standard input carries a different list on purpose. Five nines split into sums 18, 18 and 9
// would give 18 and 15 groupings, so the expected 4 and 1 can only come from the file. The path
// right after "-g" also shows that the short option does not take the next argument as its value.
TEST_F(FileOperand, IsReadInsteadOfStandardInput) {
    const harness::Outcome got = run_tripart({"5 9 9 9 9 9"}, {"-g", (directory_ / "input.txt").string()});
    EXPECT_EQ(got.out, "4\n1\n1 2 3\n");
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(got.status, 0);
}

// Standard input holds a valid list in both cases, so a program that fell back to it would print
// an answer and fail the check for empty output.
TEST_F(FileOperand, ThatCannotBeOpenedOrReadIsNamedWithTheReason) {
    struct Refused {
        std::string path;
        std::string reason;
    };
    // Two different failures: a missing file can't be opened at all, while on Linux a directory
    // can be opened for reading and it is the read that fails. Both must end in the same form of
    // message and the same status.
    for (const Refused& r : std::vector<Refused>{{(directory_ / "missing.txt").string(), "No such file or directory"},
                                                 {directory_.string(), "Is a directory"}}) {
        const harness::Outcome got = run_tripart({"3 1 2 3"}, {r.path});
        EXPECT_EQ(got.out, "");
        // The path must appear exactly as it was passed.
        EXPECT_EQ(got.err, "tripart: " + r.path + ": " + r.reason + "\n");
        EXPECT_EQ(got.status, 2);
    }
}

// Covers a file that exists and holds a valid list but can't be opened by this user.
TEST_F(FileOperand, WithoutReadPermissionIsRefused) {
    // Root can read a file whatever its permission bits, so the program would answer normally and
    // the expectations below would fail for no fault of its own.
    if (geteuid() == 0) {
        GTEST_SKIP() << "permissions do not bind root";
    }
    const std::filesystem::path locked = directory_ / "locked.txt";
    std::ofstream(locked) << "3 1 2 3";
    // Comes after the write, since the stream above could not open the file for writing once its
    // permissions are gone.
    std::filesystem::permissions(locked, std::filesystem::perms::none);
    // Empty standard input is itself valid and answers "0\n1" with status 0, so falling back to it
    // would be caught by both checks.
    const harness::Outcome got = run_tripart({""}, {locked.string()});
    EXPECT_EQ(got.err, "tripart: " + locked.string() + ": Permission denied\n");
    EXPECT_EQ(got.status, 2);
}

}  // namespace
