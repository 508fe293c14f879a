/*
 * Formats each message in a stack buffer, so concurrent calls share no text.
 */
#include "console_print.h"

#include <cstdarg>
#include <cstdio>

#include "host_hooks.h"

void consolePrintf(const char* format, ...)
{
    char text[400];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    hostPrint(text);
}
