"""densimap.dask and densimap.xarray, block by block on dask's threads and on a
local cluster of processes, against the batch tool on the whole image."""

import subprocess
import sys

import numpy as np
import pytest

for _name in ("dask.array", "distributed", "xarray", "rioxarray"):
    pytest.importorskip(_name, reason="the dask tests need python3-dask python3-distributed "
                                      "python3-xarray python3-rioxarray (scripts/deps.sh)")

import dask.array as da  # noqa: E402
import distributed  # noqa: E402
import rasterio  # noqa: E402
import rioxarray  # noqa: E402
import xarray  # noqa: E402
from rasterio.transform import from_origin  # noqa: E402

import densimap  # noqa: E402
import densimap.dask  # noqa: E402
import densimap.xarray  # noqa: E402
from conftest import cli_ok, random_image  # noqa: E402
from test_density import cli_options, holed_image  # noqa: E402

CRS = "EPSG:32631"
TRANSFORM = from_origin(500000, 5000000, 10, 10)


@pytest.fixture(scope="module")
def client():
    # Processes talking over TCP, as workers on other machines would.
    with distributed.LocalCluster(n_workers=4, threads_per_worker=2, processes=True, protocol="tcp://",
                                  host="127.0.0.1", dashboard_address=None) as cluster:
        with distributed.Client(cluster, set_as_default=False) as client:
            yield client


@pytest.fixture(params=["threads", "cluster"])
def compute(request):
    """Computes a dask collection on dask's threads or on the cluster."""
    if request.param == "threads":
        return lambda lazy: lazy.compute(scheduler="threads")
    client = request.getfixturevalue("client")
    return lambda lazy: client.compute(lazy, sync=True)


