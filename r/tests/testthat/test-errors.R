# Refusals are densimap_error conditions with the core's reason, in R's names.

test_that("refusals are conditions of their kind with the core's message, naming R's arguments", {
  m <- matrix(c(0L, 80L, 200L, 90L), 20, 20)
  with_na <- m
  with_na[3, 4] <- NA
  cases <- list(
    list(quote(density_map(m, 60, 100, circle = 0)), "usage", "The radius of the circle must be at least 1."),
    list(quote(density_map(m, 60, 100, square = -1)), "usage", "The range of the square must be 0 or more."),
    list(quote(density_map(m, 60, 100)), "usage",
         "give a window: square = RANGE, circle = RADIUS, ring = \"R1:R2\" or gaussian = SIGMA"),
    list(quote(density_map(m, 60, 100, ring = c(10, 5))), "usage", "ring"),
    list(quote(density_map(m, 60, 100, circle = "12parsecs")), "usage",
         "circle must be a number of pixels or a length with its unit (1000m, 1.5km, 300ft), not \"12parsecs\""),
    list(quote(density_map(m, 60, 100, circle = "300m")), "file", "x: circle = \"300m\": the input is not georeferenced"),
    list(quote(density_map(m, 60, 100, square = 2, type = "float64")), "usage", "type must be \"byte\" or \"float32\""),
    list(quote(density_file(sample_file("scan.raw"), tempfile(fileext = ".png"), 60, 100, square = 2, type = "float32")),
         "usage", "type = \"float32\" needs a .tif output"),
    list(quote(colour_map(m * 2, 1)), "usage",
         "x holds 400 at line 3, column 1: the density's maps hold gray values, whole numbers from 0 to 255"),
    list(quote(density_map(m, 60, 100, circle = 2, nodata = 3, scale = 255)), "usage",
         "give nodata_out = V, or nodata = \"none\" to count every cell"),
    list(quote(density_map(m, 60, 100, circle = 2, nodata = 300)), "usage", "nodata must be a gray value from 0 to 255, not 300"),
    list(quote(density_map(m, 60, 100, circle = 2, threads = 5000)), "usage",
         "threads must be from 1 to 1024, or 0 for all cores, not 5000"),
    list(quote(density_map(m * 1000, 60, 100, circle = 2)), "usage",
         "x holds 80000 at line 2, column 1: the density needs samples, whole numbers from -32768 to 65535"),
    list(quote(density_map(m * 200 - 100, 60, 100, circle = 2)), "usage", "which no 16-bit type holds"),
    list(quote(density_map(with_na, 60, 100, circle = 2, nodata = "none")), "usage", "x has NA cells"),
    list(quote(density_map(m, classes = as.list(1:17) |> lapply(function(k) c(k, k)), circle = 2)), "usage",
         "at most 16 classes (classes) in one run"),
    list(quote(density_file(file.path(tempdir(), "absent.tif"), tempfile(fileext = ".tif"), 60, 100, circle = 2)),
         "file", "absent.tif: the file cannot be opened"),
    list(quote(density_file(sample_file("scan.raw"), tempfile(fileext = ".tif"), 60, 100, circle = 2, memory = 5)),
         "usage", "memory must be at least 1M, not 5 bytes"),
    list(quote(density_file(sample_file("scan.raw"), tempfile(fileext = ".jpg"), 60, 100, circle = 2)), "usage",
         "the output must be a .raw, .bmp, .tif or .png file"),
    list(quote(density_file(sample_file("town.bmp"), tempfile(fileext = ".tif"), 60, 100, circle = 2, size = c(3, 4))),
         "usage", "size applies to a .raw input only"),
    list(quote(density_file(sample_file("scan.raw"), tempfile(fileext = ".tif"), 60, 100, circle = 2, memory = "1M")),
         "file", "the memory budget of 1M cannot hold the buffers .*; give memory = \"[0-9.]+M\" or more"),
    list(quote(colour_map(m, 9)), "usage", "palette must be from 1 to 5, not 9"),
    list(quote(disk_window(30000)), "usage", "The radius of the circle must be at most 23169.")
  )
  for (case in cases) {
    condition <- tryCatch(eval(case[[1]]), error = identity)
    label <- paste(deparse(case[[1]]), collapse = "")
    expect_true(inherits(condition, "densimap_error"), info = label)
    expect_true(inherits(condition, paste0("densimap_", case[[2]], "_error")), info = label)
    expect_match(conditionMessage(condition), case[[3]], fixed = !grepl("[", case[[3]], fixed = TRUE), info = label)
    expect_equal(conditionCall(condition)[[1]], case[[1]][[1]], info = label)
  }
})

test_that("a refused job leaves the files as they were", {
  output <- tempfile(fileext = ".tif")
  writeLines("kept", output)
  expect_error(density_file(sample_file("scan.raw"), output, 60, 100, circle = 0), class = "densimap_error")
  expect_equal(readLines(output), "kept")
})
