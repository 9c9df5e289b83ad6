"""The rings, Gaussian weights, 16-bit samples and float fractions of
densimap.density, against a direct loop over every window cell and against
the batch tool's bytes."""

import math
import re
from fractions import Fraction

import numpy as np
import pytest

import densimap

from conftest import cli_ok, write_raw


def patches(lines, columns, seed, classes=(20, 45, 70, 90, 130, 160)):
    """Land cover in patches of 5 pixels, a few single cells of another class."""
    rng = np.random.default_rng(seed)
    base = rng.choice(classes, size=(lines // 5 + 1, columns // 5 + 1)).astype(np.uint8)
    image = np.repeat(np.repeat(base, 5, axis=0), 5, axis=1)[:lines, :columns].copy()
    noise = rng.random((lines, columns)) < 0.05
    image[noise] = rng.choice(classes, size=int(noise.sum()))
    return image


def share(n, t, scale):
    """The scaled share: n / t as the nearest double, times the scale taken exactly, truncated."""
    return math.floor(Fraction(n / t) * scale)


def reference(image, lo, hi, weights, scale=100, nodata=None, partial=False, min_valid=50, out=255, floats=False):
    """Every pixel from its window's cells: `weights` is the (2h + 1) square of the window's weights."""
    h = weights.shape[0] // 2
    lines, columns = image.shape
    valid = np.ones(image.shape, bool) if nodata is None else image != nodata
    item = valid & (image >= lo) & (image <= hi)
    cells = int(weights.sum())
    result = np.zeros(image.shape, np.float32 if floats else np.uint8)
    for i in range(lines):
        for j in range(columns):
            if not partial and (i < h or j < h or i + h >= lines or j + h >= columns):
                continue
            a0, a1, b0, b1 = max(0, i - h), min(lines, i + h + 1), max(0, j - h), min(columns, j + h + 1)
            w = weights[a0 - i + h:a1 - i + h, b0 - j + h:b1 - j + h]
            n = int((w * item[a0:a1, b0:b1]).sum())
            t = int((w * valid[a0:a1, b0:b1]).sum())
            if not valid[i, j] or 100 * t < min_valid * cells or t == 0:
                result[i, j] = np.nan if floats else out
            else:
                result[i, j] = np.float32(n / t) if floats else share(n, t, scale)
    return result


def ring_weights(inner, outer):
    w = densimap.disk(outer).astype(np.int64)
    if inner == 0:
        w[outer, outer] = 0
    else:
        w[outer - inner:outer + inner + 1, outer - inner:outer + inner + 1] &= ~densimap.disk(inner)
    return w


def gaussian_weights(sigma):
    k = math.ceil(3 * sigma)
    g = np.array([math.floor(4096 * math.exp(-d * d / (2 * sigma * sigma)) + 0.5) for d in range(-k, k + 1)], np.int64)
    return np.outer(g, g)


@pytest.mark.parametrize("inner, outer", [(0, 1), (1, 2), (2, 5), (4, 5)])
@pytest.mark.parametrize("options", [dict(), dict(nodata=20, scale=255, nodata_out=254), dict(edges="partial")])
def test_rings(inner, outer, options):
    image = patches(31, 37, seed=outer * 10 + inner)
    got = densimap.density(image, 60, 100, ring=(inner, outer), **options)
    rule = dict(nodata=options.get("nodata"), partial=options.get("edges") == "partial" or "nodata" in options,
                scale=options.get("scale", 100), out=options.get("nodata_out", 255))
    assert np.array_equal(got, reference(image, 60, 100, ring_weights(inner, outer), **rule))


@pytest.mark.parametrize("sigma", [0.5, 1, 2.2])
def test_gaussian_fractions_and_shares(sigma):
    image = patches(29, 33, seed=int(sigma * 10))
    for floats in (False, True):
        got = densimap.density(image, 60, 100, gaussian=sigma, nodata=20, min_valid=40,
                               dtype=np.float32 if floats else None)
        want = reference(image, 60, 100, gaussian_weights(sigma), nodata=20, partial=True, min_valid=40,
                         floats=floats)
        assert got.dtype == want.dtype
        assert np.array_equal(got, want, equal_nan=True)


def test_sixteen_bit_samples_are_their_classes():
    image = patches(40, 45, seed=4)
    # Read in place (C order), copied (Fortran order), and in the other byte order.
    for dtype, layout in ((np.uint16, np.ascontiguousarray), (np.int16, np.ascontiguousarray),
                          (np.uint16, np.asfortranarray), (">u2", np.ascontiguousarray), (">i2", np.asfortranarray)):
        signed = np.dtype(dtype).kind == "i"
        wide = layout((image.astype(np.int16) * 100 - 12000 if signed else image.astype(np.uint16) * 250).astype(dtype))
        lo, hi, nodata = (-6000, -2000, -10000) if signed else (15000, 25000, 5000)
        for window in (dict(circle=3), dict(square=2), dict(ring=(1, 3)), dict(gaussian=1.2)):
            got = densimap.density(wide, lo, hi, nodata=nodata, **window)
            assert np.array_equal(got, densimap.density(image, 60, 100, nodata=20, **window)), (dtype, window)


def test_square_fractions_are_the_batch_tool_s(tmp_path):
    image = patches(30, 40, seed=8)
    got = densimap.density(image, 60, 100, square=2, dtype=np.float32, centered=True)
    size = write_raw(image, tmp_path / "in.raw")
    # The batch tool's float32 needs a GeoTIFF; its bytes per band, read back as floats.
    shares = densimap.density(image, 60, 100, square=2, centered=True)
    cli_ok("density", tmp_path / "in.raw", tmp_path / "out.raw", *size, "--min", 60, "--max", 100, "--square", 2,
           "--centered", "--quiet")
    assert np.array_equal(np.fromfile(tmp_path / "out.raw", np.uint8).reshape(image.shape), shares)
    assert got.dtype == np.float32
    assert np.array_equal(got, reference(image, 60, 100, np.ones((5, 5), np.int64), floats=True) *
                          ((image >= 60) & (image <= 100)))


@pytest.mark.parametrize("options, error, message", [
    (dict(ring=(3, 3)), ValueError, "A ring needs 0 <= R1 < R2"),
    (dict(gaussian=0), ValueError, "The sigma of the Gaussian must be above 0"),
    (dict(circle=3, ring=(1, 2)), ValueError, "give one window: square, circle, ring or gaussian"),
    (dict(circle=3, dtype=np.float64), TypeError, "dtype must be numpy.uint8 (shares) or numpy.float32"),
    (dict(ring=(1, 2), nodata=300), ValueError, "nodata must be a gray value from 0 to 255, not 300"),
    (dict(ring=(1, 2), nodata=-1, wide=True), ValueError,
     "nodata must be a sample of the input's UInt16 type, from 0 to 65535, not -1"),
])
def test_refused(options, error, message):
    image = patches(10, 10, seed=1)
    if options.pop("wide", False):
        image = image.astype(np.uint16)
    with pytest.raises(error, match="^" + re.escape(message)):
        densimap.density(image, 60, 100, **options)


def test_run_takes_several_windows_and_fractions(tmp_path):
    image = patches(40, 50, seed=9)
    size = write_raw(image, tmp_path / "in.raw")
    densimap.run(str(tmp_path / "in.raw"), str(tmp_path / "out.raw"), min=60, max=100, circle=[2, 4], ring=(1, 3),
                 size=tuple(int(v) for v in size[1].split("x")))
    for k, window in enumerate([dict(circle=2), dict(circle=4), dict(ring=(1, 3))], start=1):
        got = np.fromfile(tmp_path / f"out-{k}.raw", np.uint8).reshape(image.shape)
        assert np.array_equal(got, densimap.density(image, 60, 100, **window)), window
