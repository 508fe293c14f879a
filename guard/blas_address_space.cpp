#include "blas_address_space.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "available_memory.h"

#if defined(__linux__)
#include <sched.h>
#include <sys/resource.h>
#endif

// 128 MiB and two pages: what OpenBLAS asks of mmap (or malloc) for one
// buffer, as its calls show.
const std::uint64_t kBlasBufferBytes = (std::uint64_t{128} << 20) + 8192;

void requireBlasBufferRoom()
{
    std::uint64_t room = 0;
    if (queryAddressSpaceHeadroom(room)) {
        requireWithinAvailable(kBlasBufferBytes, room, "the BLAS working buffer",
                               "left under the address-space limit, RLIMIT_AS");
    }
}

#if defined(__linux__) && defined(EDGEDIFF_OPENBLAS_THREADS)

namespace {

bool g_variableSet = false;
bool g_hadVariable = false;
char g_previousValue[64];

// The thread count OpenBLAS takes when it loads: the first positive one of
// its variables, else one per CPU this process may run on.
int requestedThreads()
{
    const char* names[] = {"OPENBLAS_NUM_THREADS", "GOTO_NUM_THREADS", "OMP_NUM_THREADS"};
    for (const char* name : names) {
        const char* value = std::getenv(name);
        if (value != nullptr && std::atoi(value) > 0) {
            return std::atoi(value);
        }
    }
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    if (sched_getaffinity(0, sizeof cpus, &cpus) == 0 && CPU_COUNT(&cpus) > 0) {
        return CPU_COUNT(&cpus);
    }
    return 1;
}

// Runs before OpenBLAS's own constructor (a constructor with a priority runs
// before the plain ones of the same object), which reads the variable and
// starts the pool.
__attribute__((constructor(101))) void fitBlasPoolToAddressSpace()
{
    std::uint64_t room = 0;
    if (!queryAddressSpaceHeadroom(room)) {
        return;
    }
    rlimit stack{};
    std::uint64_t stackBytes = std::uint64_t{8} << 20;
    if (getrlimit(RLIMIT_STACK, &stack) == 0 && stack.rlim_cur != RLIM_INFINITY) {
        stackBytes = static_cast<std::uint64_t>(stack.rlim_cur);
    }
    const std::uint64_t perWorker = kBlasBufferBytes + stackBytes;
    const int requested = requestedThreads();
    const std::uint64_t workers = (room / 2) / perWorker;
    if (static_cast<std::uint64_t>(requested) <= workers + 1) {
        return;
    }
    const char* previous = std::getenv("OPENBLAS_NUM_THREADS");
    g_hadVariable = previous != nullptr && std::strlen(previous) < sizeof g_previousValue;
    if (g_hadVariable) {
        std::strcpy(g_previousValue, previous);
    }
    char value[32];
    std::snprintf(value, sizeof value, "%llu", static_cast<unsigned long long>(workers + 1));
    g_variableSet = setenv("OPENBLAS_NUM_THREADS", value, 1) == 0;
}

// OpenBLAS's flag that its pool is running: its destructor joins the
// workers only while it is set.
extern "C" int blas_server_avail;

// Runs among the exit handlers, before the library destructors (OpenBLAS's
// among them); the BLAS call gate's own handler, registered later, runs
// before this one and has waited for the calls in flight. When a library is
// unloaded instead (dlclose), its destructors run before its exit handlers,
// so this changes nothing there: the pool is joined as usual.
void leavePoolToProcessEnd()
{
    std::uint64_t room = 0;
    if (queryAddressSpaceHeadroom(room)) {
        blas_server_avail = 0;
    }
}

// Registered when the library loads, so that it holds whether or not a BLAS
// call was ever made.
__attribute__((constructor)) void registerExitHandler()
{
    std::atexit(leavePoolToProcessEnd);
}

}  // namespace

bool blasPoolFitsAddressSpace()
{
    return true;
}

void restoreBlasThreadVariable()
{
    if (!g_variableSet) {
        return;
    }
    g_variableSet = false;
    if (g_hadVariable) {
        setenv("OPENBLAS_NUM_THREADS", g_previousValue, 1);
    } else {
        unsetenv("OPENBLAS_NUM_THREADS");
    }
}

#else

bool blasPoolFitsAddressSpace()
{
    return false;
}

void restoreBlasThreadVariable() {}

#endif
