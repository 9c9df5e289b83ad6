"""densimap.density against the batch tool on the same bytes and options."""

import os
import re
import signal
import threading

import numpy as np
import pytest

import densimap
from conftest import random_image, run_cli, write_raw

FLAGS = {"square": "--square", "circle": "--circle", "scale": "--scale", "nodata": "--nodata",
         "nodata_out": "--nodata-out", "min_valid": "--min-valid", "edges": "--edges", "threads": "--threads"}


def cli_options(low, high, options):
    """The batch tool's options for density(image, low, high, **options)."""
    args = ["--min", low, "--max", high]
    for name, value in options.items():
        if name == "centered":
            args += ["--centered"] if value else []
        else:
            args += [FLAGS[name], value]
    return args


def check_equal(cli_density, image, low, high, **options):
    got = densimap.density(image, low, high, **options)
    assert got.dtype == np.uint8 and got.shape == image.shape and got.flags.c_contiguous
    np.testing.assert_array_equal(got, cli_density(image, *cli_options(low, high, options)))


@pytest.mark.parametrize("sample, low, high, options", [
    ("scan", 60, 100, dict(circle=10)),
    ("scan", 120, 200, dict(square=7, centered=True, scale=255)),
    ("scan", 30, 50, dict(circle=3, threads=2)),
    ("town", 236, 255, dict(square=5, centered=True, scale=255)),
    ("town", 70, 94, dict(circle=6)),
])
def test_samples(request, cli_density, sample, low, high, options):
    check_equal(cli_density, request.getfixturevalue(sample), low, high, **options)


# Every engine: squares by column sums, disks of radius 1 to 3 by prefix sums and
# from 4 on by bits; thresholds beyond 0..255 and windows larger than the image.
@pytest.mark.parametrize("low, high, options", [
    (0, 127, dict(square=0)),
    (40, 200, dict(square=2, scale=255)),
    (-5, 90, dict(circle=1, centered=True)),
    (100, 300, dict(circle=3)),
    (0, 127, dict(circle=5, scale=255)),
    (10, 250, dict(circle=12, centered=True)),
    (0, 255, dict(square=70)),
    (200, 100, dict(square=1)),
])
def test_random_images(cli_density, low, high, options):
    check_equal(cli_density, random_image(97, 131, seed=high), low, high, **options)


@pytest.mark.parametrize("layout", [
    lambda a: a[::2, ::3],
    lambda a: a[7:-5, 11:90],
    lambda a: a[::-1, ::-2],
    lambda a: np.asfortranarray(a),
    lambda a: a.T,
    lambda a: np.lib.stride_tricks.as_strided(a[:40], (40, 60), (a.strides[0], 2)),
], ids=["strided", "sliced", "reversed", "fortran", "transposed", "overlapping"])
def test_array_layouts(cli_density, layout):
    view = layout(random_image(150, 170, seed=3))
    assert not view.flags.c_contiguous
    check_equal(cli_density, view, 50, 180, circle=4)
    check_equal(cli_density, view, 50, 180, square=3, centered=True)


def test_read_only_arrays_are_read_in_place(cli_density):
    image = random_image(150, 170, seed=5)
    frozen = np.frombuffer(image.tobytes(), np.uint8).reshape(image.shape)
    assert frozen.flags.c_contiguous and not frozen.flags.writeable
    check_equal(cli_density, frozen, 50, 180, circle=4)
    assert np.array_equal(densimap.density(frozen, 50, 180, ring=(1, 4)), densimap.density(image, 50, 180, ring=(1, 4)))


def holed_image(seed):
    """A random map with rectangles of NoData (0) and a scatter of 7s."""
    image = random_image(90, 120, seed, values=200) + 10
    image[10:30, 40:75] = 0
    image[60:, :25] = 0
    image[np.random.default_rng(seed).random(image.shape) < 0.05] = 7
    return image


@pytest.mark.parametrize("options", [
    dict(square=4, nodata=0),
    dict(square=4, nodata=0, edges="zero"),
    dict(square=4, nodata=7, min_valid=80, nodata_out=3),
    dict(square=4, nodata=0, min_valid=0, centered=True),
    dict(square=4, edges="partial"),
    dict(square=4, edges="partial", nodata_out=1, scale=255),
    dict(circle=6, nodata=0, nodata_out=0, scale=255),
    dict(circle=2, nodata=7, edges="partial", min_valid=30),
    dict(square=1, nodata=0, min_valid=100),
    dict(square=4, nodata=255),
])
def test_nodata(cli_density, options):
    check_equal(cli_density, holed_image(seed=5), 50, 150, **options)


def test_images_without_samples():
    for shape in [(0, 0), (0, 9), (9, 0)]:
        got = densimap.density(np.zeros(shape, np.uint8), 0, 10, circle=2, nodata=0)
        assert got.shape == shape and got.dtype == np.uint8


