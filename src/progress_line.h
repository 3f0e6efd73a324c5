// The progress of a long run as one line on standard error, rewritten in
// place: the phase, the share done and the time left.
#pragma once

#include <chrono>
#include <iosfwd>
#include <mutex>
#include <string>

#include "engine/progress.h"

class ProgressLine final : public tripart::Progress {
public:
    // On a terminal the line appears once the run has lasted a second, and is
    // erased by clear(); forced elsewhere, it appears at once and clear()
    // ends it with a newline.
    ProgressLine(std::ostream& err, bool terminal);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    void advance(const char* phase, double done) override;
    // Takes the line away (before the answer is written, and at the end).
    void clear();

private:
    using Clock = std::chrono::steady_clock;

    std::ostream& err_;
    bool terminal_;
    std::mutex lock_;
    Clock::time_point start_ = Clock::now();
    Clock::time_point phase_start_ = start_;
    Clock::time_point last_shown_{};
    std::string phase_;
    bool shown_ = false;
};

// The time left in words: "about 12 s", "about 3 min 20 s", "about 2 h 5 min".
[[nodiscard]] std::string time_left(double seconds);
