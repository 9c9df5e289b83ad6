#' Density map of an item in moving windows
#'
#' For every cell, the share of item cells (gray values from `min` to `max`)
#' in a square or disk window centred on it, scaled to 0..100 or 0..255 and
#' truncated: the values `densimap-cli density` writes, byte for byte.
#'
#' A SpatRaster whose layer is read from a file (a GeoTIFF, PNG, bitmap ...)
#' is computed from file to file by the core's job, by strips within its
#' memory budget, without its values being brought into R: the result is a
#' file-backed SpatRaster (in `filename`, else a new GeoTIFF in terra's
#' temporary folder). A SpatRaster held in memory, and a matrix, are computed
#' in memory.
#'
#' NoData cells are neither item cells nor part of a window's total: a cell
#' gets the share among the valid cells of its window. By default
#' (`nodata = "declared"`) they are the cells the file declares NoData, or the
#' `NA` cells of values in memory; `nodata = V` adds the cells of gray value V,
#' `nodata = "none"` counts every cell as its gray value. With NoData left
#' out, the cells beyond the edges count as NoData too (`edges = "partial"`),
#' and a cell that is NoData, or whose window holds fewer valid cells than
#' `min_valid` percent, is NoData in the result. Without NoData, cells whose
#' window leaves the map are 0 (`edges = "zero"`). The result's NoData is `NA`.
#'
#' @param x a [terra::SpatRaster], a matrix of gray values (integer, double,
#'   logical or raw; whole numbers from 0 to 255, or 16-bit samples from -32768
#'   to 65535; `NA` for NoData), or the name of a raster file (8-bit or 16-bit).
#' @param min,max the item's gray values, both included.
#' @param circle the radius of the digital disk window, from 1.
#' @param square the range of the square window: (2 x `square` + 1) cells on a
#'   side, from 0.
#' @param ring `c(R1, R2)` or `"R1:R2"`: the cells of the disk of radius R2
#'   that are not in the disk of radius R1 (0 <= R1 < R2; the disk of radius 0
#'   is the centre cell).
#' @param gaussian sigma of Gaussian weights w(dx, dy) = g(dx) g(dy),
#'   g(d) = floor(4096 exp(-d^2 / (2 sigma^2)) + 0.5), on |dx|, |dy| <= ceil(3 sigma):
#'   the share is that of the weights of the item cells among those of the valid cells.
#'
#'   Each window size is a number of pixels, or a length with its unit on a map
#'   of square pixels in a projected CRS (`"1000m"`, `"1.5km"`, `"300ft"` in the
#'   CRS's own feet), taken as the nearest whole number of pixels (sigma as it
#'   is) and said in a message. Give one window or several: `circle = c(10, 33, 100)`,
#'   `ring = list(c(0, 10), c(10, 33))`, `ring = c("1km:2km")`, mixed as
#'   `circle = 10, square = 5`; each gives a layer, class by class, window by
#'   window within a class (squares, circles, rings, Gaussians).
#' @param centered count only where the centre cell is an item cell (others get 0).
#' @param scale 100 (a percentage) or 255.
#' @param type `"byte"`, the shares scaled and truncated; or `"float32"`,
#'   the fraction n / t as a 32-bit float (`NaN`, so `NA`, for NoData).
#' @param nodata `"declared"`, `"none"`, or a gray value V whose cells are left out.
#' @param nodata_out the value of the result's NoData cells, which become `NA`
#'   (default 255 on the 0..100 scale; on the 0..255 scale every value is a
#'   possible share, so where NoData is left out it must be given).
#' @param min_valid the percent of a window's cells that must be valid.
#' @param edges `"zero"` or `"partial"`; `NULL`: partial where NoData is left out.
#' @param classes in place of `min` and `max`, up to 16 classes computed in one
#'   pass: `"MIN:MAX"` texts, a list of `c(MIN, MAX)` pairs or a two-column
#'   matrix. The result has one layer per class, named `"MIN-MAX"`.
#' @param threads worker threads (0: every core); the result does not depend on it.
#' @param layer the layer of a SpatRaster of several (its number or name); of a
#'   file, its band.
#' @param filename the GeoTIFF (`.tif`) a file-backed result is written to.
#' @param overwrite whether `filename` may replace an existing file.
#' @param allow_vrt whether a VRT mosaic may be read (its sources are checked first).
#' @param progress `TRUE` for a progress bar on standard error, or a function
#'   called with (done, total) now and then.
#' @return A SpatRaster on the grid, extent and CRS of `x` (one layer, or one per
#'   class and window: `"MIN-MAX"` with `classes`, `"MIN-MAX, circle 33"` with
#'   several windows); for a matrix, a matrix of its shape (an array of one
#'   slice per layer where there are several), integer for bytes, double for
#'   fractions.
#' @section Errors: A refusal is an error of class `densimap_error` (and
#'   `densimap_usage_error`, `densimap_file_error` or `densimap_memory_error`)
#'   with the reason `densimap-cli` gives, naming these arguments. Ctrl-C
#'   stops the engine within a fraction of a second, writes nothing, and
#'   signals an interrupt. What the job notes (the NoData a file declares,
#'   the pixels a length makes) comes as messages of class `densimap_note`,
#'   which [suppressMessages()] silences.
#' @examples
#' scan <- matrix(readBin(system.file("extdata", "scan.raw", package = "densimap"),
#'   "raw", 400 * 600), 400, 600, byrow = TRUE)
#' forest <- density_map(scan, 60, 100, circle = 10)
#' table(forest[200, ] > 50)
#'
#' town <- terra::rast(system.file("extdata", "town.bmp", package = "densimap"))
#' built <- density_map(town, 236, 255, square = 5)
#' terra::global(built, "mean")
#' @seealso [density_file()] for file to file with every option of the batch
#'   tool; [disk_window()] for the disk.
#' @export
density_map <- function(x, min, max, circle = NULL, square = NULL, ring = NULL, gaussian = NULL,
                        centered = FALSE, scale = 100, type = "byte", nodata = "declared",
                        nodata_out = NULL, min_valid = 50, edges = NULL, classes = NULL, threads = 0,
                        layer = NULL, filename = NULL, overwrite = FALSE, allow_vrt = FALSE,
                        progress = FALSE) {
  call <- sys.call()
  args <- density_args(
    if (missing(min)) NULL else min, if (missing(max)) NULL else max, classes,
    windows_of(square, circle, ring, gaussian, call), centered, scale, type, nodata, nodata_out,
    min_valid, edges, threads, call
  )
  progress <- progress_of(progress, call)
  input <- input_of(x, layer, call)
  if (!is.null(input$file)) {
    args$names <- c(band = "layer", output = "filename")
    args$input <- input$file
    args$band <- input$band
    args$output <- result_file(filename, overwrite, call)
    args$allow_vrt <- flag(allow_vrt, "allow_vrt", call)
    outcome(.density_file(args, progress), call)
    result <- read_result(args$output)
    # The bands are described as the layers are named; one band alone is not.
    if (terra::nlyr(result) == 1L && !args$named_classes) {
      names(result) <- "density"
    }
    return(result)
  }
  if (!is.null(filename)) {
    refuse("x is held in memory, so its density is too: write it with terra::writeRaster(), or give a SpatRaster read from a file", call)
  }
  args$what <- "x"
  if (!is.null(input$raster)) {
    args$place <- place_of(input$raster)
  }
  values <- outcome(.density_values(input$values, input$lines, input$columns, input$by_line, args, progress), call)
  names <- if (length(values$names) == 0L) "density" else values$names
  if (!is.null(input$raster)) {
    result <- terra::rast(input$raster, nlyrs = length(names))
    terra::values(result) <- values$cells
    names(result) <- names
    return(result)
  }
  if (length(names) == 1L) {
    return(matrix(values$cells, input$lines, input$columns, dimnames = dimnames(x)))
  }
  array(values$cells, c(input$lines, input$columns, length(names)), dimnames = c(
    if (is.null(dimnames(x))) list(NULL, NULL) else dimnames(x), list(names)
  ))
}

