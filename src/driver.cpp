#include "driver.h"

#include <cerrno>
#include <cstring>
#include <istream>
#include <ostream>
#include <string>

#include "census.h"
#include "minimum_search.h"
#include "solver_state.h"

namespace {

// Reads the count. A failed extraction stores 0 when no number was there and
// the nearest 32-bit limit when the number was too large; only the latter
// means a count was given.
struct CountRead {
    std::int32_t value = 0;
    bool beyond_32_bits = false;
};

CountRead read_count(std::istream& in) {
    CountRead count;
    in >> count.value;
    count.beyond_32_bits = in.fail() && count.value != 0;
    return count;
}

void refuse_count(const CountRead& count, std::ostream& err) {
    err << "tripart: count ";
    if (count.beyond_32_bits) {
        err << (count.value > 0 ? "above " : "below ") << count.value;
    } else {
        err << count.value;
    }
    err << " is out of range; it must be from 0 to " << N << '\n';
}

// Writes `text` and flushes it. False when the stream could not take it; the
// reason, where the system gave one, goes into the message on `err`.
template <typename T>
bool write_flushed(std::ostream& out, const T& text, std::ostream& err) {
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

}  // namespace

int run(std::istream& in, std::ostream& out, std::ostream& err) {
    n = 0;
    A.fill(0);
    k = 0;

    const CountRead count = read_count(in);
    if (count.beyond_32_bits || count.value < 0 || count.value > N) {
        refuse_count(count, err);
        return kExitCountRefused;
    }
    n = count.value;
    for (std::int32_t i = 1; i <= n; ++i) {
        std::int32_t value = 0;  // stays 0 once the stream has failed
        in >> value;
        A[static_cast<std::size_t>(i)] = value;
    }

    const std::int64_t m = f();
    if (!write_flushed(out, std::to_string(m) + '\n', err)) {
        return kExitOutputFailed;
    }
    ff(m);
    if (!write_flushed(out, k, err)) {
        return kExitOutputFailed;
    }
    return kExitAnswered;
}
