// The host hooks of the benchmark program. The only message is the one of a
// failed factorisation; it goes to stderr so that it cannot be mistaken for a
// line of the tables on stdout. Nothing interrupts a benchmark.
#include <csignal>
#include <cstdio>

#include "host_hooks.h"

void hostPrint(const char* text)
{
    std::fputs(text, stderr);
}

// Read like the hosts' own flags (a signal-safe global set by a SIGINT
// handler), so that the poll costs here what it costs inside a host.
volatile std::sig_atomic_t benchInterruptFlag = 0;

bool hostInterruptPending()
{
    return benchInterruptFlag > 0;
}
