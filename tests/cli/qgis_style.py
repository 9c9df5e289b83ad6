"""The style densimap-cli density --style writes, as a real QGIS loads it: one
legend row per class with its bounds and colour (after a row for 0), NoData
transparent and unlabelled, and the map's colours those of the GeoTIFF's
palette (exactly for plain classes, within one unit per channel where QGIS
blends a smoothed colouring itself).

Usage: qgis_style.py DENSIMAP-CLI SAMPLE.raw FOLDER; exit 77 without QGIS."""
import os
import subprocess
import sys

try:
    from osgeo import gdal
    from qgis.core import QgsApplication, QgsRasterLayer
except ImportError:
    print("skipped: QGIS's Python bindings are missing (python3-qgis)")
    sys.exit(77)

import numpy as np

cli, sample, folder = sys.argv[1:4]
# Worked by hand from the published palettes.
BOUNDS = {100: [10, 20, 30, 40, 50, 60, 70, 80, 90, 100], 255: [25, 51, 76, 102, 127, 153, 178, 204, 229, 255]}
PALETTES = {
    1: ["#008080", "#00ecec", "#00d900", "#80ff80", "#bffa85", "#ffff00", "#d2d200", "#ff8000", "#ff0000", "#800000"],
    5: ["#c8c8ff", "#afafff", "#9696ff", "#7d7dff", "#6464ff", "#4b4bff", "#3232ff", "#1919ff", "#0000ff", "#0000c8"],
}
CASES = [  # palette, scale, smoothing, options
    (1, 100, False, ["--circle", "10"]),
    (5, 255, True, ["--square", "4", "--scale", "255"]),
    (1, 100, False, ["--circle", "3", "--nodata", "230", "--nodata-out", "255"]),
]

app = QgsApplication([], False)
app.initQgis()
failures = []
for number, (palette, scale, smooth, options) in enumerate(CASES):
    tif = os.path.join(folder, f"map{number}.tif")
    subprocess.run([cli, "density", sample, tif, "--min", "60", "--max", "100", "--quiet", "--palette", str(palette),
                    *(["--smooth"] if smooth else []), "--style", *options], check=True)
    layer = QgsRasterLayer(tif, "density")
    _, loaded = layer.loadNamedStyle(tif[:-4] + ".qml")
    renderer = layer.renderer()
    name = f"palette {palette}, 0..{scale}{', smoothed' if smooth else ''} {' '.join(options)}"
    if not loaded or renderer.type() != "singlebandpseudocolor":
        failures.append(f"{name}: style not loaded as a classed renderer ({renderer.type()})")
        continue
    bounds = BOUNDS[scale]
    wanted = [("0", "#f8f8f8")] + ([(" ", PALETTES[palette][0])] if smooth else [])
    wanted += [(f"{lower:.2f} - {upper:.2f}", colour)
               for lower, upper, colour in zip([0] + bounds[:-1], bounds, PALETTES[palette])]
    shown = [(label, colour.name()) for label, colour in renderer.legendSymbologyItems()]
    if shown != wanted:
        failures.append(f"{name}: legend {shown}, wanted {wanted}")
    dataset = gdal.Open(tif)
    band = dataset.GetRasterBand(1)
    table, nodata = band.GetColorTable(), band.GetNoDataValue()
    shade = renderer.shader().rasterShaderFunction().shade
    for value in np.unique(band.ReadAsArray()):
        if nodata is not None and value == nodata:
            continue  # QGIS draws nothing there; no legend row names it
        _, red, green, blue, _ = shade(float(value))
        file = table.GetColorEntry(int(value))[:3]
        off = max(abs(a - b) for a, b in zip((red, green, blue), file))
        if off > (1 if smooth else 0):
            failures.append(f"{name}: value {value} drawn {(red, green, blue)}, the file's {file}")
    if options[-1] == "255" and "--nodata" in options:
        provider = layer.dataProvider()
        if not (provider.sourceHasNoDataValue(1) and provider.sourceNoDataValue(1) == nodata == 255):
            failures.append(f"{name}: NoData 255 not declared to QGIS")
for failure in failures:
    print(failure)
failed = len(set(f.split(":")[0] for f in failures))
print(f"{len(CASES) - failed} passed, {failed} failed", flush=True)
# Without QGIS's own ending: it may crash on layers Python has not freed yet.
os._exit(1 if failures else 0)
