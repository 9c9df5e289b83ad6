"""densimap.run and densimap.run_colour: the batch tool's jobs from Python,
file to file, with its bytes, its refusals as exceptions, and nothing left
behind by a failed or cancelled run."""

import logging
import os
import stat
import threading

import numpy as np
import pytest

import densimap
from conftest import SAMPLES, cli_ok, run_cli

gdal = pytest.importorskip("osgeo.gdal")
osr = pytest.importorskip("osgeo.osr")
gdal.UseExceptions()


@pytest.fixture(scope="module")
def coast(tmp_path_factory):
    """scan.raw as a GeoTIFF on a UTM grid, its sea (0) declared as NoData."""
    path = tmp_path_factory.mktemp("coast") / "coast.tif"
    scan = np.fromfile(SAMPLES / "scan.raw", np.uint8).reshape(400, 600).copy()
    scan[:60, :90] = 0
    dataset = gdal.GetDriverByName("GTiff").Create(str(path), 600, 400, 1, gdal.GDT_Byte)
    dataset.SetGeoTransform((440720, 30, 0, 3751320, 0, -30))
    utm = osr.SpatialReference()
    utm.ImportFromEPSG(32633)
    dataset.SetSpatialRef(utm)
    dataset.GetRasterBand(1).SetNoDataValue(0)
    dataset.GetRasterBand(1).WriteArray(scan)
    dataset = None
    return path


# (batch-tool options, run's keywords, output name)
JOBS = {
    "disk, the declared NoData": (["--min", 60, "--max", 100, "--circle", 10], dict(min=60, max=100, circle=10), "o.tif"),
    "square, centered, 0..255": (["--min", 0, "--max", 59, "--square", 5, "--centered", "--scale", 255,
                                  "--nodata", "none"],
                                 dict(min=0, max=59, square=5, centered=True, scale=255, nodata=None), "o.tif"),
    "classes in bands": (["--class", "60:100", "--class", "120:200", "--square", 3],
                         dict(classes=[(60, 100), "120:200"], square=3), "o.tif"),
    "classes in files": (["--class", "60:100", "--class", "120:200", "--square", 3],
                         dict(classes=[(60, 100), (120, 200)], square=3), "o.raw"),
    "palette and style": (["--min", 60, "--max", 100, "--circle", 4, "--palette", 2, "--smooth", "--style"],
                          dict(min=60, max=100, circle=4, palette=2, smooth=True, style=True), "o.tif"),
    "a region, compressed": (["--min", 60, "--max", 100, "--circle", 4, "--region", "10,20,100,200", "--compress",
                              "lzw"],
                             dict(min=60, max=100, circle=4, region=(10, 20, 100, 200), compress="lzw"), "o.tif"),
    "zstd at a level, overviews": (["--min", 60, "--max", 100, "--circle", 4, "--compress", "zstd",
                                    "--compress-level", 7, "--overviews"],
                                   dict(min=60, max=100, circle=4, compress="zstd", compress_level=7, overviews=True),
                                   "o.tif"),
    "deflate at level 1, colours and overviews": (["--min", 60, "--max", 100, "--circle", 4, "--compress-level", 1,
                                                   "--palette", 3, "--overviews"],
                                                  dict(min=60, max=100, circle=4, compress_level=1, palette=3,
                                                       overviews=True), "o.tif"),
    "a small budget": (["--min", 60, "--max", 100, "--circle", 6, "--memory", "8M", "--nodata", 30, "--min-valid",
                        80], dict(min=60, max=100, circle=6, memory="8M", nodata=30, min_valid=80), "o.png"),
}


@pytest.mark.parametrize("job", JOBS.values(), ids=JOBS.keys())
def test_run_writes_the_batch_tools_files(job, coast, tmp_path):
    options, keywords, name = job
    (tmp_path / "cli").mkdir()
    (tmp_path / "py").mkdir()
    cli_ok("density", coast, tmp_path / "cli" / name, "--quiet", *options)
    files = densimap.run(str(coast), str(tmp_path / "py" / name), **keywords)
    made = sorted(os.listdir(tmp_path / "cli"))
    assert sorted(os.listdir(tmp_path / "py")) == made
    assert sorted(os.path.basename(f) for f in files) == [f for f in made if not f.endswith(".txt")]
    for file in made:
        assert (tmp_path / "py" / file).read_bytes() == (tmp_path / "cli" / file).read_bytes(), file
        # The batch tool's mode: what the umask leaves of 0666.
        assert stat.S_IMODE(os.stat(tmp_path / "py" / file).st_mode) == stat.S_IMODE(
            os.stat(tmp_path / "cli" / file).st_mode)


