#include "engine/quadrant_minimum.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <vector>

namespace tripart {

namespace {

constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::max();

// Prefix minima over slots 0 .. size-1, all kNone at start.
class PrefixMinimumTree {
public:
    explicit PrefixMinimumTree(std::size_t size) : node_(size + 1, kNone) {}

    void lower(std::size_t slot, std::int64_t value) {
        for (std::size_t i = slot + 1; i < node_.size(); i += i & (~i + 1)) {
            node_[i] = std::min(node_[i], value);
        }
    }

    // Minimum over slots 0 .. length-1, kNone when none was lowered.
    [[nodiscard]] std::int64_t minimum(std::size_t length) const {
        std::int64_t best = kNone;
        for (std::size_t i = length; i > 0; i -= i & (~i + 1)) {
            best = std::min(best, node_[i]);
        }
        return best;
    }

private:
    std::vector<std::int64_t> node_;
};

}  // namespace

std::int64_t quadrant_minimum(const HalfPoints& query, const HalfPoints& insert) {
    // Distinct y values of the insert side, descending, so that "y >= t" is a
    // prefix of slots.
    std::vector<std::int64_t> ys(insert.second);
    std::sort(ys.begin(), ys.end(), std::greater<>());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    const auto slot_of = [&ys](std::int64_t y) {
        return static_cast<std::size_t>(
            std::lower_bound(ys.begin(), ys.end(), y, std::greater<>()) - ys.begin());
    };
    // Number of slots whose y is >= t.
    const auto slots_at_least = [&ys](std::int64_t t) {
        return static_cast<std::size_t>(
            std::upper_bound(ys.begin(), ys.end(), t, std::greater<>()) - ys.begin());
    };

    PrefixMinimumTree tree(ys.size());
    std::int64_t best = kNone;
    std::size_t unplaced = insert.size();  // insert points [unplaced, size) are in the tree
    for (std::size_t q = 0; q < query.size(); ++q) {
        const std::int64_t xq = query.first[q];
        const std::int64_t yq = query.second[q];
        while (unplaced > 0 && insert.first[unplaced - 1] >= -xq) {
            --unplaced;
            const std::int64_t yp = insert.second[unplaced];
            tree.lower(slot_of(yp), insert.first[unplaced] + yp);
        }
        const std::int64_t partner = tree.minimum(slots_at_least(-yq));
        if (partner != kNone) {
            best = std::min(best, xq + yq + partner);
        }
    }
    if (best == kNone) {
        throw std::logic_error("quadrant_minimum: no pair in the quadrant");
    }
    return best;
}

}  // namespace tripart
