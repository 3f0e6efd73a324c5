#include "engine/window_search.h"

#include <algorithm>

namespace tripart {

namespace {

// The first block at or after `from` with s >= least, by galloping: a near
// one costs a step or two.
std::size_t seek(const PartnerSlice& partners, std::size_t from, std::int64_t least) {
    const std::size_t blocks = partners.blocks();
    if (from >= blocks || partners.s(from) >= least) {
        return from;
    }
    // Block low - 1 stays below least.
    std::size_t low = from + 1;
    std::size_t high = from + 1;
    std::size_t step = 1;
    while (high < blocks && partners.s(high) < least) {
        low = high + 1;
        step *= 2;
        high = std::min(blocks, high + step);
    }
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (partners.s(middle) < least) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return low;
}

// The first point of [begin, end) with x >= least: a scan for the short
// blocks of widely spread values, a binary search for long ones.
std::size_t first_x_at_least(const PartnerSlice& partners, std::size_t begin, std::size_t end, std::int64_t least) {
    if (end - begin <= 8) {
        while (begin < end && partners.x(begin) < least) {
            ++begin;
        }
        return begin;
    }
    while (begin < end) {
        const std::size_t middle = begin + (end - begin) / 2;
        if (partners.x(middle) < least) {
            begin = middle + 1;
        } else {
            end = middle;
        }
    }
    return begin;
}

}  // namespace

PartnerSlice::PartnerSlice(std::span<const Point> points) : x_(points.size()), cumulative_(points.size() + 1, 0) {
    for (std::size_t i = 0; i < points.size(); ++i) {
        const std::int64_t s = points[i].s();
        if (i == 0 || s != block_s_.back()) {
            block_s_.push_back(s);
            block_begin_.push_back(static_cast<std::uint32_t>(i));
        }
        x_[i] = points[i].x();
        cumulative_[i + 1] = cumulative_[i] + points[i].weight();
    }
    block_begin_.push_back(static_cast<std::uint32_t>(points.size()));
}

std::vector<std::uint32_t> window_search(std::span<const Point> queries, std::span<const std::uint32_t> order,
                                         const PartnerSlice& partners, std::size_t cap, SharedBound& bound,
                                         Tally& tally) {
    std::vector<std::uint32_t> set_aside;
    std::size_t from = 0;  // first block with s >= -s_q; only moves forward as s_q falls
    for (const std::uint32_t i : order) {
        const Point& q = queries[i];
        const std::int64_t sq = q.s();
        from = seek(partners, from, -sq);
        const std::int64_t most = std::min(tally.spread, bound.get());
        for (std::size_t b = from, blocks = 0;; ++b, ++blocks) {
            // |s| < 2^37 on both sides: no overflow, even against kNoSpread.
            if (b == partners.blocks() || sq + partners.s(b) > most) {
                break;
            }
            if (blocks == cap) {
                set_aside.push_back(i);
                break;
            }
            const std::int64_t S = sq + partners.s(b);
            // The qualifying partners of the block have x in [-x_q, S - x_q].
            const std::int64_t least_x = -q.x();
            const std::int64_t most_x = S - q.x();
            const std::size_t end = partners.begin(b + 1);
            const std::size_t low = first_x_at_least(partners, partners.begin(b), end, least_x);
            if (low == end || partners.x(low) > most_x) {
                continue;
            }
            const std::size_t high = first_x_at_least(partners, low, end, most_x + 1);
            const std::uint64_t edge = (partners.x(low) == least_x ? partners.weight(low, low + 1) : 0) +
                                       (partners.x(high - 1) == most_x ? partners.weight(high - 1, high) : 0);
            tally.offer(S, q.weight() * labelled_count(S, partners.weight(low, high), edge));
            bound.lower(S);
            break;
        }
    }
    return set_aside;
}

}  // namespace tripart
