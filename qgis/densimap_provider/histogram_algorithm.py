"""Histogram: how many pixels of a band have each gray value."""

from qgis.core import (
    QgsFeature,
    QgsFeatureSink,
    QgsField,
    QgsFields,
    QgsProcessing,
    QgsProcessingException,
    QgsProcessingOutputNumber,
    QgsProcessingParameterBoolean,
    QgsProcessingParameterFeatureSink,
    QgsWkbTypes,
)
from qgis.PyQt.QtCore import QVariant

from .common import Algorithm, add_input, engine, input_file, input_options, run_job

HELP = """<p>The number of pixels of each gray value 0 to 255 of an 8-bit band, as a table of 256 rows (value, count), the counts <tt>densimap-cli histogram</tt> prints. NoData pixels are counted as their gray value.</p>
<p><b>Density rules</b> counts value 0 as 0, as in the histogram of a density map, whose 0 is its border and the places without any item pixel.</p>
<p>PIXELS is the total of the counts.</p>"""


class HistogramAlgorithm(Algorithm):
    def name(self):
        return "histogram"

    def displayName(self):  # noqa: N802
        return self.tr("Histogram")

    def shortHelpString(self):  # noqa: N802
        return self.tr(HELP)

    def initAlgorithm(self, config=None):  # noqa: N802
        add_input(self, "Input raster (8-bit gray values)")
        self.addParameter(QgsProcessingParameterBoolean("DENSITY_RULES", self.tr("Density rules (value 0 not counted)"), False))
        self.addParameter(
            QgsProcessingParameterFeatureSink("OUTPUT", self.tr("Histogram"), QgsProcessing.TypeVector)
        )
        self.addOutput(QgsProcessingOutputNumber("PIXELS", self.tr("Pixels counted")))

    def processAlgorithm(self, parameters, context, feedback):  # noqa: N802
        source = input_file(self, parameters, context)
        options = input_options(self, parameters, context)
        rules = self.parameterAsBool(parameters, "DENSITY_RULES", context)
        counts = run_job(lambda **events: engine().histogram_file(source, density_rules=rules, **options, **events),
                         feedback, start=0)
        fields = QgsFields()
        fields.append(QgsField("value", QVariant.Int))
        # Counts pass 2^31 on large maps.
        fields.append(QgsField("count", QVariant.LongLong))
        sink, sink_id = self.parameterAsSink(parameters, "OUTPUT", context, fields, QgsWkbTypes.NoGeometry)
        if sink is None:
            raise QgsProcessingException(self.invalidSinkError(parameters, "OUTPUT"))
        for value, count in enumerate(counts):
            feature = QgsFeature(fields)
            feature.setAttributes([value, int(count)])
            sink.addFeature(feature, QgsFeatureSink.FastInsert)
        feedback.setProgress(100)
        return {"OUTPUT": sink_id, "PIXELS": int(counts.sum())}