def test_run_colour_is_the_coloured_run(coast, tmp_path):
    densimap.run(str(coast), str(tmp_path / "d.tif"), min=60, max=100, circle=10)
    densimap.run(str(coast), str(tmp_path / "once.tif"), min=60, max=100, circle=10, palette=3, style=True)
    files = densimap.run_colour(str(tmp_path / "d.tif"), str(tmp_path / "c.tif"), 3, style=True)
    assert files == [str(tmp_path / "c.tif"), str(tmp_path / "c.qml")]
    assert (tmp_path / "c.tif").read_bytes() == (tmp_path / "once.tif").read_bytes()
    assert (tmp_path / "c.qml").read_bytes() == (tmp_path / "once.qml").read_bytes()


@pytest.mark.parametrize("keywords, error, message", [
    (dict(max=100, circle=3), ValueError, "min is required"),
    (dict(min=1, max=2, classes=[(1, 2)], circle=3), ValueError, "classes replaces min and max"),
    (dict(classes=["1-2"], circle=3), ValueError, "give a class as MIN:MAX, two whole numbers, not '1-2'"),
    (dict(classes=[(k, k) for k in range(17)], circle=3), ValueError, "at most 16 classes (classes) in one run"),
    (dict(min=1, max=2, circle=0), ValueError, "The radius of the circle must be at least 1."),
    (dict(min=1, max=2, circle=3, scale=255), ValueError, "give nodata_out=V, or nodata=None to count every cell"),
    (dict(min=1, max=2, circle=3, threads=2000), ValueError, "threads must be from 1 to 1024, or 0 for all cores"),
    (dict(min=1, max=2, circle=3, palette=9), ValueError, "palette must be from 1 to 5, not 9"),
    (dict(min=1, max=2, circle=3, memory="12Q"), ValueError, "memory must be a number of bytes"),
    (dict(min=1, max=2, circle=3, region=(0, 9223372036854775807, 1, 1)), OSError, "leaves the image"),
    (dict(min=1, max=2, circle=3, band=2), OSError, "there is no band 2"),
    (dict(min=1, max=2, circle=3, compress="zip"), ValueError, "compress must be deflate, zstd, lzw or none"),
    (dict(min=1, max=2, circle=3, compress="lzw", compress_level=3), ValueError,
     "compress_level takes a level for deflate and zstd only, not for lzw"),
    (dict(min=1, max=2, circle=3, compress_level=10), ValueError, "compress_level must be from 1 to 9 for deflate"),
    (dict(min=1, max=2, circle=3, compress="zstd", compress_level=23), ValueError,
     "compress_level must be from 1 to 22 for zstd, not 23"),
    (dict(min=1, max=2, circle=3, shape="disk"), TypeError, "unexpected keyword argument 'shape'"),
])
def test_refusals_are_exceptions_with_the_reason(coast, tmp_path, keywords, error, message):
    with pytest.raises(error) as refused:
        densimap.run(str(coast), str(tmp_path / "out.tif"), **keywords)
    assert message in str(refused.value)
    assert list(tmp_path.iterdir()) == []


