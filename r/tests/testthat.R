library(testthat)
library(edgediff)

test_check("edgediff")
