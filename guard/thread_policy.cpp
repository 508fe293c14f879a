#include "thread_policy.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "blas_call_gate.h"
#include "small_file.h"

#if defined(__linux__)
#include <dirent.h>
#include <sched.h>
#endif
#if defined(__unix__) || defined(__APPLE__)
#include <pthread.h>
#include <unistd.h>
#define EDGEDIFF_THREAD_FORK_HANDLER 1
#endif

#if defined(EDGEDIFF_BLAS_OPENBLAS)
extern "C" void openblas_set_num_threads(int threads);
extern "C" int openblas_get_num_threads(void);
#endif

int usableCpus(const CpuLimits& limits)
{
    int cpus = limits.affinityCpus > 0 ? limits.affinityCpus : 1;
    if (limits.quotaCpus > 0) {
        // A quota of 1.5 CPUs runs two threads at three quarters of the
        // time each, in bursts the scheduler throttles: whole CPUs only.
        const double whole = std::floor(limits.quotaCpus);
        cpus = std::min(cpus, whole >= 1 ? static_cast<int>(std::min(whole, 1.0e6)) : 1);
    }
    return std::max(cpus, 1);
}

int chooseBlasThreads(const ThreadChoiceInputs& inputs)
{
    const int cap = std::max(1, std::min(inputs.usableCpus, inputs.pool));
    if (inputs.requested > 0) {
        return std::min(inputs.requested, cap);
    }
    if (inputs.callsInFlight > 1 || !(inputs.work >= kThreadedWork)) {
        return 1;
    }
    if (inputs.busyCpus < 0) {
        return cap;
    }
    const int cpus = inputs.machineCpus > 0 ? inputs.machineCpus : inputs.usableCpus;
    return std::max(1, std::min(cap, cpus - inputs.busyCpus));
}

namespace {

// A whole number at the start of `text` (after blanks); false if none.
bool readWhole(const char*& text, long long& value)
{
    while (*text == ' ' || *text == '\t') {
        ++text;
    }
    if (*text < '0' || *text > '9') {
        return false;
    }
    value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        if (value < 1000000000000LL) {
            value = value * 10 + (*text - '0');
        }
    }
    return true;
}

}  // namespace

double parseCpuMax(const char* text)
{
    long long quota = 0;
    long long period = 0;
    if (text == nullptr || !readWhole(text, quota) || !readWhole(text, period) || period <= 0) {
        return 0.0;  // "max <period>", or unreadable
    }
    return static_cast<double>(quota) / static_cast<double>(period);
}

double parseCfsQuota(const char* quotaText, const char* periodText)
{
    long long quota = 0;
    long long period = 0;
    // "-1" does not read as a whole number: no quota.
    if (quotaText == nullptr || periodText == nullptr || !readWhole(quotaText, quota) ||
        !readWhole(periodText, period) || period <= 0 || quota <= 0) {
        return 0.0;
    }
    return static_cast<double>(quota) / static_cast<double>(period);
}

bool parseCgroupPathOf(const char* text, const char* controller, std::string& path)
{
    // Lines are "<id>:<controllers>:<path>"; v2 has id 0 and no controllers.
    const bool unified = controller == nullptr || *controller == '\0';
    const std::size_t wanted = unified ? 0 : std::strlen(controller);
    const char* line = text;
    while (line != nullptr && *line != '\0') {
        const char* end = std::strchr(line, '\n');
        const char* lineEnd = end != nullptr ? end : line + std::strlen(line);
        const char* first = static_cast<const char*>(
            std::memchr(line, ':', static_cast<std::size_t>(lineEnd - line)));
        const char* second =
            first != nullptr ? static_cast<const char*>(std::memchr(
                                   first + 1, ':', static_cast<std::size_t>(lineEnd - first - 1)))
                             : nullptr;
        if (second != nullptr) {
            bool match = false;
            if (unified) {
                match = first == line + 1 && line[0] == '0' && second == first + 1;
            } else {
                for (const char* word = first + 1; word < second && !match;) {
                    const char* comma = static_cast<const char*>(
                        std::memchr(word, ',', static_cast<std::size_t>(second - word)));
                    const char* wordEnd = comma != nullptr ? comma : second;
                    match = static_cast<std::size_t>(wordEnd - word) == wanted &&
                            std::strncmp(word, controller, wanted) == 0;
                    word = wordEnd + 1;
                }
            }
            if (match && lineEnd > second + 1) {
                path.assign(second + 1, lineEnd);
                return true;
            }
        }
        line = end != nullptr ? end + 1 : nullptr;
    }
    return false;
}

