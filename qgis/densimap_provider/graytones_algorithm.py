"""Gray tones number: how many gray values occur in a band."""

from qgis.core import QgsProcessingOutputNumber, QgsProcessingParameterBand, QgsProcessingParameterRasterLayer

from .common import Algorithm, band_number, engine, open_band, read_band

HELP = """<p>The number of distinct gray values (0 to 255, value 0 and NoData included) that occur in an 8-bit band, as <tt>densimap-cli graytones</tt> prints it.</p>"""


class GrayTonesAlgorithm(Algorithm):
    def name(self):
        return "graytones"

    def displayName(self):  # noqa: N802
        return self.tr("Gray tones number")

    def shortHelpString(self):  # noqa: N802
        return self.tr(HELP)

    def initAlgorithm(self, config=None):  # noqa: N802
        self.addParameter(QgsProcessingParameterRasterLayer("INPUT", self.tr("Input raster (8-bit gray values)")))
        self.addParameter(QgsProcessingParameterBand("BAND", self.tr("Band"), 1, "INPUT", optional=True))
        self.addOutput(QgsProcessingOutputNumber("GRAY_TONES", self.tr("Gray tones")))

    def processAlgorithm(self, parameters, context, feedback):  # noqa: N802
        layer = self.parameterAsRasterLayer(parameters, "INPUT", context)
        _, band = open_band(layer, band_number(self, parameters, context))
        tones = engine().gray_tones(read_band(band, feedback))
        feedback.pushInfo(f"{tones} gray tones")
        feedback.setProgress(100)
        return {"GRAY_TONES": tones}
