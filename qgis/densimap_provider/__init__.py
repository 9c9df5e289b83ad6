"""Densimap: density maps of 8-bit gray-tone rasters as QGIS Processing algorithms."""


def classFactory(iface):  # noqa: N802 - the name QGIS calls
    from .plugin import DensimapPlugin

    return DensimapPlugin(iface)