namespace {

double quotaIn(const std::string& folder, bool unified)
{
    char first[128];
    char second[128];
    if (unified) {
        return readSmallFile((folder + "/cpu.max").c_str(), first, sizeof first) ? parseCpuMax(first) : 0.0;
    }
    if (readSmallFile((folder + "/cpu.cfs_quota_us").c_str(), first, sizeof first) &&
        readSmallFile((folder + "/cpu.cfs_period_us").c_str(), second, sizeof second)) {
        return parseCfsQuota(first, second);
    }
    return 0.0;
}

}  // namespace

double readCgroupQuota(const std::string& root, const std::string& path, bool unified)
{
    double smallest = 0.0;
    std::string group = path;
    for (;;) {
        while (group.size() > 1 && group.back() == '/') {
            group.pop_back();
        }
        const double quota = quotaIn(group == "/" ? root : root + group, unified);
        if (quota > 0 && (smallest == 0.0 || quota < smallest)) {
            smallest = quota;
        }
        const std::size_t slash = group.rfind('/');
        if (group.empty() || group == "/" || slash == std::string::npos) {
            break;
        }
        group = slash == 0 ? "/" : group.substr(0, slash);
    }
    return smallest;
}

int parseBusyCpus(const char* procStatText, int ownRunnable)
{
    const char* line = procStatText;
    while (line != nullptr && *line != '\0') {
        if (std::strncmp(line, "procs_running ", 14) == 0) {
            const char* cursor = line + 14;
            long long running = 0;
            if (!readWhole(cursor, running)) {
                return -1;
            }
            return static_cast<int>(std::max(0LL, std::min(running, 1000000LL) - ownRunnable));
        }
        line = std::strchr(line, '\n');
        line = line != nullptr ? line + 1 : nullptr;
    }
    return -1;
}

#if defined(__linux__)

CpuLimits readCpuLimits()
{
    CpuLimits limits;
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    if (sched_getaffinity(0, sizeof cpus, &cpus) == 0) {
        limits.affinityCpus = CPU_COUNT(&cpus);
    }
    if (limits.affinityCpus <= 0) {
        limits.affinityCpus = readMachineCpus();
    }
    char text[4096];
    if (readSmallFile("/proc/self/cgroup", text, sizeof text)) {
        // The group's own folder and those above it; inside a container the
        // group's path is not visible and the mount's root is the group.
        std::string path;
        double quota = 0.0;
        if (parseCgroupPathOf(text, "", path)) {
            quota = readCgroupQuota("/sys/fs/cgroup", path, true);
            if (quota == 0.0) {
                quota = readCgroupQuota("/sys/fs/cgroup", "/", true);
            }
        }
        if (quota == 0.0 && parseCgroupPathOf(text, "cpu", path)) {
            for (const char* root : {"/sys/fs/cgroup/cpu", "/sys/fs/cgroup/cpu,cpuacct"}) {
                quota = readCgroupQuota(root, path, false);
                if (quota == 0.0) {
                    quota = readCgroupQuota(root, "/", false);
                }
                if (quota > 0.0) {
                    break;
                }
            }
        }
        limits.quotaCpus = quota;
    }
    return limits;
}

int readMachineCpus()
{
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(std::min(online, 1000000L)) : 1;
}

int readBusyCpus()
{
    // This process's runnable threads, its OpenBLAS workers among them
    // (they spin for a while after a call): they are not other work.
    int own = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(tasks)) {
            if (entry->d_name[0] < '0' || entry->d_name[0] > '9') {
                continue;
            }
            char stat[512];
            const std::string name = std::string("/proc/self/task/") + entry->d_name + "/stat";
            if (readSmallFile(name.c_str(), stat, sizeof stat)) {
                // "<tid> (<name>) <state> ...": the name may hold blanks and
                // parentheses, the state follows the last ')'.
                const char* close = std::strrchr(stat, ')');
                if (close != nullptr && close[1] == ' ' && close[2] == 'R') {
                    ++own;
                }
            }
        }
        closedir(tasks);
    }
    // procs_running is near the end of a file of a few kB (one line per CPU).
    static char text[65536];
    static std::mutex textLock;
    std::lock_guard<std::mutex> hold(textLock);
    if (!readSmallFile("/proc/stat", text, sizeof text)) {
        return -1;
    }
    return parseBusyCpus(text, own);
}

