"""What the module's tests share: the batch tool, run on the same bytes, and a
reader of the 8-bit bitmaps it writes."""

import os
import struct
import subprocess
from pathlib import Path

import numpy as np
import pytest

CLI = os.environ.get("DENSIMAP_CLI", str(Path(__file__).resolve().parents[2] / "build" / "densimap-cli"))
SAMPLES = Path(os.environ.get("DENSIMAP_SAMPLES", Path(__file__).resolve().parents[2] / "samples"))


def run_cli(*args):
    """densimap-cli with `args`; its completed process, output as text."""
    return subprocess.run([CLI, *map(str, args)], capture_output=True, text=True, timeout=60)


def cli_ok(*args):
    done = run_cli(*args)
    assert done.returncode == 0, done.stderr
    return done.stdout


def write_raw(image, path):
    """`image` as a raw file; the --size option that reads it back."""
    np.ascontiguousarray(image).tofile(path)
    return ["--size", f"{image.shape[0]}x{image.shape[1]}"]


def read_bmp(path):
    """The samples (lines top first) and the palette (N x 3, red green blue) of
    an uncompressed 8-bit bitmap."""
    data = Path(path).read_bytes()
    assert data[:2] == b"BM"
    offset, header = struct.unpack_from("<II", data, 10)
    width, height, _, bits, compression = struct.unpack_from("<iiHHI", data, 18)
    assert bits == 8 and compression == 0
    used = struct.unpack_from("<I", data, 46)[0] or 256
    palette = np.frombuffer(data, np.uint8, used * 4, 14 + header).reshape(used, 4)[:, 2::-1]
    stride = (width + 3) // 4 * 4
    rows = np.frombuffer(data, np.uint8, stride * abs(height), offset).reshape(abs(height), stride)[:, :width]
    return (rows[::-1] if height > 0 else rows).copy(), palette.copy()


@pytest.fixture
def cli_density(tmp_path):
    """The batch tool's density of `image` with its command-line `options`."""

    def compute(image, *options):
        source = tmp_path / "in.raw"
        size = write_raw(image, source)
        cli_ok("density", source, tmp_path / "out.raw", *size, "--quiet", *options)
        return np.fromfile(tmp_path / "out.raw", np.uint8).reshape(image.shape)

    return compute


@pytest.fixture(scope="session")
def scan():
    return np.fromfile(SAMPLES / "scan.raw", np.uint8).reshape(400, 600)


@pytest.fixture(scope="session")
def town():
    return read_bmp(SAMPLES / "town.bmp")[0]


def random_image(lines, columns, seed, values=256):
    return np.random.default_rng(seed).integers(0, values, (lines, columns), dtype=np.uint8)
