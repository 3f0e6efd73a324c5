#include "engine/partner_sweep.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace tripart {

namespace {

constexpr std::int64_t kRemoved = std::numeric_limits<std::int64_t>::min();

// Pending queries sorted by key = -x_q, with a tree of maxima of y_q over
// them; a settled query's y_q becomes kRemoved.
class PendingQueries {
public:
    explicit PendingQueries(std::span<const Point> queries) {
        std::vector<Point> sorted(queries.begin(), queries.end());
        std::sort(sorted.begin(), sorted.end(), [](const Point& a, const Point& b) { return a.x() > b.x(); });
        key_.reserve(sorted.size());
        while (leaves_ < sorted.size()) {
            leaves_ *= 2;
        }
        max_y_.assign(2 * leaves_, kRemoved);
        for (std::size_t i = 0; i < sorted.size(); ++i) {
            key_.push_back(-sorted[i].x());
            max_y_[leaves_ + i] = sorted[i].y();
        }
        for (std::size_t node = leaves_ - 1; node > 0; --node) {
            max_y_[node] = std::max(max_y_[2 * node], max_y_[2 * node + 1]);
        }
    }

    [[nodiscard]] bool empty() const { return max_y_[1] == kRemoved; }

    // Removes every pending query with -x_q <= x and y_q >= least_y, calling
    // settled(s_q) for each.
    template <typename Settled>
    void settle(std::int64_t x, std::int64_t least_y, const Settled& settled) {
        // Partners far to either side of every pending key are common (a
        // value much larger than the rest splits a list into clusters) and
        // need no search.
        if (x < key_.front() || max_y_[1] < least_y) {
            return;
        }
        const std::size_t within =
            x >= key_.back() ? key_.size()
                             : static_cast<std::size_t>(std::upper_bound(key_.begin(), key_.end(), x) - key_.begin());
        visit(1, 0, leaves_, within, least_y, settled);
    }

private:
    // Node `node` covers leaves [low, high); only leaves below `within` count.
    template <typename Settled>
    void visit(std::size_t node, std::size_t low, std::size_t high, std::size_t within, std::int64_t least_y,
               const Settled& settled) {
        if (low >= within || max_y_[node] < least_y) {
            return;
        }
        if (high - low == 1) {
            settled(max_y_[node] - key_[low]);  // s_q = x_q + y_q
            max_y_[node] = kRemoved;
            return;
        }
        const std::size_t middle = low + (high - low) / 2;
        visit(2 * node, low, middle, within, least_y, settled);
        visit(2 * node + 1, middle, high, within, least_y, settled);
        max_y_[node] = std::max(max_y_[2 * node], max_y_[2 * node + 1]);
    }

    std::vector<std::int64_t> key_;
    std::size_t leaves_ = 1;
    std::vector<std::int64_t> max_y_;  // heap order: node k has children 2k, 2k + 1
};

}  // namespace

std::optional<std::int64_t> partner_sweep(std::span<const Point> queries, const HalfPoints& partners,
                                          std::int64_t bound) {
    if (queries.empty()) {
        return std::nullopt;
    }
    std::int64_t least_s = queries.front().s();
    std::int64_t most_s = least_s;
    for (const Point& q : queries) {
        least_s = std::min(least_s, q.s());
        most_s = std::max(most_s, q.s());
    }
    PendingQueries pending(queries);
    std::int64_t best = bound;
    // A qualifying pair has s_q + s_p >= 0, so no partner below -most_s counts.
    auto p = std::partition_point(partners.begin(), partners.end(),
                                  [most_s](const Point& point) { return point.s() < -most_s; });
    for (; p != partners.end() && !pending.empty(); ++p) {
        const std::int64_t sp = p->s();
        if (sp + least_s >= best) {
            break;  // no pending query can do better with this or any later partner
        }
        pending.settle(p->x(), -p->y(), [&best, sp](std::int64_t sq) { best = std::min(best, sq + sp); });
    }
    if (best == bound) {
        return std::nullopt;
    }
    return best;
}

}  // namespace tripart
