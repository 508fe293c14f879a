/*
 * Gathers the facts that identify the machine, library and build behind a report. probeMachine
 * fills the record, using the helpers for what needs parsing or a system call. A failed file probe
 * leaves "unknown" or an empty string instead of ending the run.
 */
#include "bench_machine.h"

#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "bench_blas.h"

namespace {

std::string cpuModel()
{
    // Only the first "model name" line is used, so differing processors would show as the first
    // one listed. A file without such a line also yields "unknown".
    std::FILE* file = std::fopen("/proc/cpuinfo", "r");
    if (file == nullptr) {
        return "unknown";
    }
    char line[512];
    std::string model = "unknown";
    while (std::fgets(line, sizeof line, file) != nullptr) {
        if (std::strncmp(line, "model name", 10) == 0) {
            const char* colon = std::strchr(line, ':');
            if (colon != nullptr) {
                model = colon + 1;
                // Trims both ends: "model name\t: X 100\n" leaves " X 100\n" after the colon and
                // ends as "X 100".
                model.erase(0, model.find_first_not_of(" \t"));
                model.erase(model.find_last_not_of(" \t\n") + 1);
            }
            break;
        }
    }
    std::fclose(file);
    return model;
}

// The size of the highest cache level of cpu0 as sysfs gives it ("32768K").
std::string lastLevelCache()
{
    std::string size;
    for (int index = 0; index < 8; ++index) {
        const std::string path =
            "/sys/devices/system/cpu/cpu0/cache/index" + std::to_string(index) + "/size";
        std::FILE* file = std::fopen(path.c_str(), "r");
        if (file == nullptr) {
            break;
        }
        char text[64] = {};
        if (std::fgets(text, sizeof text, file) != nullptr) {
            // Each readable index overwrites the previous one, so the last one found is returned.
            size = text;
            size.erase(size.find_last_not_of(" \n") + 1);
        }
        std::fclose(file);
    }
    return size;
}

}  // namespace

int usableCpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    // The 0 returned on failure also makes main skip its thread check, which needs at least 2.
    if (sched_getaffinity(0, sizeof set, &set) != 0) {
        return 0;
    }
    return CPU_COUNT(&set);
}

MachineFacts probeMachine()
{
    MachineFacts facts;
    char date[64];
    const std::time_t now = std::time(nullptr);
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M UTC", std::gmtime(&now));
    facts.date = date;
    facts.cpu = cpuModel();
    facts.coresOnline = sysconf(_SC_NPROCESSORS_ONLN);
    facts.coresUsable = usableCpus();
    facts.lastLevelCache = lastLevelCache();
    facts.blasConfig = openblas_get_config();
    facts.blasConfig.erase(facts.blasConfig.find_last_not_of(" \n") + 1);
    facts.blasCoreName = openblas_get_corename();
    facts.blasThreads = openblas_get_num_threads();
    facts.blasThreadsUnset = openblas_get_num_procs();
    facts.compiler = __VERSION__;
    facts.buildType = EDGEDIFF_BENCH_BUILD_TYPE;
    return facts;
}
