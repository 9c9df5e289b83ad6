"""Density maps of 8-bit gray-tone rasters held as numpy arrays.

density() gives, for every pixel, the share of item pixels (gray values from
min to max) in a square or disk window centred on it, on a 0..100 or 0..255
scale: the bytes densimap-cli writes for the same image and options. colour()
gives the colour table of a coloured result, histogram() and gray_tones() the
counts of an image's gray values, disk() the disk window of a radius.
"""

from ._densimap import Cancelled, colour, density, disk, gray_tones, histogram

__all__ = ["Cancelled", "colour", "density", "disk", "gray_tones", "histogram"]
