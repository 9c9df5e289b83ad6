"""Density map: the share of item pixels in the window of every pixel."""

import numpy as np
from qgis.core import (
    QgsProcessingException,
    QgsProcessingParameterBand,
    QgsProcessingParameterBoolean,
    QgsProcessingParameterEnum,
    QgsProcessingParameterNumber,
    QgsProcessingParameterRasterDestination,
    QgsProcessingParameterRasterLayer,
    QgsProcessingParameterString,
)

from .common import Algorithm, band_number, declared_nodata, engine, open_band, optional_int, read_band, write_geotiff

SCALES = (100, 255)
EDGES = (None, "zero", "partial")
MOST_CLASSES = 16

HELP = """<p>For every pixel, the share of <i>item</i> pixels (gray values from Min to Max, both included) in the window centred on it, on a 0 - 100 or 0 - 255 scale. The output is a GeoTIFF on the input's grid, byte for byte what <tt>densimap-cli density</tt> writes with the same options.</p>
<p><b>Window</b>: a square of (2 x range + 1) pixels on a side (range 0: the pixel alone), or the digital disk of the given radius (1 or more): the cells whose centre lies within the radius of the pixel's centre.</p>
<p><b>All configurations</b> gives every pixel the share of its window; <b>Centered</b> only pixels that are item pixels themselves (the others get 0).</p>
<p><b>Border</b>: a pixel whose window leaves the image gets 0, so a border as wide as the range or radius stays 0, unless NoData is left out of the windows.</p>
<p><b>NoData</b>: empty takes the value the input declares, -1 counts every cell as a gray value, 0 to 255 leaves cells of that value out of the windows: a pixel then gets the share of the item among the valid cells of its window, and the cells beyond the image's edges count as NoData too (Edges: partial), so that pixels near an edge get the share of the part of their window inside the image. A pixel that is NoData itself, or whose window has fewer valid cells than Min valid percent of its cells, gets the output NoData (default 255; on the 0 - 255 scale it must be given), which the GeoTIFF declares.</p>
<p><b>Classes</b>: "60:100;120:200" computes one band per class (MIN:MAX each, at most 16) in place of Min and Max.</p>
<p>Cancel stops the engine within a fraction of a second; nothing is written.</p>"""


