# The build record: the package's version, its private OpenBLAS and the
# compile definitions every build route shares (the file BUILD_DEFINITIONS of
# the checkout, when EDGEDIFF_SOURCE_DIR names it).

test_that("edgediff_build_info says what the package was built from and with", {
  build <- edgediff_build_info()
  expect_identical(names(build), c("version", "host", "blas", "blasThreads", "cholmod",
                                   "cholmodVersion", "definitions", "usableCpus", "blasPool",
                                   "threadedWork"))
  expect_identical(build$version, as.character(utils::packageVersion("edgediff")))
  expect_identical(build$host, "r")
  expect_match(build$blas, "^OpenBLAS [0-9]+\\.[0-9]+\\.[0-9]+ .*USE64BITINT.*\\(static")
  expect_true(build$blasThreads >= 1L)
  expect_true(build$cholmod)
  expect_match(build$cholmodVersion, "^[0-9]+\\.[0-9]+\\.[0-9]+$")
  expect_match(build$definitions, "EDGEDIFF_OPENBLAS_THREADS", fixed = TRUE)
  source_dir <- Sys.getenv("EDGEDIFF_SOURCE_DIR")
  skip_if(source_dir == "", "EDGEDIFF_SOURCE_DIR not set (scripts/test sets it)")
  lines <- readLines(file.path(source_dir, "BUILD_DEFINITIONS"))
  expect_identical(build$definitions, paste(grep("^[A-Z]", trimws(lines), value = TRUE),
                                            collapse = " "))
})
