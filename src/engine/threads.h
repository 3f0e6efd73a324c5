// How many processors the program may use, and a loop that spreads tasks over
// that many threads.
#pragma once

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

namespace tripart {

// The processors this process may run on (its affinity mask), capped by the
// container's CPU quota where one is set (cgroup v2 cpu.max, or v1
// cpu.cfs_quota_us over cpu.cfs_period_us, rounded up). At least 1.
[[nodiscard]] unsigned available_processors();

// The processors a cgroup v2 cpu.max of `cpu_max` ("QUOTA PERIOD", or "max
// PERIOD" for none) allows, rounded up; 0 for none or what does not parse.
[[nodiscard]] unsigned cpu_max_processors(std::string_view cpu_max);

// The processor the calling thread runs on, or -1 where that is unknown.
[[nodiscard]] int current_processor();

// Moves the calling thread onto the processor `offset` places after `home`
// among those it may run on, then lets it run on all of them again, and
// returns that processor. A new thread starts on its creator's processor and
// may share it for tens of milliseconds before the scheduler moves it, while
// another stays idle; moved once, it stays where it is put unless that
// processor becomes busy. Does nothing and returns -1 where `home` is unknown,
// the thread may run on one processor only, or its affinity cannot be read
// or set.
int move_beside(int home, std::size_t offset);

// Threads that pay for `work` at `per_thread` of it a thread: at least one
// and at most `threads`.
[[nodiscard]] inline unsigned threads_for_work(double work, double per_thread, unsigned threads) {
    return static_cast<unsigned>(std::clamp(work / per_thread, 1.0, static_cast<double>(std::max(threads, 1U))));
}

// Threads that pay for work of `sums` sums of a half (each made, sorted and
// searched): one for every kSumsPerThread, and at most kMostSumThreads.
// Making a thread costs its creator about 0.05 ms, and the thread 0.1-0.2 ms
// more to start, more where its processor has to wake, besides the memory of
// its buffers: each holds its slice's sums and partners, at 38 and 40 values
// 10-20 MiB on random lists and 25 MiB on three magnitudes beyond their
// bounded share of partners (kPartnersInUse). On 24 threads that list took
// 1.71 GiB at 40 values, on 32 1.90 GiB, and more would pass 2 GiB.
inline constexpr double kSumsPerThread = 131072;
inline constexpr unsigned kMostSumThreads = 24;
[[nodiscard]] inline unsigned threads_for_sums(double sums, unsigned threads) {
    return threads_for_work(sums, kSumsPerThread, std::min(threads, kMostSumThreads));
}

// The same for `steps` of light work, such as the steps of merges that count
// sums (a few nanoseconds each): one thread for every kStepsPerThread. At 25
// values on 12 threads, counting the cuts of a half's slices took 1.5 ms
// spread over 12 threads and 0.15 ms on one.
inline constexpr double kStepsPerThread = 1 << 18;
[[nodiscard]] inline unsigned threads_for_steps(double steps, unsigned threads) {
    return threads_for_work(steps, kStepsPerThread, threads);
}

// The workers parallel_for runs `tasks` tasks on with up to `threads`
// threads: one per task at most, and at least one.
[[nodiscard]] inline std::size_t workers_for(std::size_t tasks, unsigned threads) {
    return std::max<std::size_t>(1, std::min<std::size_t>(threads, tasks));
}

// Calls task(t, worker) for every t in [0, tasks), on `threads` threads (the
// calling one among them), each worker taking the next task as it finishes
// one; worker is in [0, workers_for(tasks, threads)). The first exception
// thrown by a task is rethrown here once every thread has stopped.
template <typename Task>
void parallel_for(std::size_t tasks, unsigned threads, const Task& task) {
    const std::size_t workers = workers_for(tasks, threads);
    std::atomic<std::size_t> next{0};
    std::exception_ptr failure;
    std::mutex failure_lock;
    const auto work = [&](std::size_t worker) {
        try {
            for (std::size_t t = next++; t < tasks; t = next++) {
                task(t, worker);
            }
        } catch (...) {
            const std::lock_guard<std::mutex> hold(failure_lock);
            if (!failure) {
                failure = std::current_exception();
            }
            next = tasks;  // the others stop after their current task
        }
    };
    std::vector<std::thread> others;
    others.reserve(workers - 1);
    const int home = workers > 1 ? current_processor() : -1;
    for (std::size_t w = 1; w < workers; ++w) {
        others.emplace_back([&work, home, w] {
            move_beside(home, w);
            work(w);
        });
    }
    // A new thread is often put on its creator's processor, where it waited
    // for the creator's time slice to end before it could move (2.5 ms on
    // average from its making at 28 values on 2 processors); given the
    // processor once, it moves at once. Having its creator move it instead
    // cost the creator about 0.4 ms a thread on 12 processors, waiting for
    // each to be stopped where it had started.
    if (!others.empty()) {
        sched_yield();
    }
    work(0);
    for (std::thread& t : others) {
        t.join();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

}  // namespace tripart
