// How the benchmark's floor and reference programs read their input: the count,
// then that many values, with the same extraction as tripart, values that do
// not read staying 0.
#pragma once

#include <cstdint>
#include <istream>
#include <vector>

inline std::vector<std::int32_t> read_values(std::istream& in) {
    std::int32_t count = 0;
    in >> count;
    std::vector<std::int32_t> values(static_cast<std::size_t>(count < 0 ? 0 : count), 0);
    for (std::int32_t& v : values) {
        std::int32_t read = 0;
        in >> read;
        v = read;
    }
    return values;
}
