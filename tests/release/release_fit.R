# The fit of release_fit.m by the installed R package: reads the problem that
# release_fit.m wrote, runs the same three calls and writes x the same way;
# prints the package's version and its build record's compile definitions.
#
# usage: Rscript release_fit.R <library folder> <problem file> <x file>
#
# The calls are those of release_fit.m in the R package's form: the options
# as named arguments, E as 2 x nEdges (1-based), x a p x L matrix.
args <- commandArgs(trailingOnly = TRUE)
library(edgediff, lib.loc = args[1])
values <- readBin(args[2], "double", n = file.size(args[2]) / 8, endian = "little")
n <- values[1]; p <- values[2]; m <- values[3]
A <- matrix(values[4:(3 + n * p)], n, p)
y <- values[(4 + n * p):(3 + n * p + n)]
E <- matrix(values[(4 + n * p + n):length(values)], 2, m)
x1 <- edgediff::edgediff(A, y, E, c(0.5, 0.2), 0.3, rho = n)
# The plug-ins' default stop is the classic one (rho = 5); the R functions'
# default is aRelTol = 1e-6, so the calls name rho = 5.
x2 <- edgediff::edgediff_capboth(A, y, E, 0.3, 0.2, tau = 0.2, solver = "dense", rho = 5)
x3 <- edgediff::edgemag(A, y, E, 0.3, 0.2, solver = "lowrank", rho = 5)
writeBin(as.double(c(x1, x2, x3)), args[3], endian = "little")
cat(sprintf("version=%s\n", as.character(packageVersion("edgediff", lib.loc = args[1]))))
cat(sprintf("definitions=%s\n", edgediff::edgediff_build_info()$definitions))
