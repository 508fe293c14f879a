// The way a call fails, below every host: a reason (the part of an error
// identifier after "<plugin>:") and a message that names the argument, what
// was expected and what was given. Each host maps the reason to its own kind
// of error.
#pragma once

#include <string>

namespace callReason {
constexpr const char* notEnoughInputs = "notEnoughInputs";
constexpr const char* tooManyOutputs = "tooManyOutputs";
constexpr const char* invalidInput = "invalidInput";
constexpr const char* invalidOption = "invalidOption";
constexpr const char* outOfMemory = "outOfMemory";
constexpr const char* interrupted = "interrupted";
constexpr const char* internalError = "internalError";
constexpr const char* unknownOption = "unknownOption";  // a warning, never an error
constexpr const char* longResponse = "longResponse";    // a warning, never an error
}  // namespace callReason

struct CallError {
    const char* reason;    // one of callReason
    std::string message;
    bool wrongType;        // the argument has the wrong kind (TypeError in Python)
};

// printf-style message into a std::string.
std::string formatMessage(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
