# The grid, the CRS and NA of a SpatRaster are kept, and a layer read from a
# file is computed from file to file into a file-backed result.

test_that("a result keeps the grid, the extent and the CRS, and its NoData is NA", {
  tif <- nodata_tif()
  x <- terra::rast(tif)
  for (result in list(density_map(x, 60, 160, circle = 3), density_map(x * 1, 60, 160, circle = 3))) {
    expect_equal(as.vector(terra::ext(result)), as.vector(terra::ext(x)))
    expect_equal(terra::res(result), terra::res(x))
    expect_equal(dim(result)[1:2], dim(x)[1:2])
    expect_equal(terra::crs(result), terra::crs(x))
    # NoData cells of the input are NoData in the result.
    expect_true(all(is.na(cells(result))[is.na(cells(x))]))
  }
})

test_that("a layer read from a file is computed into a file-backed result, in filename when given", {
  tif <- nodata_tif()
  from_file <- density_map(terra::rast(tif), 60, 160, square = 2)
  expect_false(terra::inMemory(from_file))
  expect_true(file.exists(terra::sources(from_file)))
  target <- file.path(tempfile("named"), "forest.tif")
  dir.create(dirname(target))
  named <- density_map(terra::rast(tif), 60, 160, square = 2, filename = target)
  expect_equal(normalizePath(terra::sources(named)), normalizePath(target))
  expect_error(density_map(terra::rast(tif), 60, 160, square = 2, filename = target),
    "exists: give overwrite = TRUE", class = "densimap_file_error")
  again <- density_map(terra::rast(tif), 60, 160, square = 3, filename = target, overwrite = TRUE)
  expect_identical(cells(again), cells(density_map(terra::rast(tif) * 1, 60, 160, square = 3)))
  # The layer of several, by number or name; values terra changes are taken from memory.
  two <- c(terra::rast(tif), terra::rast(tif) %/% 2)
  names(two) <- c("cover", "half")
  expect_identical(cells(density_map(two, 60, 160, square = 2, layer = "half")),
                   cells(density_map(two[[2]] * 1, 60, 160, square = 2)))
  expect_identical(cells(density_map(two, 60, 160, square = 2, layer = 1)), cells(from_file))
  expect_error(density_map(two, 60, 160, square = 2), "x has 2 layers: choose one with layer = N",
               class = "densimap_usage_error")
  expect_error(density_map(terra::rast(tif) * 1, 60, 160, square = 2, filename = target, overwrite = TRUE),
               "held in memory", class = "densimap_usage_error")
})

test_that("a multi-band file is read at the band of the layer chosen", {
  tif <- nodata_tif()
  bands <- file.path(tempfile("bands"), "bands.tif")
  dir.create(dirname(bands))
  cover <- terra::rast(tif)
  terra::writeRaster(c(cover %/% 2, cover), bands, datatype = "INT1U", NAflag = 0, gdal = "COMPRESS=NONE")
  expected <- cells(terra::rast(cli_density(bands, tempfile(fileext = ".tif"),
    "--min", "60", "--max", "160", "--square", "2", "--band", "2")))
  result <- density_map(terra::rast(bands)[[2]], 60, 160, square = 2)
  expect_false(terra::inMemory(result))
  expect_identical(cells(result), expected)
})
