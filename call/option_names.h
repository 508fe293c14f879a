// The names of the options, and what a misspelt one is told.
#pragma once

#include <string>

// Empty when `field` is an option name. Otherwise the warning text:
// "opts.maxiter is not an option and is ignored; did you mean 'maxIter'?",
// the suggestion given where a known name matches up to case or one edit
// (an insertion, a deletion, a substitution or a swap of neighbours).
std::string unknownOptionWarning(const std::string& field, const std::string& prefix);
