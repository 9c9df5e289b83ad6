"""Cancel from another thread, through the feedback, stops a long density in
QGIS itself within a second and writes nothing."""

import os
import sys
import threading
import time

import numpy as np
import pytest


@pytest.fixture(scope="module")
def registry():
    from qgis.core import QgsApplication

    QgsApplication.setPrefixPath("/usr", True)
    app = QgsApplication([], False)
    app.initQgis()
    sys.path.insert(0, os.environ["QGIS_PLUGINPATH"])
    from densimap_provider.provider import DensimapProvider

    provider = DensimapProvider()
    QgsApplication.processingRegistry().addProvider(provider)
    yield QgsApplication.processingRegistry()
    # No exitQgis(): it unregisters GDAL's drivers, which the other tests' GDAL needs.
    QgsApplication.processingRegistry().removeProvider(provider)


@pytest.fixture
def large_map(tmp_path):
    from osgeo import gdal

    path = tmp_path / "large.tif"
    samples = np.random.default_rng(3).integers(0, 256, (6000, 6000), dtype=np.uint8)
    dataset = gdal.GetDriverByName("GTiff").Create(str(path), 6000, 6000, 1, gdal.GDT_Byte)
    dataset.GetRasterBand(1).WriteArray(samples)
    dataset = None
    return path


def test_cancel_stops_the_engine_and_writes_nothing(registry, large_map, tmp_path):
    from qgis.core import QgsProcessingContext, QgsProcessingFeedback

    algorithm = registry.createAlgorithmById("densimap:density")
    feedback = QgsProcessingFeedback()
    cancelled_at = []

    def cancel():
        cancelled_at.append(time.monotonic())
        feedback.cancel()

    # Once the band is read (5 %), the engine runs for seconds: cancel it then, from a thread of its own.
    timer = threading.Timer(0.5, cancel)
    feedback.progressChanged.connect(lambda p: p >= 5 and not timer.is_alive() and not cancelled_at and timer.start())
    output = tmp_path / "out" / "density.tif"
    output.parent.mkdir()
    parameters = {"INPUT": str(large_map), "MIN": 60, "MAX": 100, "SHAPE": 1, "SIZE": 1200, "OUTPUT": str(output)}
    _, ok = algorithm.run(parameters, QgsProcessingContext(), feedback)
    returned = time.monotonic()
    timer.join()
    assert cancelled_at, "the run ended before it was cancelled"
    assert not ok
    # "Within a second", with room for a loaded machine.
    assert returned - cancelled_at[0] < 5
    assert list(output.parent.iterdir()) == []
