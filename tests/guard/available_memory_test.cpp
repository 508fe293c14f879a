// The available-memory query, its /proc/meminfo parser, and the check made
// before the largest working arrays.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "available_memory.h"

#if defined(__linux__)
#include <sys/sysinfo.h>
#endif

namespace {

// Tests the memory guard in three steps: parsers get literal file text, the size check gets chosen
// numbers, and the live queries run against the machine. A parser returns whether the value is
// known and writes it through a reference, so the tables compare the value only when the return is
// true. The size checks report refusal by throwing, and the tests compare the message, since it
// carries both sizes. The tests share no mutable state and can run in any order.
constexpr std::uint64_t kKiB = 1024;

// The head of a real /proc/meminfo, numbers changed.
const char* const kMemInfo =
    "MemTotal:       65843112 kB\n"
    "MemFree:         1201460 kB\n"
    "MemAvailable:   40000000 kB\n"
    "Buffers:          902232 kB\n"
    "Cached:         37650140 kB\n"
    "SwapCached:            0 kB\n"
    "SwapTotal:       8388604 kB\n"
    "SwapFree:        2000000 kB\n"
    "HugePages_Total:       0\n";

// Rows with known set to false carry 0 in bytes as filler, which is not compared.
struct MemInfoCase {
    const char* name;
    std::string text;
    bool known;
    std::uint64_t bytes;
};

}  // namespace

TEST(AvailableMemory, ParsesMemAvailablePlusSwapFree)
{
    // 18014398509481983 is 2^54 - 1, so each kB figure becomes 2^64 - 1024 bytes and still fits;
    // only the two together pass the 64-bit range. The 23-digit row is too large even before the
    // conversion.
    const std::uint64_t saturated = std::numeric_limits<std::uint64_t>::max();
    // Both MemAvailable and SwapFree must be present and end in kB, otherwise the result is
    // unknown. A missing SwapFree is not taken as 0, and a bare "12" at the end of the text may
    // have lost digits. In the first row 42000000 kB gives 43008000000 bytes, with MemFree and
    // SwapTotal ignored.
    const std::vector<MemInfoCase> cases = {
        {"real layout", kMemInfo, true, (40000000 + 2000000) * kKiB},
        {"swap first, no trailing newline", "SwapFree: 3 kB\nMemAvailable: 4 kB", true, 7 * kKiB},
        {"no swap", "MemAvailable:  10 kB\nSwapTotal: 0 kB\nSwapFree: 0 kB\n", true, 10 * kKiB},
        {"tabs and CRLF", "MemAvailable:\t5 kB\r\nSwapFree:\t6 kB\r\n", true, 11 * kKiB},
        {"sum beyond 64 bits saturates",
         "MemAvailable: 18014398509481983 kB\nSwapFree: 18014398509481983 kB\n", true, saturated},
        {"number beyond 64 bits saturates",
         "MemAvailable: 99999999999999999999999 kB\nSwapFree: 0 kB\n", true, saturated},
        {"kernel without MemAvailable", "MemTotal: 100 kB\nMemFree: 50 kB\nSwapFree: 1 kB\n",
         false, 0},
        {"no SwapFree line", "MemAvailable: 100 kB\nSwapTotal: 0 kB\n", false, 0},
        {"value cut short", "MemAvailable: 100 kB\nSwapFree: 12", false, 0},
        {"no number", "MemAvailable: kB\nSwapFree: 1 kB\n", false, 0},
        {"other unit", "MemAvailable: 100 MB\nSwapFree: 1 kB\n", false, 0},
        {"key only as a prefix", "MemAvailableX: 100 kB\nSwapFreeY: 1 kB\n", false, 0},
        {"key not at a line start", "xMemAvailable: 100 kB\n SwapFree: 1 kB\n", false, 0},
        {"empty", "", false, 0},
    };
    for (const MemInfoCase& c : cases) {
        SCOPED_TRACE(c.name);
        // No row expects 12345, so a parser that returns true without writing a value fails.
        std::uint64_t bytes = 12345;
        EXPECT_EQ(parseMemInfo(c.text.c_str(), bytes), c.known);
        if (c.known) {
            EXPECT_EQ(bytes, c.bytes);
        }
    }
}

struct ShortageCase {
    const char* name;
    std::uint64_t bytes;
    std::uint64_t available;
    const char* what;
    const char* message;  // null: fits
};

