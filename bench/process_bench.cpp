// Whole-process timings of tripart, of the floor (start-up and reading only;
// built twice, linked dynamically and statically) and of the exhaustive
// reference, on the input classes of kClasses. The five plain classes are
// timed at every count from 10 to 31 values and at every even count above, up
// to the limit; the structured ones, which are there for what they do to the
// search at large counts, at 19, 25, 28 and 31 values (at every count with
// --all-classes), and the slowest of them (kLargeCountClasses) at the even
// counts above 31 as well. tripart runs on all CPUs, at 19, 25, 28 and 31
// values also on 1 and 2, and above 31 values the classes of
// kLargeCountClasses also on 2 where that should take under 5 minutes.
// Google Benchmark interleaves the repetitions of all of them at random, so
// machine noise falls on every program alike; each repetition is one run of
// the program from spawn to exit, from one of three copies of its file in
// turn (see kFileCopies).
// Writes a Markdown table and the data and script for a plot.
//
//   tripart_bench --bin DIR --out DIR [--quick] [--sizes 16,19,...] [--all-classes]
//                 [Google Benchmark flags]
//
// --quick times a few sizes with few repetitions (for CI, so that the
// benchmark keeps working; its figures are not judged), every class at 10 and
// 19 values. --sizes replaces the list of counts, for instance to time an older
// build with a lower limit, and times every class at each of them.
// --all-classes times the structured classes at every count of the run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <numeric>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "solver_state.h"

namespace {

// splitmix64: a fixed, portable stream, so every machine times the same inputs.
struct Random {
    std::uint64_t state;
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    std::int64_t between(std::int64_t low, std::int64_t high) {
        return low + static_cast<std::int64_t>(next() % static_cast<std::uint64_t>(high - low + 1));
    }
};

using Values = std::vector<std::int32_t>;

constexpr std::int64_t kLargest = INT32_MAX;
constexpr std::int64_t kSmallest = INT32_MIN;

// `count` values, the i-th (from 0) being draw(i); every draw is in 32 bits.
template <typename Draw>
Values each(int count, Draw draw) {
    Values values;
    values.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        values.push_back(static_cast<std::int32_t>(draw(i)));
    }
    return values;
}

// One kind of input. The values for `count` come from a stream seeded with
// kSeed + count + (salt << 32): the same file for the same count on every
// machine and in every run, and a stream of its own for each class. The plain
// classes keep salt 0, the seeds their inputs have always had.
struct InputClass {
    const char* id;
    const char* label;
    std::uint64_t salt;
    bool structured;  // timed at the wide sizes only, unless --all-classes
    Values (*make)(Random& random, int count);
};

constexpr std::uint64_t kSeed = 0x7472697061727400;

// Each value 1..1000, 10^6+0..1000 or 10^9+0..10^6, each as likely.
Values three_magnitudes(Random& r, int n) {
    return each(n, [&](int) {
        switch (r.between(0, 2)) {
        case 0:
            return r.between(1, 1000);
        case 1:
            return r.between(1'000'000, 1'001'000);
        default:
            return r.between(1'000'000'000, 1'001'000'000);
        }
    });
}

