#' Colours of a density map
#'
#' The colouring of a density result with one of the five colour tables, as
#' `densimap-cli colour` writes it: each value keeps its place and gets the
#' colour of its class (with `smooth`, a blend between neighbouring classes).
#'
#' A layer read from a file is coloured from file to file by the core's job:
#' the result is a paletted GeoTIFF with the input's grid and NoData (in
#' `filename`, else in terra's temporary folder), returned file-backed. A
#' SpatRaster in memory gets its colour table (see [terra::coltab()]): each
#' value that occurs has its colour, and `NA` cells stay without one.
#'
#' @inheritParams density_map
#' @param x a density result: a SpatRaster, a matrix or the name of a file.
#' @param palette the colour table, 1 to 5.
#' @param smooth blend the colours of neighbouring classes.
#' @param scale the scale the density was computed on: 100 or 255.
#' @param style with a file, a QGIS style `NAME.qml` beside the GeoTIFF.
#' @param compress the GeoTIFF's compression: `"deflate"` (default), `"zstd"`, `"lzw"` or `"none"`.
#' @param threads the GeoTIFF's compression threads (0: every core).
#' @return A SpatRaster with its colour table; for a matrix, a list of `values`
#'   (the matrix) and `colours`, a data frame of `value`, `red`, `green`,
#'   `blue` and `alpha` for each value 0..255, as [terra::coltab()] takes it.
#' @examples
#' forest <- density_map(matrix(rep(c(0L, 80L), 200), 20, 20), 60, 100, square = 2)
#' head(colour_map(forest, 1)$colours)
#' @export
colour_map <- function(x, palette, smooth = FALSE, scale = 100, layer = NULL, filename = NULL,
                       overwrite = FALSE, style = FALSE, compress = NULL, threads = 0, progress = FALSE) {
  call <- sys.call()
  palette <- whole(palette, "palette", call)
  smooth <- flag(smooth, "smooth", call)
  scale <- scale_of(scale, call)
  input <- input_of(x, layer, call)
  if (!is.null(input$file)) {
    args <- list(
      input = input$file, band = input$band, output = result_file(filename, overwrite, call),
      palette = palette, smooth = smooth, scale = scale, style = flag(style, "style", call),
      compress = text(compress, "compress", call, null = TRUE), threads = whole(threads, "threads", call),
      names = c(band = "layer", output = "filename")
    )
    outcome(.colour_file(args, progress_of(progress, call)), call)
    return(read_result(args$output))
  }
  if (!is.null(filename)) {
    refuse("x is held in memory, so its colours are too: write them with terra::writeRaster(), or give a SpatRaster read from a file", call)
  }
  rgb <- outcome(.colour_values(input$values, input$lines, input$columns, input$by_line, palette, smooth, scale), call)
  colours <- data.frame(value = 0:255, red = rgb[, 1], green = rgb[, 2], blue = rgb[, 3], alpha = 255L)
  if (is.null(input$raster)) {
    return(list(values = x, colours = colours))
  }
  result <- input$raster
  terra::coltab(result) <- colours
  result
}
