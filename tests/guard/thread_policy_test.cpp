// The thread policy from given inputs (work, limits, load, pool), the
// readings of the cgroup and /proc files from given text and a folder tree
// made for the test, and the scope that sets and restores OpenBLAS's count.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "thread_policy.h"

namespace {

// Tests how a BLAS thread count is reached, from the raw limits to the library setting. Quota and
// load text is parsed into numbers, affinity and quota become a count of usable CPUs, and that
// count is weighed with work, load and pool. These steps take plain inputs, so tables can cover
// them without depending on the machine. The last test, built only for OpenBLAS, changes the real
// process-wide count and therefore checks that it returns to its starting value.
struct ChoiceCase {
    const char* name;
    ThreadChoiceInputs inputs;
    int threads;
};

// The defaults describe a call with unknown load (-1) that is alone: callsInFlight counts the call
// itself, so 1 means no other.
ThreadChoiceInputs inputs(double work, int requested, int usable, int pool, int busy = -1,
                          int machine = 0, int inFlight = 1)
{
    ThreadChoiceInputs in;
    in.work = work;
    in.requested = requested;
    in.usableCpus = usable;
    in.pool = pool;
    in.busyCpus = busy;
    in.machineCpus = machine;
    in.callsInFlight = inFlight;
    return in;
}

// ASSERT_NE returns from this helper only, which is why it must return void; after a failed open
// the calling test is marked failed but goes on.
void writeFile(const std::string& name, const std::string& text)
{
    std::FILE* file = std::fopen(name.c_str(), "w");
    ASSERT_NE(file, nullptr) << name;
    std::fputs(text.c_str(), file);
    std::fclose(file);
}

}  // namespace

TEST(ThreadPolicy, ChoosesThreadsFromWorkLimitsLoadAndPool)
{
    // The rows rely on small lying below kThreadedWork and big lying at or above it.
    const double big = 4e6;  // n = 200, p = 20 000
    const double small = 4e5;
    // Without a request, the count is the least of usable cores, pool and idle CPUs, but at least
    // 1: with 13 of 15 busy, 2 are idle and an affinity of 4 gives 2. Little work or another call
    // in flight gives 1. An explicit request skips the work, load and overlap rules but keeps the
    // caps, so 64 with 6 usable cores and a pool of 15 gives 6.
    const std::vector<ChoiceCase> cases = {
        {"small work: one thread", inputs(small, 0, 15, 15), 1},
        {"just below the threshold", inputs(kThreadedWork * 0.999, 0, 15, 15), 1},
        {"at the threshold: every usable core", inputs(kThreadedWork, 0, 15, 15), 15},
        {"big work, affinity of 4 cores", inputs(big, 0, 4, 15), 4},
        {"big work, pool of 2 (OPENBLAS_NUM_THREADS=2)", inputs(big, 0, 15, 2), 2},
        {"big work, pool of 1", inputs(big, 0, 15, 1), 1},
        {"big work, idle machine", inputs(big, 0, 15, 15, 0, 15), 15},
        {"big work, 10 of 15 CPUs busy", inputs(big, 0, 15, 15, 10, 15), 5},
        {"big work, every CPU busy", inputs(big, 0, 15, 15, 15, 15), 1},
        {"big work, more busy than CPUs", inputs(big, 0, 15, 15, 40, 15), 1},
        {"big work, 4-core affinity on a half-busy machine", inputs(big, 0, 4, 15, 7, 15), 4},
        {"big work, 4-core affinity, 13 of 15 busy", inputs(big, 0, 4, 15, 13, 15), 2},
        {"big work, load unknown", inputs(big, 0, 6, 15, -1, 15), 6},
        {"big work, another call in flight", inputs(big, 0, 15, 15, 0, 15, 2), 1},
        {"asked for 4", inputs(small, 4, 15, 15), 4},
        {"asked for 4 on a loaded machine", inputs(big, 4, 15, 15, 15, 15), 4},
        {"asked for 4 with another call in flight", inputs(big, 4, 15, 15, 0, 15, 3), 4},
        {"asked for 64: capped at the usable cores", inputs(small, 64, 6, 15), 6},
        {"asked for 64: capped at the pool", inputs(small, 64, 15, 3), 3},
        {"asked for 1", inputs(big, 1, 15, 15, 0, 15), 1},
        {"nothing usable reported", inputs(big, 0, 0, 0), 1},
    };
    for (const ChoiceCase& c : cases) {
        EXPECT_EQ(chooseBlasThreads(c.inputs), c.threads) << c.name;
    }
}

