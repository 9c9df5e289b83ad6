"""The Processing provider "Densimap" and its algorithms."""

import os

from qgis.core import QgsProcessingProvider
from qgis.PyQt.QtGui import QIcon

from .colour_algorithm import ColourAlgorithm
from .density_algorithm import DensityAlgorithm
from .graytones_algorithm import GrayTonesAlgorithm
from .histogram_algorithm import HistogramAlgorithm

ICON = os.path.join(os.path.dirname(__file__), "densimap.png")


class DensimapProvider(QgsProcessingProvider):
    def id(self):
        return "densimap"

    def name(self):
        return "Densimap"

    def longName(self):  # noqa: N802
        return "Densimap: density maps of gray-tone rasters"

    def icon(self):
        # The icon is copied in at build time: a source checkout has none.
        return QIcon(ICON) if os.path.exists(ICON) else super().icon()

    def supportedOutputRasterLayerExtensions(self):  # noqa: N802
        return ["tif"]

    def loadAlgorithms(self):  # noqa: N802
        for algorithm in (DensityAlgorithm(), ColourAlgorithm(), HistogramAlgorithm(), GrayTonesAlgorithm()):
            self.addAlgorithm(algorithm)
