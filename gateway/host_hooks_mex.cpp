// The core's host hooks inside MATLAB and Octave: the console is mexPrintf,
// flushed so that progress lines appear while a call runs, and the interrupt
// is the host's own Ctrl-C state.
#include "host_hooks.h"
#include "mex.h"

#if defined(EDGEDIFF_HOST_OCTAVE)
#include <octave/quit.h>
#else
// MATLAB's interrupt state, from libut (linked by matlab/build_mex.m).
extern "C" bool utIsInterruptPending(void);
#endif

void hostPrint(const char* text)
{
    mexPrintf("%s", text);
#if defined(EDGEDIFF_HOST_OCTAVE)
    mexEvalString("fflush(stdout);");
#else
    mexEvalString("drawnow;");
#endif
}

bool hostInterruptPending()
{
#if defined(EDGEDIFF_HOST_OCTAVE)
    // Octave's SIGINT handler raises this flag and the interpreter acts on it
    // at its next safe point; a MEX file only reads it.
    return octave_interrupt_state > 0;
#else
    return utIsInterruptPending();
#endif
}

void clearHostInterrupt()
{
#if defined(EDGEDIFF_HOST_OCTAVE)
    // The call reports the interrupt as its own error; left set, the flag would
    // make Octave stop again at its next safe point and hide that error.
    octave_interrupt_state = 0;
#endif
}
