// The core's host hooks inside R: the console is Rprintf, and the interrupt
// is R's own Ctrl-C state. Both R functions may leave by longjmp (an
// interrupt is delivered that way), so each runs under R_ToplevelExec, which
// stops any jump at its own frame: no jump ever crosses the core's C++
// frames. The solvers run on R's main thread, the only one that polls.
#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>
// R_interrupts_pending, the flag R's SIGINT handler raises, is declared here.
#include <R_ext/GraphicsEngine.h>

#include "host_hooks.h"

namespace {

extern "C" void printText(void* text)
{
    Rprintf("%s", static_cast<const char*>(text));
    R_FlushConsole();
}

extern "C" void checkInterrupt(void*)
{
    R_CheckUserInterrupt();
}

}  // namespace

void hostPrint(const char* text)
{
    R_ToplevelExec(printText, const_cast<char*>(text));
}

bool hostInterruptPending()
{
    // R's SIGINT handler only raises this flag; reading it costs nothing, so
    // the poll once per iteration is free until the user presses Ctrl-C.
    if (!R_interrupts_pending) {
        return false;
    }
    // R_CheckUserInterrupt acts on the flag: it clears it, tells R's
    // interrupt handlers (none are visible inside R_ToplevelExec) and jumps,
    // which R_ToplevelExec turns into FALSE. The interrupt is then consumed,
    // and the R function signals its own interrupt condition once the call
    // has released everything. Interrupts held back by R
    // (R_interrupts_suspended) stay pending and are not ours.
    return !R_ToplevelExec(checkInterrupt, nullptr);
}
