/*
 * Starts a child with pipes on its standard streams and serves them from one poll loop, so a full
 * pipe in one direction does not hold up the others. Input is generated a chunk at a time, and
 * output is appended as it arrives. A descriptor of -1 means closed throughout: closing it again
 * does nothing and poll passes over it. The loop ends when both output pipes are closed, and only
 * then is the child reaped for its status and memory use.
 */
#include "run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>

namespace harness {

namespace {

// Reads errno, so it must be called before another call can change it.
[[noreturn]] void fail(const char* what) { throw std::runtime_error(std::string(what) + ": " + std::strerror(errno)); }

// Resetting to -1 lets an early close and the Pipe destructor both run without closing a number
// that has since been reused.
void close_fd(int& fd) {
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

struct Pipe {
    std::array<int, 2> fd{-1, -1};
    Pipe() {
        // Close-on-exec keeps the harness's own ends out of the child. A child that inherited the
        // write end of its input pipe would never see end of file there.
        if (pipe2(fd.data(), O_CLOEXEC) != 0) {
            fail("pipe2");
        }
    }
    ~Pipe() {
        close_fd(fd[0]);
        close_fd(fd[1]);
    }
    // A copy would close the same two descriptors a second time.
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
};

// Appends what is ready on `fd` to `text`; closes `fd` at end of file.
void drain(int& fd, short revents, std::string& text) {
    // A hang-up is reported even though only POLLIN was asked for, so end of file also gets past
    // this test and shows as a read of 0 bytes.
    if (fd < 0 || revents == 0) {
        return;
    }
    std::array<char, 1 << 16> buffer{};
    const ssize_t got = read(fd, buffer.data(), buffer.size());
    if (got > 0) {
        text.append(buffer.data(), static_cast<std::size_t>(got));
    } else {
        close_fd(fd);
    }
}

// The bytes of `input` from `offset` on, at most `limit` of them, in `chunk`.
std::size_t input_at(const Input& input, std::uint64_t offset, char* chunk, std::size_t limit) {
    std::size_t filled = 0;
    // Each pass copies one contiguous piece. With head "ab", filler "xyz", 5 filler bytes and
    // offset 4, the first pass copies "z" and the second "xy", then the input is exhausted and 3
    // is returned.
    while (filled < limit) {
        if (offset < input.head.size()) {
            const auto take =
                static_cast<std::size_t>(std::min<std::uint64_t>(limit - filled, input.head.size() - offset));
            std::copy_n(input.head.data() + offset, take, chunk + filled);
            filled += take;
            offset += take;
            continue;
        }
        const std::uint64_t into_filler = offset - input.head.size();
        if (input.filler.empty() || into_filler >= input.filler_bytes) {
            break;
        }
        const auto at = static_cast<std::size_t>(into_filler % input.filler.size());
        const auto take = static_cast<std::size_t>(
            std::min<std::uint64_t>({limit - filled, input.filler.size() - at, input.filler_bytes - into_filler}));
        std::copy_n(input.filler.data() + at, take, chunk + filled);
        filled += take;
        offset += take;
    }
    return filled;
}

}  // namespace

// The command must not be empty. It is taken by value because argv needs writable pointers into
// its strings, which have to stay in place until the spawn.
Outcome run_program(std::vector<std::string> command, const Input& input, Output output) {
    // A child that stops reading must not kill the harness.
    signal(SIGPIPE, SIG_IGN);

    Pipe in;
    Pipe out;
    Pipe err;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in.fd[0], 0);
    posix_spawn_file_actions_adddup2(&actions, err.fd[1], 2);
    switch (output) {
    case Output::kDevFull:
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/full", O_WRONLY, 0);
        break;
    case Output::kClosed:
        posix_spawn_file_actions_addclose(&actions, 1);
        break;
    default:
        posix_spawn_file_actions_adddup2(&actions, out.fd[1], 1);
        break;
    }
    const bool reader_gone = output == Output::kReaderGone || output == Output::kReaderGoneSigpipeIgnored;
    if (reader_gone) {
        // Closed before the spawn, so the pipe has no reader from the child's first write on; the
        // loop below then skips it.
        close_fd(out.fd[0]);
    }

    // The child starts with SIGPIPE as a shell would give it, unless asked.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    // An ignored signal stays ignored across exec, so leaving SIGPIPE out of the set hands the
    // child the SIG_IGN installed above.
    if (output != Output::kReaderGoneSigpipeIgnored) {
        sigaddset(&defaults, SIGPIPE);
    }
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv;
    argv.reserve(command.size() + 1);
    for (std::string& w : command) {
        argv.push_back(w.data());
    }
    argv.push_back(nullptr);

    pid_t child = 0;
    const int spawned = posix_spawn(&child, command.front().c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The harness must drop its copies of the child's ends, or the output pipes would never reach
    // end of file. When the child's output goes elsewhere, this leaves that pipe without a writer,
    // so it ends at once and the captured text stays empty.
    close_fd(in.fd[0]);
    close_fd(out.fd[1]);
    close_fd(err.fd[1]);
    if (spawned != 0) {
        // posix_spawn returns its error number instead of setting errno, where fail looks for it.
        errno = spawned;
        fail("posix_spawn");
    }

    // Never block on a full input pipe while the child waits for us to drain.
    fcntl(in.fd[1], F_SETFL, O_NONBLOCK);
    Outcome outcome;
    const std::uint64_t input_size = input.head.size() + input.filler_bytes;
    std::array<char, 1 << 16> chunk{};
    std::size_t chunk_size = 0;  // bytes of `chunk` not yet written
    std::size_t chunk_done = 0;
    if (input_size == 0) {
        close_fd(in.fd[1]);
    }
    while (out.fd[0] >= 0 || err.fd[0] >= 0) {
        std::array<pollfd, 3> watch{{{in.fd[1], POLLOUT, 0}, {out.fd[0], POLLIN, 0}, {err.fd[0], POLLIN, 0}}};
        if (poll(watch.data(), watch.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail("poll");
        }
        if (watch[0].revents != 0) {
            // Refilled only once fully written, so input_taken is then exactly the offset of the
            // next byte. After a partial write of 4096 bytes, the next round resumes at chunk_done
            // = 4096.
            if (chunk_done == chunk_size) {
                chunk_size = input_at(input, outcome.input_taken, chunk.data(), chunk.size());
                chunk_done = 0;
            }
            const ssize_t sent = write(in.fd[1], chunk.data() + chunk_done, chunk_size - chunk_done);
            if (sent > 0) {
                chunk_done += static_cast<std::size_t>(sent);
                outcome.input_taken += static_cast<std::uint64_t>(sent);
            }
            // EAGAIN only means the pipe is full for now; the unsent bytes stay in the chunk for
            // the next round.
            if ((sent < 0 && errno != EAGAIN) || outcome.input_taken == input_size) {
                close_fd(in.fd[1]);  // done, or the child closed its end
            }
        }
        drain(out.fd[0], watch[1].revents, outcome.out);
        drain(err.fd[0], watch[2].revents, outcome.err);
    }
    // The child may close both outputs with input still unsent; closing here gives it end of file,
    // so the wait below does not hang on a child still reading.
    close_fd(in.fd[1]);

    int wait_status = 0;
    rusage usage{};
    while (wait4(child, &wait_status, 0, &usage) < 0) {
        if (errno != EINTR) {
            fail("wait4");
        }
    }
    // A child killed by signal 13 reports 141, as a shell would.
    outcome.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
    outcome.peak_rss_kib = usage.ru_maxrss;
    return outcome;
}

}  // namespace harness
