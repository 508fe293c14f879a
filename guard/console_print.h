// printf-style formatting onto the host console (hostPrint), for the progress
// lines of verbose calls and the factorisation message.
#pragma once

#if defined(__GNUC__)
#define EDGEDIFF_CONSOLE_FORMAT __attribute__((format(printf, 1, 2)))
#else
#define EDGEDIFF_CONSOLE_FORMAT
#endif

// Formats into a fixed buffer (lines longer than 400 characters are cut) and
// hands the text to hostPrint. Allocates nothing.
void consolePrintf(const char* format, ...) EDGEDIFF_CONSOLE_FORMAT;
