# density_map gives the batch tool's values, whatever form the raster takes.

# Windows and options, as the batch tool's options and as density_map's arguments.
cases <- list(
  list(cli = c("--min", "60", "--max", "100", "--square", "0"), r = list(min = 60, max = 100, square = 0)),
  list(cli = c("--min", "60", "--max", "100", "--square", "5"), r = list(min = 60, max = 100, square = 5)),
  list(cli = c("--min", "120", "--max", "200", "--circle", "1"), r = list(min = 120, max = 200, circle = 1)),
  list(cli = c("--min", "60", "--max", "100", "--circle", "10"), r = list(min = 60, max = 100, circle = 10)),
  list(
    cli = c("--min", "30", "--max", "50", "--circle", "33", "--centered", "--scale", "255"),
    r = list(min = 30, max = 50, circle = 33, centered = TRUE, scale = 255)
  ),
  list(
    cli = c("--min", "215", "--max", "255", "--square", "3", "--edges", "partial", "--min-valid", "80"),
    r = list(min = 215, max = 255, square = 3, edges = "partial", min_valid = 80)
  )
)

test_that("density_map of a matrix equals densimap-cli density on the raw sample", {
  scan <- scan_matrix()
  for (case in cases) {
    out <- cli_density(sample_file("scan.raw"), tempfile(fileext = ".raw"), case$cli)
    expected <- read_raw(out, 400L, 600L)
    if (!is.null(case$r$edges)) expected[expected == 255L] <- NA
    expect_identical(do.call(density_map, c(list(scan), case$r)), expected, info = paste(case$cli, collapse = " "))
  }
})

test_that("every kind of matrix and the bitmap sample as a SpatRaster give the batch tool's values", {
  town <- sample_file("town.bmp")
  for (case in cases) {
    expected <- cells(quiet_rast(cli_density(town, tempfile(fileext = ".tif"), case$cli)))
    from_file <- suppressWarnings(density_map(terra::rast(town), case$r$min, case$r$max,
      circle = case$r$circle, square = case$r$square, centered = isTRUE(case$r$centered),
      scale = if (is.null(case$r$scale)) 100 else case$r$scale, edges = case$r$edges,
      min_valid = if (is.null(case$r$min_valid)) 50 else case$r$min_valid
    ))
    expect_identical(cells(from_file), expected, info = paste(case$cli, collapse = " "))
    values <- cells(suppressWarnings(terra::rast(town)))
    for (form in list(values, values + 0, as.raw(values) |> matrix(nrow(values)))) {
      expect_identical(do.call(density_map, c(list(form), case$r)), expected, info = typeof(form))
    }
  }
})

test_that("a GeoTIFF with NoData gives the batch tool's values from its file, from memory and as a matrix", {
  tif <- nodata_tif()
  windows <- list(
    list(cli = c("--square", "4"), square = 4, circle = NULL),
    list(cli = c("--circle", "7"), square = NULL, circle = 7)
  )
  for (w in windows) {
    expected <- cells(terra::rast(cli_density(tif, tempfile(fileext = ".tif"), "--min", "60", "--max", "160", w$cli)))
    expect_true(anyNA(expected))
    x <- terra::rast(tif)
    file_backed <- density_map(x, 60, 160, square = w$square, circle = w$circle)
    in_memory <- density_map(x * 1, 60, 160, square = w$square, circle = w$circle)
    matrix_form <- density_map(cells(x), 60, 160, square = w$square, circle = w$circle)
    expect_identical(cells(file_backed), expected)
    expect_identical(cells(in_memory), expected)
    expect_identical(matrix_form, expected)
  }
  # A NoData value of the user's on top of the declared one, and none at all.
  expected <- cells(terra::rast(cli_density(tif, tempfile(fileext = ".tif"),
    "--min", "60", "--max", "160", "--square", "2", "--nodata", "none")))
  expect_identical(cells(density_map(terra::rast(tif), 60, 160, square = 2, nodata = "none")), expected)
  expected <- cells(terra::rast(cli_density(tif, tempfile(fileext = ".tif"),
    "--min", "60", "--max", "160", "--square", "2", "--nodata", "41")))
  expect_identical(cells(density_map(terra::rast(tif), 60, 160, square = 2, nodata = 41)), expected)
})

test_that("classes give a layer per class named MIN-MAX, each the batch tool's", {
  tif <- nodata_tif()
  expected <- cells(terra::rast(cli_density(tif, tempfile(fileext = ".tif"),
    "--class", "40:99", "--class", "100:169", "--class", "170:255", "--circle", "5")))
  classes <- list(c(40, 99), c(100, 169), c(170, 255))
  from_file <- density_map(terra::rast(tif), classes = classes, circle = 5)
  expect_equal(names(from_file), c("40-99", "100-169", "170-255"))
  expect_identical(cells(from_file), expected)
  in_memory <- density_map(terra::rast(tif) * 1, classes = c("40:99", "100:169", "170:255"), circle = 5)
  expect_equal(names(in_memory), names(from_file))
  expect_identical(cells(in_memory), expected)
  as_matrix <- density_map(cells(terra::rast(tif)), classes = rbind(c(40, 99), c(100, 169), c(170, 255)), circle = 5)
  expect_equal(dim(as_matrix), dim(expected))
  expect_equal(dimnames(as_matrix)[[3]], names(from_file))
  expect_identical(unname(as_matrix), expected)
})

test_that("density_file writes the batch tool's bytes", {
  tif <- nodata_tif()
  folder <- tempfile("files")
  dir.create(folder)
  runs <- list(
    list(name = "one.tif", cli = c("--min", "60", "--max", "160", "--circle", "6"), r = list(min = 60, max = 160, circle = 6)),
    list(
      name = "two.tif", cli = c("--class", "40:99", "--class", "100:255", "--square", "3", "--compress", "zstd"),
      r = list(classes = list(c(40, 99), c(100, 255)), square = 3, compress = "zstd")
    ),
    list(
      name = "coloured.tif", cli = c("--min", "60", "--max", "160", "--square", "3", "--palette", "2", "--style"),
      r = list(min = 60, max = 160, square = 3, palette = 2, style = TRUE)
    ),
    list(
      name = "part.raw", cli = c("--min", "60", "--max", "160", "--circle", "4", "--region", "10,20,50,60"),
      r = list(min = 60, max = 160, circle = 4, region = c(10, 20, 50, 60))
    )
  )
  for (run in runs) {
    expected <- cli_density(tif, file.path(folder, paste0("cli-", run$name)), run$cli)
    ours <- file.path(folder, run$name)
    files <- suppressMessages(do.call(density_file, c(list(tif, ours), run$r)))
    expect_equal(files[[1]], ours)
    expect_identical(unname(tools::md5sum(ours)), unname(tools::md5sum(expected)), info = run$name)
  }
  expect_true(file.exists(file.path(folder, "coloured.qml")))
})

test_that("a declared NoData is noted as a message of class densimap_note", {
  tif <- nodata_tif()
  expect_message(density_file(tif, tempfile(fileext = ".tif"), 60, 160, square = 1),
    "declares 0 as NoData.*nodata = \"none\" counts them", class = "densimap_note")
})

test_that("progress is given only when asked, and reaches the whole", {
  scan <- scan_matrix()
  expect_silent(density_map(scan, 60, 100, circle = 10))
  seen <- list()
  density_map(scan, 60, 100, circle = 10, progress = function(done, total) seen[[length(seen) + 1L]] <<- c(done, total))
  expect_true(length(seen) >= 1L)
  last <- seen[[length(seen)]]
  expect_equal(last[1], last[2])
})