#' Density map from file to file
#'
#' The core's density job, as `densimap-cli density` runs it: the input read
#' by strips, within a memory budget, whatever its size; the output written
#' whole once complete (a failed or stopped run leaves any file there as it
#' was). The values are those of [density_map()].
#'
#' @inheritParams density_map
#' @param input a `.raw` file (its size from its `.txt` descriptor, or `size`),
#'   an 8-bit `.bmp`, or a raster GDAL reads (GeoTIFF, PNG, JPEG ...).
#' @param output a `.raw` (with its descriptor), `.bmp`, `.png` or `.tif` file;
#'   a GeoTIFF keeps the input's grid and CRS and declares the result's NoData.
#'   With several classes or windows, a `.tif` holds one band per class and
#'   window, other kinds `NAME-1.EXT`, `NAME-2.EXT` ... Fractions (`type =
#'   "float32"`) need a `.tif`.
#' @param region `c(LINE, COLUMN, LINES, COLUMNS)` (from line and column 0): only
#'   that part of the result, on its place of the grid.
#' @param memory the memory budget, in bytes or as `"512M"`, `"4G"`.
#' @param compress a `.tif`'s compression: `"deflate"` (default), `"zstd"`, `"lzw"` or `"none"`.
#' @param palette 1 to 5: the output gets the colours of that colour table.
#' @param smooth with `palette`, blend the colours of neighbouring classes.
#' @param style with `palette` and a `.tif`, a QGIS style `NAME.qml` beside it.
#' @param band the band of a raster of several, from 1.
#' @param size `c(LINES, COLUMNS)` of a `.raw` input without descriptor.
#' @return The files written, invisibly.
#' @examples
#' out <- tempfile(fileext = ".tif")
#' density_file(system.file("extdata", "town.bmp", package = "densimap"), out,
#'   classes = list(c(236, 255), c(70, 94)), square = 5)
#' terra::rast(out)
#' @export
density_file <- function(input, output, min, max, circle = NULL, square = NULL, ring = NULL,
                         gaussian = NULL, centered = FALSE, scale = 100, type = "byte",
                         nodata = "declared", nodata_out = NULL, min_valid = 50, edges = NULL,
                         classes = NULL, threads = 0, region = NULL, memory = NULL, compress = NULL,
                         palette = NULL, smooth = FALSE, style = FALSE, band = NULL, size = NULL,
                         allow_vrt = FALSE, progress = FALSE) {
  call <- sys.call()
  args <- density_args(
    if (missing(min)) NULL else min, if (missing(max)) NULL else max, classes,
    windows_of(square, circle, ring, gaussian, call), centered, scale, type, nodata, nodata_out,
    min_valid, edges, threads, call
  )
  args$input <- text(input, "input", call)
  args$output <- text(output, "output", call)
  if (!is.null(region) && (!is.numeric(region) || length(region) != 4L || anyNA(region) ||
    any(region != trunc(region)))) {
    refuse(paste0("region must be c(LINE, COLUMN, LINES, COLUMNS), four whole numbers, not ", shown(region)), call)
  }
  args$region <- if (is.null(region)) NULL else as.double(region)
  if (!is.null(memory) && !(is.character(memory) && length(memory) == 1L) &&
    !(is.numeric(memory) && length(memory) == 1L && !is.na(memory))) {
    refuse(paste0("memory must be a number of bytes or a size as \"512M\" or \"4G\", not ", shown(memory)), call)
  }
  args$memory <- memory
  args$compress <- text(compress, "compress", call, null = TRUE)
  args$palette <- whole(palette, "palette", call, null = TRUE)
  args$smooth <- flag(smooth, "smooth", call)
  args$style <- flag(style, "style", call)
  args$band <- whole(band, "band", call, null = TRUE)
  if (!is.null(size) && (!is.numeric(size) || length(size) != 2L || anyNA(size) || any(size != trunc(size)) ||
    any(abs(size) > .Machine$integer.max))) {
    refuse(paste0("size must be c(LINES, COLUMNS), two whole numbers, not ", shown(size)), call)
  }
  args$size <- if (is.null(size)) NULL else as.integer(size)
  args$allow_vrt <- flag(allow_vrt, "allow_vrt", call)
  invisible(outcome(.density_file(args, progress_of(progress, call)), call))
}
