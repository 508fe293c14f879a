// The seven plug-ins and the points in which they differ: whether option tau
// is read and which terms it caps, whether the weights keep their signs, and
// which driver runs.
#pragma once

#include "glm_model.h"
#include "solve_params.h"
#include "solve_run.h"

using PluginDriver = GlmInnerDriver;

// Whether option tau is looked up (the capped plug-ins) or not at all (tau is
// 0 in the record).
enum class TauOption { notRead, read };

// The weight array as the driver sees it: the caller's signs kept (the
// signed-difference drivers derive the edge signs from them) or absolute
// values (the pair-split drivers).
enum class WeightSigns { kept, absolute };

// Whether the driver has an outer (difference-of-convex) loop: maxIter and
// tol bound it, and its status says passLimit rather than iterationLimit.
enum class OuterLoop { none, differenceOfConvex };

// The capped terms, whose slopes lambda/tau a DC pass adds to its linear
// term: whether lambda1 (the coefficients) and lambda2 (the edges) are divided
// by tau, and the multiple of (lambda2/tau)*|w_k| one edge adds at an end
// (1 in the signed family, b*w_k; 2 in the pair family, (2*cc)*w_k).
struct CappedSlopes {
    bool coefficient = false;
    bool edge = false;
    double edgeFactor = 0.0;
};

struct PluginTraits {
    const char* name;  // the plug-in's name, the first part of its error identifiers
    TauOption tau;
    WeightSigns weights;
    OuterLoop outer;
    PluginDriver driver;
    CappedSlopes capped;
    GlmPenalty penalty;  // the penalty's form, for the outer loop of a GLM
};

// The plug-in called `name`, or null.
const PluginTraits* findPlugin(const char* name);

// All seven, in the order the documentation lists them; `count` receives 7.
const PluginTraits* allPlugins(std::size_t& count);
