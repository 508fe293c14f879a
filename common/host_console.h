// The one host service the solver core uses: the console print. The MEX host
// supplies it inside MATLAB or Octave; the unit tests supply their own.
#pragma once

extern "C" int mexPrintf(const char* format, ...);
