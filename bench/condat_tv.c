/* The peer of the chain benchmark: Condat's direct algorithm for 1-D total
 * variation denoising with one weight lambda for all edges, written in plain
 * C from the paper (L. Condat, "A direct algorithm for 1D total variation
 * denoising", IEEE Signal Processing Letters 20(11), 2013), as a user would
 * call it: no checks, no per-edge weights, no dual. */
#include "condat_tv.h"

void condatTv(const double* y, double* x, long n, double lambda)
{
    if (n <= 0) {
        return;
    }
    long k = 0, k0 = 0, kMinus = 0, kPlus = 0;
    double vMin = y[0] - lambda, vMax = y[0] + lambda;
    double uMin = lambda, uMax = -lambda;
    const double twoLambda = 2.0 * lambda;
    for (;;) {
        while (k == n - 1) { /* the right end: the dual must return to 0 */
            if (uMin < 0.0) {
                do {
                    x[k0++] = vMin;
                } while (k0 <= kMinus);
                k = kMinus = k0;
                vMin = y[k];
                uMin = lambda;
                uMax = vMin + uMin - vMax;
            } else if (uMax > 0.0) {
                do {
                    x[k0++] = vMax;
                } while (k0 <= kPlus);
                k = kPlus = k0;
                vMax = y[k];
                uMax = -lambda;
                uMin = vMax + uMax - vMin;
            } else {
                vMin += uMin / (double)(k - k0 + 1);
                do {
                    x[k0++] = vMin;
                } while (k0 <= k);
                return;
            }
        }
        if ((uMin += y[k + 1] - vMin) < -lambda) { /* a step down */
            do {
                x[k0++] = vMin;
            } while (k0 <= kMinus);
            k = kMinus = kPlus = k0;
            vMin = y[k];
            vMax = vMin + twoLambda;
            uMin = lambda;
            uMax = -lambda;
        } else if ((uMax += y[k + 1] - vMax) > lambda) { /* a step up */
            do {
                x[k0++] = vMax;
            } while (k0 <= kPlus);
            k = kMinus = kPlus = k0;
            vMax = y[k];
            vMin = vMax - twoLambda;
            uMin = lambda;
            uMax = -lambda;
        } else { /* no step yet */
            ++k;
            if (uMin >= lambda) {
                vMin += (uMin - lambda) / (double)(k - k0 + 1);
                uMin = lambda;
                kMinus = k;
            }
            if (uMax <= -lambda) {
                vMax += (uMax + lambda) / (double)(k - k0 + 1);
                uMax = -lambda;
                kPlus = k;
            }
        }
    }
}
