// How the engine splits the values between its two half lists.
#pragma once

#include <cstdint>
#include <span>

namespace tripart {

struct Halves {
    std::span<const std::int32_t> larger;   // the last ceil(n / 2) values
    std::span<const std::int32_t> smaller;  // the first floor(n / 2) values
};

// Any split gives the same answers; an even one keeps both lists near 3^(n/2),
// and the smaller list is the one the minimum sweep keeps in its tree.
[[nodiscard]] inline Halves split_halves(std::span<const std::int32_t> values) {
    const std::size_t cut = values.size() / 2;
    return {values.subspan(cut), values.first(cut)};
}

}  // namespace tripart