@pytest.mark.parametrize("options, message", [
    (dict(), "one of square=RANGE or circle=RADIUS is required"),
    (dict(square=1, circle=1), "square and circle exclude each other: give one of them"),
    (dict(square=1, scale=200), "scale must be 100 (a percentage) or 255, not 200"),
    (dict(square=1, nodata=0, min_valid=101), "The share of valid cells a window needs must be from 0 to 100 percent."),
    (dict(square=1, nodata=256), "nodata must be a gray value from 0 to 255, not 256"),
    (dict(square=1, nodata=0, nodata_out=-1), "nodata_out must be a gray value from 0 to 255, not -1"),
    (dict(square=1, nodata=0, scale=255), "on the 0..255 scale every value is a possible share"),
    (dict(square=1, nodata_out=3), "nodata_out needs NoData left out of the windows"),
    (dict(square=1, edges="both"), "edges must be 'zero', 'partial' or None, not 'both'"),
    (dict(square=1, threads=-1), "threads must be from 1 to 1024, or 0 for all cores, not -1"),
])
def test_bad_parameters(options, message):
    with pytest.raises(ValueError, match="^" + re.escape(message)):
        densimap.density(random_image(20, 20, seed=1), 10, 100, **options)


# The core's reasons, word for word as the batch tool gives them.
@pytest.mark.parametrize("options, reason", [
    (dict(square=-1), "The range of the square must be 0 or more."),
    (dict(circle=0), "The radius of the circle must be at least 1."),
    (dict(circle=-3, nodata=0), "The radius of the circle must be at least 1."),
])
def test_reasons_of_the_core(tmp_path, options, reason):
    image = random_image(20, 20, seed=1)
    with pytest.raises(ValueError) as refused:
        densimap.density(image, 10, 100, **options)
    assert str(refused.value) == reason
    size = write_raw(image, tmp_path / "in.raw")
    done = run_cli("density", tmp_path / "in.raw", tmp_path / "out.raw", *size, *cli_options(10, 100, options))
    assert done.returncode == 2 and reason in done.stderr


@pytest.mark.parametrize("image, message", [
    (np.zeros((4, 4)), "uint8"),
    (np.zeros((4, 4), np.int32), "uint8"),
    (np.zeros((4, 4), bool), "uint8"),
    (np.zeros((4, 4, 3), np.uint8), "2-D"),
    (np.zeros(16, np.uint8), "2-D"),
    ([[1.5, 2.0]], "uint8"),
    ("not an image", "2-D"),
])
def test_wrong_arrays(image, message):
    for call in (lambda: densimap.density(image, 0, 1, square=1), lambda: densimap.histogram(image),
                 lambda: densimap.gray_tones(image), lambda: densimap.colour(image, 1)):
        with pytest.raises(TypeError, match=message):
            call()


def test_sixteen_bit_arrays_are_for_the_density_alone():
    image = np.zeros((4, 4), np.int16)
    assert densimap.density(image, 0, 1, square=1).dtype == np.uint8
    for call in (lambda: densimap.histogram(image), lambda: densimap.gray_tones(image),
                 lambda: densimap.colour(image, 1)):
        with pytest.raises(TypeError, match="uint8"):
            call()


def test_threads_at_once():
    """Two Python threads in the engine at once each get their own image's result."""
    jobs = [(random_image(300, 400, seed=k), 40 + k, 160, {"circle": 5 + 3 * k, "threads": 2}) for k in range(2)]
    wanted = [densimap.density(image, low, high, **options) for image, low, high, options in jobs]
    got = [[] for _ in jobs]
    start = threading.Barrier(len(jobs))

    def work(k):
        image, low, high, options = jobs[k]
        start.wait()
        for _ in range(5):
            got[k].append(densimap.density(image, low, high, **options))

    threads = [threading.Thread(target=work, args=(k,)) for k in range(len(jobs))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for k, results in enumerate(got):
        assert len(results) == 5
        for result in results:
            np.testing.assert_array_equal(result, wanted[k])


def test_ctrl_c_stops_a_long_treatment(cli_density):
    # Minutes of work on one thread, unless SIGINT cancels it.
    image = random_image(5000, 5000, seed=2)
    returned = threading.Event()

    def interrupt():
        if returned.wait(0.3):
            return
        os.kill(os.getpid(), signal.SIGINT)
        # A watchdog, not a timing: the call must end at all.
        if not returned.wait(60):
            print("density went on after SIGINT", flush=True)
            os._exit(3)

    sender = threading.Thread(target=interrupt)
    # Python leaves SIGINT ignored when it starts so, as in a background job.
    previous = signal.signal(signal.SIGINT, signal.default_int_handler)
    try:
        with pytest.raises(KeyboardInterrupt):
            sender.start()
            densimap.density(image, 0, 127, circle=1600, threads=1)
    finally:
        returned.set()
        sender.join()
        signal.signal(signal.SIGINT, previous)
    # The engine serves the next call as usual: the batch tool's bytes.
    small = image[:50, :60]
    np.testing.assert_array_equal(densimap.density(small, 0, 127, circle=3),
                                  cli_density(small, "--min", 0, "--max", 127, "--circle", 3))
