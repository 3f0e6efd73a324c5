#include "engine/threads.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace tripart {

namespace {

// The first few hundred bytes of the file at `path`, or nothing when it
// cannot be read. Plain system calls: the first file stream a process opens
// costs some 100 us of setting up, more than a small run's threads save.
std::optional<std::string> read_small_file(const char* path) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    std::string text(256, '\0');
    const ssize_t got = read(fd, text.data(), text.size());
    close(fd);
    if (got < 0) {
        return std::nullopt;
    }
    text.resize(static_cast<std::size_t>(got));
    return text;
}

// The integer at the start of `text` after blanks, and the rest; nothing
// when there is none.
std::optional<std::pair<long long, std::string_view>> leading_integer(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\n' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{}) {
        return std::nullopt;
    }
    return std::pair{value, text.substr(static_cast<std::size_t>(end - text.data()))};
}

// Processors allowed by a CPU quota of `quota` per `period`, none when
// unlimited or unknown.
unsigned quota_processors(long long quota, long long period) {
    if (quota <= 0 || period <= 0) {
        return 0;
    }
    const long long whole = quota / period + (quota % period != 0 ? 1 : 0);
    return static_cast<unsigned>(std::clamp<long long>(whole, 1, std::numeric_limits<unsigned>::max()));
}

unsigned cgroup_processors() {
    if (const std::optional<std::string> v2 = read_small_file("/sys/fs/cgroup/cpu.max")) {
        return cpu_max_processors(*v2);
    }
    const std::optional<std::string> quota = read_small_file("/sys/fs/cgroup/cpu/cpu.cfs_quota_us");
    const std::optional<std::string> period = read_small_file("/sys/fs/cgroup/cpu/cpu.cfs_period_us");
    if (!quota || !period) {
        return 0;
    }
    const auto q = leading_integer(*quota);
    const auto p = leading_integer(*period);
    return q && p ? quota_processors(q->first, p->first) : 0;
}

}  // namespace

unsigned cpu_max_processors(std::string_view cpu_max) {
    // "max PERIOD" for no quota, else "QUOTA PERIOD".
    const auto quota = leading_integer(cpu_max);
    if (!quota) {
        return 0;
    }
    const auto period = leading_integer(quota->second);
    return period ? quota_processors(quota->first, period->first) : 0;
}

int current_processor() { return sched_getcpu(); }

int move_beside(int home, std::size_t offset) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (home < 0 || sched_getaffinity(0, sizeof(allowed), &allowed) != 0) {
        return -1;
    }
    std::vector<std::size_t> cpus;
    std::size_t at = 0;  // home's place among the allowed processors
    for (std::size_t cpu = 0; cpu < static_cast<std::size_t>(CPU_SETSIZE); ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
            if (cpu == static_cast<std::size_t>(home)) {
                at = cpus.size();
            }
            cpus.push_back(cpu);
        }
    }
    if (cpus.size() < 2) {
        return -1;
    }
    const std::size_t target = cpus[(at + offset) % cpus.size()];
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(target, &one);
    if (sched_setaffinity(0, sizeof(one), &one) != 0) {
        return -1;
    }
    // Back to every allowed processor: the mask it had, so this cannot be
    // refused where the first was not.
    sched_setaffinity(0, sizeof(allowed), &allowed);
    return static_cast<int>(target);
}

unsigned available_processors() {
    unsigned count = 0;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        count = static_cast<unsigned>(CPU_COUNT(&set));
    }
    if (count == 0) {
        count = std::max(1U, std::thread::hardware_concurrency());
    }
    if (const unsigned quota = cgroup_processors(); quota != 0) {
        count = std::min(count, quota);
    }
    return std::max(1U, count);
}

}  // namespace tripart
