// The low-rank route's benchmarks (edgediff_bench --lowrank): whole calls by
// both routes, the large problems only the low-rank route can hold, growth in
// p, where the automatic choice switches, and what BLAS threads buy.
#pragma once

// True when the command line asks for this benchmark (or is one of its child
// processes).
bool isLowRankBenchCall(int argc, char** argv);

// Runs it; Markdown on stdout, progress on stderr. Returns the exit status.
int runLowRankBench(int argc, char** argv);
