// A small library that needs the C++ runtime (operator new, exceptions), for
// checking how the link flags bind libstdc++ and libgcc.
#include <stdexcept>
#include <vector>

extern "C" int cxxRuntimeProbe(int n)
{
    try {
        std::vector<double> values(static_cast<std::size_t>(n), 1.0);
        if (n > 3) {
            throw std::length_error("too long");
        }
        return static_cast<int>(values.size());
    } catch (const std::exception&) {
        return -1;
    }
}