// Every class the benchmark times, in the order of the table's rows.
const std::array kClasses{
    InputClass{"1e6", "random 1..10^6", 0, false,
               [](Random& r, int n) { return each(n, [&](int) { return r.between(1, 1'000'000); }); }},
    InputClass{"32bit", "random 32-bit", 0, false,
               [](Random& r, int n) { return each(n, [&](int) { return r.between(kSmallest, kLargest); }); }},
    InputClass{"1000", "random -1000..1000", 0, false,
               [](Random& r, int n) { return each(n, [&](int) { return r.between(-1000, 1000); }); }},
    InputClass{"equal", "all 7", 0, false, [](Random&, int n) { return each(n, [](int) { return 7; }); }},
    InputClass{"zero", "all 0", 0, false, [](Random&, int n) { return each(n, [](int) { return 0; }); }},
    // Sums far from zero, all values alike: the spread of the groups is small
    // beside their sums.
    InputClass{"band", "random 10^9..10^9+3·10^7", 1, true,
               [](Random& r, int n) { return each(n, [&](int) { return r.between(1'000'000'000, 1'030'000'000); }); }},
    // Values at either 32-bit limit: group sums of up to 37 bits, all of one sign.
    InputClass{
        "top", "random 2^31-1-10^6..2^31-1", 2, true,
        [](Random& r, int n) { return each(n, [&](int) { return r.between(kLargest - 1'000'000, kLargest); }); }},
    InputClass{
        "bottom", "random -2^31..-2^31+10^6", 3, true,
        [](Random& r, int n) { return each(n, [&](int) { return r.between(kSmallest, kSmallest + 1'000'000); }); }},
    // Two values each outweighing all the rest together, one in each half of
    // the list: the best groupings put them apart and everything else in the
    // third group.
    InputClass{"two_large", "1..10^6, two near 2^31-1", 4, true,
               [](Random& r, int n) {
                   return each(n, [&](int i) {
                       return i == n / 4 || i == 3 * n / 4 ? kLargest - r.between(0, 1000) : r.between(1, 1'000'000);
                   });
               }},
    // One value outweighing all the rest together: the best groupings leave it
    // alone and split the rest in two as evenly as they can.
    InputClass{"giant", "1..2^20, one near 2^31-1", 5, true,
               [](Random& r, int n) {
                   return each(n, [&](int i) {
                       return i == n / 2 ? kLargest - r.between(0, 1000) : r.between(1, std::int64_t{1} << 20);
                   });
               }},
    // Distinct powers up to 31 values, so every subset has its own sum.
    InputClass{"pow2", "powers of two, 2^(i mod 31)", 6, true,
               [](Random&, int n) { return each(n, [](int i) { return std::int64_t{1} << (i % 31); }); }},
    // Each value at least the sum of all before it, so that it outweighs them
    // together; the values double up to the 32-bit limit and stay there.
    InputClass{"superincreasing", "superincreasing, +0..3", 7, true,
               [](Random& r, int n) {
                   std::int64_t before = 0;
                   return each(n, [&](int) {
                       const std::int64_t value = std::min(before + r.between(0, 3), kLargest);
                       before += value;
                       return value;
                   });
               }},
    // Two or three magnitudes: the small values can only even out the
    // differences the large ones leave.
    InputClass{"mix2", "two magnitudes: 1..1000, 10^8+0..10^5", 8, true,
               [](Random& r, int n) {
                   return each(n, [&](int) {
                       return r.between(0, 1) == 0 ? r.between(1, 1000) : r.between(100'000'000, 100'100'000);
                   });
               }},
    InputClass{"mix3", "three magnitudes: 1..1000, 10^6+0..1000, 10^9+0..10^6", 9, true, three_magnitudes},
    // The same from another stream, kept as a worst case of the choice
    // between windows and cells: its 19 values hold four near 10^9, which
    // force a spread near 10^9, and a probe of the middle meets pairs at the
    // start bound at once and finds the windows uncrowded. Walked, the list
    // took 0.34 s (by cells 2 ms); one in twenty such lists of 19 to 21
    // values did the same.
    InputClass{"mix3b", "three magnitudes, second list", 34, true, three_magnitudes},
};

// The classes timed beyond 31 values on 2 CPUs as well as on all, and, for
// the structured ones, timed there at all: random values, the class that
// takes longest at 40 values (band), and the powers of two, which needed the
// most memory while the engine was fitted to 40 values.
constexpr std::array<std::string_view, 3> kLargeCountClasses{"1e6", "band", "pow2"};

bool large_count_class(const InputClass& c) {
    return std::find(kLargeCountClasses.begin(), kLargeCountClasses.end(), c.id) != kLargeCountClasses.end();
}

// The counts at which a full run times the structured classes and tripart on
// 1 and 2 threads: where the search starts to cost more than start-up, and
// where a run takes seconds with both half lists small enough to hold.
std::vector<int> wide_sizes() {
    std::vector<int> sizes;
    for (const int count : {19, 25, 28, 31}) {
        if (count <= N && std::find(sizes.begin(), sizes.end(), count) == sizes.end()) {
            sizes.push_back(count);
        }
    }
    return sizes;
}

// The reference's time at `count` values extrapolated from its times at
// fewer (each value triples its work); 0 when it has none.
double extrapolate(const std::map<int, double>& times, int count) {
    auto below = times.upper_bound(count);
    if (below == times.begin()) {
        return 0;
    }
    --below;
    double ms = below->second;
    for (int more = below->first; more < count; ++more) {
        ms *= 3;
    }
    return ms;
}

struct Run {
    double ms = 0;
    long peak_kib = 0;
    long shared_kib = 0;  // this process's resident size when the child started
    bool ok = false;
};

// This process's resident size now, in KiB; 0 where /proc says nothing.
long resident_kib() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    if (!(statm >> pages >> resident)) {
        return 0;
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The CPUs this process may run on, in increasing order.
std::vector<std::size_t> usable_cpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<std::size_t> cpus;
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        for (std::size_t cpu = 0; cpu < static_cast<std::size_t>(CPU_SETSIZE); ++cpu) {
            if (CPU_ISSET(cpu, &set)) {
                cpus.push_back(cpu);
            }
        }
    }
    return cpus;
}

