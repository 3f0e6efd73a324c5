// The smallest spread found so far and the labelled placements counted at it.
//
// Both passes of the search are one walk: every query that has a pair at a
// spread no larger than the bound counts its pairs at its own best spread. A
// tally keeps the smallest spread offered and the sum of the counts offered
// at exactly that spread; a smaller spread restarts the count. A query whose
// best spread is the final minimum m is never skipped (the bound is never
// below m), so its pairs are counted, and counts at larger spreads are dropped
// when the minimum falls. Tallies of separate threads combine the same way,
// so the result does not depend on how the work was divided.
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>

namespace tripart {

inline constexpr std::int64_t kNoSpread = std::numeric_limits<std::int64_t>::max();

struct Tally {
    std::int64_t spread = kNoSpread;
    std::uint64_t labelled = 0;

    void offer(std::int64_t at, std::uint64_t count) {
        if (at < spread) {
            spread = at;
            labelled = count;
        } else if (at == spread) {
            labelled += count;  // modulo 2^64: exact, since the total is below 3^40
        }
    }
    void absorb(const Tally& other) { offer(other.spread, other.labelled); }
};

// The bound every thread prunes by: the smallest spread any of them has found.
class SharedBound {
public:
    explicit SharedBound(std::int64_t initial) : spread_(initial) {}
    [[nodiscard]] std::int64_t get() const { return spread_.load(std::memory_order_relaxed); }
    void lower(std::int64_t spread) {
        std::int64_t seen = get();
        while (spread < seen && !spread_.compare_exchange_weak(seen, spread, std::memory_order_relaxed)) {
        }
    }

private:
    std::atomic<std::int64_t> spread_;
};

// Labelled placements that `inside` ordered placements of spread S stand for,
// `edge` of them with two sums equal. A placement with s1 >= s2 >= s3 has six
// distinct renamings when the sums differ, three when exactly two are equal
// (x = 0 or x = S), one when all three are (S = 0).
[[nodiscard]] constexpr std::uint64_t labelled_count(std::int64_t S, std::uint64_t inside, std::uint64_t edge) {
    return S == 0 ? inside : 6 * inside - 3 * edge;
}

}  // namespace tripart
