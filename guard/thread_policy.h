// How many threads the private OpenBLAS runs for one call.
//
// OpenBLAS starts one thread per core and splits any call above a few
// thousand entries among them. That pays on a large problem and an idle
// machine; on small problems the threads only add synchronisation, and on a
// machine whose cores are busy with other work every threaded call waits for
// threads the scheduler has put aside, which costs far more than it saves.
// The policy therefore gives a call
//   - one thread below kThreadedWork entries of A,
//   - above it, one thread per core this process may use (its CPU affinity
//     and its cgroup's CPU quota) that other work does not keep busy now,
//   - never more than the pool OpenBLAS was started with (OPENBLAS_NUM_THREADS,
//     or the smaller pool an address-space limit allows), and
//   - one thread while another call of the same process runs (the calls are
//     then the parallel work).
// A caller may ask for a number of threads instead; it is capped at the
// usable cores and the pool. BlasThreadScope applies the choice for the
// length of one call and puts the previous setting back afterwards.
//
// Only the private OpenBLAS of the CMake, Python and R builds
// (EDGEDIFF_BLAS_OPENBLAS) is set; MATLAB's BLAS is the host's, and is left
// alone.
#pragma once

#include <string>

// The entries of A (n·p; of the p-by-p system matrix, p², when the dense
// route is asked for and that is larger) from which a call may use more than
// one thread.
// Measured (docs/benchmarks.md, "BLAS threads per call"): below it threads
// gain nothing or lose; above it the low-rank iterations, whose passes over
// the p-by-n array Z are bound by memory bandwidth, and the dense set-up's
// factorisation and products gain from every core.
constexpr double kThreadedWork = 1.0e6;

// What limits the cores of this process.
struct CpuLimits {
    int affinityCpus = 0;    // CPUs in the affinity mask (sched_getaffinity); 0: not known
    double quotaCpus = 0.0;  // the cgroup's CPU quota as CPUs (quota / period); 0: none
};

// Everything the choice depends on, so that it can be made from given values.
struct ThreadChoiceInputs {
    double work = 0.0;       // entries of A, n·p (p·p for solver 'dense' when larger)
    int requested = 0;       // 0: the policy; k > 0: k threads, capped
    int usableCpus = 1;      // usableCpus(CpuLimits)
    int pool = 1;            // OpenBLAS's thread count when no call runs
    int busyCpus = -1;       // CPUs other work keeps busy now; -1: not known
    int machineCpus = 0;     // online CPUs of the machine, which busyCpus is counted over
    int callsInFlight = 1;   // calls of this process running now, this one included
};

// The cores a process may use: the affinity mask, lowered to the whole CPUs
// of a quota; at least 1.
int usableCpus(const CpuLimits& limits);

// The threads for one call, at least 1.
int chooseBlasThreads(const ThreadChoiceInputs& inputs);

// The readings behind CpuLimits and busyCpus, from the text of the files,
// so that they can be tested on given text.
//
// cgroup v2 cpu.max: "<quota> <period>" or "max <period>"; the quota in CPUs,
// 0 for none or text that does not read so.
double parseCpuMax(const char* text);
// cgroup v1 cpu.cfs_quota_us and cpu.cfs_period_us; -1 is "no quota".
double parseCfsQuota(const char* quotaText, const char* periodText);
// The path of this process's group in /proc/self/cgroup's text: of the v2
// hierarchy for an empty controller, else of the v1 hierarchy holding the
// controller ("cpu"). False when there is none.
bool parseCgroupPathOf(const char* text, const char* controller, std::string& path);
// The smallest CPU quota of a group and the groups above it, which all apply:
// `root` is the mount of the hierarchy ("/sys/fs/cgroup", or its cpu folder in
// v1), `path` the group's path under it. 0 when none has a quota.
double readCgroupQuota(const std::string& root, const std::string& path, bool unified);
// The runnable threads of the machine (procs_running of /proc/stat) less this
// process's own (`ownRunnable`): the CPUs other work keeps busy; -1 when the
// text has no such line.
int parseBusyCpus(const char* procStatText, int ownRunnable);

// This process's limits and the machine's load now (Linux; elsewhere nothing
// is known and the affinity is the online CPU count).
CpuLimits readCpuLimits();
int readBusyCpus();
int readMachineCpus();

// OpenBLAS's thread count now, 0 where the BLAS is not the private OpenBLAS.
int currentBlasThreads();

// What edgediff_version and build_info report of the policy.
struct ThreadPolicyReport {
    int usableCpus = 0;        // this process's cores now
    int pool = 0;              // OpenBLAS's thread count when no call runs; 0: not ours
    double threadedWork = kThreadedWork;
};
ThreadPolicyReport describeThreadPolicy();

// Sets OpenBLAS's thread count for one call (a no-op where the BLAS is not
// ours) and restores the count that was set before the first of the calls
// in flight when the last of them ends.
class BlasThreadScope {
public:
    BlasThreadScope(double work, int requested);
    ~BlasThreadScope();
    BlasThreadScope(const BlasThreadScope&) = delete;
    BlasThreadScope& operator=(const BlasThreadScope&) = delete;

    int threads() const { return threads_; }  // the count set; 0 where not ours

private:
    int threads_ = 0;
};
