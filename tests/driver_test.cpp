// The driver on streams whose output gives out part way.
#include <gtest/gtest.h>

#include <sstream>
#include <streambuf>
#include <string>

#include "driver.h"
#include "solver_state.h"

namespace {

// Takes the first `capacity` bytes written to it, then refuses every write.
class FiniteSink : public std::streambuf {
public:
    explicit FiniteSink(std::size_t capacity) : capacity_(capacity) {}
    [[nodiscard]] const std::string& taken() const { return taken_; }

protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof()) || taken_.size() == capacity_) {
            return traits_type::eof();
        }
        taken_ += traits_type::to_char_type(c);
        return c;
    }

private:
    std::size_t capacity_;
    std::string taken_;
};

struct OutputCase {
    const char* name;
    std::size_t capacity;
    std::string out;
    std::string err;
    int status;
    std::uint64_t k;  // 0 unless the census ran
};

void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.name; }

class DriverOutput : public testing::TestWithParam<OutputCase> {};

TEST_P(DriverOutput, ReportsAFailedWriteAndStops) {
    const OutputCase& c = GetParam();
    std::istringstream in("3 1 2 3");
    FiniteSink sink(c.capacity);
    std::ostream out(&sink);
    std::ostringstream err;
    EXPECT_EQ(run(in, out, err), c.status);
    EXPECT_EQ(sink.taken(), c.out);
    EXPECT_EQ(err.str(), c.err);
    EXPECT_EQ(k, c.k);
}

INSTANTIATE_TEST_SUITE_P(Capacities, DriverOutput,
                         testing::Values(
                             // The census is not run when the first answer could not be written.
                             OutputCase{"nothing_fits", 0, "", "tripart: cannot write to standard output\n", 1, 0},
                             OutputCase{"first_line_fits", 2, "4\n", "tripart: cannot write to standard output\n", 1,
                                        1},
                             OutputCase{"all_fits", 3, "4\n1", "", 0, 1}),
                         [](const testing::TestParamInfo<OutputCase>& param) { return std::string(param.param.name); });

}  // namespace
