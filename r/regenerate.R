# The files generated from the package's sources: R/RcppExports.R and
# src/RcppExports.cpp (Rcpp::compileAttributes), NAMESPACE and man/*.Rd
# (roxygen2, from the comments in R/). After a change to them:
#   Rscript r/regenerate.R            writes them in r/
#   Rscript r/regenerate.R --check    fails when the committed ones differ from what the sources give
args <- commandArgs(trailingOnly = TRUE)
here <- dirname(normalizePath(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE))))
generated <- function(folder) {
  c("NAMESPACE", "R/RcppExports.R", "src/RcppExports.cpp", file.path("man", list.files(file.path(folder, "man"))))
}
regenerate <- function(folder) {
  Rcpp::compileAttributes(folder)
  suppressMessages(roxygen2::roxygenise(folder, load_code = "source"))
}
if (!("--check" %in% args)) {
  regenerate(here)
  quit(status = 0)
}
copy <- file.path(tempfile("regenerate"), "densimap")
dir.create(copy, recursive = TRUE)
for (part in c("DESCRIPTION", "NAMESPACE", "R", "src", "man")) {
  file.copy(file.path(here, part), copy, recursive = TRUE)
}
unlink(file.path(copy, "man", "*.Rd"))
regenerate(copy)
files <- union(generated(here), generated(copy))
stale <- files[!vapply(files, function(f) {
  a <- file.path(here, f)
  b <- file.path(copy, f)
  file.exists(a) && file.exists(b) && identical(readLines(a), readLines(b))
}, TRUE)]
if (length(stale) > 0L) {
  message("Not what the sources give (run Rscript r/regenerate.R): ", paste(stale, collapse = ", "))
  quit(status = 1)
}
cat("r/: ", length(files), " generated files as the sources give them\n", sep = "")
