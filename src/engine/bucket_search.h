// The minimum search where the bound is small against the spread of the
// partners in x, as with widely spread values once the bound has come down.
//
// A query q needs a partner p with s_p in [-s_q, -s_q + B] and x_p in
// [-x_q, s_p + y_q], so x_p lies in [-x_q, -x_q + B]: a range as narrow as the
// bound. The window of s alone (window_search) then holds many partners of
// which that range passes few, and every one is looked at. Grouped by x into
// buckets at least B + 1 wide, each bucket by s, the partners in range lie in
// at most two buckets, and those with s in the window are one run of each:
// a query looks only at partners that are near it in both coordinates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/half_source.h"
#include "engine/point.h"
#include "engine/scratch_buffer.h"
#include "engine/tally.h"

namespace tripart {

// A slice of partners grouped by x into buckets 2^shift wide, counted from the
// least x of the slice; within a bucket by increasing s.
class PartnerBuckets {
public:
    // Lays out `points` (sorted by (s, x), with x in [least_x, most_x]),
    // reusing the arrays' memory.
    void assign(std::span<const Point> points, std::int64_t least_x, std::int64_t most_x, int shift);
    // The same for the sums of `half` that HalfSource::weighted_keys left in
    // `keys` and `pieces`: equal sums need not be folded, as a query adds up
    // the weights of all it meets at its best spread, nor sorted by x within
    // an s. The buckets span the half's x.
    void assign_keys(const HalfSource& half, std::span<const std::uint64_t> keys,
                     std::span<const HalfSource::KeyPiece> pieces, int shift);

    struct Entry {
        std::int64_t s;
        std::int64_t x;
    };
    [[nodiscard]] std::int64_t least_x() const { return least_x_; }
    [[nodiscard]] std::int64_t most_x() const { return most_x_; }
    // The bucket of an x within [least_x, most_x].
    [[nodiscard]] std::size_t bucket_of(std::int64_t x) const {
        return static_cast<std::size_t>(static_cast<std::uint64_t>(x - least_x_) >> shift_);
    }
    // The entries of bucket b, by increasing s, and the weight of entry i.
    [[nodiscard]] std::span<const Entry> bucket(std::size_t b) const {
        return std::span(entries_).subspan(start_[b], start_[b + 1] - start_[b]);
    }
    [[nodiscard]] std::size_t offset(std::size_t b) const { return start_[b]; }
    [[nodiscard]] const Entry& entry(std::size_t i) const { return entries_[i]; }
    [[nodiscard]] std::size_t entries() const { return entries_.size(); }
    [[nodiscard]] std::uint64_t weight(std::size_t i) const { return unit_ ? 1 : weights_[i]; }
    [[nodiscard]] bool empty() const { return entries_.empty(); }
    [[nodiscard]] std::size_t buckets() const { return start_.size() - 1; }

private:
    std::int64_t least_x_ = 0;
    std::int64_t most_x_ = 0;
    int shift_ = 0;
    bool unit_ = false;                 // every entry of weight 1, weights_ unused
    std::vector<std::uint32_t> start_;  // bucket b holds entries [start_[b], start_[b + 1])
    Buffer<Entry> entries_;
    Buffer<std::uint64_t> weights_;
    // The bucket starts from their counts in start_[b + 1]; before the
    // scatter, which leaves start_[b] at the end of bucket b.
    void count_to_starts();
    void ends_to_starts();
};

// The bucket width, as a power of two, for searching `partners` partners
// whose x span `x_span` at bound `most` by buckets; none where the windows do
// better: unless the partners spread over more than `selectivity` times the
// bound in x, a window's x range passes too large a share of its partners
// for buckets to save much. The buckets are wider than the bound, and at
// most about as many as the partners. `selectivity` 0 never takes buckets.
[[nodiscard]] std::optional<int> bucket_shift(std::int64_t x_span, std::size_t partners, std::int64_t most,
                                              double selectivity);

// Working memory of bucket_search, kept between calls: the queries grouped
// by the bucket of their least partner x, -x_q.
struct BucketScratch {
    struct Query {
        std::int64_t s;
        std::int64_t x;
        std::uint64_t weight;
    };
    std::vector<std::uint32_t> first;  // bucket b's queries end at first[b]
    Buffer<std::uint32_t> bucket_of_query;
    Buffer<Query> grouped;
};

// Groups `queries` (sorted by s) for bucket_search against `partners`.
void group_queries(std::span<const Point> queries, const PartnerBuckets& partners, BucketScratch& scratch);
// The same for the sums of `half` that HalfSource::sorted_keys left in `keys`
// and `pieces`, each of weight 1 (the half's key_weight_bits() is 0).
void group_query_keys(const HalfSource& half, std::span<const std::uint64_t> keys,
                      std::span<const HalfSource::KeyPiece> pieces, const PartnerBuckets& partners,
                      BucketScratch& scratch);

// Searches the partners of every query grouped in `scratch`, looking at most
// at `cap` partners each, pruning by the smaller of the tally's spread and
// the shared bound; offers each query's best spread and its pairs there to
// the tally and the bound, as window_search does. Returns the queries that
// needed more than `cap`, as points by (s, x) with equal ones folded; they
// have offered nothing. The partners must hold every point with s in
// [-s_q, -s_q + B] for each query. Each bucket's queries are merged by s
// against the partners of its own bucket and the next, which hold every
// partner in range while the buckets are wider than the bound. Cost
// O(queries + partners + buckets), and the partners in the windows.
[[nodiscard]] Points bucket_search(const PartnerBuckets& partners, const BucketScratch& scratch, std::size_t cap,
                                   SharedBound& bound, Tally& tally);

}  // namespace tripart
