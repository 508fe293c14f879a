// The seven plug-ins and the three points in which they differ: whether option
// tau is read, whether the weights keep their signs, and which driver runs.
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

struct PluginTraits {
    const char* name;  // the plug-in's name, the first part of its error identifiers
    TauOption tau;
    WeightSigns weights;
    OuterLoop outer;
    PluginDriver driver;
    GlmPenalty penalty;  // the penalty's form, for the outer loop of a GLM
};

// The plug-in called `name`, or null.
const PluginTraits* findPlugin(const char* name);

// All seven, in the order the documentation lists them; `count` receives 7.
const PluginTraits* allPlugins(std::size_t& count);
