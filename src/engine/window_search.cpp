#include "engine/window_search.h"

#include <algorithm>

namespace tripart {

namespace {

// The first block with s >= least, galloping from `from` up or down: a near
// one costs a step or two.
std::size_t seek(const PartnerSlice& partners, std::size_t from, std::int64_t least) {
    const std::size_t blocks = partners.blocks();
    from = std::min(from, blocks);
    // A step or two first, one block at a time: consecutive queries of a
    // slice move their windows by a few blocks, and a short walk has one
    // branch that goes the other way, where a binary search has several.
    for (int step = 0; step < 4; ++step) {
        if (from > 0 && partners.s(from - 1) >= least) {
            --from;
        } else if (from < blocks && partners.s(from) < least) {
            ++from;
        } else {
            return from;
        }
    }
    std::size_t low = from;
    std::size_t high = from;
    if (from > 0 && partners.s(from - 1) >= least) {
        // Down: block low stays at or above least until it drops below.
        std::size_t step = 1;
        do {
            high = low;
            low = low > step ? low - step : 0;
            step *= 2;
        } while (low > 0 && partners.s(low) >= least);
    } else {
        if (from == blocks || partners.s(from) >= least) {
            return from;
        }
        // Up: block low - 1 stays below least.
        low = from + 1;
        high = from + 1;
        std::size_t step = 1;
        while (high < blocks && partners.s(high) < least) {
            low = high + 1;
            step *= 2;
            high = std::min(blocks, high + step);
        }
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

void PartnerSlice::assign(std::span<const Point> points) {
    // Room for a block a point at once, grown geometrically: grown a block
    // at a time the blocks were copied through ever larger buffers, each
    // fresh memory (at 19 values some 40 pages of a run's 250).
    blocks_.clear();
    if (blocks_.capacity() < points.size() + 1) {
        blocks_.reserve(std::max(points.size() + 1, 2 * blocks_.capacity()));
    }
    x_.resize(points.size());
    cumulative_.resize(points.size() + 1);
    cumulative_[0] = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const std::int64_t s = points[i].s();
        x_[i] = points[i].x();
        if (i == 0 || s != blocks_.back().s) {
            blocks_.push_back({s, x_[i], i});
        }
        cumulative_[i + 1] = cumulative_[i] + points[i].weight();
    }
    blocks_.push_back({kNoSpread, 0, points.size()});
}

std::vector<std::uint32_t> window_search(std::span<const Point> queries, std::span<const std::uint32_t> order,
                                         const PartnerSlice& partners, std::size_t cap, SharedBound& bound,
                                         Tally& tally, std::size_t budget) {
    std::vector<std::uint32_t> set_aside;
    std::size_t from = 0;  // the first block with s >= -s_q of the last query
    for (std::size_t k = 0; k < order.size(); ++k) {
        const std::uint32_t i = order[k];
        const Point& q = queries[i];
        const std::int64_t sq = q.s();
        const std::int64_t xq = q.x();
        from = seek(partners, from, -sq);
        const std::int64_t most = std::min(tally.spread, bound.get());
        // The qualifying partners of a block at spread S have x in [-x_q, S - x_q].
        for (std::size_t b = from, blocks = 0; b < partners.blocks(); ++b, ++blocks) {
            const PartnerSlice::Block& block = partners.block(b);
            // |s| < 2^37 on both sides: no overflow.
            const std::int64_t S = sq + block.s;
            if (S > most) {
                break;
            }
            if (blocks == cap) {
                set_aside.push_back(i);
                break;
            }
            if (budget == 0) {
                set_aside.insert(set_aside.end(), order.begin() + static_cast<std::ptrdiff_t>(k), order.end());
                return set_aside;
            }
            --budget;
            const std::int64_t most_x = S - xq;
            const std::size_t end = partners.block(b + 1).begin;
            std::size_t low = block.begin;
            if (end - low == 1) {
                // -x_q <= x <= S - x_q as one unsigned comparison (S >= 0,
                // |x| < 2^38): one branch, rarely taken, where two would each
                // go either way.
                if (static_cast<std::uint64_t>(block.first_x + xq) > static_cast<std::uint64_t>(S)) {
                    continue;
                }
            } else {
                low = first_x_at_least(partners, low, end, -xq);
                if (low == end || partners.x(low) > most_x) {
                    continue;
                }
            }
            const std::size_t high = first_x_at_least(partners, low, end, most_x + 1);
            const std::uint64_t edge = (partners.x(low) == -xq ? partners.weight(low, low + 1) : 0) +
                                       (partners.x(high - 1) == most_x ? partners.weight(high - 1, high) : 0);
            tally.offer(S, q.weight() * labelled_count(S, partners.weight(low, high), edge));
            bound.lower(S);
            break;
        }
    }
    return set_aside;
}

double mean_window_blocks(std::span<const Point> queries, std::span<const std::uint32_t> order,
                          const PartnerSlice& partners, std::int64_t bound) {
    const std::size_t sample = std::min<std::size_t>(order.size(), 1024);
    if (sample == 0) {
        return 0;
    }
    double blocks = 0;
    std::size_t from = 0;
    std::size_t to = 0;
    for (std::size_t k = 0; k < sample; ++k) {
        const std::int64_t sq = queries[order[k]].s();
        from = seek(partners, from, -sq);
        to = seek(partners, std::max(to, from), -sq + bound + 1);
        blocks += static_cast<double>(to - from);
    }
    return blocks / static_cast<double>(sample);
}

}  // namespace tripart
