#include "test_console.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "host_console.h"

namespace {
std::string& buffer()
{
    static std::string text;
    return text;
}
}  // namespace

const std::string& consoleOutput()
{
    return buffer();
}

void clearConsole()
{
    buffer().clear();
}

extern "C" int mexPrintf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list probe;
    va_copy(probe, args);
    const int length = std::vsnprintf(nullptr, 0, format, probe);
    va_end(probe);
    if (length > 0) {
        std::vector<char> text(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(text.data(), text.size(), format, args);
        buffer().append(text.data(), static_cast<std::size_t>(length));
    }
    va_end(args);
    return length;
}