const std::vector<std::size_t> kUsableCpus = usable_cpus();

// How to start a program: with which arguments, on how many CPUs (the first
// `cpus` of those this process may use; 0 leaves the affinity as it is), and
// whether held to the reference's limits.
struct Launch {
    std::string program;
    std::vector<std::string> arguments;
    int cpus = 0;
    bool limited = false;
};

// Runs `launch` once with `input` on stdin and stdout into `output`. A
// limited run may use at most 60 s of processor time and 8 GiB.
//
// The child is started by posix_spawn, which shares this process's memory
// until the exec instead of copying its page tables as fork does: a fork of
// this process costs more than the whole run of a small program (the static
// floor took 2.1-2.4 ms forked, 0.65 ms spawned), and that cost fell on
// every row alike and hid how far small runs are from the floor. The child
// inherits its CPUs and its memory limit from this thread, so both are set
// here just before the spawn and restored just after; the processor time
// limit is set on the child (prlimit), as this process's own time counts
// against a limit it holds. The input and output are opened before the clock
// starts, as a shell opens a redirection: truncating last run's output took
// a quarter of a millisecond.
Run run_once(const Launch& launch, const std::string& input, const std::string& output) {
    std::vector<char*> argv{const_cast<char*>(launch.program.c_str())};
    for (const std::string& argument : launch.arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    for (std::size_t i = 0; i < static_cast<std::size_t>(launch.cpus) && i < kUsableCpus.size(); ++i) {
        CPU_SET(kUsableCpus[i], &cpus);
    }
    Run run;
    const int in = open(input.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const auto close_files = [&] {
        for (const int fd : {in, out}) {
            if (fd >= 0) {
                close(fd);
            }
        }
    };
    cpu_set_t own_cpus;
    CPU_ZERO(&own_cpus);
    rlimit own_memory{};
    if (in < 0 || out < 0 ||
        (launch.cpus > 0 &&
         (sched_getaffinity(0, sizeof(own_cpus), &own_cpus) != 0 || sched_setaffinity(0, sizeof(cpus), &cpus) != 0)) ||
        (launch.limited && getrlimit(RLIMIT_AS, &own_memory) != 0)) {
        close_files();
        return run;
    }
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_adddup2(&files, in, 0);
    posix_spawn_file_actions_adddup2(&files, out, 1);
    if (launch.limited) {
        const rlimit memory{std::min<rlim_t>(std::uint64_t{8} << 30, own_memory.rlim_max), own_memory.rlim_max};
        setrlimit(RLIMIT_AS, &memory);
    }

    run.shared_kib = resident_kib();
    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    const int spawned = posix_spawn(&child, argv[0], &files, nullptr, argv.data(), environ);
    if (launch.cpus > 0) {
        sched_setaffinity(0, sizeof(own_cpus), &own_cpus);
    }
    if (launch.limited) {
        setrlimit(RLIMIT_AS, &own_memory);
        const rlimit cpu{60, 60};
        if (spawned == 0 && prlimit(child, RLIMIT_CPU, &cpu, nullptr) != 0) {
            kill(child, SIGKILL);
        }
    }
    posix_spawn_file_actions_destroy(&files);
    close_files();
    int status = 0;
    rusage usage{};
    if (spawned != 0 || wait4(child, &status, 0, &usage) < 0) {
        return run;
    }
    run.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    run.peak_kib = usage.ru_maxrss;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

// Where a program runs from moves its time: on the machine of the README's
// table, byte-identical copies of one build timed up to 6-10% apart at 19
// values, each copy's pages lying elsewhere in memory. So the timed programs
// run from kFileCopies copies of their files, one after another, and a row's
// median mixes them rather than standing on where one file happened to land.
constexpr int kFileCopies = 3;

// Copies `program` kFileCopies times into `dir`, keeping its permissions;
// empty where a copy fails.
std::vector<std::string> file_copies(const std::string& program, const std::string& dir) {
    std::vector<std::string> copies;
    const std::string name = std::filesystem::path(program).filename().string();
    for (int k = 0; k < kFileCopies; ++k) {
        const std::string copy = (std::filesystem::path(dir) / name).string().append(".").append(std::to_string(k));
        std::error_code failed;
        std::filesystem::copy_file(program, copy, std::filesystem::copy_options::overwrite_existing, failed);
        if (failed) {
            std::cerr << "tripart_bench: cannot copy " << program << " to " << copy << ": " << failed.message() << '\n';
            return {};
        }
        copies.push_back(copy);
    }
    return copies;
}

// tripart on `threads` threads: held to that many CPUs and told so with -j;
// 0 is every CPU this process may use, with neither.
Launch tripart_on(const std::string& program, int threads) {
    if (threads == 0) {
        return Launch{program, {}, 0, false};
    }
    return Launch{program, {"-j", std::to_string(threads)}, threads, false};
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// `text` in double quotes on one line, each line end written as backslash-n.
std::string on_one_line(const std::string& text) {
    std::string line = "\"";
    for (const char c : text) {
        line += c == '\n' ? std::string("\\n") : std::string(1, c);
    }
    return line + '"';
}

// One input file and what every run on it must write: tripart and the
// reference the answer, which does not depend on the thread count, as
// tripart's first run on all CPUs wrote it; the floors the count and the sum.
struct Input {
    std::string path;
    std::string answer;
    std::string floor_answer;
};

struct Job {
    std::string name;
    Launch launch;
    // Copies of launch.program's file, taken in turn, one a run (none: the
    // file itself).
    std::vector<std::string> copies;
    const Input* input;
    const std::string* expected;  // the output every run must write
    std::string output;
    int repetitions;
    std::vector<double> ms;
    long peak_kib = 0;
    long shared_kib = 0;   // the most of this process's memory a run shared
    int mismatches = 0;    // runs that wrote something else
    bool crashed = false;  // a run exited with an error or on a signal
};

// Runs of a job in a full run, from how long one run is expected to take:
// 31 while that is under 50 ms, fewer for longer runs, and one beyond 30 s, so
// that the runs of minutes at the largest counts leave the whole benchmark
// within about 40 minutes. Short runs are the noisiest against their length
// (the medians of 15 runs of one program at 19 values came up to 42% apart
// on the rows of one input in one benchmark) and the cheapest to repeat. The
// median of 3 or more is still that of interleaved runs.
struct RepetitionStep {
    double under_ms;
    int runs;
    const char* under;  // under_ms as the table's header says it
};
constexpr std::array<RepetitionStep, 5> kRepetitionSteps = {{
    {50, 31, "50 ms"},
    {300, 21, "0.3 s"},
    {500, 15, "0.5 s"},
    {2'000, 7, "2 s"},
    {30'000, 3, "30 s"},
}};

int repetitions_for(double predicted_ms) {
    for (const RepetitionStep& step : kRepetitionSteps) {
        if (predicted_ms < step.under_ms) {
            return step.runs;
        }
    }
    return 1;
}

// The repetitions of a full run, as the table's header gives them.
std::string repetitions_text() {
    std::string text;
    for (const RepetitionStep& step : kRepetitionSteps) {
        text += text.empty() ? std::to_string(step.runs) +
                                   " interleaved whole-process runs where one was expected to take under " + step.under
                             : ", " + std::to_string(step.runs) + " under " + step.under;
    }
    return text + ", 1 over " + kRepetitionSteps.back().under;
}

// Checks the output of the run that just ended. The first wrong output of a
// job is reported and kept beside its output file as .wrong; the job goes on
// being timed, so that one wrong answer does not cost the rest of the table.
void check_output(Job& job) {
    const std::string written = read_file(job.output);
    if (written == *job.expected) {
        return;
    }
    if (job.mismatches++ == 0) {
        std::ofstream(job.output + ".wrong") << written;
        std::cerr << job.name << " on " << job.input->path << " wrote " << on_one_line(written) << ", not "
                  << on_one_line(*job.expected) << '\n';
    }
}

void time_process(benchmark::State& state, Job* job) {
    for (auto _ : state) {
        Launch launch = job->launch;
        if (!job->copies.empty()) {
            launch.program = job->copies[job->ms.size() % job->copies.size()];
        }
        const Run run = run_once(launch, job->input->path, job->output);
        if (!run.ok) {
            std::cerr << job->name << " failed on " << job->input->path << '\n';
            job->crashed = true;
            state.SkipWithError("the program failed");
            break;
        }
        check_output(*job);
        state.SetIterationTime(run.ms / 1000.0);
        job->ms.push_back(run.ms);
        job->peak_kib = std::max(job->peak_kib, run.peak_kib);
        job->shared_kib = std::max(job->shared_kib, run.shared_kib);
        state.counters["peak_MiB"] = static_cast<double>(run.peak_kib) / 1024.0;
    }
}

// The median of `values`; NaN when there are none.
double median(std::vector<double> values) {
    if (values.empty()) {
        return std::nan("");
    }
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

std::string milliseconds(double ms) {
    std::ostringstream text;
    text << std::fixed << std::setprecision(ms < 10 ? 2 : ms < 100 ? 1 : 0) << ms;
    return text.str();
}

// "a, b and c".
std::string listed(const std::vector<int>& counts) {
    std::string text;
    for (std::size_t i = 0; i < counts.size(); ++i) {
        text += (i == 0 ? "" : i + 1 == counts.size() ? " and " : ", ") + std::to_string(counts[i]);
    }
    return text;
}

// The processor, the kernel, the compiler every program was built with, and
// the CPUs this process may run on (those a thread count is taken from).
std::string machine() {
    std::string model = "unknown processor";
    std::ifstream cpuinfo("/proc/cpuinfo");
    for (std::string line; std::getline(cpuinfo, line);) {
        if (line.rfind("model name", 0) == 0) {
            model = line.substr(line.find(':') + 2);
            break;
        }
    }
    utsname system{};
    uname(&system);
#ifdef TRIPART_COMPILER
    const std::string compiler = TRIPART_COMPILER;
#else
    const std::string compiler = __VERSION__;
#endif
    const std::size_t cpus = kUsableCpus.size();
    return model + ", Linux " + system.release + ", compiler " + compiler + "; " + std::to_string(cpus) +
           (cpus == 1 ? " CPU" : " CPUs") + " available to the process (sched_getaffinity), of " +
           std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) + " online";
}

struct Options {
    std::string bin;
    std::string out;
    bool quick = false;
    bool all_classes = false;
    std::vector<int> sizes;
};

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--bin" && i + 1 < argc) {
            options.bin = argv[++i];
        } else if (word == "--out" && i + 1 < argc) {
            options.out = argv[++i];
        } else if (word == "--quick") {
            options.quick = true;
        } else if (word == "--all-classes") {
            options.all_classes = true;
        } else if (word == "--sizes" && i + 1 < argc) {
            std::istringstream list(argv[++i]);
            for (std::string count; std::getline(list, count, ',');) {
                options.sizes.push_back(std::stoi(count));
            }
        } else {
            rest.push_back(argv[i]);
        }
    }
    if (options.bin.empty() || options.out.empty()) {
        std::cerr << "usage: tripart_bench --bin DIR --out DIR [--quick] [--sizes LIST] [--all-classes] "
                     "[benchmark flags]\n";
        return 2;
    }
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    rest.push_back(interleave.data());
    int rest_count = static_cast<int>(rest.size());
    benchmark::Initialize(&rest_count, rest.data());

    const std::string tripart = options.bin + "/tripart";
    const std::string oracle = options.bin + "/bench/tripart_oracle_program";
    const std::string floor = options.bin + "/bench/tripart_floor";
    const std::string floor_static = options.bin + "/bench/tripart_floor_static";
    const std::string work = options.out + "/runs";
    std::error_code made;
    std::filesystem::create_directories(work, made);
    if (made) {
        std::cerr << "tripart_bench: cannot make " << work << ": " << made.message() << '\n';
        return 2;
    }

    // The counts of the run, and those every class is timed at.
    std::vector<int> sizes = options.sizes;
    std::vector<int> wide = sizes;
    if (!sizes.empty()) {
        // as given, every class at each
    } else if (options.quick) {
        sizes = {10, 16, 19};
        wide = {10, 19};
    } else {
        for (int count = 10; count <= N; count += count < 31 ? 1 : 2 - count % 2) {
            sizes.push_back(count);
        }
        wide = wide_sizes();
    }
    const auto is_wide = [&](int count) { return std::find(wide.begin(), wide.end(), count) != wide.end(); };
    const auto timed_at = [&](const InputClass& c, int count) {
        return !c.structured || options.all_classes || is_wide(count) ||
               (count > 31 && !options.quick && large_count_class(c));
    };
    // tripart on 1 and 2 threads at the wide sizes, on every CPU everywhere
    // (0); a count beyond the CPUs this process may use is not timed.
    std::vector<int> wide_threads;
    for (const int threads : {1, 2}) {
        if (static_cast<std::size_t>(threads) <= kUsableCpus.size()) {
            wide_threads.push_back(threads);
        }
    }
    wide_threads.push_back(0);
    // Above 31 values, 2 threads for the classes of kLargeCountClasses only,
    // where that should take under this long.
    constexpr double kMostTwoThreadMs = 300'000;
    const auto threads_at = [&](int count) {
        return is_wide(count)                         ? wide_threads
               : count > 31 && kUsableCpus.size() > 2 ? std::vector<int>{2, 0}
                                                      : std::vector<int>{0};
    };
    const auto threads_label = [](int threads) {
        return threads == 0 ? "all (" + std::to_string(kUsableCpus.size()) + ")" : std::to_string(threads);
    };
    const int oracle_largest = options.quick ? 12 : N;

    // Inputs, and which of them the reference can finish within its limits.
    // The reference is timed on a plain class while a run takes under 20 s
    // (each further value triples it), and on a structured class while it
    // takes under 2 s: those classes are there for large counts, where the
    // reference cannot follow, and at 19 values it would take some ten
    // seconds a run on each of them. A class's first count is predicted from
    // the first class's times.
    std::map<std::string, Input> inputs;  // by the stem of their files
    std::map<std::string, Job> jobs;
    const auto key = [](const std::string& program, const InputClass& c, int count) {
        return program + "/" + c.id + "/" + std::to_string(count);
    };
    const auto threads_tag = [](int threads) { return threads == 0 ? std::string("all") : std::to_string(threads); };
    const auto tripart_key = [&](const InputClass& c, int count, int threads) {
        return key("tripart", c, count) + "/threads:" + threads_tag(threads);
    };
    // A floor held to the CPUs of tripart's runs on `threads` (0: all): each
    // row's ratio is to floors started as its tripart runs are, since a
    // process held to one CPU and one free to start on any of twelve do not
    // start up alike (in a full run on this machine's current kernel the
    // static floor took a median 0.70 ms held to one CPU, 0.73 on twelve).
    const auto floor_key = [&](const std::string& program, const InputClass& c, int count, int threads) {
        return key(program, c, count) + "/cpus:" + threads_tag(threads);
    };
    std::map<std::string, std::vector<std::string>> copies;  // by the program they copy
    std::filesystem::create_directories(work + "/bin", made);
    for (const std::string& program : {tripart, floor, floor_static}) {
        copies[program] = file_copies(program, work + "/bin");  // a missing directory fails the copy
        if (copies[program].empty()) {
            return 2;
        }
    }
    const auto add_job = [&](const std::string& name, const Launch& launch, const Input& input,
                             const std::string& expected, const std::string& output, double predicted_ms) {
        const int repetitions = options.quick ? 3 : repetitions_for(predicted_ms);
        Job& job = jobs[name];
        job = Job{name, launch, {}, &input, &expected, output, repetitions, {}, 0, 0};
        if (const auto copied = copies.find(launch.program); copied != copies.end()) {
            job.copies = copied->second;
        }
    };
    bool failed = false;
    std::map<int, double> first_class_oracle_ms;
    for (const InputClass& c : kClasses) {
        const double oracle_budget_ms = c.structured ? 2'000 : 20'000;
        bool oracle_finishes = true;
        std::map<int, double> oracle_ms;  // the reference's times on this class, by count
        for (const int count : sizes) {
            if (!timed_at(c, count)) {
                continue;
            }
            const std::string stem = work + "/" + c.id + "_" + std::to_string(count);
            Input& input = inputs[stem];
            input.path = stem + ".txt";
            {
                Random random{kSeed + static_cast<std::uint64_t>(count) + (c.salt << 32)};
                const Values values = c.make(random, count);
                std::ofstream file(input.path);
                file << count << '\n';
                for (std::size_t i = 0; i < values.size(); ++i) {
                    file << (i > 0 ? " " : "") << values[i];
                }
                file << '\n';
                const std::int64_t sum = std::accumulate(values.begin(), values.end(), std::int64_t{0});
                input.floor_answer = std::to_string(count) + '\n' + std::to_string(sum);
            }

            // One run of tripart on all CPUs first: its output is the answer
            // every later run on this input must write, whatever its threads.
            // Its time sets the repetitions: on t of the c CPUs a run is
            // expected to take at most c / t times as long.
            const std::string probe_output = stem + ".tripart_probe.out";
            const Run probe = run_once(tripart_on(tripart, 0), input.path, probe_output);
            if (!probe.ok) {
                std::cerr << "tripart failed on " << input.path << '\n';
                failed = true;
            }
            input.answer = read_file(probe_output);
            for (const int threads : threads_at(count)) {
                const auto cpus = static_cast<double>(kUsableCpus.size());
                if (threads == 2 && !is_wide(count) &&
                    (!large_count_class(c) || probe.ms * cpus / 2 > kMostTwoThreadMs)) {
                    continue;
                }
                add_job(tripart_key(c, count, threads), tripart_on(tripart, threads), input, input.answer,
                        stem + ".tripart_" + std::to_string(threads) + ".out",
                        threads == 0 ? probe.ms : probe.ms * cpus / threads);
                add_job(floor_key("floor", c, count, threads), Launch{floor, {}, threads, false}, input,
                        input.floor_answer, stem + ".floor_" + std::to_string(threads) + ".out", 0);
                add_job(floor_key("floor_static", c, count, threads), Launch{floor_static, {}, threads, false}, input,
                        input.floor_answer, stem + ".floor_static_" + std::to_string(threads) + ".out", 0);
            }

            const Launch reference{oracle, {}, 0, true};
            const double predicted_ms = extrapolate(oracle_ms.empty() ? first_class_oracle_ms : oracle_ms, count);
            if (oracle_finishes && count <= oracle_largest && predicted_ms < oracle_budget_ms) {
                const Run reference_probe = run_once(reference, input.path, stem + ".oracle.out");
                oracle_finishes = reference_probe.ok && reference_probe.ms < oracle_budget_ms;
                oracle_ms[count] = reference_probe.ms;
                // Checked even when too slow to be timed.
                if (reference_probe.ok && read_file(stem + ".oracle.out") != input.answer) {
                    std::cerr << "tripart and the reference disagree on " << input.path << ": "
                              << on_one_line(input.answer) << " and " << on_one_line(read_file(stem + ".oracle.out"))
                              << '\n';
                    failed = true;
                }
                if (oracle_finishes) {
                    add_job(key("oracle", c, count), reference, input, input.answer, stem + ".oracle.out",
                            reference_probe.ms);
                }
                std::cerr << "reference on " << c.label << ", " << count << " values: "
                          << (!reference_probe.ok || reference_probe.ms >= 60'000
                                  ? std::string("not within 60 s and 8 GiB")
                                  : milliseconds(reference_probe.ms) + " ms" +
                                        (oracle_finishes
                                             ? ""
                                             : ", over the " +
                                                   std::to_string(static_cast<int>(oracle_budget_ms / 1000)) +
                                                   " s allowed on this class: not timed"))
                          << '\n';
            }
        }
        if (&c == &kClasses.front()) {
            first_class_oracle_ms = oracle_ms;
        }
    }

    for (auto& [name, job] : jobs) {
        benchmark::RegisterBenchmark(name.c_str(), time_process, &job)
            ->Iterations(1)
            ->Repetitions(job.repetitions)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->ReportAggregatesOnly(true);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    int wrong_runs = 0;
    for (const auto& [name, job] : jobs) {
        wrong_runs += job.mismatches;
        failed = failed || job.crashed;
    }
    if (wrong_runs > 0) {
        std::cerr << wrong_runs << " runs wrote a wrong output; the inputs and outputs are in " << work << '\n';
        failed = true;
    }
    const auto median_of = [&](const std::string& name) {
        const auto found = jobs.find(name);
        return found == jobs.end() ? std::nan("") : median(found->second.ms);
    };

    // The table: a row for each count, class and thread count timed.
    std::ostringstream table;
    // A child's peak counts this process's resident size too, as the memory
    // it shared until its exec: a peak no larger than what the job's runs
    // shared reads "at most" that.
    const auto peak_mib = [&](const Job& job) {
        return job.peak_kib <= job.shared_kib ? "≤ " + milliseconds(static_cast<double>(job.shared_kib) / 1024.0)
                                              : milliseconds(static_cast<double>(job.peak_kib) / 1024.0);
    };
    table
        << "| n | values | threads | tripart ms | floor ms | static floor ms | tripart / static floor | reference ms | "
           "speed-up | tripart peak MiB |\n"
        << "|---|---|---|---|---|---|---|---|---|---|\n";
    // tripart's medians by count and thread count, in the order of kClasses.
    std::map<std::pair<int, int>, std::vector<std::pair<const InputClass*, double>>> timed;
    for (const int count : sizes) {
        for (const InputClass& c : kClasses) {
            if (!timed_at(c, count)) {
                continue;
            }
            const double oracle_ms = median_of(key("oracle", c, count));
            for (const int threads : threads_at(count)) {
                const std::string name = tripart_key(c, count, threads);
                if (!jobs.contains(name)) {
                    continue;  // not timed on this many threads
                }
                const double floor_ms = median_of(floor_key("floor", c, count, threads));
                const double floor_static_ms = median_of(floor_key("floor_static", c, count, threads));
                if (std::isnan(floor_ms) || std::isnan(floor_static_ms)) {
                    std::cerr << "no floor timings for " << c.label << ", " << count << " values, "
                              << threads_label(threads) << " threads\n";
                    failed = true;
                }
                const double tripart_ms = median_of(name);
                if (std::isnan(tripart_ms)) {
                    std::cerr << "no timings for " << c.label << ", " << count << " values, " << threads_label(threads)
                              << " threads\n";
                    failed = true;
                    continue;
                }
                timed[{count, threads}].emplace_back(&c, tripart_ms);
                table << "| " << count << " | " << c.label << " | " << threads_label(threads) << " | "
                      << milliseconds(tripart_ms) << " | " << milliseconds(floor_ms) << " | "
                      << milliseconds(floor_static_ms) << " | " << milliseconds(tripart_ms / floor_static_ms) << " | "
                      << (std::isnan(oracle_ms) ? "not run" : milliseconds(oracle_ms)) << " | "
                      << (std::isnan(oracle_ms) ? "" : milliseconds(oracle_ms / tripart_ms) + "x") << " | "
                      << peak_mib(jobs.at(name)) << " |\n";
            }
        }
    }

    // The slowest class at each count and thread count, against the first
    // class. Where only the plain classes are timed, it is the slowest of them.
    std::ostringstream slowest;
    slowest << "| n | threads | slowest class | tripart ms | against " << kClasses.front().label << " |\n"
            << "|---|---|---|---|---|\n";
    const auto slowest_at = [&](int count, int threads) -> std::pair<const InputClass*, double> {
        const auto found = timed.find({count, threads});
        if (found == timed.end()) {
            return {nullptr, std::nan("")};
        }
        return *std::max_element(found->second.begin(), found->second.end(),
                                 [](const auto& a, const auto& b) { return a.second < b.second; });
    };
    for (const int count : sizes) {
        for (const int threads : threads_at(count)) {
            const auto [c, ms] = slowest_at(count, threads);
            if (c == nullptr) {
                continue;
            }
            const double first_ms = median_of(tripart_key(kClasses.front(), count, threads));
            slowest << "| " << count << " | " << threads_label(threads) << " | " << c->label << " | "
                    << milliseconds(ms) << " | " << (std::isnan(first_ms) ? "" : milliseconds(ms / first_ms) + "x")
                    << " |\n";
        }
    }

    // The figures for the plot, on all CPUs: the columns bench/performance.gp
    // draws first, then tripart and the reference on every class (NaN where
    // not timed). The floors are those on random 32-bit, on all CPUs.
    std::ostringstream plot;
    plot << "# n tripart_" << kClasses[0].id << " tripart_" << kClasses[1].id << " tripart_slowest reference_"
         << kClasses[1].id << " floor floor_static";
    for (const InputClass& c : kClasses) {
        plot << " tripart_" << c.id;
    }
    for (const InputClass& c : kClasses) {
        plot << " reference_" << c.id;
    }
    plot << '\n';
    for (const int count : sizes) {
        plot << count << ' ' << median_of(tripart_key(kClasses[0], count, 0)) << ' '
             << median_of(tripart_key(kClasses[1], count, 0)) << ' ' << slowest_at(count, 0).second << ' '
             << median_of(key("oracle", kClasses[1], count)) << ' '
             << median_of(floor_key("floor", kClasses[1], count, 0)) << ' '
             << median_of(floor_key("floor_static", kClasses[1], count, 0));
        for (const InputClass& c : kClasses) {
            plot << ' ' << median_of(tripart_key(c, count, 0));
        }
        for (const InputClass& c : kClasses) {
            plot << ' ' << median_of(key("oracle", c, count));
        }
        plot << '\n';
    }

    std::ofstream(options.out + "/performance.md")
        << "Measured on " << machine() << "; median of "
        << (options.quick ? "3 interleaved whole-process runs" : repetitions_text())
        << ". The classes after the first five are timed at "
        << (options.all_classes ? "every n" : "n = " + listed(wide)) << ", tripart on "
        << (wide_threads.size() > 2 ? "1 and 2 threads" : "1 thread (2 need 2 CPUs)") << " at n = " << listed(wide)
        << " and on all CPUs everywhere; above 31 values the band and the powers of two are timed too, and "
           "random 1..10^6, the band and the powers of two also on 2 threads where a run should take under 5 "
           "minutes. On t threads tripart runs held to the first t CPUs it may use, with "
           "`-j t`; on all, with neither. The floors of each row run on the CPUs its tripart runs on, the reference "
           "on all CPUs and only where "
           "a run takes under 20 s (2 s on the classes after the first five). Each run is timed from its spawn "
           "(posix_spawn, its input and output already open) to its exit, the runs of tripart and of the floors "
           "taken in turn from "
        << kFileCopies << " copies of each program's file. "
        << "A peak reads \"≤\" where it is no more than the benchmark's own resident size at the job's spawns, which a "
           "child's peak includes.\n\n"
        << table.str() << "\nThe slowest class at each size, on each thread count timed there:\n\n"
        << slowest.str();
    std::ofstream(options.out + "/performance.dat") << plot.str();
    std::cout << table.str() << '\n' << slowest.str();
    return failed ? 1 : 0;
}