def test_inputs_and_outputs_that_cannot_be(coast, tmp_path):
    with pytest.raises(OSError, match="missing.tif"):
        densimap.run(str(tmp_path / "missing.tif"), str(tmp_path / "o.tif"), min=1, max=2, circle=1)
    with pytest.raises(ValueError, match="the output must be a .raw, .bmp, .tif or .png file"):
        densimap.run(str(coast), str(tmp_path / "o.jpg"), min=1, max=2, circle=1)
    with pytest.raises(OSError, match="is the input"):
        densimap.run(str(coast), str(coast), min=1, max=2, circle=1)
    (tmp_path / "folder.tif").mkdir()
    with pytest.raises(OSError):
        densimap.run(str(coast), str(tmp_path / "folder.tif"), min=1, max=2, circle=1)
    # A dataset XML under a GeoTIFF's name is opened only when asked for, and then names its sources.
    (tmp_path / "mosaic.tif").write_text(
        '<VRTDataset rasterXSize="4" rasterYSize="4"><VRTRasterBand dataType="Byte" band="1"><SimpleSource>'
        "<SourceFilename>/etc/passwd</SourceFilename></SimpleSource></VRTRasterBand></VRTDataset>")
    with pytest.raises(OSError, match="give allow_vrt to open it"):
        densimap.run(str(tmp_path / "mosaic.tif"), str(tmp_path / "o.tif"), min=1, max=2, circle=1)
    with pytest.raises(OSError, match="/etc/passwd"):
        densimap.run(str(tmp_path / "mosaic.tif"), str(tmp_path / "o.tif"), min=1, max=2, circle=1, allow_vrt=True)
    assert not (tmp_path / "o.tif").exists()


def test_check_refuses_as_run_does_without_writing(coast, tmp_path):
    densimap.check(str(coast), str(tmp_path / "o.tif"), min=1, max=2, circle=3)
    with pytest.raises(ValueError, match="palette needs a .bmp, .tif or .png output"):
        densimap.check(str(coast), str(tmp_path / "o.raw"), min=1, max=2, circle=3, palette=1)
    # What the input declares is known once it is opened.
    with pytest.raises(ValueError, match="give nodata_out=V"):
        densimap.check(str(coast), str(tmp_path / "o.tif"), min=1, max=2, circle=3, scale=255)
    with pytest.raises(OSError, match="missing.tif"):
        densimap.check(str(tmp_path / "missing.tif"), str(tmp_path / "o.tif"), min=1, max=2, circle=3)
    assert list(tmp_path.iterdir()) == []


def test_notes_progress_and_cancel(coast, tmp_path, caplog):
    notes, steps = [], []
    densimap.run(str(coast), str(tmp_path / "n.raw"), min=60, max=100, circle=3, notes=notes.append,
                 progress=lambda done, total: steps.append((done, total)))
    assert notes[0].endswith("declares 0 as NoData: those cells are left out of the windows "
                             "(nodata=None counts them as a gray value)")
    assert "carries no georeferencing" in notes[1]
    assert steps[-1][0] == steps[-1][1] == 400
    with caplog.at_level(logging.INFO, logger="densimap"):
        densimap.run(str(coast), str(tmp_path / "l.tif"), min=60, max=100, circle=3)
    assert "declares 0 as NoData" in caplog.text

    # Stopped once it has begun (without the cancel this takes a minute): the old file stays.
    np.random.default_rng(3).integers(0, 256, (4000, 4000), dtype=np.uint8).tofile(tmp_path / "big.raw")
    stop = threading.Event()
    (tmp_path / "keep.tif").write_bytes(b"old")
    with pytest.raises(densimap.Cancelled):
        densimap.run(str(tmp_path / "big.raw"), str(tmp_path / "keep.tif"), size=(4000, 4000), min=60, max=100,
                     circle=100, threads=1, nodata=7, cancel=stop, progress=lambda done, total: stop.set())
    assert (tmp_path / "keep.tif").read_bytes() == b"old"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["big.raw", "keep.tif", "l.tif", "n.raw", "n.txt"]


def test_the_declared_nodata_rules_of_the_core():
    assert [densimap.declared_nodata(v) for v in (0, 255, 12.0, 12.5, -1, 256, None)] == [0, 255, 12, None, None,
                                                                                       None, None]
    assert densimap.declared_nodata(65535, "uint16") == 65535
    assert densimap.declared_nodata(-9999, "int16") == -9999
    assert densimap.declared_nodata(-9999, "uint16") is None
    assert densimap.result_nodata() is None
    assert densimap.result_nodata(nodata_out=7) == 7
    assert densimap.result_nodata(nodata=0) == 255
    assert densimap.result_nodata(nodata=0, nodata_out=3) == 3
    assert densimap.result_nodata(edges="partial") == 255
    assert densimap.result_nodata(nodata=0, edges="zero") == 255
    done = run_cli("density", "--help")
    assert f"up to {densimap.MOST_CLASSES} classes" in done.stdout
