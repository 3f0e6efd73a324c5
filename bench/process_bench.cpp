// Whole-process timings of tripart, of the floor (start-up and reading only;
// built twice, linked dynamically and statically) and of the exhaustive
// reference, on five input classes from 10 values up to
// the limit. Google Benchmark interleaves the repetitions of all of them at
// random, so machine noise falls on every program alike; each repetition is
// one run of the program from fork to exit. Writes a Markdown table and the
// data and script for a plot.
//
//   tripart_bench --bin DIR --out DIR [--quick] [--sizes 16,19,...] [Google Benchmark flags]
//
// --quick times a few sizes with few repetitions (for CI, so that the
// benchmark keeps working; its figures are not judged). --sizes replaces the
// list of counts, for instance to time an older build with a lower limit.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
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

struct InputClass {
    const char* id;
    const char* label;
    std::int32_t (*draw)(Random& random);
};

const std::array<InputClass, 5> kClasses{{
    {"1e6", "random 1..10^6", [](Random& r) { return static_cast<std::int32_t>(r.between(1, 1'000'000)); }},
    {"32bit", "random 32-bit", [](Random& r) { return static_cast<std::int32_t>(r.between(INT32_MIN, INT32_MAX)); }},
    {"1000", "random -1000..1000", [](Random& r) { return static_cast<std::int32_t>(r.between(-1000, 1000)); }},
    {"equal", "all 7", [](Random&) { return std::int32_t{7}; }},
    {"zero", "all 0", [](Random&) { return std::int32_t{0}; }},
}};

struct Run {
    double ms = 0;
    long peak_kib = 0;
    bool ok = false;
};

// Runs `program` once with `input` on stdin and stdout into `output`. A
// limited run may use at most 60 s of processor time and 8 GiB.
Run run_once(const std::string& program, const std::string& input, const std::string& output, bool limited) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        const int in = open(input.c_str(), O_RDONLY);
        const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0) {
            _exit(126);
        }
        if (limited) {
            const rlimit cpu{60, 60};
            const rlimit memory{std::uint64_t{8} << 30, std::uint64_t{8} << 30};
            setrlimit(RLIMIT_CPU, &cpu);
            setrlimit(RLIMIT_AS, &memory);
        }
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    Run run;
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) < 0) {
        return run;
    }
    run.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    run.peak_kib = usage.ru_maxrss;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Job {
    std::string program;
    std::string input;
    std::string output;
    bool limited;
    std::vector<double> ms;
    long peak_kib = 0;
};

void time_process(benchmark::State& state, Job* job) {
    for (auto _ : state) {
        const Run run = run_once(job->program, job->input, job->output, job->limited);
        if (!run.ok) {
            state.SkipWithError("the program failed");
            break;
        }
        state.SetIterationTime(run.ms / 1000.0);
        job->ms.push_back(run.ms);
        job->peak_kib = std::max(job->peak_kib, run.peak_kib);
        state.counters["peak_MiB"] = static_cast<double>(run.peak_kib) / 1024.0;
    }
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

std::string milliseconds(double ms) {
    std::ostringstream text;
    text << std::fixed << std::setprecision(ms < 10 ? 2 : ms < 100 ? 1 : 0) << ms;
    return text.str();
}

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
    return model + ", Linux " + system.release + ", compiler " + __VERSION__;
}

struct Options {
    std::string bin;
    std::string out;
    bool quick = false;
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
        std::cerr << "usage: tripart_bench --bin DIR --out DIR [--quick] [benchmark flags]\n";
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
    std::system(("mkdir -p '" + work + "'").c_str());

    std::vector<int> sizes = options.sizes;
    if (!sizes.empty()) {
        // as given
    } else if (options.quick) {
        sizes = {10, 16, 19};
    } else {
        for (int count = 10; count <= N; ++count) {
            sizes.push_back(count);
        }
    }
    const int repetitions = options.quick ? 3 : 15;
    const int oracle_largest = options.quick ? 12 : N;

