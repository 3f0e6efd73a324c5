#include "engine/partner_sweep.h"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

namespace tripart {

namespace {

constexpr std::int64_t kRemoved = std::numeric_limits<std::int64_t>::min();

// Pending queries sorted by key = -x_q, in buckets of kBucket consecutive
// ones under a tree of the largest y_q in each bucket; a settled query's y_q
// becomes kRemoved. The tree is small enough to stay in cache, so settling a
// query costs a descent through cached nodes and one scan of its bucket.
//
// A partner beyond every key qualifies for the queries by y_q alone; those
// are taken from the top of a list by y_q, one step each. Maxima in the tree
// may then be too large until a descent passes and recomputes them, which
// costs that descent once and never a wrong answer.
class PendingQueries {
public:
    static constexpr std::size_t kBucket = 16;

    explicit PendingQueries(std::vector<PendingQuery> queries)
        : buckets_((queries.size() + kBucket - 1) / kBucket), query_(std::move(queries)) {
        std::sort(query_.begin(), query_.end());
        first_key_.reserve(buckets_);
        for (std::size_t b = 0; b < buckets_; ++b) {
            first_key_.push_back(query_[b * kBucket].first);
        }
        while (leaves_ < buckets_) {
            leaves_ *= 2;
        }
        max_y_.assign(2 * leaves_, kRemoved);
        for (std::size_t b = 0; b < buckets_; ++b) {
            max_y_[leaves_ + b] = bucket_max(b);
        }
        for (std::size_t node = leaves_ - 1; node > 0; --node) {
            max_y_[node] = std::max(max_y_[2 * node], max_y_[2 * node + 1]);
        }
    }

    [[nodiscard]] bool empty() const { return settled_ == query_.size(); }

    // Removes every pending query with -x_q <= x and y_q >= least_y, calling
    // settled(s_q) for each.
    template <typename Settled>
    void settle(std::int64_t x, std::int64_t least_y, const Settled& settled) {
        // Partners beyond every pending key, on either side, are common (a
        // value much larger than the rest splits a list into clusters) and
        // need no search.
        if (x < query_.front().first) {
            return;
        }
        if (x >= query_.back().first) {
            settle_by_y(least_y, settled);
            return;
        }
        // Queries [0, within) have -x_q <= x: the bucket first, then inside it.
        const auto b = static_cast<std::size_t>(std::upper_bound(first_key_.begin(), first_key_.end(), x) -
                                                first_key_.begin() - 1);
        const auto bucket_begin = query_.begin() + static_cast<std::ptrdiff_t>(b * kBucket);
        const auto bucket_last = query_.begin() + static_cast<std::ptrdiff_t>(bucket_end(b));
        const auto within = static_cast<std::size_t>(
            std::partition_point(bucket_begin, bucket_last, [x](const PendingQuery& q) { return q.first <= x; }) -
            query_.begin());
        const std::size_t whole = within / kBucket;
        // The buckets [0, whole) are covered by at most two tree nodes per
        // level; only those whose maximum qualifies are descended into.
        for (std::size_t low = leaves_, high = leaves_ + whole; low < high; low /= 2, high /= 2) {
            if (low % 2 == 1) {
                settle_below(low++, least_y, settled);
            }
            if (high % 2 == 1) {
                settle_below(--high, least_y, settled);
            }
        }
        if (within % kBucket != 0 && settle_in_bucket(whole, within, least_y, settled)) {
            refresh_above(leaves_ + whole);
        }
    }

private:
    // Settles every pending query with y_q >= least_y.
    template <typename Settled>
    void settle_by_y(std::int64_t least_y, const Settled& settled) {
        if (!by_y_built_) {
            by_y_built_ = true;
            std::vector<std::pair<std::int64_t, std::uint32_t>> order;  // (-y_q, index)
            order.reserve(query_.size());
            for (std::uint32_t i = 0; i < query_.size(); ++i) {
                if (query_[i].second != kRemoved) {
                    order.emplace_back(-query_[i].second, i);
                }
            }
            std::sort(order.begin(), order.end());
            by_y_.reserve(order.size());
            for (const auto& entry : order) {
                by_y_.push_back(entry.second);
            }
        }
        for (; next_by_y_ < by_y_.size(); ++next_by_y_) {
            const std::uint32_t i = by_y_[next_by_y_];
            if (query_[i].second == kRemoved) {
                continue;  // settled through the tree
            }
            if (query_[i].second < least_y) {
                break;
            }
            settle_one(i, settled);
        }
    }

