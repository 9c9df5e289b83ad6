#' Counts of the gray values
#'
#' How many cells have each gray value 0..255, as `densimap-cli histogram`
#' prints them. A layer read from a file is counted by strips from the file
#' itself, every cell at its gray value (NoData cells included); values in
#' memory are counted without their `NA` cells, which have no gray value.
#'
#' @inheritParams density_map
#' @param density_rules count value 0 as 0, as the histogram of a density
#'   image does (its border, and the places without any item cell).
#' @return A numeric vector of 256 counts named `"0"` to `"255"`.
#' @examples
#' counts <- histogram_counts(system.file("extdata", "town.bmp", package = "densimap"))
#' counts[counts > 0][1:5]
#' @export
histogram_counts <- function(x, density_rules = FALSE, layer = NULL, progress = FALSE) {
  call <- sys.call()
  counts <- count_cells(x, flag(density_rules, "density_rules", call), layer, progress, call)$counts
  names(counts) <- 0:255
  counts
}

#' Number of gray tones
#'
#' How many distinct gray values occur, as `densimap-cli graytones` gives it.
#'
#' @inheritParams histogram_counts
#' @return An integer.
#' @examples
#' gray_tones(matrix(c(0L, 7L, 7L, 255L), 2, 2))
#' @export
gray_tones <- function(x, layer = NULL) {
  call <- sys.call()
  count_cells(x, FALSE, layer, FALSE, call)$tones
}

count_cells <- function(x, density_rules, layer, progress, call) {
  input <- input_of(x, layer, call)
  if (!is.null(input$file)) {
    args <- list(input = input$file, band = input$band, density_rules = density_rules, names = c(band = "layer"))
    return(outcome(.count_file(args, progress_of(progress, call)), call))
  }
  outcome(.count_values(input$values, input$lines, input$columns, input$by_line, density_rules), call)
}

#' The digital disk
#'
#' The window of `circle = radius`: the cells of the digital disk of that
#' radius, drawn as the density draws it.
#'
#' @param radius from 1.
#' @return A logical matrix of (2 x `radius` + 1) lines and columns, `TRUE` on
#'   the disk's cells, centred on its middle cell. As a weight matrix for
#'   [terra::focal()], `ifelse(disk_window(r), 1, NA)`.
#' @examples
#' disk_window(3)
#' sum(disk_window(10))
#' @export
disk_window <- function(radius) {
  call <- sys.call()
  outcome(.disk_window(whole(radius, "radius", call)), call)
}