class DensityAlgorithm(Algorithm):
    def name(self):
        return "density"

    def displayName(self):  # noqa: N802
        return self.tr("Density map")

    def shortHelpString(self):  # noqa: N802
        return self.tr(HELP)

    def initAlgorithm(self, config=None):  # noqa: N802
        self.addParameter(QgsProcessingParameterRasterLayer("INPUT", self.tr("Input raster (8-bit gray values)")))
        self.addParameter(QgsProcessingParameterBand("BAND", self.tr("Band"), 1, "INPUT", optional=True))
        number = QgsProcessingParameterNumber.Integer
        # No bounds of Processing's own: the engine refuses what it cannot serve, with its reason.
        self.addParameter(QgsProcessingParameterNumber("MIN", self.tr("Min (lowest gray value of the item)"), number, 60))
        self.addParameter(QgsProcessingParameterNumber("MAX", self.tr("Max (highest gray value of the item)"), number, 100))
        self.addParameter(
            QgsProcessingParameterEnum("SHAPE", self.tr("Window"), [self.tr("Square"), self.tr("Disk")], defaultValue=1)
        )
        self.addParameter(QgsProcessingParameterNumber("SIZE", self.tr("Range of the square or radius of the disk"), number, 10))
        self.addParameter(QgsProcessingParameterBoolean("CENTERED", self.tr("Centered (only item pixels get a value)"), False))
        self.addParameter(
            QgsProcessingParameterEnum("SCALE", self.tr("Scale"), [self.tr("0 - 100"), self.tr("0 - 255")], defaultValue=0)
        )
        self.addParameter(
            QgsProcessingParameterNumber(
                "NODATA", self.tr("NoData gray value left out of the windows (empty: the input's; -1: none)"), number,
                None, True
            )
        )
        self.addParameter(
            QgsProcessingParameterNumber("NODATA_OUT", self.tr("Output NoData value (empty: 255)"), number, None, True)
        )
        self.addParameter(QgsProcessingParameterNumber("MIN_VALID", self.tr("Min valid cells of a window (percent)"), number, 50))
        self.addParameter(
            QgsProcessingParameterEnum(
                "EDGES",
                self.tr("Edges"),
                [self.tr("Default (partial with NoData, else zero)"), self.tr("Zero"), self.tr("Partial")],
                defaultValue=0,
            )
        )
        self.addParameter(
            QgsProcessingParameterString("CLASSES", self.tr("Classes, one band each (MIN:MAX;MIN:MAX...)"), None, False, True)
        )
        self.addParameter(QgsProcessingParameterRasterDestination("OUTPUT", self.tr("Density map")))

    def _classes(self, parameters, context):
        """[(min, max)], and the band names: "MIN-MAX" with CLASSES, none with Min and Max."""
        text = (self.parameterAsString(parameters, "CLASSES", context) or "").strip()
        if not text:
            low = self.parameterAsInt(parameters, "MIN", context)
            high = self.parameterAsInt(parameters, "MAX", context)
            return [(low, high)], []
        classes = []
        for part in text.split(";"):
            pieces = part.strip().split(":")
            try:
                if len(pieces) != 2:
                    raise ValueError
                classes.append((int(pieces[0]), int(pieces[1])))
            except ValueError:
                raise QgsProcessingException(f"give a class as MIN:MAX, two whole numbers, not '{part.strip()}'")
        if len(classes) > MOST_CLASSES:
            raise QgsProcessingException(f"at most {MOST_CLASSES} classes in one run")
        return classes, [f"{low}-{high}" for low, high in classes]

    def _request(self, parameters, context):
        """What a run computes: the layer's dataset and band, the classes, the
        module's keyword arguments and the NoData the output declares."""
        layer = self.parameterAsRasterLayer(parameters, "INPUT", context)
        dataset, band = open_band(layer, band_number(self, parameters, context))
        classes, names = self._classes(parameters, context)
        size = self.parameterAsInt(parameters, "SIZE", context)
        scale = SCALES[self.parameterAsEnum(parameters, "SCALE", context)]
        options = {
            "square" if self.parameterAsEnum(parameters, "SHAPE", context) == 0 else "circle": size,
            "centered": self.parameterAsBool(parameters, "CENTERED", context),
            "scale": scale,
            "min_valid": self.parameterAsInt(parameters, "MIN_VALID", context),
            "edges": EDGES[self.parameterAsEnum(parameters, "EDGES", context)],
        }
        nodata = optional_int(self, parameters, "NODATA", context)
        options["nodata"] = declared_nodata(band) if nodata is None else None if nodata == -1 else nodata
        out = optional_int(self, parameters, "NODATA_OUT", context)
        aware = options["nodata"] is not None or options["edges"] == "partial"
        # Without NoData left out, the output NoData is only declared, as the batch tool does for a GeoTIFF.
        if aware:
            options["nodata_out"] = out
        declared = (255 if out is None else out) if aware else out
        return dataset, band, classes, names, options, declared

    def checkParameterValues(self, parameters, context):  # noqa: N802
        ok, message = super().checkParameterValues(parameters, context)
        if not ok:
            return ok, message
        try:
            _, _, classes, _, options, _ = self._request(parameters, context)
            module = engine()
            # One pixel: the engine's own checks, at no cost.
            module.density(np.zeros((1, 1), np.uint8), *classes[0], **options)
        except QgsProcessingException as error:
            return False, str(error)
        except (ValueError, TypeError) as error:
            return False, str(error)
        return True, ""

    def processAlgorithm(self, parameters, context, feedback):  # noqa: N802
        dataset, band, classes, names, options, declared = self._request(parameters, context)
        output = self.parameterAsOutputLayer(parameters, "OUTPUT", context)
        module = engine()
        samples = read_band(band, feedback)
        results = []
        for k, (low, high) in enumerate(classes):
            if feedback.isCanceled():
                break
            if len(classes) > 1:
                feedback.pushInfo(f"class {low}:{high}")
            # The engine's lines done, within this class's share of the bar.
            def shown(done, total, k=k):
                feedback.setProgress(5 + 85 * (k + done / max(total, 1)) / len(classes))

            try:
                results.append(
                    module.density(samples, low, high, cancel=feedback.isCanceled, progress=shown, **options)
                )
            except module.Cancelled:
                break
            except ValueError as error:
                raise QgsProcessingException(str(error))
            feedback.setProgress(5 + 85 * (k + 1) / len(classes))
        if feedback.isCanceled():
            raise QgsProcessingException(self.tr("The treatment was cancelled."))
        write_geotiff(output, dataset, results, nodata=declared, names=names)
        feedback.setProgress(100)
        return {"OUTPUT": output}