TEST(ThreadPolicy, UsableCpusAreTheAffinityLoweredToWholeQuotaCpus)
{
    struct Case {
        const char* name;
        CpuLimits limits;
        int usable;
    };
    // The second limit is the quota in CPUs, with 0.0 for none. It is rounded down, then held to
    // at least 1: 2.5 gives 2, and 0.5 gives 1 instead of 0.
    const std::vector<Case> cases = {
        {"affinity only", {15, 0.0}, 15},
        {"affinity of 1 (taskset -c 0)", {1, 0.0}, 1},
        {"quota of 4 CPUs", {15, 4.0}, 4},
        {"quota of 2.5 CPUs: 2", {15, 2.5}, 2},
        {"quota of half a CPU: 1", {15, 0.5}, 1},
        {"quota above the affinity", {3, 8.0}, 3},
        {"affinity unknown", {0, 0.0}, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(usableCpus(c.limits), c.usable) << c.name;
    }
}

TEST(ThreadPolicy, ReadsQuotasAndLoadFromTheirFiles)
{
    // The text holds quota and period, and the result is their ratio: 150000 / 100000 is 1.5. 0.0
    // stands for no quota and also covers empty text and a zero period, which can't be divided by.
    EXPECT_DOUBLE_EQ(parseCpuMax("150000 100000\n"), 1.5);
    EXPECT_DOUBLE_EQ(parseCpuMax("400000 100000"), 4.0);
    EXPECT_DOUBLE_EQ(parseCpuMax("max 100000\n"), 0.0);
    EXPECT_DOUBLE_EQ(parseCpuMax(""), 0.0);
    EXPECT_DOUBLE_EQ(parseCpuMax("200000 0\n"), 0.0);
    EXPECT_DOUBLE_EQ(parseCfsQuota("200000\n", "100000\n"), 2.0);
    // In the two-file v1 form, -1 is what marks a group without a quota.
    EXPECT_DOUBLE_EQ(parseCfsQuota("-1\n", "100000\n"), 0.0);
    EXPECT_DOUBLE_EQ(parseCfsQuota("50000\n", "100000\n"), 0.5);

    const char* stat =
        "cpu  1 2 3 4\ncpu0 1 2 3 4\nintr 5 6\nctxt 7\nbtime 8\nprocesses 9\n"
        "procs_running 12\nprocs_blocked 0\nsoftirq 1 2\n";
    EXPECT_EQ(parseBusyCpus(stat, 0), 12);
    EXPECT_EQ(parseBusyCpus(stat, 3), 9);   // this process's own runnable threads
    // 12 - 20 is held at 0, because a negative result would be mistaken for the -1 that means
    // unknown.
    EXPECT_EQ(parseBusyCpus(stat, 20), 0);
    EXPECT_EQ(parseBusyCpus("cpu 1 2\nprocs_blocked 0\n", 0), -1);

    struct PathCase {
        const char* name;
        const char* text;
        const char* controller;
        bool found;
        const char* path;
    };
    // An empty controller selects the "0::" line. Other names must match a whole entry of the
    // comma-separated list, so cpuacct alone does not satisfy cpu.
    const std::vector<PathCase> paths = {
        {"v2", "0::/user.slice/job.scope\n", "", true, "/user.slice/job.scope"},
        {"v2 among v1 lines", "4:memory:/a\n1:cpu,cpuacct:/b\n0::/c\n", "", true, "/c"},
        {"v1 cpu,cpuacct", "4:memory:/a\n1:cpu,cpuacct:/b\n0::/c\n", "cpu", true, "/b"},
        {"v1 cpuacct alone is not cpu", "2:cpuacct:/x\n", "cpu", false, ""},
        {"v1 without cpu", "4:memory:/a\n", "cpu", false, ""},
        {"v2 missing", "4:memory:/a\n", "", false, ""},
    };
    for (const PathCase& c : paths) {
        std::string path;
        EXPECT_EQ(parseCgroupPathOf(c.text, c.controller, path), c.found) << c.name;
        if (c.found) {
            EXPECT_EQ(path, c.path) << c.name;
        }
    }

    // A hierarchy whose parent has a smaller quota than the group: the
    // smaller one applies.
    char folder[] = "/tmp/edgediff-cgroup-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string root = folder;
    ASSERT_EQ(mkdir((root + "/parent").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((root + "/parent/job").c_str(), 0700), 0);
    writeFile(root + "/cpu.max", "max 100000\n");
    writeFile(root + "/parent/cpu.max", "300000 100000\n");
    writeFile(root + "/parent/job/cpu.max", "800000 100000\n");
    // The job's own file allows 8 CPUs, its parent 3 and the root sets no limit, so the walk up
    // the tree gives 3. A trailing slash must not change that.
    EXPECT_DOUBLE_EQ(readCgroupQuota(root, "/parent/job", true), 3.0);
    EXPECT_DOUBLE_EQ(readCgroupQuota(root, "/parent/job/", true), 3.0);
    EXPECT_DOUBLE_EQ(readCgroupQuota(root, "/", true), 0.0);
    EXPECT_DOUBLE_EQ(readCgroupQuota(root, "/missing", true), 0.0);
    // The v1 files sit beside cpu.max in the same folder; the last argument decides which are
    // read, so 1.5 shows that the v2 files were left out.
    writeFile(root + "/parent/job/cpu.cfs_quota_us", "150000\n");
    writeFile(root + "/parent/job/cpu.cfs_period_us", "100000\n");
    EXPECT_DOUBLE_EQ(readCgroupQuota(root, "/parent/job", false), 1.5);
    // rmdir removes only empty folders, so the files go first and then the folders from the
    // innermost outwards.
    for (const char* name : {"/parent/job/cpu.max", "/parent/job/cpu.cfs_quota_us",
                             "/parent/job/cpu.cfs_period_us", "/parent/cpu.max", "/cpu.max"}) {
        std::remove((root + name).c_str());
    }
    rmdir((root + "/parent/job").c_str());
    rmdir((root + "/parent").c_str());
    rmdir(root.c_str());
}

#if defined(EDGEDIFF_BLAS_OPENBLAS)

// The scope sets the chosen count and puts the previous one back, also when
// calls overlap; whatever the machine, a request of 1 is 1 and the pool is
// never exceeded.
TEST(ThreadPolicy, ScopeRestoresThePreviousSetting)
{
    // Taken before any scope exists, this is the full pool that the later checks compare with.
    const int before = currentBlasThreads();
    ASSERT_GE(before, 1);
    {
        const BlasThreadScope one(1e9, 1);
        EXPECT_EQ(one.threads(), 1);
        EXPECT_EQ(currentBlasThreads(), 1);
    }
    EXPECT_EQ(currentBlasThreads(), before);
    {
        const BlasThreadScope small(10.0, 0);
        EXPECT_EQ(small.threads(), 1);
        // Opened while small is still alive, so the two overlap; they are destroyed in reverse
        // order at the closing brace.
        const BlasThreadScope many(1e9, 1000);
        EXPECT_GE(many.threads(), 1);
        EXPECT_LE(many.threads(), before);
        EXPECT_EQ(currentBlasThreads(), many.threads());
        // The pool must be reported at its original size even while a scope has lowered the
        // current count.
        EXPECT_EQ(describeThreadPolicy().pool, before);
    }
    EXPECT_EQ(currentBlasThreads(), before);

    std::vector<std::thread> callers;
    for (int k = 0; k < 4; ++k) {
        callers.emplace_back([k] {
            for (int round = 0; round < 50; ++round) {
                // Even callers bring big work and odd ones little, so scopes wanting different
                // counts overlap and end in no fixed order. The exact count depends on load and
                // timing, which leaves only the lower bound to check.
                const BlasThreadScope scope(k % 2 == 0 ? 1e9 : 10.0, 0);
                EXPECT_GE(scope.threads(), 1);
            }
        });
    }
    for (std::thread& caller : callers) {
        caller.join();
    }
    // Valid only after the joins, when no scope is left; a scope that had saved another's lowered
    // count as the previous one would show up here.
    EXPECT_EQ(currentBlasThreads(), before);
}

#endif
