/* Condat's direct 1-D TV denoising, one weight for all edges (condat_tv.c). */
#ifndef EDGEDIFF_BENCH_CONDAT_TV_H
#define EDGEDIFF_BENCH_CONDAT_TV_H

#ifdef __cplusplus
extern "C" {
#endif

void condatTv(const double* y, double* x, long n, double lambda);

#ifdef __cplusplus
}
#endif

#endif
