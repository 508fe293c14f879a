// A plug-in linked the naive way, as the binding check's counter-example: it
// declares dgemv_ and links no BLAS of its own, so the loader binds the call
// to whatever BLAS the host process holds. (Integers are 32-bit here, which
// is what Octave's own BLAS expects.)
#include "mex.h"

extern "C" void dgemv_(const char* trans, const int* m, const int* n, const double* alpha,
                       const double* a, const int* lda, const double* x, const int* incx,
                       const double* beta, double* y, const int* incy);

void mexFunction(int, mxArray* plhs[], int, const mxArray*[])
{
    const double a[4] = {1, 2, 3, 4};
    const double x[2] = {1, 1};
    const int two = 2;
    const int one = 1;
    const double unit = 1;
    const double zero = 0;
    plhs[0] = mxCreateDoubleMatrix(2, 1, mxREAL);
    dgemv_("N", &two, &two, &unit, a, &two, x, &one, &zero, mxGetPr(plhs[0]), &one);
}
