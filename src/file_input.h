// A named input file read through a stream, with the reason when it cannot
// be opened or read.
#pragma once

#include <array>
#include <istream>
#include <optional>
#include <streambuf>
#include <string>

// Reads a file in blocks of 8 KiB, as standard input is read, so that only
// one block past what the reader takes is ever read.
class FileInput : private std::streambuf, public std::istream {
public:
    // Opens `path`; a directory is refused as unreadable. failure() then says
    // why, and the stream reads as empty; a read that fails later ends the
    // input there and is reported the same way.
    explicit FileInput(const std::string& path);
    ~FileInput() override;
    FileInput(const FileInput&) = delete;
    FileInput& operator=(const FileInput&) = delete;

    // "<path>: <reason>" once opening or a read has failed.
    [[nodiscard]] const std::optional<std::string>& failure() const { return failure_; }

private:
    std::streambuf::int_type underflow() override;
    void fail_with(int error);

    std::string path_;
    int fd_ = -1;
    std::array<char, 8192> block_{};
    std::optional<std::string> failure_;
};
