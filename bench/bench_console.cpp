// The host hooks of the benchmark program. The only message is the one of a
// failed factorisation; it goes to stderr so that it cannot be mistaken for a
// line of the tables on stdout. Nothing interrupts a benchmark.
#include <cstdio>

#include "host_hooks.h"

void hostPrint(const char* text)
{
    std::fputs(text, stderr);
}

bool hostInterruptPending()
{
    return false;
}
