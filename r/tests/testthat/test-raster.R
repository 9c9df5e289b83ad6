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

test_that("terra keeps its own GDAL set-up once a job has run: world files read, categories written", {
  folder <- tempfile("terra")
  dir.create(folder)
  r <- terra::rast(matrix(rep(c(10L, 120L, 200L), 40L), 10L))
  terra::ext(r) <- c(1000, 1120, 2000, 2100)
  terra::crs(r) <- "EPSG:32633"
  tif <- file.path(folder, "map.tif")
  terra::writeRaster(r, tif, datatype = "INT1U")
  # A PNG with its world file beside it, which GDAL reads for terra.
  png <- file.path(folder, "map.png")
  terra::writeRaster(r, png, datatype = "INT1U", gdal = "WORLDFILE=YES")
  expect_true(file.exists(file.path(folder, "map.wld")))
  density_file(tif, file.path(folder, "out.tif"), 100, 255, square = 1)
  expect_equal(as.vector(terra::ext(terra::rast(png))), c(1000, 1120, 2000, 2100), ignore_attr = TRUE)
  categories <- terra::as.factor(r > 100)
  written <- file.path(folder, "categories.tif")
  terra::writeRaster(categories, written)
  expect_true(terra::is.factor(terra::rast(written)))
  # The job's own files stay alone: nothing written beside its output.
  expect_false(file.exists(file.path(folder, "out.tif.aux.xml")))
})
