"""What the algorithms share: the engine, the reading of a band, the writing of
a GeoTIFF as densimap-cli writes it, and the base class with the icon."""

import os
import sys
import tempfile

from qgis.core import QgsProcessingAlgorithm, QgsProcessingException
from qgis.PyQt.QtCore import QCoreApplication
from qgis.PyQt.QtGui import QIcon

HERE = os.path.dirname(__file__)
ICON = os.path.join(HERE, "densimap.png")


def engine():
    """The module densimap: the installed one, else the copy the plugin's zip carries in lib/."""
    try:
        import densimap
    except ImportError:
        bundled = os.path.join(HERE, "lib")
        if not os.path.isdir(bundled):
            raise QgsProcessingException(
                "The Python module densimap is missing: install Densimap's python component "
                "(cmake --install BUILD --component python) or put its folder on PYTHONPATH."
            )
        sys.path.insert(0, bundled)
        import densimap
    return densimap


def gdal():
    from osgeo import gdal as module

    module.UseExceptions()
    return module


class Algorithm(QgsProcessingAlgorithm):
    """Our algorithms' common part: group, icon, a fresh instance."""

    def tr(self, text):
        return QCoreApplication.translate("Densimap", text)

    def createInstance(self):  # noqa: N802
        return type(self)()

    def icon(self):
        return QIcon(ICON) if os.path.exists(ICON) else super().icon()

    def flags(self):
        # The engine is thread-safe and releases the interpreter's lock.
        return super().flags() | QgsProcessingAlgorithm.FlagSupportsBatch


def optional_int(algorithm, parameters, name, context):
    """An optional whole number parameter; None when left empty."""
    value = parameters.get(name)
    if value is None or value == "" or (hasattr(value, "isNull") and value.isNull()):
        return None
    return algorithm.parameterAsInt(parameters, name, context)


def layer_source(layer):
    """The GDAL name of a raster layer's data."""
    if layer is None:
        raise QgsProcessingException("No input raster layer.")
    if layer.providerType() != "gdal":
        raise QgsProcessingException(
            f"{layer.name()} is read by the {layer.providerType()} provider: only rasters GDAL reads are analysed"
        )
    return layer.dataProvider().dataSourceUri()


def open_band(layer, number):
    """(dataset, band) of the layer's band `number` (from 1); the dataset keeps the band alive.
    Refuses a band that is not of 8-bit unsigned samples, as densimap-cli does."""
    module = gdal()
    source = layer_source(layer)
    try:
        dataset = module.Open(source)
    except RuntimeError as error:
        raise QgsProcessingException(f"{source} cannot be read: {error}")
    if not 1 <= number <= dataset.RasterCount:
        raise QgsProcessingException(f"{source} has {dataset.RasterCount} band(s): band {number} is not one")
    band = dataset.GetRasterBand(number)
    if band.DataType != module.GDT_Byte or band.GetMetadataItem("PIXELTYPE", "IMAGE_STRUCTURE") == "SIGNEDBYTE":
        raise QgsProcessingException(
            f"{source}: band {number} holds {module.GetDataTypeName(band.DataType)} samples, not the 8-bit "
            "unsigned gray values the density analyses (convert it first, for example with gdal_translate "
            "-ot Byte -scale)"
        )
    return dataset, band


def declared_nodata(band):
    """The band's NoData when it is a gray value, as densimap-cli honours it; else None."""
    value = band.GetNoDataValue()
    if value is None or not 0 <= value <= 255 or value != int(value):
        return None
    return int(value)


def band_number(algorithm, parameters, context):
    # Optional, so that qgis_process takes its default of 1 when it is not given.
    number = optional_int(algorithm, parameters, "BAND", context)
    return 1 if number is None else number


def read_band(band, feedback):
    samples = band.ReadAsArray()
    if samples is None:
        raise QgsProcessingException("The band's samples cannot be read.")
    feedback.setProgress(5)
    return samples


TILE = 256


