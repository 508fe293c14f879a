// The unit tests' stand-in for the host console: everything the core prints
// through mexPrintf is appended to a buffer the tests can read and clear.
#pragma once

#include <string>

const std::string& consoleOutput();
void clearConsole();
