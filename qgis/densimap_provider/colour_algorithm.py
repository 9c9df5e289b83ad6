"""Coloured density map: a density raster in the colours of a built-in palette, with its legend."""

from qgis.core import (
    QgsProcessingLayerPostProcessorInterface,
    QgsProcessingOutputFile,
    QgsProcessingParameterBoolean,
    QgsProcessingParameterEnum,
    QgsProcessingParameterRasterDestination,
)

from .common import (
    Algorithm, RasterOutput, add_input, add_output_layout, engine, input_file, input_options, output_file,
    output_layout_options, run_job,
)

SCALES = (100, 255)

HELP = """<p>Colours a density map (the output of Density map, or of <tt>densimap-cli density</tt>) with one of the five built-in colour tables of ten classes: 0 - 10, 10 - 20 ... 90 - 100 on the 0 - 100 scale, 0 - 25, 25 - 51 ... 229 - 255 on the 0 - 255 scale (give the scale the density was computed on). Value 0, the border and the places without the item, belongs to no class.</p>
<p><b>Smoothing</b> blends the colours of neighbouring classes, so that each value gets a colour of its own.</p>
<p>The output is a paletted GeoTIFF on the input's grid, with the input's NoData, the classes' bounds and colours in band 1's description and its CLASSES metadata, as <tt>densimap-cli density ... --palette N</tt> writes it, and a QGIS style (NAME.qml beside it, as <tt>--style</tt> writes it) whose legend shows each class once with its bounds and colour, NoData transparent; QGIS loads the layer with it.</p>
<p><b>Compression</b> and its level as for Density map; <b>Overviews</b>: internal overviews in a Cloud-Optimized layout, each pixel of a level the colour of the cell nearest its centre.</p>"""


class _LoadStyle(QgsProcessingLayerPostProcessorInterface):
    """Gives the loaded output the style written beside it."""

    def __init__(self, style):
        super().__init__()
        self.style = style

    def postProcessLayer(self, layer, context, feedback):  # noqa: N802
        if layer is not None:
            layer.loadNamedStyle(self.style)
            layer.triggerRepaint()


class ColourAlgorithm(RasterOutput, Algorithm):
    # Processing holds the post-processor by a bare pointer: it must outlive the run.
    _post_processors = []

    def name(self):
        return "colour"

    def displayName(self):  # noqa: N802
        return self.tr("Coloured density map")

    def shortHelpString(self):  # noqa: N802
        return self.tr(HELP)

    def initAlgorithm(self, config=None):  # noqa: N802
        add_input(self, "Density map")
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
        add_output_layout(self)
        self.addParameter(QgsProcessingParameterRasterDestination("OUTPUT", self.tr("Coloured density map")))
        self.addOutput(QgsProcessingOutputFile("STYLE", self.tr("QGIS style of the coloured map")))

    def processAlgorithm(self, parameters, context, feedback):  # noqa: N802
        source = input_file(self, parameters, context)
        output = output_file(self, parameters, context)
        palette = self.parameterAsEnum(parameters, "PALETTE", context) + 1
        options = dict(smooth=self.parameterAsBool(parameters, "SMOOTH", context),
                       scale=SCALES[self.parameterAsEnum(parameters, "SCALE", context)],
                       style=True, **input_options(self, parameters, context),
                       **output_layout_options(self, parameters, context))
        _, style = run_job(lambda **events: engine().run_colour(source, output, palette, **options, **events),
                           feedback)
        if context.willLoadLayerOnCompletion(output):
            post = _LoadStyle(style)
            self._post_processors.append(post)
            context.layerToLoadOnCompletionDetails(output).setPostProcessor(post)
        return {"OUTPUT": output, "STYLE": style}
