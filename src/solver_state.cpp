/*
 * Defines the solver's shared globals with their start values, and a view that skips slot 0.
 */
#include "solver_state.h"

std::int32_t n = 0;
std::array<std::int32_t, kSlots> A{};
std::uint64_t k = 0;
unsigned solver_threads = 1;
tripart::Progress* solver_progress = nullptr;
std::optional<MinimumFound> minimum_found;

std::span<const std::int32_t> placed_values() {
    return std::span<const std::int32_t>(A).subspan(1, static_cast<std::size_t>(n));
}
