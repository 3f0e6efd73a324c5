// Runs the two passes on a list of values the way the driver does, without
// the streams, walks every short list over a range, and formats lists for
// failure messages.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "census.h"
#include "minimum_search.h"
#include "oracle/exhaustive.h"
#include "solver_state.h"

namespace harness {

inline void load(std::span<const std::int32_t> values) {
    if (values.size() > static_cast<std::size_t>(N)) {
        throw std::length_error("harness::load: more values than the program accepts");
    }
    A.fill(0);
    n = static_cast<std::int32_t>(values.size());
    std::copy(values.begin(), values.end(), A.begin() + 1);
    k = 0;
}

// The engine's answer, in the oracle's terms.
inline oracle::Answer solve(std::span<const std::int32_t> values) {
    load(values);
    const std::int64_t m = f();
    ff(m);
    return {m, k};
}

// The engine's census at an arbitrary imbalance m.
inline std::uint64_t groupings_at(std::span<const std::int32_t> values, std::int64_t m) {
    load(values);
    ff(m);
    return k;
}

// Calls visit(values) for every list of length 0 to `longest` over
// low..high, shortest first, each length in odometer order; stops early
// once a fatal test failure is recorded.
template <typename Visit>
void for_every_list(std::size_t longest, std::int32_t low, std::int32_t high, const Visit& visit) {
    for (std::size_t length = 0; length <= longest; ++length) {
        std::vector<std::int32_t> values(length, low);
        for (;;) {
            visit(values);
            if (testing::Test::HasFatalFailure()) {
                return;
            }
            std::size_t i = 0;
            while (i < length && values[i] == high) {
                values[i++] = low;
            }
            if (i == length) {
                break;
            }
            ++values[i];
        }
    }
}

inline std::string show(std::span<const std::int32_t> values) {
    std::ostringstream text;
    text << values.size();
    for (const std::int32_t v : values) {
        text << ' ' << v;
    }
    return text.str();
}

}  // namespace harness
