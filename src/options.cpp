/*
 * Turns the argument vector into a CommandLine and writes the help text. The parser loops over
 * getopt_long, storing each option in the result, and then takes at most one remaining operand as
 * the input file. Numbers pass through whole_number(), and the first error goes through refuse(),
 * which writes the message and yields the exit status that ends parsing. Help and version are only
 * flagged here, so a bad argument after them still refuses the line.
 */
#include "options.h"

#include <getopt.h>

#include <array>
#include <charconv>
#include <limits>
#include <ostream>
#include <vector>

#include "driver.h"
#include "solver_state.h"

namespace {

// Long options without a letter start at 256, above every character code, so their cases cannot
// collide with the letters in the switch.
enum LongOnly : int { kStrict = 256, kProgress, kNoProgress, kVersion };

// A whole decimal number of at least `least`, or nothing.
std::optional<unsigned long long> whole_number(const char* text, unsigned long long least) {
    unsigned long long value = 0;
    const std::string_view view(text);
    // from_chars skips no spaces and takes no sign here, and it stops at the first non-digit.
    // Comparing end with the text's end therefore refuses "12x", while an empty text or an
    // overflow comes back as an error.
    const auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), value);
    if (error != std::errc() || end != view.data() + view.size() || value < least) {
        return std::nullopt;
    }
    return value;
}

int refuse(std::ostream& err, const std::string& message) {
    err << "tripart: " << message << "\nTry 'tripart --help' for more information.\n";
    return kExitRefused;
}

}  // namespace

void write_usage(std::ostream& out) {
    out << "Usage: tripart [OPTION]... [FILE]\n"
           "Read a count and that many integers from FILE (standard input when FILE is\n"
           "absent or -), and write the smallest imbalance |a-b| + |a-c| + |b-c| of the\n"
           "group sums a, b, c over every way of putting the integers into three groups,\n"
           "a newline, and the number of groupings that reach it (groupings that differ\n"
           "only in the names of the groups count once).\n"
           "\n"
           "  -g                  also list one optimal grouping\n"
           "      --groupings=L   also list up to L optimal groupings, one per line: the\n"
           "                      group (1, 2, 3) of each integer in input order, groups\n"
           "                      numbered by first appearance\n"
           "  -j, --threads=N     use at most N threads, 1 to "
        << kMostThreads
        << " (default: the\n"
           "                      processors available; fewer where more do not pay)\n"
           "      --strict        refuse malformed input instead of reading it as zeros\n"
           "      --progress      show progress on standard error\n"
           "      --no-progress   never show progress (default: only on a terminal, for\n"
           "                      runs that take more than about a second)\n"
           "  -h, --help          show this help and exit\n"
           "      --version       show the version and exit\n"
           "\n"
           "The count must be from 0 to "
        << N
        << ".\n"
           "Exit status: 0 answered; 1 the answer could not be written; 2 refused input,\n"
           "an unreadable FILE or a bad command line.\n";
}

CommandLine parse_command_line(int argc, char** argv, std::ostream& err) {
    // 'G' and 'j' are returned for the long forms; 'G' is absent from the short option string, so
    // -G is unknown. The all-null entry ends the table for getopt_long.
    static constexpr std::array<option, 8> kLong{{
        {"groupings", required_argument, nullptr, 'G'},
        {"threads", required_argument, nullptr, 'j'},
        {"strict", no_argument, nullptr, kStrict},
        {"progress", no_argument, nullptr, kProgress},
        {"no-progress", no_argument, nullptr, kNoProgress},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, kVersion},
        {nullptr, 0, nullptr, 0},
    }};
    CommandLine line;
    Options& o = line.options;
    optind = 0;  // a fresh scan, even when called again
    opterr = 0;  // the messages below instead of getopt's own
    for (;;) {
        // The leading colon makes a missing value come back as ':' rather than '?', which lets the
        // two errors have separate messages.
        const int c = getopt_long(argc, argv, ":gj:h", kLong.data(), nullptr);
        if (c == -1) {
            break;
        }
        switch (c) {
        case 'g':
            // Shares its field with --groupings, so the later of the two wins: "-g --groupings=5"
            // lists up to 5, the reverse order 1.
            o.groupings = 1;
            break;
        case 'G':
            if (const auto l = whole_number(optarg, 1)) {
                o.groupings = static_cast<std::size_t>(*l);
            } else {
                line.refused = refuse(err, "invalid number of groupings '" + std::string(optarg) +
                                               "': it must be a whole number from 1 to " +
                                               std::to_string(std::numeric_limits<std::size_t>::max()));
                return line;
            }
            break;
        case 'j':
            // The upper limit is tested on the wide value, before the cast to unsigned could wrap
            // a huge number into range.
            if (const auto t = whole_number(optarg, 1); t && *t <= kMostThreads) {
                o.threads = static_cast<unsigned>(*t);
            } else {
                line.refused = refuse(err, "invalid number of threads '" + std::string(optarg) +
                                               "': it must be from 1 to " + std::to_string(kMostThreads));
                return line;
            }
            break;
        case kStrict:
            o.strict = true;
            break;
        case kProgress:
            o.progress = Progress::kOn;
            break;
        case kNoProgress:
            o.progress = Progress::kOff;
            break;
        case 'h':
            o.help = true;
            break;
        case kVersion:
            o.version = true;
            break;
        case ':':
            // A value can be missing only at the end of the arguments, and optind has by then
            // moved past the option, so the one before it is the one to name.
            line.refused = refuse(err, "option '" + std::string(argv[optind - 1]) + "' needs a value");
            return line;
        default:
            // For an unknown letter optopt holds that letter, which matters inside a cluster such
            // as -gx. For an unknown long name it is 0, and the whole argument is quoted instead.
            line.refused =
                refuse(err, optopt != 0 ? "unknown option '-" + std::string(1, static_cast<char>(optopt)) + "'"
                                        : "unknown option '" + std::string(argv[optind - 1]) + "'");
            return line;
        }
    }
    // getopt_long moves operands behind the options as it scans, so whatever remains from optind
    // on is an operand, even one given before an option.
    if (argc - optind > 1) {
        line.refused = refuse(err, "more than one input file: '" + std::string(argv[optind]) + "' and '" +
                                       std::string(argv[optind + 1]) + "'");
        return line;
    }
    if (optind < argc) {
        o.file = argv[optind];
    }
    return line;
}