    // Inputs, and which of them the reference can finish within its limits.
    std::map<std::string, Job> jobs;
    const auto key = [](const std::string& program, const InputClass& c, int count) {
        return program + "/" + c.id + "/" + std::to_string(count);
    };
    std::map<std::string, int> oracle_repetitions;
    for (const InputClass& c : kClasses) {
        bool oracle_finishes = true;
        double last_ms = 0;  // the reference's last time on this class, at last_count values
        int last_count = 0;
        for (const int count : sizes) {
            const std::string input = work + "/" + c.id + "_" + std::to_string(count) + ".txt";
            {
                Random random{std::uint64_t{0x7472697061727400} + static_cast<std::uint64_t>(count)};
                std::ofstream file(input);
                file << count << '\n';
                for (int i = 0; i < count; ++i) {
                    file << (i > 0 ? " " : "") << c.draw(random);
                }
                file << '\n';
            }
            const std::string stem = work + "/" + c.id + "_" + std::to_string(count);
            jobs[key("tripart", c, count)] = Job{tripart, input, stem + ".tripart.out", false, {}, 0};
            jobs[key("floor", c, count)] = Job{floor, input, stem + ".floor.out", false, {}, 0};
            jobs[key("floor_static", c, count)] = Job{floor_static, input, stem + ".floor_static.out", false, {}, 0};
            // Each value triples the reference's work: skip a run it cannot finish.
            double predicted_ms = last_ms;
            for (int more = last_count; more < count; ++more) {
                predicted_ms *= 3;
            }
            if (oracle_finishes && count <= oracle_largest && predicted_ms < 60'000) {
                const Run probe = run_once(oracle, input, stem + ".oracle.out", true);
                oracle_finishes = probe.ok && probe.ms < 60'000;
                last_ms = probe.ms;
                last_count = count;
                if (oracle_finishes) {
                    jobs[key("oracle", c, count)] = Job{oracle, input, stem + ".oracle.out", true, {}, 0};
                    oracle_repetitions[key("oracle", c, count)] = probe.ms < 2'000 ? repetitions : 3;
                }
                std::cerr << "reference on " << c.label << ", " << count << " values: "
                          << (oracle_finishes ? milliseconds(probe.ms) + " ms" : "not within 60 s and 8 GiB") << '\n';
            }
        }
    }

    for (auto& [name, job] : jobs) {
        const auto found = oracle_repetitions.find(name);
        benchmark::RegisterBenchmark(name.c_str(), time_process, &job)
            ->Iterations(1)
            ->Repetitions(found == oracle_repetitions.end() ? repetitions : found->second)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->ReportAggregatesOnly(true);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // The table, and the same figures for the plot.
    std::ostringstream table;
    std::ostringstream plot;
    table << "| n | values | tripart ms | floor ms | static floor ms | tripart / floor | reference ms | speed-up | "
             "tripart peak MiB |\n"
          << "|---|---|---|---|---|---|---|---|---|\n";
    plot << "# n";
    for (const InputClass& c : kClasses) {
        plot << " tripart_" << c.id;
    }
    for (const InputClass& c : kClasses) {
        plot << " reference_" << c.id;
    }
    plot << " floor floor_static\n";
    bool failed = false;
    for (const int count : sizes) {
        plot << count;
        std::vector<std::string> reference_column;
        for (const InputClass& c : kClasses) {
            const Job& t = jobs[key("tripart", c, count)];
            const Job& f = jobs[key("floor", c, count)];
            const Job& fs = jobs[key("floor_static", c, count)];
            if (t.ms.empty() || f.ms.empty() || fs.ms.empty()) {
                std::cerr << "no timings for " << c.label << ", " << count << " values\n";
                failed = true;
                continue;
            }
            const double tripart_ms = median(t.ms);
            const double floor_ms = median(f.ms);
            std::string reference_ms = "not run";
            std::string speed_up = "";
            std::string plotted_reference = "NaN";
            if (const auto o = jobs.find(key("oracle", c, count)); o != jobs.end() && !o->second.ms.empty()) {
                if (read_file(o->second.output) != read_file(t.output)) {
                    std::cerr << "tripart and the reference disagree on " << t.input << '\n';
                    failed = true;
                }
                const double oracle_ms = median(o->second.ms);
                reference_ms = milliseconds(oracle_ms);
                speed_up = milliseconds(oracle_ms / tripart_ms) + "x";
                plotted_reference = std::to_string(oracle_ms);
            }
            reference_column.push_back(plotted_reference);
            table << "| " << count << " | " << c.label << " | " << milliseconds(tripart_ms) << " | "
                  << milliseconds(floor_ms) << " | " << milliseconds(median(fs.ms)) << " | "
                  << milliseconds(tripart_ms / floor_ms) << " | " << reference_ms << " | " << speed_up << " | "
                  << milliseconds(static_cast<double>(t.peak_kib) / 1024.0) << " |\n";
            plot << ' ' << tripart_ms;
        }
        for (const std::string& r : reference_column) {
            plot << ' ' << r;
        }
        plot << ' ' << median(jobs[key("floor", kClasses[1], count)].ms) << ' '
             << median(jobs[key("floor_static", kClasses[1], count)].ms) << '\n';
    }

    std::ofstream(options.out + "/performance.md")
        << "Measured on " << machine() << "; median of " << repetitions
        << " interleaved whole-process runs (3 for reference runs over 2 s).\n\n"
        << table.str();
    std::ofstream(options.out + "/performance.dat") << plot.str();
    std::cout << table.str();
    return failed ? 1 : 0;
}