#else

CpuLimits readCpuLimits()
{
    CpuLimits limits;
    limits.affinityCpus = readMachineCpus();
    return limits;
}

int readMachineCpus()
{
#if defined(EDGEDIFF_THREAD_FORK_HANDLER)
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(std::min(online, 1000000L)) : 1;
#else
    return 1;
#endif
}

int readBusyCpus()
{
    return -1;
}

#endif

int currentBlasThreads()
{
#if defined(EDGEDIFF_BLAS_OPENBLAS)
    return openblas_get_num_threads();
#else
    return 0;
#endif
}

#if defined(EDGEDIFF_BLAS_OPENBLAS)

namespace {

// The calls in flight and the setting to put back when the last one ends.
// Plain POSIX objects with static initialisers, reset in a forked child,
// where the threads that held them are gone.
#if defined(EDGEDIFF_THREAD_FORK_HANDLER)
pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
#endif
int g_inFlight = 0;
int g_saved = 0;           // the setting before the first call in flight
bool g_restoreDue = false; // a forked child inherited a call's setting

void lockState()
{
#if defined(EDGEDIFF_THREAD_FORK_HANDLER)
    pthread_mutex_lock(&g_lock);
#endif
}

void unlockState()
{
#if defined(EDGEDIFF_THREAD_FORK_HANDLER)
    pthread_mutex_unlock(&g_lock);
#endif
}

#if defined(EDGEDIFF_THREAD_FORK_HANDLER)
void inForkedChild()
{
    pthread_mutex_init(&g_lock, nullptr);
    if (g_inFlight > 0) {
        g_restoreDue = true;
    }
    g_inFlight = 0;
}
#endif

void ensureForkHandler()
{
#if defined(EDGEDIFF_THREAD_FORK_HANDLER)
    static std::once_flag once;
    std::call_once(once, [] { pthread_atfork(nullptr, nullptr, inForkedChild); });
#endif
}

// The pool a call may use: the setting found when no call was in flight.
int poolSetting()
{
    return g_restoreDue ? g_saved : openblas_get_num_threads();
}

// Inside the BLAS call gate, so that a fork (whose OpenBLAS handler stops
// the pool) and process exit (whose OpenBLAS destructor frees it) wait for
// it, and a call that arrives after exit began waits there.
void setThreads(int threads)
{
    const BlasCallScope gate(BlasBuffer::none);
    openblas_set_num_threads(threads);
}

}  // namespace

ThreadPolicyReport describeThreadPolicy()
{
    ThreadPolicyReport report;
    report.usableCpus = usableCpus(readCpuLimits());
    ensureForkHandler();
    lockState();
    report.pool = g_inFlight > 0 ? g_saved : poolSetting();
    unlockState();
    return report;
}

BlasThreadScope::BlasThreadScope(double work, int requested)
{
    ensureForkHandler();
    ThreadChoiceInputs inputs;
    inputs.work = work;
    inputs.requested = requested;
    // The machine is read (outside the lock) only when more than one thread
    // may be chosen.
    if (requested > 0 || work >= kThreadedWork) {
        inputs.usableCpus = usableCpus(readCpuLimits());
        if (requested <= 0) {
            inputs.busyCpus = readBusyCpus();
            inputs.machineCpus = readMachineCpus();
        }
    }
    // Chosen and set under the lock, so that overlapping calls set their
    // counts in the order they arrive.
    lockState();
    if (g_inFlight == 0) {
        g_saved = poolSetting();
        g_restoreDue = false;
    }
    inputs.callsInFlight = ++g_inFlight;
    inputs.pool = g_saved;
    threads_ = chooseBlasThreads(inputs);
    setThreads(threads_);
    unlockState();
}

BlasThreadScope::~BlasThreadScope()
{
    lockState();
    if (--g_inFlight == 0) {
        setThreads(g_saved);
    } else if (threads_ > 1) {
        setThreads(1);  // another call runs: one thread while calls overlap
    }
    unlockState();
}

#else

ThreadPolicyReport describeThreadPolicy()
{
    ThreadPolicyReport report;
    report.usableCpus = usableCpus(readCpuLimits());
    return report;
}

BlasThreadScope::BlasThreadScope(double, int) {}

BlasThreadScope::~BlasThreadScope() {}

#endif
