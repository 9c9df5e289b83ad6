"""The plugin: it only registers the Processing provider, in the desktop and in qgis_process."""

from qgis.core import QgsApplication

from .provider import DensimapProvider


class DensimapPlugin:
    def __init__(self, iface=None):
        self.iface = iface
        self.provider = None

    def initProcessing(self):  # noqa: N802 - the name QGIS calls
        # qgis_process calls this one alone; the desktop calls initGui too.
        if self.provider is None:
            self.provider = DensimapProvider()
            QgsApplication.processingRegistry().addProvider(self.provider)

    def initGui(self):  # noqa: N802
        self.initProcessing()

    def unload(self):
        if self.provider is not None:
            QgsApplication.processingRegistry().removeProvider(self.provider)
            self.provider = None
