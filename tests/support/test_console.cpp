#include "test_console.h"


#include "host_hooks.h"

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

void hostPrint(const char* text)
{
    buffer().append(text);
}

// The unit tests never interrupt unless a test asks for it.
namespace {
bool& interruptFlag()
{
    static bool pending = false;
    return pending;
}
}  // namespace

void requestInterrupt(bool pending)
{
    interruptFlag() = pending;
}

bool hostInterruptPending()
{
    return interruptFlag();
}
