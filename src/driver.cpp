#include "driver.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <istream>
#include <ostream>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "census.h"
#include "engine/groupings.h"
#include "engine/imbalance.h"
#include "engine/spread_search.h"
#include "engine/threads.h"
#include "heap_pages.h"
#include "input.h"
#include "minimum_search.h"
#include "progress_line.h"
#include "solver_state.h"

namespace {

// Writes `text` and flushes it. False when the stream could not take it; the
// reason, where the system gave one, goes into the message on `err`.
bool write_flushed(std::ostream& out, const std::string& text, std::ostream& err) {
    errno = 0;
    out << text << std::flush;
    if (out) {
        return true;
    }
    const int reason = errno;
    err << "tripart: cannot write to standard output";
    if (reason != 0) {
        err << ": " << std::strerror(reason);
    }
    err << '\n';
    return false;
}

// The optimal groupings as lines: the groups of the values, separated by spaces.
std::string grouping_lines(std::int64_t m, std::size_t limit) {
    std::string lines;
    for (const tripart::Grouping& g : tripart::groupings_at_spread(placed_values(), *tripart::spread_of_imbalance(m),
                                                                   limit, solver_threads, solver_progress)) {
        for (std::size_t i = 0; i < g.size(); ++i) {
            if (i > 0) {
                lines += ' ';
            }
            lines += g[i];
        }
        lines += '\n';
    }
    return lines;
}

// The placements of `values` that differ other than by which of equal
// values goes where: for a value met m times, (m + 1)(m + 2) / 2 ways to
// share its copies among the groups. At most 3^n, exact in 64 bits.
std::uint64_t placements_up_to_equal_values(std::span<const std::int32_t> values) {
    std::vector<std::int32_t> sorted(values.begin(), values.end());
    std::ranges::sort(sorted);
    std::uint64_t placements = 1;
    for (auto from = sorted.begin(); from != sorted.end();) {
        const auto to = std::upper_bound(from, sorted.end(), *from);
        const auto copies = static_cast<std::uint64_t>(to - from);
        placements *= (copies + 1) * (copies + 2) / 2;
        from = to;
    }
    return placements;
}

// From how many placements (3^18) a run takes enough fresh heap for a huge
// page to pay: 19 distinct values write 80 to 120 fresh 4 KiB pages of it,
// some 200 to 300 us of faults here, where the huge page costs about 105
// us; 13 to 18 write 30 to 60, and lists whose equal values fold their
// halves (equal values, zeros) under 20.
constexpr std::uint64_t kHugePagePlacements = 387420489;

}  // namespace

// The progress line for a run, or none; the passes find it through
// solver_progress for as long as it lives.
class ShownProgress {
public:
    ShownProgress(const Options& options, std::ostream& err, bool err_is_terminal) {
        if (options.progress == Progress::kOn || (options.progress == Progress::kAuto && err_is_terminal)) {
            line_.emplace(err, err_is_terminal);
            solver_progress = &*line_;
        }
    }
    ~ShownProgress() {
        clear();
        solver_progress = nullptr;
    }
    ShownProgress(const ShownProgress&) = delete;
    ShownProgress& operator=(const ShownProgress&) = delete;
    void clear() {
        if (line_) {
            line_->clear();
        }
    }

private:
    std::optional<ProgressLine> line_;
};

int run(const Options& options, std::istream& in, const std::optional<std::string>* failure, std::ostream& out,
        std::ostream& err, bool err_is_terminal) {
    if (options.help) {
        std::ostringstream usage;
        write_usage(usage);
        return write_flushed(out, usage.str(), err) ? kExitAnswered : kExitOutputFailed;
    }
    if (options.version) {
        return write_flushed(out, "tripart " TRIPART_VERSION "\n", err) ? kExitAnswered : kExitOutputFailed;
    }
    n = 0;
    A.fill(0);
    k = 0;
    minimum_found.reset();

    Problem problem;
    const std::optional<std::string> refusal =
        options.strict ? read_problem_strictly(in, N, problem) : read_problem(in, N, problem);
    if (failure != nullptr && *failure) {
        err << "tripart: " << **failure << '\n';
        return kExitRefused;
    }
    if (refusal) {
        err << "tripart: " << *refusal << '\n';
        return kExitRefused;
    }
    n = problem.count;
    std::copy(problem.values.begin(), problem.values.end(), A.begin() + 1);
    // By default every processor the process may use, as far as they pay:
    // a small list never pays for a second thread, and is spared reading
    // the CPU quota (some 50 us).
    if (options.threads != 0) {
        solver_threads = options.threads;
    } else {
        const unsigned paying = tripart::most_threads_paying(problem.values.size());
        solver_threads = paying == 1 ? 1 : std::min(paying, tripart::available_processors());
    }
    if (placements_up_to_equal_values(problem.values) >= kHugePagePlacements) {
        tripart::back_heap_with_huge_page();
    }
    ShownProgress progress(options, err, err_is_terminal);

    const std::int64_t m = f();
    progress.clear();
    if (!write_flushed(out, std::to_string(m) + '\n', err)) {
        return kExitOutputFailed;
    }
    ff(m);
    progress.clear();
    if (options.groupings == 0) {
        return write_flushed(out, std::to_string(k), err) ? kExitAnswered : kExitOutputFailed;
    }
    if (!write_flushed(out, std::to_string(k) + '\n', err)) {
        return kExitOutputFailed;
    }
    const std::string lines = grouping_lines(m, options.groupings);
    progress.clear();
    return write_flushed(out, lines, err) ? kExitAnswered : kExitOutputFailed;
}

int run(std::istream& in, std::ostream& out, std::ostream& err) { return run(Options{}, in, nullptr, out, err); }
