"""Density maps of 8-bit gray-tone rasters held as numpy arrays.

density() gives, for every pixel, the share of item pixels (gray values from
min to max) in a square or disk window centred on it, on a 0..100 or 0..255
scale: the bytes densimap-cli writes for the same image and options. colour()
gives the colour table of a coloured result, histogram() and gray_tones() the
counts of an image's gray values, disk() the disk window of a radius. run()
and run_colour() do the same from a file to a file, streamed, as densimap-cli
density and colour write them, for images of any size.
"""

from ._densimap import (
    MOST_CLASSES, MOST_THREADS, PALETTES, Cancelled, check, colour, density, disk, gray_nodata, gray_tones,
    gray_tones_file, histogram, histogram_file, result_nodata, run, run_colour,
)

__all__ = [
    "MOST_CLASSES", "MOST_THREADS", "PALETTES", "Cancelled", "check", "colour", "density", "disk", "gray_nodata",
    "gray_tones", "gray_tones_file", "histogram", "histogram_file", "result_nodata", "run", "run_colour",
]