TEST(AvailableMemory, RefusesWhatDoesNotFitNamingBothSizes)
{
    // Sizes print in decimal units: 20000 * 20000 * 8 bytes is 3.2 GB. Only a size strictly above
    // the available one is refused, so 1000 of 1000 passes and 1001 does not, though both then
    // print as 1 KB.
    const std::vector<ShortageCase> cases = {
        {"system matrix", 3200000000ULL, 1100000000ULL, "the 20000-by-20000 system matrix",
         "not enough memory for the 20000-by-20000 system matrix (3.2 GB; 1.1 GB available)"},
        {"nothing available", 800, 0, "the array",
         "not enough memory for the array (800 bytes; 0 bytes available)"},
        {"one byte over", 1001, 1000, "the array",
         "not enough memory for the array (1 KB; 1 KB available)"},
        {"exactly the available size", 1000, 1000, "the array", nullptr},
        {"less than available", 10, 1000000, "the array", nullptr},
        {"nothing asked", 0, 0, "the array", nullptr},
    };
    for (const ShortageCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Stays in place when nothing is thrown, so one comparison covers both outcomes.
        std::string message = "(fits)";
        try {
            requireWithinAvailable(c.bytes, c.available, c.what);
        } catch (const WorkingStorageShortage& shortage) {
            message = shortage.what();
        }
        EXPECT_EQ(message, c.message != nullptr ? c.message : "(fits)");
    }
}

TEST(AvailableMemory, ShortageNamesTheLimitThatSetTheRoom)
{
    std::string message;
    try {
        // The fourth argument replaces the word "available" after the second size; the
        // three-argument calls above get that word by default.
        requireWithinAvailable(3200000000ULL, 1100000000ULL, "the 20000-by-20000 system matrix",
                               "left under the address-space limit, RLIMIT_AS");
    } catch (const WorkingStorageShortage& shortage) {
        message = shortage.what();
    }
    EXPECT_EQ(message, "not enough memory for the 20000-by-20000 system matrix (3.2 GB; 1.1 GB "
                       "left under the address-space limit, RLIMIT_AS)");
}

TEST(AvailableMemory, ParsesVmSizeAndCgroupFiles)
{
    std::uint64_t bytes = 0;
    EXPECT_TRUE(parseVmSize("Name:\tpython3\nVmPeak:\t  9 kB\nVmSize:\t  2162636 kB\n", bytes));
    EXPECT_EQ(bytes, 2162636 * kKiB);
    // VmPeak must not stand in for a missing VmSize. Only the return value counts here, as bytes
    // may still hold the earlier result.
    EXPECT_FALSE(parseVmSize("VmPeak:\t  9 kB\n", bytes));

    struct BytesCase {
        const char* text;
        bool known;
        std::uint64_t bytes;
    };
    // A limit of "0" is a known value, unlike "max", which gives no number. "-1" has to be
    // rejected, because read as unsigned it would become a huge limit.
    const std::vector<BytesCase> numbers = {
        {"4294967296\n", true, 4294967296ULL}, {"0\n", true, 0}, {"max\n", false, 0},
        {"", false, 0}, {"12 kB\n", false, 0}, {"-1\n", false, 0},
    };
    for (const BytesCase& c : numbers) {
        SCOPED_TRACE(c.text);
        std::uint64_t value = 7;
        EXPECT_EQ(parseCgroupBytes(c.text, value), c.known);
        if (c.known) {
            EXPECT_EQ(value, c.bytes);
        }
    }

    struct PathCase {
        const char* name;
        const char* text;
        bool unified;
        const char* path;  // null: none
    };
    const char* const v1 = "9:name=systemd:/\n5:devices:/\n4:memory:/jobs/42\n0::/\n";
    // With unified true the "0::" line is used; otherwise the line whose comma-separated
    // controllers include memory. The same v1 text therefore gives "/" or "/jobs/42", and memsw
    // does not count as memory.
    const std::vector<PathCase> paths = {
        {"v2 line", "0::/user.slice/session-3.scope\n", true, "/user.slice/session-3.scope"},
        {"v2 among v1 lines", v1, true, "/"},
        {"v1 memory line", v1, false, "/jobs/42"},
        {"v1 memory among other controllers", "3:cpu,memory,pids:/batch\n", false, "/batch"},
        {"v1 without memory", "3:cpu,memsw:/batch\n5:devices:/\n", false, nullptr},
        {"v2 only, v1 asked", "0::/a\n", false, nullptr},
        {"empty", "", true, nullptr},
    };
    for (const PathCase& c : paths) {
        SCOPED_TRACE(c.name);
        char path[64] = "unchanged";
        EXPECT_EQ(parseCgroupPath(c.text, c.unified, path, sizeof path), c.path != nullptr);
        if (c.path != nullptr) {
            EXPECT_STREQ(path, c.path);
        }
    }
    // Four bytes hold three characters and the terminator, while "/a/long/path" needs 13. The
    // parser must refuse, since a shortened path would name a different group.
    char tiny[4];
    EXPECT_FALSE(parseCgroupPath("0::/a/long/path\n", true, tiny, sizeof tiny));
}

