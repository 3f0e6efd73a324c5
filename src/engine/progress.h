// How far a long walk has come, for whoever shows it.
#pragma once

#include <atomic>
#include <cstddef>

namespace tripart {

// Told, from any thread, the phase under way and the share of it done.
class Progress {
public:
    virtual void advance(const char* phase, double done) = 0;

protected:
    Progress() = default;
    ~Progress() = default;
    Progress(const Progress&) = default;
    Progress& operator=(const Progress&) = default;
};

// Counts the work of one phase done by any number of threads and tells a
// Progress (when there is one) the share done after each piece.
class ProgressCount {
public:
    ProgressCount(Progress* progress, const char* phase, double total)
        : progress_(progress), phase_(phase), total_(total > 0 ? total : 1) {
        if (progress_ != nullptr) {
            progress_->advance(phase_, 0);
        }
    }
    void add(double work) {
        if (progress_ == nullptr) {
            return;
        }
        double seen = done_.load(std::memory_order_relaxed);
        while (!done_.compare_exchange_weak(seen, seen + work, std::memory_order_relaxed)) {
        }
        progress_->advance(phase_, std::min(1.0, (seen + work) / total_));
    }

private:
    Progress* progress_;
    const char* phase_;
    double total_;
    std::atomic<double> done_{0};
};

}  // namespace tripart
