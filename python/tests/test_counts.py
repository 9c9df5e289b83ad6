"""densimap.colour, histogram, gray_tones and disk against the batch tool."""

import numpy as np
import pytest

import densimap
from conftest import SAMPLES, cli_ok, random_image, read_bmp, run_cli, write_raw


def test_bitmap_reader_reads_the_town_as_the_tool_does(town):
    counts = [int(line) for line in cli_ok("histogram", SAMPLES / "town.bmp").split()]
    np.testing.assert_array_equal(np.bincount(town.ravel(), minlength=256), counts)


@pytest.mark.parametrize("palette, smooth, scale", [
    (1, False, 100), (2, False, 100), (3, False, 100), (4, False, 100), (5, False, 100),
    (1, True, 100), (4, True, 100), (2, False, 255), (5, True, 255),
])
def test_colour_is_the_palette_the_tool_saves(tmp_path, scan, palette, smooth, scale):
    result = densimap.density(scan, 60, 100, circle=8, scale=scale)
    indices, colours = densimap.colour(result, palette, smooth=smooth, scale=scale)
    assert indices is result
    assert colours.shape == (256, 3) and colours.dtype == np.uint8
    cli_ok("density", SAMPLES / "scan.raw", tmp_path / "out.bmp", "--min", 60, "--max", 100, "--circle", 8,
           "--scale", scale, "--palette", palette, *(["--smooth"] if smooth else []), "--quiet")
    pixels, table = read_bmp(tmp_path / "out.bmp")
    np.testing.assert_array_equal(pixels, indices)
    np.testing.assert_array_equal(table, colours)


def test_colour_reads_any_layout(scan):
    result = densimap.density(scan, 60, 100, square=2)
    view = np.asfortranarray(result)[::3, 1::2]
    np.testing.assert_array_equal(densimap.colour(view, 3)[1], densimap.colour(view.copy(), 3)[1])


@pytest.mark.parametrize("palette, scale, message", [
    (0, 100, "palette must be from 1 to 5, not 0"),
    (6, 100, "palette must be from 1 to 5, not 6"),
    (1, 50, "scale must be 100 (a percentage) or 255, not 50"),
])
def test_colour_refusals(palette, scale, message):
    with pytest.raises(ValueError) as refused:
        densimap.colour(np.zeros((3, 3), np.uint8), palette, scale=scale)
    assert str(refused.value) == message


def cli_counts(tmp_path, image, *options):
    size = write_raw(image, tmp_path / "in.raw")
    return [int(line) for line in cli_ok("histogram", tmp_path / "in.raw", *size, *options).split()]


@pytest.mark.parametrize("layout", [lambda a: a, lambda a: a[::-3, 5:], np.asfortranarray],
                         ids=["contiguous", "strided", "fortran"])
def test_histogram_and_gray_tones(tmp_path, scan, layout):
    image = layout(scan)
    got = densimap.histogram(image)
    assert got.dtype == np.uint64 and got.shape == (256,)
    np.testing.assert_array_equal(got, cli_counts(tmp_path, image))
    tones = densimap.gray_tones(image)
    assert tones == int(cli_ok("graytones", tmp_path / "in.raw", "--size", "x".join(map(str, image.shape))))


def test_density_histogram(tmp_path, scan):
    result = densimap.density(scan, 60, 100, circle=5)
    np.testing.assert_array_equal(densimap.histogram(result, density_rules=True),
                                  cli_counts(tmp_path, result, "--density-rules"))
    assert densimap.histogram(result, density_rules=True)[0] == 0


def test_counts_of_images_without_samples():
    empty = np.zeros((0, 7), np.uint8)
    assert not densimap.histogram(empty).any() and densimap.gray_tones(empty) == 0
    assert densimap.gray_tones(random_image(64, 64, seed=4)) == 256


@pytest.mark.parametrize("radius", [1, 2, 4, 10, 37])
def test_disk(radius):
    drawn = cli_ok("disk", radius).splitlines()
    wanted = np.array([[c == "#" for c in line] for line in drawn[:-1]])
    got = densimap.disk(radius)
    assert got.dtype == np.bool_ and got.shape == (2 * radius + 1,) * 2
    np.testing.assert_array_equal(got, wanted)
    assert drawn[-1] == f"{got.sum()} pixels"


@pytest.mark.parametrize("radius", [0, -2, 23170])
def test_disk_refusals(radius):
    with pytest.raises(ValueError) as refused:
        densimap.disk(radius)
    done = run_cli("disk", radius)
    assert done.returncode == 2 and str(refused.value) in done.stderr
