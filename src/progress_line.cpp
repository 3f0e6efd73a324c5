#include "progress_line.h"

#include <cmath>
#include <cstdio>
#include <ostream>

namespace {

// Redrawing more often than this is not seen, and costs the writes.
constexpr std::chrono::milliseconds kRedraw{200};
// A run shorter than this shows nothing on a terminal.
constexpr std::chrono::seconds kQuiet{1};

}  // namespace

std::string time_left(double seconds) {
    const auto s = static_cast<long long>(std::ceil(std::max(seconds, 0.0)));
    if (s < 60) {
        return "about " + std::to_string(s) + " s";
    }
    if (s < 3600) {
        return "about " + std::to_string(s / 60) + " min " + std::to_string(s % 60) + " s";
    }
    return "about " + std::to_string(s / 3600) + " h " + std::to_string(s % 3600 / 60) + " min";
}

ProgressLine::ProgressLine(std::ostream& err, bool terminal) : err_(err), terminal_(terminal) {}

ProgressLine::~ProgressLine() { clear(); }

void ProgressLine::advance(const char* phase, double done) {
    const std::lock_guard<std::mutex> hold(lock_);
    const Clock::time_point now = Clock::now();
    if (phase_ != phase) {
        phase_ = phase;
        phase_start_ = now;
    }
    if ((terminal_ && now - start_ < kQuiet) || (shown_ && now - last_shown_ < kRedraw && done < 1)) {
        return;
    }
    const double elapsed = std::chrono::duration<double>(now - phase_start_).count();
    std::string line = "tripart: " + phase_ + " " + std::to_string(static_cast<int>(done * 100)) + "%";
    if (done > 0.01 && done < 1) {
        line += ", " + time_left(elapsed * (1 - done) / done) + " left";
    }
    // Back to the start of the line, the new text, the rest of the old erased.
    err_ << '\r' << line << (terminal_ ? "\033[K" : "") << std::flush;
    shown_ = true;
    last_shown_ = now;
}

void ProgressLine::clear() {
    const std::lock_guard<std::mutex> hold(lock_);
    if (!shown_) {
        return;
    }
    err_ << (terminal_ ? "\r\033[K" : "\n") << std::flush;
    shown_ = false;
}
