#include "engine/minimum_spread.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <vector>

#include "engine/partner_sweep.h"

namespace tripart {

namespace {

constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::max();

class WindowSearch {
public:
    explicit WindowSearch(const HalfPoints& partners) : partners_(partners) {}

    [[nodiscard]] std::int64_t best() const { return best_; }

    // Searches for partners of the queries at `order` (indices into
    // `queries`), at most `cap` blocks each; returns the ones that needed
    // more, in the order met. Each query's first partner is found by stepping
    // or galloping from the last one's, so any order costs little more than
    // the jumps in it.
    template <typename Order>
    std::vector<std::uint32_t> pass(const HalfPoints& queries, const Order& order, std::size_t cap) {
        std::vector<std::uint32_t> set_aside;
        std::size_t from = partners_.size();  // first partner with s >= -s_q
        for (const std::uint32_t i : order) {
            const Point& q = queries[i];
            from = seek(from, -q.s());
            // Most windows are empty once the bound is small.
            if (from == partners_.size() || q.s() + partners_[from].s() >= best_) {
                continue;
            }
            if (!settle(q, from, cap)) {
                set_aside.push_back(i);
            }
        }
        return set_aside;
    }

private:
    // The first partner with s >= least_s, searched from `from`: stepping
    // where it is near, galloping where the order of the queries jumps.
    [[nodiscard]] std::size_t seek(std::size_t from, std::int64_t least_s) const {
        const auto below = [least_s](const Point& p) { return p.s() < least_s; };
        std::size_t low = from;
        std::size_t high = from;
        std::size_t step = 1;
        if (from > 0 && partners_[from - 1].s() >= least_s) {
            // Down: partners_[low] is a bound from below once it is below least_s.
            do {
                high = low;
                low = low > step ? low - step : 0;
                step *= 2;
            } while (low > 0 && partners_[low].s() >= least_s);
        } else {
            // Up: partners_[high - 1] stays below least_s.
            while (high < partners_.size() && below(partners_[high])) {
                low = high + 1;
                high = std::min(partners_.size(), high + step);
                step *= 2;
            }
        }
        return static_cast<std::size_t>(std::partition_point(partners_.begin() + static_cast<std::ptrdiff_t>(low),
                                                             partners_.begin() + static_cast<std::ptrdiff_t>(high),
                                                             below) -
                                        partners_.begin());
    }

    // Lowers the bound to q's best spread if that is below it, looking at
    // most `cap` blocks from `from` on. False when the cap ran out first.
    bool settle(const Point& q, std::size_t from, std::size_t cap) {
        const std::int64_t least_x = -q.x();
        const std::int64_t yq = q.y();
        std::size_t begin = from;
        for (std::size_t blocks = 0; begin < partners_.size(); ++blocks) {
            const std::int64_t s = partners_[begin].s();
            if (q.s() + s >= best_) {  // |s| < 2^37: no overflow, even against kNone
                return true;
            }
            if (blocks == cap) {
                return false;
            }
            // The qualifying partners of the block have x in [-x_q, s + y_q].
            const std::int64_t most_x = s + yq;
            if (begin + 1 == partners_.size() || partners_[begin + 1].s() != s) {
                // A block of one point, the common case when values differ widely.
                const std::int64_t x = partners_[begin].x();
                if (x >= least_x && x <= most_x) {
                    best_ = q.s() + s;
                    return true;
                }
                ++begin;
                continue;
            }
            const std::size_t end = block_end(partners_, begin);
            const auto first = partners_.begin() + static_cast<std::ptrdiff_t>(begin);
            const auto last = partners_.begin() + static_cast<std::ptrdiff_t>(end);
            const auto lowest =
                std::partition_point(first, last, [least_x](const Point& p) { return p.x() < least_x; });
            if (lowest != last && lowest->x() <= most_x) {
                best_ = q.s() + s;
                return true;
            }
            begin = end;
        }
        return true;
    }

    const HalfPoints& partners_;
    std::int64_t best_ = kNone;
};

// Every index of `points`, the middle first: from the first point with
// s >= 0 up to the last, then from just below it down to the first. Both
// lists crowd around s = 0, so the pairs with the smallest spreads are met
// first and the bound that prunes every later window is small from the start.
class MiddleOut {
public:
    explicit MiddleOut(const HalfPoints& points)
        : count_(static_cast<std::uint32_t>(points.size())),
          middle_(static_cast<std::uint32_t>(
              std::partition_point(points.begin(), points.end(), [](const Point& p) { return p.s() < 0; }) -
              points.begin())) {}

    class Iterator {
    public:
        Iterator(std::uint32_t step, const MiddleOut& order) : step_(step), order_(&order) {}
        std::uint32_t operator*() const {
            const std::uint32_t up = order_->count_ - order_->middle_;
            return step_ < up ? order_->middle_ + step_ : order_->middle_ - 1 - (step_ - up);
        }
        Iterator& operator++() {
            ++step_;
            return *this;
        }
        bool operator!=(const Iterator& other) const { return step_ != other.step_; }

    private:
        std::uint32_t step_;
        const MiddleOut* order_;
    };
    [[nodiscard]] Iterator begin() const { return {0, *this}; }
    [[nodiscard]] Iterator end() const { return {count_, *this}; }

private:
    std::uint32_t count_;
    std::uint32_t middle_;
};

}  // namespace

std::int64_t minimum_spread(const HalfPoints& queries, const HalfPoints& partners, WindowLimits limits) {
    if (queries.size() > std::numeric_limits<std::uint32_t>::max()) {
        throw std::length_error("minimum_spread: too many query points");
    }
    WindowSearch search(partners);
    std::vector<std::uint32_t> unsettled = search.pass(queries, MiddleOut(queries), limits.first_cap);
    if (limits.retry && !unsettled.empty()) {
        // At most about one block per partner in all.
        const std::size_t cap = partners.size() / unsettled.size();
        if (cap > limits.first_cap) {
            unsettled = search.pass(queries, unsettled, cap);
        }
    }

    std::int64_t best = search.best();
    if (!unsettled.empty()) {
        std::vector<PendingQuery> rest;
        rest.reserve(unsettled.size());
        for (const std::uint32_t i : unsettled) {
            rest.emplace_back(-queries[i].x(), queries[i].y());
        }
        unsettled = {};
        if (const auto swept = partner_sweep(std::move(rest), partners, best)) {
            best = *swept;
        }
    }
    if (best == kNone) {
        throw std::logic_error("minimum_spread: no pair of placements in descending order");
    }
    return best;
}

}  // namespace tripart