#if defined(__linux__)

// The smallest of the three: never more than the system's available memory.
TEST(AvailableMemory, HeadroomIsAtMostTheAvailableMemory)
{
    std::uint64_t available = 0;
    MemoryHeadroom headroom;
    ASSERT_TRUE(queryAvailableMemory(available));
    ASSERT_TRUE(queryMemoryHeadroom(headroom));
    // The limit text ends up in the shortage message, so a successful query has to set it.
    ASSERT_NE(headroom.limit, nullptr);
    // The two reads are moments apart; memory may have been freed between them.
    EXPECT_LE(headroom.bytes, available + (available / 10));
}

#endif

TEST(AvailableMemory, ShortageIsABadAlloc)
{
    bool caught = false;
    try {
        requireWithinAvailable(2, 1, "the array");
    } catch (const std::bad_alloc& failure) {
        // Position 0 means the text starts with the phrase. Reading it through the base class also
        // shows that what() is overridden, not replaced by the generic text.
        caught = std::string(failure.what()).find("not enough memory for the array") == 0;
    }
    EXPECT_TRUE(caught) << "existing handlers of std::bad_alloc must see the shortage";
}

#if defined(__linux__)

// The query against the kernel's own totals: between free RAM and all of
// RAM plus swap (a value left in kB, or counted twice, falls outside).
TEST(AvailableMemory, QueryAgreesWithTheKernelTotals)
{
    // The struct keyword is required because a function of the same name hides the type.
    struct sysinfo totals {};
    ASSERT_EQ(sysinfo(&totals), 0);
    std::uint64_t bytes = 0;
    ASSERT_TRUE(queryAvailableMemory(bytes));
    // The kernel gives its totals in units of mem_unit bytes, so each must be multiplied before it
    // is compared with bytes.
    const std::uint64_t unit = totals.mem_unit;
    EXPECT_GE(bytes, totals.freeram * unit / 4);
    EXPECT_LE(bytes, (totals.totalram + totals.totalswap) * unit);
}

#endif

TEST(AvailableMemory, RequireWorkingMemoryChecksAgainstTheSystem)
{
    std::uint64_t available = 0;
    // This test is also built where the query may be unsupported; the skip leaves the test before
    // any check that needs a real figure.
    if (!queryAvailableMemory(available)) {
        GTEST_SKIP() << "this system does not report its available memory";
    }
    // 2^60 bytes is beyond any machine's memory and swap.
    const std::uint64_t huge = std::uint64_t{1} << 60;
    std::string message;
    try {
        requireWorkingMemory(huge, "the test array");
    } catch (const WorkingStorageShortage& shortage) {
        message = shortage.what();
    }
    // 2^60 is about 1.15e18, hence 1.15 EB. Only the start is compared, because the available size
    // differs between machines.
    const std::string head = "not enough memory for the test array (1.15 EB; ";
    EXPECT_EQ(message.substr(0, head.size()), head);
    EXPECT_NE(message.find(" available)"), std::string::npos) << message;

    EXPECT_NO_THROW(requireWorkingMemory(1 << 20, "a megabyte"));

    // Without clearing, a call that failed to throw would leave the previous message to be
    // compared.
    message.clear();
    try {
        // 2^29 * 2^28 elements of 8 bytes are 2^60 bytes again, so the size matches the direct
        // request above.
        requireMatrixMemory(std::uint64_t{1} << 29, std::uint64_t{1} << 28, "test matrix");
    } catch (const WorkingStorageShortage& shortage) {
        message = shortage.what();
    }
    const std::string matrixHead = "not enough memory for the 536870912-by-268435456 test matrix (1.15 EB; ";
    EXPECT_EQ(message.substr(0, matrixHead.size()), matrixHead);

    message.clear();
    try {
        // rows * cols * 8 overflows 64 bits: the size saturates instead of wrapping.
        requireMatrixMemory(std::uint64_t{1} << 40, std::uint64_t{1} << 40, "test matrix");
    } catch (const WorkingStorageShortage& shortage) {
        message = shortage.what();
    }
    // The true size is 2^83 bytes, which would wrap to 0 and pass as fitting. Saturated at 2^64 -
    // 1 it prints as 18.4 EB.
    EXPECT_NE(message.find("1099511627776-by-1099511627776 test matrix (18.4 EB; "),
              std::string::npos)
        << message;
}
