# Several windows, rings, Gaussian weights, sizes in map units, 16-bit maps and
# fractions give the batch tool's values, from a file and from memory.

test_that("windows of every kind, several at once and in map units, give the batch tool's bands", {
  tif <- nodata_tif()
  cases <- list(
    list(cli = c("--circle", "3,6"), r = list(circle = c(3, 6))),
    list(cli = c("--ring", "0:4", "--ring", "4:9"), r = list(ring = list(c(0, 4), c(4, 9)))),
    list(cli = c("--ring", "2:5"), r = list(ring = "2:5")),
    list(cli = c("--gaussian", "1.5"), r = list(gaussian = 1.5)),
    list(cli = c("--square", "2", "--circle", "4", "--gaussian", "2"), r = list(square = 2, circle = 4, gaussian = 2)),
    list(cli = c("--square", "0.09km", "--circle", "150m"), r = list(circle = "150m", square = "0.09km")),
    list(cli = c("--ring", "60m:300m"), r = list(ring = "60m:300m"))
  )
  for (case in cases) {
    label <- paste(case$cli, collapse = " ")
    expected <- terra::rast(cli_density(tif, tempfile(fileext = ".tif"), "--class", "40:99", "--class", "100:200", case$cli))
    args <- c(list(classes = list(c(40, 99), c(100, 200))), case$r)
    from_file <- suppressMessages(do.call(density_map, c(list(terra::rast(tif)), args)))
    in_memory <- suppressMessages(do.call(density_map, c(list(terra::rast(tif) * 1), args)))
    expect_identical(cells(from_file), cells(expected), info = label)
    expect_identical(cells(in_memory), cells(expected), info = label)
    expect_equal(names(in_memory), names(expected), info = label)
    expect_equal(names(from_file), names(expected), info = label)
  }
  # A matrix has no map: pixels only, and the same values.
  expected <- cells(terra::rast(cli_density(tif, tempfile(fileext = ".tif"), "--min", "40", "--max", "99",
    "--ring", "1:3")))
  expect_identical(density_map(cells(terra::rast(tif)), 40, 99, ring = c(1, 3)), expected)
})

test_that("a length is said as the pixels it makes, as the batch tool says it", {
  tif <- nodata_tif()
  said <- attr(run_cli(c("density", tif, tempfile(fileext = ".tif"), "--min", "40", "--max", "99", "--circle", "150m")), "stderr")
  said <- sub("^densimap-cli: note: ", "", grep("150m", said, value = TRUE))
  expect_match(said, "radius 5 pixels of 30 m")
  expect_message(density_map(terra::rast(tif) * 1, 40, 99, circle = "150m"), "circle = \"150m\": radius 5 pixels of 30 m",
    class = "densimap_note", fixed = TRUE)
})

test_that("fractions are the batch tool's float32 values, NaN for NoData as NA", {
  tif <- nodata_tif()
  for (window in list(list(cli = c("--circle", "5"), r = list(circle = 5)), list(cli = c("--gaussian", "2.5"), r = list(gaussian = 2.5)))) {
    expected <- terra::rast(cli_density(tif, tempfile(fileext = ".tif"), "--min", "60", "--max", "160", "--type", "float32", window$cli))
    expected <- terra::as.array(expected)[, , 1]
    expect_true(anyNA(expected))
    args <- c(list(60, 160, type = "float32"), window$r)
    from_file <- suppressMessages(do.call(density_map, c(list(terra::rast(tif)), args)))
    in_memory <- do.call(density_map, c(list(terra::rast(tif) * 1), args))
    as_matrix <- do.call(density_map, c(list(cells(terra::rast(tif))), args))
    expect_identical(terra::as.array(from_file)[, , 1], expected)
    expect_identical(terra::as.array(in_memory)[, , 1], expected)
    expect_identical(as_matrix, expected)
    expect_type(as_matrix, "double")
  }
})

test_that("16-bit maps, their NoData and thresholds above 255, give the batch tool's values", {
  folder <- tempfile("sixteen")
  dir.create(folder)
  set.seed(11)
  lines <- 90L
  columns <- 110L
  codes <- matrix(sample(c(11L, 21L, 300L, 1200L, 40000L, 65535L), lines * columns, TRUE,
                         prob = c(3, 3, 2, 2, 1, 1)), lines)
  r <- terra::rast(nrows = lines, ncols = columns, xmin = 0, xmax = columns * 10, ymin = 0, ymax = lines * 10,
                   crs = "EPSG:32633")
  terra::values(r) <- as.vector(t(codes))
  path <- file.path(folder, "codes.tif")
  terra::writeRaster(r, path, datatype = "INT2U", NAflag = 65535, gdal = "COMPRESS=NONE")
  for (case in list(list(min = 300, max = 1200, circle = 4), list(min = 21, max = 40000, square = 3))) {
    window <- if (is.null(case$circle)) c("--square", case$square) else c("--circle", case$circle)
    expected <- cells(terra::rast(cli_density(path, tempfile(fileext = ".tif"), "--min", case$min, "--max", case$max, window)))
    expect_true(anyNA(expected))
    args <- list(case$min, case$max, circle = case$circle, square = case$square)
    expect_identical(cells(suppressMessages(do.call(density_map, c(list(terra::rast(path)), args)))), expected)
    expect_identical(cells(do.call(density_map, c(list(terra::rast(path) * 1), args))), expected)
    expect_identical(do.call(density_map, c(list(cells(terra::rast(path))), args)), expected)
  }
  # Int16 negatives.
  signed <- codes - 20000L
  signed[codes == 65535L] <- NA
  expected <- density_map(signed, -19000, -18000, square = 2)
  shifted <- density_map(signed + 20000L, 1000, 2000, square = 2)
  expect_identical(expected, shifted)
})
