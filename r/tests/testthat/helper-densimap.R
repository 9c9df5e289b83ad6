# What the tests share: the batch tool as the reference, the samples, and
# small rasters made here.

cli_program <- function() {
  program <- Sys.getenv("DENSIMAP_CLI")
  if (!nzchar(program) || !file.exists(program)) {
    skip("DENSIMAP_CLI does not name densimap-cli")
  }
  program
}

# Runs densimap-cli with `args`; its exit status, with what it said as attributes.
run_cli <- function(args) {
  out <- tempfile()
  err <- tempfile()
  status <- system2(cli_program(), shQuote(args), stdout = out, stderr = err)
  structure(status, stdout = readLines(out, warn = FALSE), stderr = readLines(err, warn = FALSE))
}

cli_density <- function(input, output, ...) {
  status <- run_cli(c("density", input, output, ...))
  expect_equal(as.integer(status), 0L, info = paste(attr(status, "stderr"), collapse = "\n"))
  output
}

sample_file <- function(name) {
  folder <- Sys.getenv("DENSIMAP_SAMPLES")
  path <- if (nzchar(folder)) file.path(folder, name) else system.file("extdata", name, package = "densimap")
  if (!file.exists(path)) {
    skip(paste("no sample", name))
  }
  path
}

# The samples of a .raw file as an integer matrix, line by line.
read_raw <- function(path, lines, columns) {
  matrix(as.integer(readBin(path, "raw", lines * columns)), lines, columns, byrow = TRUE)
}

scan_matrix <- function() read_raw(sample_file("scan.raw"), 400L, 600L)

# The cells of a SpatRaster's layers as a matrix (lines x columns) or an
# array with a slice per layer.
cells <- function(raster) {
  a <- terra::as.array(raster)
  storage.mode(a) <- "integer"
  if (dim(a)[3] == 1L) a[, , 1] else a
}

quiet_rast <- function(path) {
  withCallingHandlers(terra::rast(path), warning = function(w) {
    if (grepl("unknown extent", conditionMessage(w))) invokeRestart("muffleWarning")
  })
}

# A land-cover-like GeoTIFF of 120 x 150 cells on a UTM grid: classes in
# patches, NoData (0) in a band across it and in a corner.
nodata_tif <- function(folder = tempfile("nodata")) {
  dir.create(folder, showWarnings = FALSE)
  set.seed(7)
  lines <- 120L
  columns <- 150L
  i <- matrix(rep(seq_len(lines), columns), lines)
  j <- matrix(rep(seq_len(columns), each = lines), lines)
  cover <- 40L + (((i %/% 9L) * 3L + (j %/% 13L) * 5L) %% 7L) * 30L + sample(0:9, lines * columns, TRUE)
  cover[abs(i - j %/% 2L - 20L) < 3L] <- 0L
  cover[i > 100L & j > 120L] <- 0L
  cover <- pmin(cover, 255L)
  r <- terra::rast(nrows = lines, ncols = columns, xmin = 440720, xmax = 440720 + 30 * columns,
                   ymin = 3751320 - 30 * lines, ymax = 3751320, crs = "EPSG:32633")
  terra::values(r) <- as.vector(t(cover))
  path <- file.path(folder, "cover.tif")
  terra::writeRaster(r, path, datatype = "INT1U", NAflag = 0, gdal = "COMPRESS=NONE", overwrite = TRUE)
  path
}