def land_cover(lines, columns, seed):
    """Fields of a few classes 50 pixels across, 5 % speckle, and two NoData (0) holes."""
    rng = np.random.default_rng(seed)
    fields = rng.choice(np.array([10, 40, 70, 90, 120, 200], np.uint8), (lines // 50 + 1, columns // 50 + 1))
    image = np.repeat(np.repeat(fields, 50, 0), 50, 1)[:lines, :columns]
    speckle = rng.random(image.shape) < 0.05
    image[speckle] = rng.integers(1, 256, speckle.sum())
    image[:lines // 8, columns * 2 // 3:] = 0
    image[lines // 2:lines // 2 + 400, 100:900] = 0
    return image


def write_geotiff(path, image, nodata=0):
    with rasterio.open(path, "w", driver="GTiff", width=image.shape[1], height=image.shape[0], count=1,
                       dtype="uint8", crs=CRS, transform=TRANSFORM, nodata=nodata, tiled=True,
                       blockxsize=512, blockysize=512, compress="deflate") as dataset:
        dataset.write(image, 1)


def cli_density_of(source, out, *options):
    cli_ok("density", source, out, "--quiet", *options)
    lines, columns = map(int, out.with_suffix(".txt").read_text().split()[:2])
    return np.fromfile(out, np.uint8).reshape(lines, columns)


@pytest.fixture(scope="module")
def landcover_tif(tmp_path_factory):
    path = tmp_path_factory.mktemp("landcover") / "landcover.tif"
    write_geotiff(path, land_cover(6000, 6100, seed=4))
    return path


# A disk on chunks of 1024 with the NoData the file declares (partial edges), and
# a square whose halo of 300 is larger than the chunks of 256 (merged to 512).
@pytest.mark.parametrize("chunks, options, cli_extra", [
    (1024, dict(circle=100), []),
    (256, dict(square=300, nodata=None), ["--nodata", "none"]),
    ({"y": (700, 1300, 3000, 1000), "x": (3000, 50, 3050)}, dict(square=40, edges="partial", nodata=None,
                                                                 min_valid=70, nodata_out=9),
     ["--nodata", "none"]),
], ids=["disk-1024", "square-halo-beyond-chunk", "uneven-partial"])
def test_geotiff_on_the_cluster(client, landcover_tif, chunks, options, cli_extra):
    wanted = cli_density_of(landcover_tif, landcover_tif.with_name("whole.raw"),
                            *cli_options(60, 100, {k: v for k, v in options.items() if k != "nodata"}), *cli_extra)
    source = rioxarray.open_rasterio(landcover_tif, chunks=chunks, lock=False)
    lazy = densimap.xarray.density(source, 60, 100, **options)
    blocks = lazy.data.chunks
    reach = options.get("square", options.get("circle"))
    assert all(min(c) >= reach and len(c) > 1 for c in blocks[1:]), blocks
    got = client.compute(lazy, sync=True)
    np.testing.assert_array_equal(got.values[0], wanted)

    assert got.dims == source.dims and got.rio.crs == source.rio.crs
    assert got.rio.transform() == source.rio.transform()
    for axis in ("band", "y", "x"):
        np.testing.assert_array_equal(got[axis].values, source[axis].values)
    left_out = options.get("nodata", 0) is not None or options.get("edges") == "partial"
    assert got.rio.nodata == (options.get("nodata_out", 255) if left_out else None)


def holed(lines, columns, seed):
    return holed_image(seed) if (lines, columns) == (90, 120) else random_image(lines, columns, seed)


# Chunks of uneven sizes, chunks smaller than the reach (merged, not into one),
# axes shorter than it (one chunk, no halo), and the edge and NoData rules.
@pytest.mark.parametrize("shape, chunks, low, high, options", [
    ((90, 120), ((37, 5, 47, 1), (3, 90, 27)), 50, 150, dict(circle=4)),
    ((90, 120), (7, 9), 50, 150, dict(square=10, nodata=0)),
    ((90, 120), ((1, 89), (100, 20)), 50, 150, dict(square=30, edges="partial")),
    ((90, 120), (20, 20), 50, 150, dict(square=3, edges="partial", nodata=7, min_valid=80, nodata_out=3)),
    ((90, 120), (30, 25), 50, 150, dict(circle=6, nodata=0, nodata_out=0, scale=255, centered=True)),
    ((90, 120), (13, 17), 50, 150, dict(square=0)),
    ((97, 131), (20, 20), 0, 255, dict(square=70)),
    ((1, 500), (1, 37), 40, 200, dict(circle=3)),
    ((1, 500), (1, 37), 40, 200, dict(square=2, edges="partial")),
    ((500, 1), (61, 1), 40, 200, dict(square=5, centered=True)),
], ids=["uneven", "smaller-than-reach", "beside-a-large-one", "partial-nodata", "disk-nodata-255", "range-0", "window-over-image",
        "one-line", "one-line-partial", "one-column"])
def test_blocks_match_the_whole_image(compute, cli_density, shape, chunks, low, high, options):
    image = holed(*shape, seed=5)
    source = da.from_array(image, chunks=chunks)
    lazy = densimap.dask.density(source, low, high, **options)
    reach = options.get("square", options.get("circle"))
    for size, before, after in zip(shape, source.chunks, lazy.chunks):
        if min(before) >= reach:
            assert after == before
        else:
            assert len(after) == 1 or min(after) >= reach
            assert (len(after) > 1) == (len(before) > 1 and size >= 2 * reach), after
    got = compute(lazy)
    assert got.dtype == np.uint8
    np.testing.assert_array_equal(got, cli_density(image, *cli_options(low, high, options)))


# The windows of the field: each block's halo is the window's reach.
@pytest.mark.parametrize("options, dtype", [
    (dict(ring=(3, 9), nodata=0), np.uint8),
    (dict(gaussian=2.5, edges="partial"), np.uint8),
    (dict(circle=5, dtype=np.float32, nodata=0), np.uint8),
    (dict(square=4, nodata=65535), np.uint16),
], ids=["ring", "gaussian", "fractions", "uint16"])
def test_new_windows_in_blocks_match_the_whole_image(compute, options, dtype):
    image = holed(90, 120, seed=6).astype(dtype)
    if dtype == np.uint16:
        image = image * 300
        image[image == 0] = 65535
    whole = densimap.density(image, 50, 20000 if dtype == np.uint16 else 150, **options)
    lazy = densimap.dask.density(da.from_array(image, chunks=(17, 23)), 50, 20000 if dtype == np.uint16 else 150,
                                 **options)
    got = compute(lazy)
    assert got.dtype == whole.dtype
    np.testing.assert_array_equal(got, whole)


@pytest.mark.parametrize("threads", [0, 1, 3])
def test_threads_of_a_block(client, threads):
    image = random_image(400, 300, seed=8)
    lazy = densimap.dask.density(da.from_array(image, chunks=(150, 100)), 30, 90, circle=12, threads=threads)
    np.testing.assert_array_equal(client.compute(lazy, sync=True), densimap.density(image, 30, 90, circle=12))
    if threads == 0:
        # Each worker that ran a block heard of all the threads on the host: 4 workers of 2.
        heard = client.run(lambda: dict(densimap.dask._host_threads))
        assert any(heard.values()) and all(n == 8 for seen in heard.values() for n in seen.values()), heard


@pytest.mark.parametrize("options, error, message", [
    (dict(), ValueError, "one of square=RANGE or circle=RADIUS is required"),
    (dict(circle=0), ValueError, "The radius of the circle must be at least 1."),
    (dict(square=1, threads=-1), ValueError, "threads must be from 1 to 1024"),
    (dict(square=1, nodata_out=3), ValueError, "nodata_out needs NoData left out"),
])
def test_refused_before_computing(options, error, message):
    with pytest.raises(error, match=message):
        densimap.dask.density(da.zeros((50, 50), dtype=np.uint8, chunks=10), 1, 2, **options)


@pytest.mark.parametrize("array", [da.zeros((8, 8), dtype=np.float32), da.zeros((2, 8, 8), dtype=np.uint8), da.zeros(8, dtype=np.uint8)])
def test_wrong_arrays(array):
    with pytest.raises(TypeError, match="2-D uint8, uint16 or int16"):
        densimap.dask.density(array, 0, 1, square=1)


def grid(image, band=False, nodata=None):
    """`image` on a georeferenced grid, as rioxarray opens it."""
    lines, columns = image.shape
    x = TRANSFORM.c + 10 * (np.arange(columns) + 0.5)
    y = TRANSFORM.f - 10 * (np.arange(lines) + 0.5)
    if band:
        array = xarray.DataArray(image[None], dims=("band", "y", "x"), coords={"band": [1], "y": y, "x": x})
    else:
        array = xarray.DataArray(image, dims=("y", "x"), coords={"y": y, "x": x})
    array.attrs["long_name"] = "land cover"
    array = array.rio.write_crs(CRS).rio.write_transform(TRANSFORM)
    return array.rio.write_nodata(nodata) if nodata is not None else array


@pytest.mark.parametrize("band", [False, True], ids=["y-x", "band-y-x"])
@pytest.mark.parametrize("chunks", [None, 25], ids=["numpy", "dask"])
@pytest.mark.parametrize("declared, options, cli_extra, nodata_out", [
    (0, dict(square=4), [], 255),
    (0, dict(square=4, nodata=None), ["--nodata", "none"], None),
    (None, dict(circle=3, nodata=7, edges="partial", nodata_out=2), ["--nodata", "7"], 2),
    (None, dict(circle=3), [], None),
], ids=["declared", "declared-ignored", "given-partial", "none"])
def test_dataarray_keeps_its_grid(tmp_path, band, chunks, declared, options, cli_extra, nodata_out):
    image = holed_image(seed=6)
    source = grid(image, band=band, nodata=declared)
    if chunks:
        source = source.chunk(chunks)
    got = densimap.xarray.density(source, 50, 150, **options)
    assert isinstance(got.data, da.Array) == bool(chunks)

    path = tmp_path / "in.tif"
    write_geotiff(path, image, nodata=declared)
    plain = {k: v for k, v in options.items() if k != "nodata"}
    wanted = cli_density_of(path, tmp_path / "out.raw", *cli_options(50, 150, plain), *cli_extra)
    np.testing.assert_array_equal(np.asarray(got.values).reshape(image.shape), wanted)
    assert got.dims == source.dims and got.name == source.name
    assert got.rio.crs == source.rio.crs and got.rio.transform() == source.rio.transform()
    assert got.attrs["long_name"] == "land cover" and got.rio.nodata == nodata_out
    xarray.testing.assert_equal(got.coords.to_dataset(), source.coords.to_dataset())


@pytest.mark.parametrize("array, error, message", [
    (grid(np.zeros((2, 5, 5), np.uint8)[0]).expand_dims(band=[1, 2]), ValueError, "one band, not 2"),
    (grid(np.zeros((5, 5), np.uint8)).astype(np.float32), TypeError, "uint8"),
    (np.zeros((5, 5), np.uint8), TypeError, "xarray.DataArray"),
])
def test_dataarray_refused(array, error, message):
    with pytest.raises(error, match=message):
        densimap.xarray.density(array, 0, 1, square=1)


def test_module_imports_without_dask():
    # The blocker makes `import dask` and `import xarray` fail as when they are not installed.
    code = ("import sys, numpy\n"
            "for name in ('dask', 'distributed', 'xarray', 'rioxarray'): sys.modules[name] = None\n"
            "import densimap\n"
            "print(densimap.density(numpy.full((3, 3), 5, numpy.uint8), 0, 9, square=1)[1, 1])\n")
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60)
    assert done.returncode == 0 and done.stdout == "100\n", done.stderr



@pytest.mark.parametrize("lines, columns, threads, tile", [
    (40000, 40000, 12, 512), (20000, 20000, 12, 512), (100000, 100000, 12, 512), (300, 700, 12, 512),
    (5000, 3000, 7, 256), (1, 1, 1, 1), (99999, 1000000, 15, 512),
])
def test_strips_fill_the_threads(lines, columns, threads, tile):
    strip, across = densimap.dask.strips(lines, columns, threads, tile)
    count = -(-lines // strip)
    assert across == columns
    assert strip % tile == 0
    # Each strip within 64 MB unless one tile of lines passes it already.
    assert strip * columns <= 64 << 20 or strip == tile
    # The strips fill whole turns of the threads: a tile of lines fewer a
    # strip would take more strips than those turns hold.
    turns = -(-count // threads)
    if strip > tile:
        assert -(-lines // (strip - tile)) > turns * threads


def test_strips_refuse_an_empty_map():
    with pytest.raises(ValueError, match="at least one line"):
        densimap.dask.strips(0, 10, 4)
