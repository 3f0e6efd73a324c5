/*
 * Feeds a file descriptor to a stream: the constructor opens it, underflow() refills one block on
 * demand, and both report errors through fail_with(), which the stream's reader sees as end of
 * input.
 */
#include "file_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

FileInput::FileInput(const std::string& path) : std::istream(this), path_(path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
        fail_with(errno);
        return;
    }
    struct stat status {};
    if (fstat(fd_, &status) != 0) {
        fail_with(errno);
    } else if (S_ISDIR(status.st_mode)) {
        fail_with(EISDIR);
    }
}

FileInput::~FileInput() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void FileInput::fail_with(int error) {
    // The first reason is kept; underflow() tests it before reading, so a failed file is not read
    // again.
    if (!failure_) {
        failure_ = path_ + ": " + std::strerror(error);
    }
}

std::streambuf::int_type FileInput::underflow() {
    if (failure_ || fd_ < 0) {
        return std::streambuf::traits_type::eof();
    }
    ssize_t got = 0;
    // A read interrupted by a signal before any data arrived is retried, not taken as a failure.
    do {
        got = ::read(fd_, block_.data(), block_.size());
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        fail_with(errno);
        return std::streambuf::traits_type::eof();
    }
    if (got == 0) {
        return std::streambuf::traits_type::eof();
    }
    setg(block_.data(), block_.data(), block_.data() + got);
    return std::streambuf::traits_type::to_int_type(block_[0]);
}
