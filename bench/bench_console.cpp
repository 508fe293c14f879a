// The console hook the core prints through. The only message is the one of a
// failed factorisation; it goes to stderr so that it cannot be mistaken for a
// line of the tables on stdout.
#include <cstdarg>
#include <cstdio>

#include "host_console.h"

extern "C" int mexPrintf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int length = std::vfprintf(stderr, format, args);
    va_end(args);
    return length;
}
