#include "engine/half_source.h"

#include <algorithm>
#include <bit>
#include <stdexcept>

#include "engine/radix_sort.h"

namespace tripart {

namespace {

int bits_of(std::uint64_t value) { return static_cast<int>(std::bit_width(value)); }

}  // namespace

HalfSource::HalfSource(std::span<const std::int32_t> values) {
    if (values.size() > kMaxHalfValues) {
        throw std::length_error("HalfSource: too many values for one half");
    }
    const std::size_t cut = values.size() / 2;
    outer_ = quarter_points(values.first(cut));
    inner_ = quarter_points(values.subspan(cut));
    if (outer_.size() > inner_.size()) {
        std::swap(outer_, inner_);
    }
    least_s_ = outer_.front().s() + inner_.front().s();
    most_s_ = outer_.back().s() + inner_.back().s();
    const auto [outer_least, outer_most] =
        std::minmax_element(outer_.begin(), outer_.end(), [](const Point& a, const Point& b) { return a.x() < b.x(); });
    const auto [inner_least, inner_most] =
        std::minmax_element(inner_.begin(), inner_.end(), [](const Point& a, const Point& b) { return a.x() < b.x(); });
    least_x_ = outer_least->x() + inner_least->x();
    x_bits_ = bits_of(static_cast<std::uint64_t>(outer_most->x() + inner_most->x() - least_x_));

    // The distribution of s over all sums is the convolution of the quarters'
    // distributions; binned, it costs the product of their bin counts.
    const double sums = static_cast<double>(outer_.size()) * static_cast<double>(inner_.size());
    const auto bins = static_cast<std::int64_t>(std::clamp(sums / 1024.0, 1.0, 4096.0));
    bin_width_ = (most_s_ - least_s_) / bins + 1;
    const auto histogram = [this](const Points& points) {
        std::vector<double> counts(static_cast<std::size_t>((points.back().s() - points.front().s()) / bin_width_ + 1));
        for (const Point& p : points) {
            counts[static_cast<std::size_t>((p.s() - points.front().s()) / bin_width_)] += 1;
        }
        return counts;
    };
    const std::vector<double> outer_counts = histogram(outer_);
    const std::vector<double> inner_counts = histogram(inner_);
    // Bins i and j hold sums from bins i + j and i + j + 1: half to each.
    std::vector<double> counts(outer_counts.size() + inner_counts.size() + 1);
    for (std::size_t i = 0; i < outer_counts.size(); ++i) {
        if (outer_counts[i] == 0) {
            continue;
        }
        for (std::size_t j = 0; j < inner_counts.size(); ++j) {
            const double half = 0.5 * outer_counts[i] * inner_counts[j];
            counts[i + j] += half;
            counts[i + j + 1] += half;
        }
    }
    cumulative_.assign(counts.size() + 1, 0.0);
    for (std::size_t t = 0; t < counts.size(); ++t) {
        cumulative_[t + 1] = cumulative_[t] + counts[t];
    }
}

double HalfSource::estimate(std::int64_t lo, std::int64_t hi) const {
    // The cumulative estimate below s, interpolated within a bin.
    const auto below = [this](std::int64_t s) {
        if (s <= least_s_) {
            return 0.0;
        }
        const std::int64_t offset = s - least_s_;
        const auto bin = static_cast<std::size_t>(offset / bin_width_);
        if (bin + 1 >= cumulative_.size()) {
            return cumulative_.back();
        }
        const double within = static_cast<double>(offset % bin_width_) / static_cast<double>(bin_width_);
        return cumulative_[bin] + within * (cumulative_[bin + 1] - cumulative_[bin]);
    };
    return hi <= lo ? 0.0 : below(hi) - below(lo);
}

std::vector<std::int64_t> HalfSource::cuts(std::size_t points) const {
    std::vector<std::int64_t> boundary{least_s_};
    double taken = 0;
    for (std::size_t t = 1; t < cumulative_.size(); ++t) {
        const std::int64_t s = least_s_ + static_cast<std::int64_t>(t) * bin_width_;
        if (s > most_s_) {
            break;
        }
        if (cumulative_[t] - taken >= static_cast<double>(points)) {
            boundary.push_back(s);
            taken = cumulative_[t];
        }
    }
    boundary.push_back(most_s_ + 1);
    return boundary;
}

void HalfSource::sums(std::int64_t lo, std::int64_t hi, std::vector<Coordinates>& out) const {
    out.clear();
    lo = std::max(lo, least_s_);
    hi = std::min(hi, most_s_ + 1);
    for (const Point& a : outer_) {
        if (lo >= hi) {
            break;
        }
        const auto first = std::partition_point(inner_.begin(), inner_.end(),
                                                [bound = lo - a.s()](const Point& b) { return b.s() < bound; });
        const auto last =
            std::partition_point(first, inner_.end(), [bound = hi - a.s()](const Point& b) { return b.s() < bound; });
        for (auto b = first; b != last; ++b) {
            out.push_back({a.s() + b->s(), a.x() + b->x()});
        }
    }
}

void HalfSource::slice(std::int64_t lo, std::int64_t hi, Points& out, SliceScratch& scratch) const {
    out.clear();
    lo = std::max(lo, least_s_);
    hi = std::min(hi, most_s_ + 1);
    // Sums are sorted on a 64-bit key (s - from) << x_bits | (x - least_x),
    // so a piece of the slice may span at most 2^(64 - x_bits) values of s.
    const std::int64_t widest = std::int64_t{1} << std::min(62, 64 - x_bits_);
    for (std::int64_t from = lo; from < hi;) {
        const std::int64_t to = hi - from > widest ? from + widest : hi;
        append_sorted(from, to, out, scratch);
        from = to;
    }
}

void HalfSource::append_sorted(std::int64_t lo, std::int64_t hi, Points& out, SliceScratch& scratch) const {
    // Each sum as its key in the upper word and its weight in the lower one:
    // a digit of the key is then a shift of one 64-bit register.
    std::vector<Word>& words = scratch.words;
    words.clear();
    for (const Point& a : outer_) {
        const auto first = std::partition_point(inner_.begin(), inner_.end(),
                                                [bound = lo - a.s()](const Point& b) { return b.s() < bound; });
        const auto last =
            std::partition_point(first, inner_.end(), [bound = hi - a.s()](const Point& b) { return b.s() < bound; });
        const auto base =
            (static_cast<std::uint64_t>(a.s() - lo) << x_bits_) + static_cast<std::uint64_t>(a.x() - least_x_);
        const std::uint64_t weight = a.weight();
        for (auto b = first; b != last; ++b) {
            const std::uint64_t key =
                base + (static_cast<std::uint64_t>(b->s()) << x_bits_) + static_cast<std::uint64_t>(b->x());
            words.push_back(static_cast<Word>(key) << 64 | (weight * b->weight()));
        }
    }
    const auto key = [](Word w) { return static_cast<std::uint64_t>(w >> 64); };
    radix_sort(words, scratch.sorted, 0, x_bits_ + bits_of(static_cast<std::uint64_t>(hi - 1 - lo)), key);

    const std::uint64_t x_mask = (std::uint64_t{1} << x_bits_) - 1;
    for (std::size_t i = 0; i < words.size();) {
        const std::uint64_t k = key(words[i]);
        std::uint64_t weight = 0;
        for (; i < words.size() && key(words[i]) == k; ++i) {
            weight += static_cast<std::uint64_t>(words[i]);
        }
        out.emplace_back(lo + static_cast<std::int64_t>(k >> x_bits_), least_x_ + static_cast<std::int64_t>(k & x_mask),
                         weight);
    }
}

}  // namespace tripart
