// The built program, run as users run it: bytes in, bytes out, exit status.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_program.h"
#include "solver_state.h"

namespace {

struct Case {
    const char* name;
    std::string input;
    std::string out;
    std::string err;
    int status;
    std::vector<std::string> arguments{};
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Program : public testing::TestWithParam<Case> {};

TEST_P(Program, WritesExactlyWhatIsExpected) {
    const Case& c = GetParam();
    const harness::Outcome got = harness::run_program(TRIPART_BINARY, c.arguments, c.input);
    EXPECT_EQ(got.out, c.out);
    EXPECT_EQ(got.err, c.err);
    EXPECT_EQ(got.status, c.status);
}

std::string repeated(const std::string& word, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) {
        text += word;
    }
    return text;
}

const std::string kRange = "; it must be from 0 to " + std::to_string(N) + "\n";

INSTANTIATE_TEST_SUITE_P(
    Answers, Program,
    testing::Values(
        Case{"empty_input", "", "0\n1", "", 0},
        Case{"count_zero", "0", "0\n1", "", 0},
        Case{"count_zero_ignores_what_follows", "0 5 6 7", "0\n1", "", 0},
        Case{"one_value", "1 5", "10\n1", "", 0},
        Case{"one_two_three", "3 1 2 3", "4\n1", "", 0},
        Case{"two_ones", "2 1 1", "2\n1", "", 0},
        Case{"two_zeros", "2 0 0", "0\n2", "", 0},
        Case{"opposites", "2 4 -4", "0\n1", "", 0},
        Case{"zero_joins_anywhere", "3 1 2 0", "4\n3", "", 0},
        Case{"missing_value_is_zero", "3 1 2", "4\n3", "", 0},
        Case{"four_fives", "4 5 5 5 5", "10\n6", "", 0},
        Case{"six_twos", "6 2 2 2 2 2 2", "0\n15", "", 0},
        Case{"nine_sevens", "9" + repeated(" 7", 9), "0\n280", "", 0},
        Case{"mixed_signs", "3 10 -3 7", "14\n1", "", 0},
        Case{"one_per_line", "3\n1\n2\n3\n", "4\n1", "", 0},
        Case{"tabs_and_blank_lines", "\t3\t1\n\n  2\r\n3", "4\n1", "", 0},
        Case{"not_a_count", "abc 3 1 2 3", "0\n1", "", 0},
        Case{"not_a_value_ends_the_list", "3 1 x 3", "2\n5", "", 0},
        Case{"value_beyond_32_bits_is_clamped", "3 5 99999999999 1", "4294967294\n3", "", 0},
        Case{"nineteen_extreme_values", "19" + repeated(" -2147483648", 19), "4294967296\n23279256", "", 0},
        Case{"arguments_are_ignored", "3 1 2 3", "4\n1", "", 0, {"--help", "extra"}}),
    [](const testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Refusals, Program,
    testing::Values(
        Case{"count_one_over", std::to_string(N + 1) + " 1", "", "tripart: count " + std::to_string(N + 1) + " is out of range" + kRange, 2},
        Case{"count_negative", "-1", "", "tripart: count -1 is out of range" + kRange, 2},
        Case{"count_largest_32_bit", "2147483647", "", "tripart: count 2147483647 is out of range" + kRange, 2},
        Case{"count_above_32_bits", "99999999999 1 2", "", "tripart: count above 2147483647 is out of range" + kRange, 2},
        Case{"count_below_32_bits", "-99999999999", "", "tripart: count below -2147483648 is out of range" + kRange, 2}),
    [](const testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

}  // namespace
