#include "engine/bucket_search.h"

#include <algorithm>
#include <array>
#include <bit>
#include <type_traits>
#include <utility>

#include "engine/scratch_buffer.h"

namespace tripart {

void PartnerBuckets::count_to_starts() {
    for (std::size_t b = 0; b + 1 < start_.size(); ++b) {
        start_[b + 1] += start_[b];
    }
}

void PartnerBuckets::ends_to_starts() {
    for (std::size_t b = start_.size() - 1; b > 0; --b) {
        start_[b] = start_[b - 1];
    }
    start_[0] = 0;
}

void PartnerBuckets::assign(std::span<const Point> points, std::int64_t least_x, std::int64_t most_x, int shift) {
    least_x_ = least_x;
    most_x_ = most_x;
    shift_ = shift;
    unit_ = false;
    resize_for_overwrite(entries_, points.size());
    resize_for_overwrite(weights_, points.size());
    // A counting sort by bucket, stable: each bucket keeps the order of s.
    start_.assign(bucket_of(most_x_) + 2, 0);
    for (const Point& p : points) {
        ++start_[bucket_of(p.x()) + 1];
    }
    count_to_starts();
    for (const Point& p : points) {
        const std::int64_t x = p.x();
        const std::uint32_t at = start_[bucket_of(x)]++;
        entries_[at] = {p.s(), x};
        weights_[at] = p.weight();
    }
    ends_to_starts();
}

void PartnerBuckets::assign_keys(const HalfSource& half, std::span<const std::uint64_t> keys,
                                 std::span<const HalfSource::KeyPiece> pieces, int shift) {
    least_x_ = half.least_x();
    most_x_ = half.most_x();
    shift_ = shift;
    const int w = half.key_weight_bits();
    unit_ = w == 0;
    resize_for_overwrite(entries_, keys.size());
    if (!unit_) {
        resize_for_overwrite(weights_, keys.size());
    }
    const int x_bits = half.x_bits();
    const std::uint64_t x_mask = (std::uint64_t{1} << x_bits) - 1;
    const std::uint64_t weight_mask = (std::uint64_t{1} << w) - 1;
    // The loops twice over, with and without weights, so that unit weights
    // cost no instruction a sum.
    const auto lay_out = [&](auto weighted) {
        constexpr bool kWeighted = decltype(weighted)::value;
        const auto key_of = [&](std::uint64_t word) { return kWeighted ? word >> w : word; };
        // Keys count x from least_x, so a key's bucket is its x bits shifted.
        start_.assign(bucket_of(most_x_) + 2, 0);
        for (const std::uint64_t word : keys) {
            ++start_[((key_of(word) & x_mask) >> shift_) + 1];
        }
        count_to_starts();
        for (const HalfSource::KeyPiece& piece : pieces) {
            for (std::size_t i = piece.begin; i < piece.end; ++i) {
                const std::uint64_t key = key_of(keys[i]);
                const std::uint32_t at = start_[(key & x_mask) >> shift_]++;
                entries_[at] = {piece.from + static_cast<std::int64_t>(key >> x_bits),
                                least_x_ + static_cast<std::int64_t>(key & x_mask)};
                if constexpr (kWeighted) {
                    weights_[at] = keys[i] & weight_mask;
                }
            }
        }
    };
    if (unit_) {
        lay_out(std::false_type{});
    } else {
        lay_out(std::true_type{});
    }
    ends_to_starts();
}

std::optional<int> bucket_shift(std::int64_t x_span, std::size_t partners, std::int64_t most, double selectivity) {
    if (partners == 0 || selectivity <= 0 || most < 0 ||
        static_cast<double>(most) * selectivity >= static_cast<double>(x_span)) {
        return std::nullopt;
    }
    // Wider than the bound: a query's range of x meets at most two buckets.
    // And at least the span over the partners: no more buckets than them.
    const auto per_partner = static_cast<std::uint64_t>(x_span) / partners;
    return static_cast<int>(std::max(std::bit_width(static_cast<std::uint64_t>(most)), std::bit_width(per_partner)));
}

namespace {

// `points` by (s, x), equal ones folded, as the other searches take them.
Points sorted_and_folded(Points points) {
    if (points.empty()) {
        return points;
    }
    std::sort(points.begin(), points.end());
    Points folded;
    folded.reserve(points.size());
    for (const Point& p : points) {
        append_folded(folded, p);
    }
    return folded;
}

// Groups the queries by the bucket of their least partner x, -x_q (those
// beyond every partner's x left out), each bucket's by increasing s: a
// stable counting sort. each(take) calls take(s, x, weight) for every query
// by increasing s, and is called twice.
template <typename Each>
void group_by_bucket(const PartnerBuckets& partners, BucketScratch& scratch, std::size_t queries, const Each& each) {
    const std::size_t buckets = partners.buckets();
    const auto target = [&](std::int64_t x) {
        return -x > partners.most_x() ? buckets : -x < partners.least_x() ? 0 : partners.bucket_of(-x);
    };
    std::vector<std::uint32_t>& first = scratch.first;
    first.assign(buckets + 2, 0);
    Buffer<std::uint32_t>& bucket_of_query = scratch.bucket_of_query;
    resize_for_overwrite(bucket_of_query, queries);
    std::size_t i = 0;
    each([&](std::int64_t, std::int64_t x, std::uint64_t) {
        const auto b = static_cast<std::uint32_t>(target(x));
        bucket_of_query[i++] = b;
        ++first[b + 1];
    });
    for (std::size_t b = 0; b <= buckets; ++b) {
        first[b + 1] += first[b];
    }
    Buffer<BucketScratch::Query>& grouped = scratch.grouped;
    resize_for_overwrite(grouped, first[buckets]);
    i = 0;
    each([&](std::int64_t s, std::int64_t x, std::uint64_t weight) {
        if (const std::uint32_t b = bucket_of_query[i++]; b < buckets) {
            grouped[first[b]++] = {s, x, weight};  // first[b] becomes the end of b
        }
    });
}

}  // namespace

void group_queries(std::span<const Point> queries, const PartnerBuckets& partners, BucketScratch& scratch) {
    group_by_bucket(partners, scratch, queries.size(), [&](const auto& take) {
        for (const Point& q : queries) {
            take(q.s(), q.x(), q.weight());
        }
    });
}

void group_query_keys(const HalfSource& half, std::span<const std::uint64_t> keys,
                      std::span<const HalfSource::KeyPiece> pieces, const PartnerBuckets& partners,
                      BucketScratch& scratch) {
    const int x_bits = half.x_bits();
    const std::uint64_t x_mask = (std::uint64_t{1} << x_bits) - 1;
    group_by_bucket(partners, scratch, keys.size(), [&](const auto& take) {
        for (const HalfSource::KeyPiece& piece : pieces) {
            for (std::size_t i = piece.begin; i < piece.end; ++i) {
                take(piece.from + static_cast<std::int64_t>(keys[i] >> x_bits),
                     half.least_x() + static_cast<std::int64_t>(keys[i] & x_mask), 1);
            }
        }
    });
}

Points bucket_search(const PartnerBuckets& partners, const BucketScratch& scratch, std::size_t cap, SharedBound& bound,
                     Tally& tally) {
    Points set_aside;
    if (partners.empty()) {
        return set_aside;
    }
    const Buffer<BucketScratch::Query>& grouped = scratch.grouped;
    // Bucket b's queries, by decreasing s, meet the partners from -s_q up in
    // buckets b and b + 1 (and, were the bound wider than a bucket, on): a
    // merge of each against the query's window, from where the last left.
    // The queries are taken in one run from the last, the buckets from the
    // highest, not bucket by bucket: a bucket holds a few queries or none,
    // and a loop over each one's mispredicted its end nearly every time.
    std::size_t current = partners.buckets();  // the bucket `from` starts in
    std::array<std::size_t, 2> from{};
    for (std::size_t k = grouped.size(); k > 0; --k) {
        const BucketScratch::Query& q = grouped[k - 1];
        const std::size_t b = -q.x < partners.least_x() ? 0 : partners.bucket_of(-q.x);
        // Without a branch: half the queries start a bucket of their own.
        const std::size_t same = std::size_t{0} - static_cast<std::size_t>(b == current);
        from[0] = (from[0] & same) | (partners.offset(b) & ~same);
        from[1] = (from[1] & same) | (partners.offset(b + 1) & ~same);
        current = b;
        const std::int64_t most = std::min(tally.spread, bound.get());
        // Partners qualify at spread S = s_q + s_p <= most with x_p in
        // [-x_q, S - x_q], within [-x_q, most - x_q]; compared without
        // overflow, as most may be far above any spread.
        if (most < partners.least_x() + q.x) {
            continue;
        }
        const std::int64_t most_x = most > partners.most_x() + q.x ? partners.most_x() : most - q.x;
        std::int64_t limit = most;
        std::int64_t best = kNoSpread;
        std::uint64_t inside = 0;
        std::uint64_t edge = 0;
        std::size_t looked = 0;
        // The partners of entries [at, stop) with s from -s_q up; false
        // once the query has looked at more than cap.
        const auto look = [&](std::size_t at, std::size_t stop) {
            for (; at < stop; ++at) {
                const PartnerBuckets::Entry& e = partners.entry(at);
                // |s| < 2^37 on both sides: no overflow.
                const std::int64_t S = q.s + e.s;
                if (S > limit) {
                    break;
                }
                if (looked == cap) {
                    return false;
                }
                ++looked;
                if (e.x < -q.x || e.x > S - q.x) {
                    continue;
                }
                const std::uint64_t w = partners.weight(at);
                const std::uint64_t on_edge = (e.x == -q.x ? w : 0) + (e.x == S - q.x ? w : 0);
                if (S < best) {
                    best = S;
                    limit = S;
                    inside = w;
                    edge = on_edge;
                } else {
                    inside += w;
                    edge += on_edge;
                }
            }
            return true;
        };
        const std::size_t last_bucket = partners.bucket_of(most_x);
        bool within_cap = true;
        for (std::size_t c = b; c <= last_bucket && within_cap; ++c) {
            const std::size_t stop = partners.offset(c + 1);
            std::size_t at = 0;
            if (c - b < from.size()) {
                // Windows only move up in s within a bucket's queries.
                std::size_t& kept = from[c - b];
                while (kept < stop && partners.entry(kept).s < -q.s) {
                    ++kept;
                }
                at = kept;
            } else {
                const std::span<const PartnerBuckets::Entry> entries = partners.bucket(c);
                at = partners.offset(c) +
                     static_cast<std::size_t>(
                         std::partition_point(entries.begin(), entries.end(),
                                              [&](const PartnerBuckets::Entry& e) { return e.s < -q.s; }) -
                         entries.begin());
            }
            within_cap = look(at, stop);
        }
        if (!within_cap) {
            set_aside.emplace_back(q.s, q.x, q.weight);
        } else if (best != kNoSpread) {
            tally.offer(best, q.weight * labelled_count(best, inside, edge));
            bound.lower(best);
        }
    }
    return sorted_and_folded(std::move(set_aside));
}

}  // namespace tripart
