"""Overviews of a .tif result: the levels GDAL reads back against averages
computed here with numpy from the full-resolution band (NoData left out),
the nearest cell for coloured maps, the Cloud-Optimized layout as GDAL
reports it, and the NoData, palette and pixels of the map kept."""

import numpy as np
import pytest

import densimap

gdal = pytest.importorskip("osgeo.gdal")
gdal.UseExceptions()

LINES, COLUMNS = 1100, 1301  # three levels, odd sizes on the way: 550x651, 275x326, 138x163
TILE = 256


@pytest.fixture(scope="module")
def land(tmp_path_factory):
    """Patches of gray values with holes of NoData (0) in blobs and a whole corner."""
    rng = np.random.default_rng(34)
    cells = rng.integers(1, 256, (LINES // 20 + 1, COLUMNS // 20 + 1), dtype=np.uint8)
    image = np.repeat(np.repeat(cells, 20, 0), 20, 1)[:LINES, :COLUMNS].copy()
    image[rng.random(image.shape) < 0.05] = 0
    image[:300, :400] = 0
    path = tmp_path_factory.mktemp("land") / "land.tif"
    dataset = gdal.GetDriverByName("GTiff").Create(str(path), COLUMNS, LINES, 1, gdal.GDT_Byte)
    dataset.SetGeoTransform((500000, 10, 0, 4000000, 0, -10))
    dataset.GetRasterBand(1).SetNoDataValue(0)
    dataset.GetRasterBand(1).WriteArray(image)
    dataset = None
    return path


def blocks(array, f, fill):
    """`array` cut into f x f blocks (the last ones partial, padded with `fill`): lines, f, columns, f."""
    lines, columns = array.shape
    padded = np.full(((lines + f - 1) // f * f, (columns + f - 1) // f * f), fill, array.dtype)
    padded[:lines, :columns] = array
    return padded.reshape(padded.shape[0] // f, f, padded.shape[1] // f, f)


def averages(full, f, nodata):
    """Each block's average of its cells that are not NoData, rounded halves up; NoData where none is."""
    cells = blocks(full.astype(np.int64), f, -1)
    valid = cells >= 0
    if nodata is not None:
        valid &= cells != nodata
    total = np.where(valid, cells, 0).sum(axis=(1, 3))
    count = valid.sum(axis=(1, 3))
    out = (2 * total + count) // np.maximum(2 * count, 1)
    return np.where(count == 0, 0 if nodata is None else nodata, out).astype(np.uint8)


def nearest(full, f):
    """The cell at the middle of each block's part inside the map."""
    def middles(n):
        starts = np.arange(0, n, f)
        return starts + np.minimum(f, n - starts) // 2
    return full[np.ix_(middles(full.shape[0]), middles(full.shape[1]))]


def levels(path):
    dataset = gdal.Open(str(path))
    return dataset, [dataset.GetRasterBand(b + 1) for b in range(dataset.RasterCount)]


@pytest.mark.parametrize("keywords", [
    dict(min=60, max=150, circle=6),
    dict(min=60, max=150, circle=6, nodata=None),
    dict(classes=[(1, 100), (101, 255)], square=4, compress="zstd", compress_level=5),
], ids=["the declared NoData left out", "no NoData", "classes in bands, zstd"])
def test_levels_are_the_averages_of_the_map(land, tmp_path, keywords):
    plain, with_levels = tmp_path / "plain.tif", tmp_path / "levels.tif"
    densimap.run(str(land), str(plain), **keywords)
    densimap.run(str(land), str(with_levels), overviews=True, **keywords)
    dataset, bands = levels(with_levels)
    assert dataset.GetMetadataItem("LAYOUT", "IMAGE_STRUCTURE") == "COG"
    reference, reference_bands = levels(plain)
    assert dataset.GetGeoTransform() == reference.GetGeoTransform()
    for band, expected in zip(bands, reference_bands):
        full = band.ReadAsArray()
        np.testing.assert_array_equal(full, expected.ReadAsArray())
        nodata = band.GetNoDataValue()
        assert nodata == expected.GetNoDataValue()
        assert band.GetDescription() == expected.GetDescription()
        nodata = None if nodata is None else int(nodata)
        assert band.GetOverviewCount() == 3
        for k in range(band.GetOverviewCount()):
            f = 2 << k
            level = band.GetOverview(k)
            assert (level.YSize, level.XSize) == ((LINES + f - 1) // f, (COLUMNS + f - 1) // f)
            np.testing.assert_array_equal(level.ReadAsArray(), averages(full, f, nodata), err_msg=f"level {k + 1}")
        assert (level.YSize <= TILE) and (level.XSize <= TILE)


def test_coloured_levels_take_the_nearest_cell_and_keep_the_palette(land, tmp_path):
    plain, with_levels = tmp_path / "plain.tif", tmp_path / "levels.tif"
    densimap.run(str(land), str(plain), min=60, max=150, circle=6, palette=2)
    densimap.run(str(land), str(with_levels), min=60, max=150, circle=6, palette=2, overviews=True)
    dataset, (band,) = levels(with_levels)
    _, (expected,) = levels(plain)
    assert dataset.GetMetadataItem("LAYOUT", "IMAGE_STRUCTURE") == "COG"
    full = band.ReadAsArray()
    np.testing.assert_array_equal(full, expected.ReadAsArray())
    table, wanted = band.GetColorTable(), expected.GetColorTable()
    assert [table.GetColorEntry(e) for e in range(256)] == [wanted.GetColorEntry(e) for e in range(256)]
    assert band.GetNoDataValue() == expected.GetNoDataValue()
    for k in range(band.GetOverviewCount()):
        np.testing.assert_array_equal(band.GetOverview(k).ReadAsArray(), nearest(full, 2 << k), err_msg=f"level {k}")


def test_float_levels_leave_nan_out(land, tmp_path):
    path = tmp_path / "fractions.tif"
    densimap.run(str(land), str(path), min=60, max=150, circle=6, dtype=np.float32, overviews=True)
    dataset, (band,) = levels(path)
    assert dataset.GetMetadataItem("LAYOUT", "IMAGE_STRUCTURE") == "COG"
    full = band.ReadAsArray().astype(np.float64)
    assert np.isnan(full).any()
    for k in range(band.GetOverviewCount()):
        cells = blocks(full, 2 << k, np.nan)
        count = (~np.isnan(cells)).sum(axis=(1, 3))
        total = np.where(np.isnan(cells), 0, cells).sum(axis=(1, 3))
        expected = np.where(count == 0, np.nan, total / np.maximum(count, 1)).astype(np.float32)
        np.testing.assert_allclose(band.GetOverview(k).ReadAsArray(), expected, rtol=1e-6, equal_nan=True)


def test_levels_are_streamed_in_any_budget(land, tmp_path):
    """The least budget computes the map in strips of a few lines: the same file."""
    big, small = tmp_path / "big.tif", tmp_path / "small.tif"
    densimap.run(str(land), str(big), min=60, max=150, circle=6, overviews=True)
    densimap.run(str(land), str(small), min=60, max=150, circle=6, overviews=True, memory="8M")
    assert small.read_bytes() == big.read_bytes()


def test_a_map_within_one_tile_has_no_levels(tmp_path):
    image = np.arange(200 * 250, dtype=np.uint32).reshape(200, 250).astype(np.uint8)
    source = tmp_path / "small.tif"
    dataset = gdal.GetDriverByName("GTiff").Create(str(source), 250, 200, 1, gdal.GDT_Byte)
    dataset.GetRasterBand(1).WriteArray(image)
    dataset = None
    densimap.run(str(source), str(tmp_path / "out.tif"), min=0, max=127, square=2, overviews=True)
    dataset, (band,) = levels(tmp_path / "out.tif")
    assert band.GetOverviewCount() == 0
    assert dataset.GetMetadataItem("LAYOUT", "IMAGE_STRUCTURE") == "COG"