def _needs_bigtiff(lines, columns, bands):
    # As densimap-cli's writer decides it for DEFLATE: a classic TIFF's offsets are 32-bit.
    tile_bytes = TILE * TILE
    tiles = -(-lines // TILE) * -(-columns // TILE)
    worst = tiles * (tile_bytes + tile_bytes // 64 + 64 + 32) + (1 << 20)
    return worst > (2**32 - 1) // max(bands, 1)


def write_geotiff(path, source, bands, *, nodata=None, names=(), metadata=None, colours=None):
    """Writes `bands` (2-D uint8 arrays) to `path` on the grid of the GDAL dataset
    `source`, with the creation options and in the order of densimap-cli's
    writer, so that the file is the one it writes. The file appears whole or not at all."""
    module = gdal()
    lines, columns = bands[0].shape
    options = [
        "TILED=YES", "BLOCKXSIZE=256", "BLOCKYSIZE=256", "COMPRESS=DEFLATE", "NUM_THREADS=ALL_CPUS",
        "BIGTIFF=" + ("YES" if _needs_bigtiff(lines, columns, len(bands)) else "NO"), "INTERLEAVE=BAND",
        "PREDICTOR=2",
    ]
    if len(bands) > 1:
        options.append("PHOTOMETRIC=MINISBLACK")
    folder = os.path.dirname(os.path.abspath(path))
    handle, temporary = tempfile.mkstemp(prefix=".densimap-", suffix=".tif", dir=folder)
    os.close(handle)
    try:
        out = module.GetDriverByName("GTiff").Create(temporary, columns, lines, len(bands), module.GDT_Byte, options)
        transform = source.GetGeoTransform(can_return_null=True)
        if transform is not None:
            out.SetGeoTransform(transform)
        reference = source.GetSpatialRef()
        if reference is not None:
            out.SetSpatialRef(reference)
        for k in range(len(bands)):
            band = out.GetRasterBand(k + 1)
            if nodata is not None:
                band.SetNoDataValue(nodata)
            if k < len(names):
                band.SetDescription(names[k])
        first = out.GetRasterBand(1)
        for name, value in (metadata or {}).items():
            first.SetMetadataItem(name, value)
        if colours is not None:
            table = module.ColorTable()
            for v in range(256):
                table.SetColorEntry(v, (int(colours[v][0]), int(colours[v][1]), int(colours[v][2]), 255))
            first.SetColorInterpretation(module.GCI_PaletteIndex)
            first.SetColorTable(table)
        # A row of tiles at a time, band after band, as the batch tool lays them out.
        for top in range(0, lines, TILE):
            for k, samples in enumerate(bands):
                out.GetRasterBand(k + 1).WriteArray(samples[top:top + TILE], 0, top)
            out.FlushCache()
        out = None
        os.replace(temporary, path)
    except BaseException:
        out = None
        if os.path.exists(temporary):
            os.remove(temporary)
        raise


def bound_text(bound):
    return f"{bound:3.2f}".rstrip(" ")


def palette_classes(module, palette, scale):
    """The classes of built-in palette `palette` on `scale` (100 or 255): (upper
    bound, lower text, upper text, (r, g, b)) each, as the legend shows them."""
    if scale == 255:
        # The bounds the palette loads for 0..255: a running sum of 25.5, truncated.
        bounds, counter = [], 25.5
        for _ in range(10):
            bounds.append(float(int(counter)))
            counter += 25.5
    else:
        bounds = [10.0 * (k + 1) for k in range(10)]
    import numpy as np

    # Without smoothing every value gets its class's colour: a class's upper bound shows it.
    _, colours = module.colour(np.arange(256, dtype=np.uint8).reshape(1, 256), palette, scale=scale)
    rows, lower = [], 0.0
    for k, upper in enumerate(bounds):
        shown = max(upper, float(scale)) if k == len(bounds) - 1 else upper
        rows.append((upper, bound_text(lower), bound_text(shown), tuple(int(c) for c in colours[int(upper)])))
        lower = upper
    return rows


def classes_metadata(rows):
    return ";".join(f"{low}-{high}:{r},{g},{b}" for _, low, high, (r, g, b) in rows)


def qgis_style(rows, colours):
    """The .qml densimap-cli --style writes: a paletted renderer of band 1, each
    value labelled with the bounds of its class ("0" for 0, which no class colours)."""
    lines = [
        "<!DOCTYPE qgis PUBLIC 'http://mrcc.com/qgis.dtd' 'SYSTEM'>",
        '<qgis version="3.28.0" styleCategories="Symbology">',
        "  <pipe>",
        '    <rasterrenderer type="paletted" band="1" opacity="1" alphaBand="-1" nodataColor="">',
        "      <rasterTransparency/>",
        "      <colorPalette>",
    ]
    for v in range(256):
        label = "0"
        if v > 0:
            k = 0
            while k + 1 < len(rows) and v > rows[k][0]:
                k += 1
            label = f"{rows[k][1]} - {rows[k][2]}"
        r, g, b = (int(c) for c in colours[v])
        lines.append(f'        <paletteEntry value="{v}" color="#{r:02x}{g:02x}{b:02x}" alpha="255" label="{label}"/>')
    lines += [
        "      </colorPalette>",
        "    </rasterrenderer>",
        '    <brightnesscontrast brightness="0" contrast="0" gamma="1"/>',
        '    <huesaturation saturation="0" grayscaleMode="0" colorizeOn="0" colorizeStrength="100" '
        'colorizeRed="255" colorizeGreen="128" colorizeBlue="128"/>',
        '    <rasterresampler maxOversampling="2"/>',
        "  </pipe>",
        "  <blendMode>0</blendMode>",
        "</qgis>",
    ]
    return "\n".join(lines) + "\n"
