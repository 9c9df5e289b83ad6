"""Coloured density map: a density raster in the colours of a built-in palette, with its legend."""

import os

from qgis.core import (
    QgsProcessingException,
    QgsProcessingLayerPostProcessorInterface,
    QgsProcessingOutputFile,
    QgsProcessingParameterBand,
    QgsProcessingParameterBoolean,
    QgsProcessingParameterEnum,
    QgsProcessingParameterRasterDestination,
    QgsProcessingParameterRasterLayer,
)

from .common import (
    Algorithm, band_number, classes_metadata, engine, open_band, palette_classes, qgis_style, read_band, write_geotiff,
)

SCALES = (100, 255)

HELP = """<p>Colours a density map (the output of Density map, or of <tt>densimap-cli density</tt>) with one of the five built-in colour tables of ten classes: 0 - 10, 10 - 20 ... 90 - 100 on the 0 - 100 scale, 0 - 25, 25 - 51 ... 229 - 255 on the 0 - 255 scale (give the scale the density was computed on). Value 0, the border and the places without the item, belongs to no class.</p>
<p><b>Smoothing</b> blends the colours of neighbouring classes, so that each value gets a colour of its own.</p>
<p>The output is a paletted GeoTIFF on the input's grid, with the input's NoData, the classes' bounds and colours in band 1's description and its CLASSES metadata, as <tt>densimap-cli density ... --palette N</tt> writes it, and a QGIS style (NAME.qml beside it, as <tt>--style</tt> writes it) whose legend names each value's class by its bounds; QGIS loads the layer with it.</p>"""


class _LoadStyle(QgsProcessingLayerPostProcessorInterface):
    """Gives the loaded output the style written beside it."""

    def __init__(self, style):
        super().__init__()
        self.style = style

    def postProcessLayer(self, layer, context, feedback):  # noqa: N802
        if layer is not None:
            layer.loadNamedStyle(self.style)
            layer.triggerRepaint()


class ColourAlgorithm(Algorithm):
    # Processing holds the post-processor by a bare pointer: it must outlive the run.
    _post_processors = []

    def name(self):
        return "colour"

    def displayName(self):  # noqa: N802
        return self.tr("Coloured density map")

    def shortHelpString(self):  # noqa: N802
        return self.tr(HELP)

    def initAlgorithm(self, config=None):  # noqa: N802
        self.addParameter(QgsProcessingParameterRasterLayer("INPUT", self.tr("Density map")))
        self.addParameter(QgsProcessingParameterBand("BAND", self.tr("Band"), 1, "INPUT", optional=True))
        self.addParameter(
            QgsProcessingParameterEnum(
                "PALETTE", self.tr("Colour table"), [self.tr(f"Colored Palette {k}") for k in range(1, 6)], defaultValue=0
            )
        )
        self.addParameter(QgsProcessingParameterBoolean("SMOOTH", self.tr("Smoothing"), False))
        self.addParameter(
            QgsProcessingParameterEnum(
                "SCALE", self.tr("Scale of the density"), [self.tr("0 - 100"), self.tr("0 - 255")], defaultValue=0
            )
        )
        self.addParameter(QgsProcessingParameterRasterDestination("OUTPUT", self.tr("Coloured density map")))
        self.addOutput(QgsProcessingOutputFile("STYLE", self.tr("QGIS style of the coloured map")))

    def processAlgorithm(self, parameters, context, feedback):  # noqa: N802
        layer = self.parameterAsRasterLayer(parameters, "INPUT", context)
        dataset, band = open_band(layer, band_number(self, parameters, context))
        palette = self.parameterAsEnum(parameters, "PALETTE", context) + 1
        smooth = self.parameterAsBool(parameters, "SMOOTH", context)
        scale = SCALES[self.parameterAsEnum(parameters, "SCALE", context)]
        output = self.parameterAsOutputLayer(parameters, "OUTPUT", context)
        module = engine()
        samples = read_band(band, feedback)
        try:
            _, colours = module.colour(samples, palette, smooth=smooth, scale=scale)
            rows = palette_classes(module, palette, scale)
        except ValueError as error:
            raise QgsProcessingException(str(error))
        feedback.setProgress(50)
        if feedback.isCanceled():
            raise QgsProcessingException(self.tr("The treatment was cancelled."))
        nodata = band.GetNoDataValue()
        bounds = ", ".join(f"{low}-{high}" for _, low, high, _ in rows)
        write_geotiff(
            output, dataset, [samples], nodata=nodata, names=[f"density, classes {bounds}"],
            metadata={"CLASSES": classes_metadata(rows)}, colours=colours,
        )
        style = os.path.splitext(output)[0] + ".qml"
        with open(style, "w", encoding="utf-8") as file:
            file.write(qgis_style(rows, colours))
        if context.willLoadLayerOnCompletion(output):
            post = _LoadStyle(style)
            self._post_processors.append(post)
            context.layerToLoadOnCompletionDetails(output).setPostProcessor(post)
        feedback.setProgress(100)
        return {"OUTPUT": output, "STYLE": style}
