#' densimap: density of an item in moving windows
#'
#' The density engine of Densimap for R: for every cell of an 8-bit raster,
#' the share of item cells (gray values between two thresholds) in a square
#' or disk window centred on it, exact to the last bit, on terra SpatRasters
#' (file to file where they are read from a file) and on matrices. The
#' functions are [density_map()], [density_file()], [colour_map()],
#' [histogram_counts()], [gray_tones()] and [disk_window()].
#'
#' @keywords internal
#' @useDynLib densimap, .registration = TRUE
#' @importFrom Rcpp evalCpp
"_PACKAGE"
