"""Gray tones number: how many gray values occur in a band."""

from qgis.core import QgsProcessingOutputNumber

from .common import Algorithm, add_input, engine, input_file, input_options, run_job

HELP = """<p>The number of distinct gray values (0 to 255, value 0 and NoData included) that occur in an 8-bit band, as <tt>densimap-cli graytones</tt> prints it.</p>"""


class GrayTonesAlgorithm(Algorithm):
    def name(self):
        return "graytones"

    def displayName(self):  # noqa: N802
        return self.tr("Gray tones number")

    def shortHelpString(self):  # noqa: N802
        return self.tr(HELP)

    def initAlgorithm(self, config=None):  # noqa: N802
        add_input(self, "Input raster (8-bit gray values)")
        self.addOutput(QgsProcessingOutputNumber("GRAY_TONES", self.tr("Gray tones")))

    def processAlgorithm(self, parameters, context, feedback):  # noqa: N802
        source = input_file(self, parameters, context)
        options = input_options(self, parameters, context)
        tones = run_job(lambda **events: engine().gray_tones_file(source, **options, **events), feedback, start=0)
        feedback.pushInfo(f"{tones} gray tones")
        feedback.setProgress(100)
        return {"GRAY_TONES": tones}
