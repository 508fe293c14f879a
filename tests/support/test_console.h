// The unit tests' stand-in for the host console: everything the core prints
// through hostPrint is appended to a buffer the tests can read and clear.
#pragma once

#include <string>

const std::string& consoleOutput();
void clearConsole();

// Makes hostInterruptPending() report `pending` until called again.
void requestInterrupt(bool pending);
