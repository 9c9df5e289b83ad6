library(testthat)
library(densimap)

test_check("densimap")
