# colour_map, histogram_counts, gray_tones and disk_window against the batch tool.

test_that("colour_map gives the colours densimap-cli colour writes, from a file and from memory", {
  tif <- nodata_tif()
  forest <- cli_density(tif, tempfile(fileext = ".tif"), "--min", "60", "--max", "160", "--circle", "4")
  for (palette in c(1L, 4L)) {
    for (smooth in c(FALSE, TRUE)) {
      args <- c("colour", forest, tempfile(fileext = ".tif"), "--palette", palette, if (smooth) "--smooth")
      expect_equal(as.integer(run_cli(args)), 0L)
      expected <- args[[3]]
      from_file <- colour_map(terra::rast(forest), palette, smooth = smooth)
      expect_false(terra::inMemory(from_file))
      expect_identical(unname(tools::md5sum(terra::sources(from_file))), unname(tools::md5sum(expected)))
      # Every value that occurs has the file's colour; the NoData cells, NA in memory, have none.
      table <- terra::coltab(terra::rast(expected))[[1]]
      rgb <- c("red", "green", "blue")
      occurring <- 1L + sort(unique(as.vector(stats::na.omit(cells(terra::rast(forest))))))
      in_memory <- terra::coltab(colour_map(terra::rast(forest) * 1, palette, smooth = smooth))[[1]]
      expect_equal(in_memory[occurring, rgb], table[occurring, rgb])
      from_matrix <- colour_map(cells(terra::rast(forest)), palette, smooth = smooth)
      expect_equal(from_matrix$colours$value, 0:255)
      expect_equal(from_matrix$colours[occurring, rgb], table[occurring, rgb])
    }
  }
})

test_that("histogram_counts and gray_tones count as densimap-cli histogram and graytones", {
  for (name in c("scan.raw", "town.bmp")) {
    path <- sample_file(name)
    for (rules in c(FALSE, TRUE)) {
      status <- run_cli(c("histogram", path, if (rules) "--density-rules"))
      expected <- as.numeric(attr(status, "stdout"))
      counts <- histogram_counts(path, density_rules = rules)
      expect_equal(unname(counts), expected)
      expect_equal(names(counts), as.character(0:255))
    }
    tones <- as.integer(sub(" .*", "", attr(run_cli(c("graytones", path)), "stdout")))
    expect_equal(gray_tones(path), tones)
  }
  scan <- scan_matrix()
  expect_equal(unname(histogram_counts(scan)), as.numeric(attr(run_cli(c("histogram", sample_file("scan.raw"))), "stdout")))
  town <- suppressWarnings(terra::rast(sample_file("town.bmp")))
  expect_equal(gray_tones(town * 1), gray_tones(sample_file("town.bmp")))
  # NA cells have no gray value: they are not counted.
  with_na <- matrix(c(NA, 3L, 3L, 7L), 2)
  expect_equal(sum(histogram_counts(with_na)), 3)
  expect_equal(gray_tones(with_na), 2L)
})

test_that("disk_window is the disk densimap-cli disk draws", {
  for (radius in c(1L, 2L, 7L, 33L)) {
    lines <- attr(run_cli(c("disk", radius)), "stdout")
    drawing <- lines[grepl("^[#.]+$", lines)]
    expected <- do.call(rbind, lapply(strsplit(drawing, ""), function(cells) cells == "#"))
    expect_identical(disk_window(radius), expected)
    expect_equal(sum(disk_window(radius)), as.numeric(sub(" pixels", "", lines[length(lines)])))
  }
})

test_that("loading the package prints nothing", {
  output <- system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", "-e", shQuote("library(densimap)")),
    stdout = TRUE, stderr = TRUE, env = paste0("R_LIBS=", paste(.libPaths(), collapse = .Platform$path.sep))
  )
  expect_identical(output, character())
})
