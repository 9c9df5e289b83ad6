"""Density map: the share of item pixels in the window of every pixel."""

import os
import tempfile

from qgis.core import (
    QgsProcessingException,
    QgsProcessingParameterBoolean,
    QgsProcessingParameterEnum,
    QgsProcessingParameterNumber,
    QgsProcessingParameterRasterDestination,
    QgsProcessingParameterString,
)

from .common import (
    Algorithm, RasterOutput, add_input, add_output_layout, engine, input_file, input_options, optional_int, output_file,
    output_layout_options, run_job,
)

SCALES = (100, 255)
EDGES = (None, "zero", "partial")
SHAPES = ("square", "circle", "ring", "gaussian")
TYPES = (None, "float32")

HELP = """<p>For every pixel, the share of <i>item</i> pixels (gray values from Min to Max, both included) in the window centred on it, on a 0 - 100 or 0 - 255 scale. The output is a GeoTIFF on the input's grid, byte for byte what <tt>densimap-cli density</tt> writes with the same options, streamed: a map of any size is computed in the batch tool's memory.</p>
<p><b>Window</b>: a square of (2 x range + 1) pixels on a side (range 0: the pixel alone), the digital disk of the given radius (1 or more), a ring (the cells of the disk of radius R2 not in the disk of radius R1), or Gaussian weights of the given sigma (on the square of 3 sigma around the pixel).</p>
<p><b>Sizes</b>, when given, replace Size: several windows in one run, one band each, as "10,33,100", sizes as lengths on the input's map ("1000m", "1.5km", "300ft"; square, unrotated pixels of a projected reference system), and a ring's radii as "10:33" (several as "0:10,10:33").</p>
<p><b>Values</b>: shares on the scale, or fractions 0 to 1 as 32-bit floats (NaN for NoData).</p>
<p><b>All configurations</b> gives every pixel the share of its window; <b>Centered</b> only pixels that are item pixels themselves (the others get 0).</p>
<p><b>Border</b>: a pixel whose window leaves the image gets 0, so a border as wide as the range or radius stays 0, unless NoData is left out of the windows.</p>
<p><b>NoData</b>: empty takes the value the input declares, -1 counts every cell as a gray value, 0 to 255 leaves cells of that value out of the windows: a pixel then gets the share of the item among the valid cells of its window, and the cells beyond the image's edges count as NoData too (Edges: partial), so that pixels near an edge get the share of the part of their window inside the image. A pixel that is NoData itself, or whose window has fewer valid cells than Min valid percent of its cells, gets the output NoData (default 255; on the 0 - 255 scale it must be given), which the GeoTIFF declares.</p>
<p><b>Classes</b>: "60:100;120:200" computes one band per class (MIN:MAX each, at most {classes}) in place of Min and Max.</p>
<p><b>Compression</b>: deflate (level 1 - 9, default 6), zstd (1 - 22, default 3: it writes faster than deflate, the file a little larger), lzw or none. <b>Overviews</b>: internal overviews in a Cloud-Optimized layout, each pixel of a level the average of the shares of its cells, NoData left out, so that the map opens fast at every scale.</p>
<p>Cancel stops the engine within a fraction of a second; nothing is written.</p>"""

class DensityAlgorithm(RasterOutput, Algorithm):
    def name(self):
        return "density"

    def displayName(self):  # noqa: N802
        return self.tr("Density map")

    def shortHelpString(self):  # noqa: N802
        return self.tr(HELP.replace("{classes}", str(engine().MOST_CLASSES)))

    def initAlgorithm(self, config=None):  # noqa: N802
        add_input(self, "Input raster (8-bit gray values)")
        number = QgsProcessingParameterNumber.Integer
        # No bounds of Processing's own: the engine refuses what it cannot serve, with its reason.
        self.addParameter(QgsProcessingParameterNumber("MIN", self.tr("Min (lowest gray value of the item)"), number, 60))
        self.addParameter(QgsProcessingParameterNumber("MAX", self.tr("Max (highest gray value of the item)"), number, 100))
        self.addParameter(
            QgsProcessingParameterEnum(
                "SHAPE", self.tr("Window"), [self.tr("Square"), self.tr("Disk"), self.tr("Ring"), self.tr("Gaussian")],
                defaultValue=1,
            )
        )
        self.addParameter(QgsProcessingParameterNumber("SIZE", self.tr("Range of the square or radius of the disk"), number, 10))
        self.addParameter(
            QgsProcessingParameterString(
                "SIZES", self.tr("Sizes, in place of Size: several (10,33,100), lengths (1000m, 1.5km), rings (10:33)"),
                None, False, True,
            )
        )
        self.addParameter(
            QgsProcessingParameterEnum(
                "TYPE", self.tr("Values"), [self.tr("Shares on the scale (bytes)"), self.tr("Fractions (32-bit floats)")],
                defaultValue=0,
            )
        )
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
        add_output_layout(self)
        self.addParameter(QgsProcessingParameterRasterDestination("OUTPUT", self.tr("Density map")))

    def _options(self, parameters, context):
        """The module's keyword arguments for the parameters."""
        text = (self.parameterAsString(parameters, "CLASSES", context) or "").strip()
        options = input_options(self, parameters, context)
        if text:
            options["classes"] = [part.strip() for part in text.split(";")]
        else:
            options["min"] = self.parameterAsInt(parameters, "MIN", context)
            options["max"] = self.parameterAsInt(parameters, "MAX", context)
        shape = SHAPES[self.parameterAsEnum(parameters, "SHAPE", context)]
        sizes = (self.parameterAsString(parameters, "SIZES", context) or "").strip()
        if sizes:
            options[shape] = [part.strip() for part in sizes.split(",")]
        elif shape == "ring":
            raise QgsProcessingException("a ring needs its radii in Sizes, as R1:R2 (10:33)")
        else:
            options[shape] = self.parameterAsInt(parameters, "SIZE", context)
        if TYPES[self.parameterAsEnum(parameters, "TYPE", context)]:
            options["dtype"] = "float32"
        options["centered"] = self.parameterAsBool(parameters, "CENTERED", context)
        options["scale"] = SCALES[self.parameterAsEnum(parameters, "SCALE", context)]
        options["min_valid"] = self.parameterAsInt(parameters, "MIN_VALID", context)
        options["edges"] = EDGES[self.parameterAsEnum(parameters, "EDGES", context)]
        nodata = optional_int(self, parameters, "NODATA", context)
        options["nodata"] = "declared" if nodata is None else None if nodata == -1 else nodata
        options["nodata_out"] = optional_int(self, parameters, "NODATA_OUT", context)
        options.update(output_layout_options(self, parameters, context))
        return options

    def checkParameterValues(self, parameters, context):  # noqa: N802
        ok, message = super().checkParameterValues(parameters, context)
        if not ok:
            return ok, message
        try:
            # The module's checks of the options and the input, reading no pixel and writing nothing.
            engine().check(input_file(self, parameters, context),
                           os.path.join(tempfile.gettempdir(), "densimap-check.tif"),
                           **self._options(parameters, context))
        except (ValueError, TypeError, OSError, MemoryError, QgsProcessingException) as error:
            return False, str(error)
        return True, ""

    def processAlgorithm(self, parameters, context, feedback):  # noqa: N802
        source = input_file(self, parameters, context)
        output = output_file(self, parameters, context)
        options = self._options(parameters, context)
        files = run_job(lambda **events: engine().run(source, output, notes=feedback.pushInfo, **options, **events),
                        feedback)
        for extra in files[1:]:
            feedback.pushInfo(f"also written: {extra}")
        return {"OUTPUT": output}
