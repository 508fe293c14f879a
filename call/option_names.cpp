#include "option_names.h"

#include <algorithm>
#include <cctype>

#include "call_error.h"

namespace {

// Every option any plug-in reads. tau is listed for all seven: one options
// structure may serve capped and uncapped plug-ins alike.
const char* const kOptionNames[] = {"maxIter", "rho",    "tol",       "tau",     "wt",
                                    "x0",      "aTol",   "aRelTol",   "aMaxIter", "verbose",
                                    "solver",  "warmStart", "workingSet", "method",
                                    "threads", "family",  "weights", "offset", "penaltyFactor",
                                    "intercept", "center", "scale"};

std::string lowered(const std::string& text)
{
    std::string out = text;
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// True when a and b differ by at most one insertion, deletion, substitution
// or swap of neighbouring characters.
bool withinOneEdit(const std::string& a, const std::string& b)
{
    const std::size_t la = a.size();
    const std::size_t lb = b.size();
    if (la == lb) {
        std::size_t first = 0;
        while (first < la && a[first] == b[first]) {
            ++first;
        }
        if (first == la) {
            return true;
        }
        // One substitution, or one swap of neighbours.
        if (a.compare(first + 1, std::string::npos, b, first + 1, std::string::npos) == 0) {
            return true;
        }
        return first + 1 < la && a[first] == b[first + 1] && a[first + 1] == b[first] &&
               a.compare(first + 2, std::string::npos, b, first + 2, std::string::npos) == 0;
    }
    const std::string& longer = la > lb ? a : b;
    const std::string& shorter = la > lb ? b : a;
    if (longer.size() - shorter.size() != 1) {
        return false;
    }
    std::size_t first = 0;
    while (first < shorter.size() && longer[first] == shorter[first]) {
        ++first;
    }
    return longer.compare(first + 1, std::string::npos, shorter, first, std::string::npos) == 0;
}

}  // namespace

std::string unknownOptionWarning(const std::string& field, const std::string& prefix)
{
    for (const char* name : kOptionNames) {
        if (field == name) {
            return std::string();
        }
    }
    // A match up to case wins over a match by one edit ('atol' is 'aTol',
    // not 'tol'). Underscores are not counted, so that the Python estimator's
    // names ('a_max_iter') point to the options ('aMaxIter').
    std::string key = lowered(field);
    key.erase(std::remove(key.begin(), key.end(), '_'), key.end());
    const char* suggestion = nullptr;
    for (const char* name : kOptionNames) {
        if (key == lowered(name)) {
            suggestion = name;
            break;
        }
    }
    for (const char* name : kOptionNames) {
        if (suggestion == nullptr && withinOneEdit(key, lowered(name))) {
            suggestion = name;
        }
    }
    std::string text = prefix + field + " is not an option and is ignored";
    if (suggestion != nullptr) {
        text += std::string("; did you mean '") + suggestion + "'?";
    }
    return text;
}
