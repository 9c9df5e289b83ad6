"""What the algorithms share: the module densimap, whose jobs open, check and
write every file as densimap-cli does, the input's file, the running of a
job with QGIS's feedback, and the base class with the icon."""

import os
import sys

from qgis.core import (
    QgsProcessingAlgorithm,
    QgsProcessingException,
    QgsProcessingParameterBand,
    QgsProcessingParameterBoolean,
    QgsProcessingParameterEnum,
    QgsProcessingParameterNumber,
    QgsProcessingParameterRasterLayer,
)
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


class InputRaster(QgsProcessingParameterRasterLayer):
    """A raster layer parameter whose value, when it is a file's path, is
    accepted as it is: the module opens it, confined to it. Processing's own
    check would load it as a layer first, with QGIS's GDAL opening whatever
    the file names and the files beside it."""

    def checkValueIsAcceptable(self, value, context=None):  # noqa: N802
        if isinstance(value, str) and os.path.isfile(value):
            return True
        return super().checkValueIsAcceptable(value, context)


class RasterOutput:
    """An algorithm whose raster output is a GeoTIFF: the only kind QGIS is offered."""

    def supportedOutputRasterLayerExtensions(self):  # noqa: N802
        return ["tif"]


def optional_int(algorithm, parameters, name, context):
    """An optional whole number parameter; None when left empty."""
    value = parameters.get(name)
    if value is None or value == "" or (hasattr(value, "isNull") and value.isNull()):
        return None
    return algorithm.parameterAsInt(parameters, name, context)


def input_file(algorithm, parameters, context):
    """The file of the INPUT raster layer, which the module opens itself,
    confined to it. A path is taken as it is: loading it as a layer would have
    QGIS's own GDAL open it first, with the files beside it."""
    value = parameters.get("INPUT")
    if isinstance(value, str) and os.path.isfile(value):
        return value
    layer = algorithm.parameterAsRasterLayer(parameters, "INPUT", context)
    if layer is None:
        raise QgsProcessingException("No input raster layer.")
    if layer.providerType() != "gdal":
        raise QgsProcessingException(
            f"{layer.name()} is read by the {layer.providerType()} provider: only raster files are analysed"
        )
    return layer.source()


def band_number(algorithm, parameters, context):
    # Optional, so that qgis_process takes its default of 1 when it is not given.
    number = optional_int(algorithm, parameters, "BAND", context)
    return 1 if number is None else number


def output_file(algorithm, parameters, context):
    """The OUTPUT file, a GeoTIFF."""
    path = algorithm.parameterAsOutputLayer(parameters, "OUTPUT", context)
    if os.path.splitext(path)[1].lower() not in (".tif", ".tiff"):
        raise QgsProcessingException(f"{path}: the output is written as a GeoTIFF: give it a .tif name")
    return path


# How the module's messages name the algorithms' parameters.
NAMES = {"min": "MIN", "max": "MAX", "classes": "CLASSES", "square": "SIZE", "circle": "SIZE", "scale": "SCALE",
         "nodata": "NODATA", "nodata_out": "NODATA_OUT", "min_valid": "MIN_VALID", "edges": "EDGES", "band": "BAND",
         "palette": "PALETTE", "smooth": "SMOOTH", "allow_vrt": "ALLOW_VRT", "compress": "COMPRESSION",
         "compress_level": "COMPRESS_LEVEL", "overviews": "OVERVIEWS", "None": "-1"}

COMPRESSIONS = ["deflate", "zstd", "lzw", "none"]


def add_output_layout(algorithm):
    """The GeoTIFF's COMPRESSION, its COMPRESS_LEVEL and OVERVIEWS."""
    algorithm.addParameter(QgsProcessingParameterEnum(
        "COMPRESSION", algorithm.tr("Compression of the GeoTIFF"), COMPRESSIONS, defaultValue=0))
    algorithm.addParameter(QgsProcessingParameterNumber(
        "COMPRESS_LEVEL",
        algorithm.tr("Compression level (deflate 1-9, default 6; zstd 1-22, default 3, faster than deflate)"),
        QgsProcessingParameterNumber.Integer, None, True, 1, 22))
    algorithm.addParameter(QgsProcessingParameterBoolean(
        "OVERVIEWS", algorithm.tr("Internal overviews, Cloud-Optimized (the map opens fast at every scale)"), False))


def output_layout_options(algorithm, parameters, context):
    """The module's keywords of the GeoTIFF's layout."""
    return {"compress": COMPRESSIONS[algorithm.parameterAsEnum(parameters, "COMPRESSION", context)],
            "compress_level": optional_int(algorithm, parameters, "COMPRESS_LEVEL", context),
            "overviews": algorithm.parameterAsBool(parameters, "OVERVIEWS", context)}


def add_input(algorithm, description):
    """The INPUT raster, its BAND and ALLOW_VRT."""
    algorithm.addParameter(InputRaster("INPUT", algorithm.tr(description)))
    algorithm.addParameter(QgsProcessingParameterBand("BAND", algorithm.tr("Band"), 1, "INPUT", optional=True))
    algorithm.addParameter(QgsProcessingParameterBoolean(
        "ALLOW_VRT", algorithm.tr("Open a VRT mosaic (once each file it names was checked)"), False))


def input_options(algorithm, parameters, context):
    """The module's keywords of the input: its band, whether a mosaic opens, and the parameters' names."""
    return {"band": band_number(algorithm, parameters, context),
            "allow_vrt": algorithm.parameterAsBool(parameters, "ALLOW_VRT", context), "names": NAMES}


def run_job(job, feedback, start=5):
    """Runs job(cancel=..., progress=...) of the module with QGIS's feedback: its
    cancel, its progress bar from `start` to 100 %, and the module's refusals as
    processing errors with the module's reason."""
    module = engine()

    def progress(done, total):
        feedback.setProgress(start + (100 - start) * done / max(total, 1))

    feedback.setProgress(start)
    try:
        return job(cancel=feedback.isCanceled, progress=progress)
    except module.Cancelled:
        raise QgsProcessingException("The treatment was cancelled.")
    except (ValueError, OSError, MemoryError) as error:
        raise QgsProcessingException(str(error))
