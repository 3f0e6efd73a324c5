#include "run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <algorithm>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace harness {

namespace {

[[noreturn]] void fail(const char* what) {
    throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

struct Pipe {
    std::array<int, 2> fd{-1, -1};
    Pipe() {
        if (pipe2(fd.data(), O_CLOEXEC) != 0) {
            fail("pipe2");
        }
    }
};

void close_fd(int& fd) {
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

// Appends what is ready on `fd` to `text`; closes `fd` at end of file.
void drain(int& fd, short revents, std::string& text) {
    if (fd < 0 || revents == 0) {
        return;
    }
    std::array<char, 1 << 16> buffer{};
    const ssize_t n = read(fd, buffer.data(), buffer.size());
    if (n > 0) {
        text.append(buffer.data(), static_cast<std::size_t>(n));
    } else {
        close_fd(fd);
    }
}

}  // namespace

Outcome run_program(const std::string& program, const std::vector<std::string>& arguments,
                    const std::string& input) {
    // A child that stops reading must not kill the harness with SIGPIPE.
    signal(SIGPIPE, SIG_IGN);

    Pipe in;
    Pipe out;
    Pipe err;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in.fd[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out.fd[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err.fd[1], 2);

    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& w : words) {
        argv.push_back(w.data());
    }
    argv.push_back(nullptr);

    pid_t child = 0;
    const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close_fd(in.fd[0]);
    close_fd(out.fd[1]);
    close_fd(err.fd[1]);
    if (spawned != 0) {
        errno = spawned;
        fail("posix_spawn");
    }

    // Never block on a full input pipe while the child waits for us to drain.
    fcntl(in.fd[1], F_SETFL, O_NONBLOCK);
    Outcome outcome;
    std::size_t written = 0;
    if (input.empty()) {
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
            const ssize_t n = write(in.fd[1], input.data() + written,
                                    std::min<std::size_t>(input.size() - written, 1 << 16));
            if (n > 0) {
                written += static_cast<std::size_t>(n);
            }
            if ((n < 0 && errno != EAGAIN) || written == input.size()) {
                close_fd(in.fd[1]);  // done, or the child closed its end
            }
        }
        drain(out.fd[0], watch[1].revents, outcome.out);
        drain(err.fd[0], watch[2].revents, outcome.err);
    }
    close_fd(in.fd[1]);

    int wait_status = 0;
    while (waitpid(child, &wait_status, 0) < 0) {
        if (errno != EINTR) {
            fail("waitpid");
        }
    }
    outcome.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
    return outcome;
}

}  // namespace harness
