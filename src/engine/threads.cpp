#include "engine/threads.h"

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>

namespace tripart {

namespace {

// Processors allowed by a CPU quota of `quota` per `period`, none when unlimited.
unsigned quota_processors(double quota, double period) {
    if (quota <= 0 || period <= 0) {
        return 0;
    }
    return static_cast<unsigned>(std::max(1.0, std::ceil(quota / period)));
}

unsigned cgroup_processors() {
    if (std::ifstream v2("/sys/fs/cgroup/cpu.max"); v2) {
        std::string quota;
        double period = 0;
        if (v2 >> quota >> period && quota != "max") {
            return quota_processors(std::stod(quota), period);
        }
        return 0;
    }
    std::ifstream quota_file("/sys/fs/cgroup/cpu/cpu.cfs_quota_us");
    std::ifstream period_file("/sys/fs/cgroup/cpu/cpu.cfs_period_us");
    double quota = 0;
    double period = 0;
    if (quota_file >> quota && period_file >> period) {
        return quota_processors(quota, period);
    }
    return 0;
}

}  // namespace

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