    template <typename Settled>
    void settle_one(std::size_t i, const Settled& settled) {
        settled(query_[i].second - query_[i].first);  // s_q = x_q + y_q
        query_[i].second = kRemoved;
        ++settled_;
    }

    [[nodiscard]] std::size_t bucket_end(std::size_t b) const { return std::min((b + 1) * kBucket, query_.size()); }

    [[nodiscard]] std::int64_t bucket_max(std::size_t b) const {
        std::int64_t most = kRemoved;
        for (std::size_t i = b * kBucket; i < bucket_end(b); ++i) {
            most = std::max(most, query_[i].second);
        }
        return most;
    }

    // Settles the qualifying queries of bucket b below `end`; when there were
    // any, refreshes the bucket's leaf of the tree and returns true.
    template <typename Settled>
    bool settle_in_bucket(std::size_t b, std::size_t end, std::int64_t least_y, const Settled& settled) {
        bool any = false;
        for (std::size_t i = b * kBucket; i < end; ++i) {
            if (query_[i].second >= least_y) {
                settle_one(i, settled);
                any = true;
            }
        }
        if (any) {
            max_y_[leaves_ + b] = bucket_max(b);
        }
        return any;
    }

    // Settles every qualifying query under tree node `node`, whose buckets
    // all lie within the partner's range, then refreshes the maxima above it.
    template <typename Settled>
    void settle_below(std::size_t node, std::int64_t least_y, const Settled& settled) {
        if (max_y_[node] < least_y) {
            return;
        }
        descend(node, least_y, settled);
        refresh_above(node);
    }

    template <typename Settled>
    void descend(std::size_t node, std::int64_t least_y, const Settled& settled) {
        if (max_y_[node] < least_y) {
            return;
        }
        if (node >= leaves_) {
            const std::size_t b = node - leaves_;
            if (b < buckets_) {
                settle_in_bucket(b, bucket_end(b), least_y, settled);
                max_y_[node] = bucket_max(b);  // also mends a maximum left too large
            }
            return;
        }
        descend(2 * node, least_y, settled);
        descend(2 * node + 1, least_y, settled);
        max_y_[node] = std::max(max_y_[2 * node], max_y_[2 * node + 1]);
    }

    void refresh_above(std::size_t node) {
        for (node /= 2; node > 0; node /= 2) {
            max_y_[node] = std::max(max_y_[2 * node], max_y_[2 * node + 1]);
        }
    }

    std::size_t buckets_;
    std::vector<PendingQuery> query_;      // by key = -x_q; a settled one has y = kRemoved
    std::vector<std::int64_t> first_key_;  // key of each bucket's first query
    std::size_t leaves_ = 1;
    std::vector<std::int64_t> max_y_;  // heap order over buckets: node k has children 2k, 2k + 1
    std::size_t settled_ = 0;
    bool by_y_built_ = false;
    std::vector<std::uint32_t> by_y_;  // indices by y_q, largest first, built when first needed
    std::size_t next_by_y_ = 0;        // entries above it are settled
};

}  // namespace

std::optional<std::int64_t> partner_sweep(std::vector<PendingQuery> queries, const HalfPoints& partners,
                                          std::int64_t bound) {
    if (queries.empty()) {
        return std::nullopt;
    }
    std::int64_t least_s = std::numeric_limits<std::int64_t>::max();
    std::int64_t most_s = std::numeric_limits<std::int64_t>::min();
    for (const auto& [key, y] : queries) {
        least_s = std::min(least_s, y - key);
        most_s = std::max(most_s, y - key);
    }
    PendingQueries pending(std::move(queries));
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
