// The report: Markdown tables on stdout, one section per figure, in the order
// of docs/benchmarks.md.
#pragma once

#include "bench_results.h"

// Prints every section of the report.
void printReport(const RunResults& results);
