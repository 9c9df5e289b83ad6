"""What the plugin's tests share: a QGIS profile in a temporary home with the
plugin enabled, qgis_process and the batch tool, and GeoTIFFs made from the
samples. QGIS missing skips them all, with the reason."""

import os
import shutil
import subprocess
import tempfile
from pathlib import Path

import pytest

HERE = Path(__file__).resolve().parent
SOURCE = HERE.parents[1]
BUILD = Path(os.environ.get("DENSIMAP_BUILD", SOURCE / "build"))
CLI = os.environ.get("DENSIMAP_CLI", str(BUILD / "densimap-cli"))
SAMPLES = Path(os.environ.get("DENSIMAP_SAMPLES", SOURCE / "samples"))

# Before QGIS reads them: a profile of its own, no display, the plugin of the build tree.
HOME = Path(tempfile.mkdtemp(prefix="densimap-qgis-home-"))
os.environ.update(
    HOME=str(HOME),
    XDG_RUNTIME_DIR=str(HOME),
    QT_QPA_PLATFORM="offscreen",
    QGIS_PLUGINPATH=os.environ.get("QGIS_PLUGINPATH", str(BUILD / "qgis")),
)
os.chmod(HOME, 0o700)


def _qgis_process():
    # Debian's wrapper passes its QGIS_OPTS (--noversioncheck), which 3.22 refuses: the program itself.
    for name in ("qgis_process.bin", "qgis_process"):
        found = shutil.which(name)
        if found:
            return found
    return None


QGIS_PROCESS = _qgis_process()
try:
    import qgis.core  # noqa: F401
except ImportError:
    pytest.skip("QGIS is not installed (Debian: qgis python3-qgis)", allow_module_level=True)
if QGIS_PROCESS is None:
    pytest.skip("qgis_process is not installed (Debian: qgis)", allow_module_level=True)


def run_qgis(*args):
    """qgis_process with `args`: its completed process, output as text."""
    return subprocess.run([QGIS_PROCESS, *map(str, args)], capture_output=True, text=True, timeout=120)


def run_algorithm(algorithm, **parameters):
    return run_qgis("run", f"densimap:{algorithm}", "--", *(f"{k}={v}" for k, v in parameters.items()))


def cli_ok(*args):
    done = subprocess.run([CLI, *map(str, args)], capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    return done.stdout


@pytest.fixture(scope="session", autouse=True)
def plugin_enabled():
    done = run_qgis("plugins", "enable", "densimap_provider")
    assert done.returncode == 0, done.stdout + done.stderr
    yield
    shutil.rmtree(HOME, ignore_errors=True)


@pytest.fixture(scope="session")
def samples(tmp_path_factory):
    """GeoTIFFs of samples/scan.raw: `grid` on a UTM grid declaring NoData 0,
    `plain` with neither grid nor NoData."""
    import numpy as np
    from osgeo import gdal, osr

    gdal.UseExceptions()
    folder = tmp_path_factory.mktemp("samples")
    scan = np.fromfile(SAMPLES / "scan.raw", np.uint8).reshape(400, 600)
    paths = {}
    for name in ("grid", "plain"):
        paths[name] = folder / f"{name}.tif"
        dataset = gdal.GetDriverByName("GTiff").Create(str(paths[name]), 600, 400, 1, gdal.GDT_Byte)
        if name == "grid":
            dataset.SetGeoTransform((440720, 60, 0, 3751320, 0, -60))
            utm = osr.SpatialReference()
            utm.ImportFromEPSG(32633)
            dataset.SetSpatialRef(utm)
            dataset.GetRasterBand(1).SetNoDataValue(0)
        dataset.GetRasterBand(1).WriteArray(scan)
        dataset = None
    return paths
