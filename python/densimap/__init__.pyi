from typing import Callable, List, Literal, Optional, Protocol, Sequence, Tuple, Union

import numpy as np
import numpy.typing as npt

__all__ = [
    "MOST_CLASSES", "MOST_THREADS", "PALETTES", "Cancelled", "check", "colour", "density", "disk", "declared_nodata",
    "gray_tones", "gray_tones_file", "histogram", "histogram_file", "result_nodata", "run", "run_colour", "window_reach",
]

class Cancelled(Exception):
    """A treatment stopped by its cancel argument."""

class _Settable(Protocol):
    def is_set(self) -> bool: ...

def density(
    image: Union[npt.NDArray[np.uint8], npt.NDArray[np.uint16], npt.NDArray[np.int16]],
    min: int,
    max: int,
    *,
    square: Optional[int] = None,
    circle: Optional[int] = None,
    ring: Optional[Tuple[int, int]] = None,
    gaussian: Optional[float] = None,
    dtype: Optional[npt.DTypeLike] = None,
    centered: bool = False,
    scale: Literal[100, 255] = 100,
    nodata: Optional[int] = None,
    nodata_out: Optional[int] = None,
    min_valid: int = 50,
    edges: Optional[Literal["zero", "partial"]] = None,
    threads: int = 0,
    cancel: Union[_Settable, Callable[[], bool], None] = None,
    progress: Optional[Callable[[int, int], object]] = None,
) -> Union[npt.NDArray[np.uint8], npt.NDArray[np.float32]]:
    """The density image of `image` (2-D uint8, uint16 or int16): the share of
    item pixels (samples min..max) in the square (range `square`), disk (radius
    `circle`), ring (radii (R1, R2)) or Gaussian (sigma `gaussian`) window of
    every pixel, on a 0..`scale` scale (or as float32 fractions with
    dtype=numpy.float32), as densimap-cli writes it.
    `cancel` (an Event or a callable, polled every 20 ms) stops it: Cancelled."""

def colour(
    result: npt.NDArray[np.uint8],
    palette: int,
    *,
    smooth: bool = False,
    scale: Literal[100, 255] = 100,
) -> Tuple[npt.NDArray[np.uint8], npt.NDArray[np.uint8]]:
    """(index image, 256 x 3 RGB colours) of `result` coloured with table
    `palette` (1 to 5), as the bitmap densimap-cli writes with --palette."""

def histogram(image: npt.NDArray[np.uint8], *, density_rules: bool = False) -> npt.NDArray[np.uint64]:
    """The 256 counts of the gray values of `image`; value 0 counted as 0 with `density_rules`."""

def gray_tones(image: npt.NDArray[np.uint8]) -> int:
    """The number of gray values that occur in `image`."""

def disk(radius: int) -> npt.NDArray[np.bool_]:
    """The disk window of `radius` as a (2 radius + 1)^2 bool array."""

MOST_CLASSES: int
MOST_THREADS: int
PALETTES: int

def run(
    input: str,
    output: str,
    *,
    min: Optional[int] = None,
    max: Optional[int] = None,
    classes: Optional[Sequence[Union[Tuple[int, int], str]]] = None,
    square: Optional[int] = None,
    circle: Optional[int] = None,
    centered: bool = False,
    scale: Literal[100, 255] = 100,
    nodata: Union[int, None, Literal["declared"]] = "declared",
    nodata_out: Optional[int] = None,
    min_valid: int = 50,
    edges: Optional[Literal["zero", "partial"]] = None,
    region: Optional[Tuple[int, int, int, int]] = None,
    memory: Union[int, str, None] = None,
    compress: Optional[Literal["deflate", "zstd", "lzw", "none"]] = None,
    compress_level: Optional[int] = None,
    overviews: bool = False,
    palette: Optional[int] = None,
    smooth: bool = False,
    style: bool = False,
    band: Optional[int] = None,
    size: Optional[Tuple[int, int]] = None,
    allow_vrt: bool = False,
    threads: int = 0,
    cancel: Union[_Settable, Callable[[], bool], None] = None,
    progress: Optional[Callable[[int, int], object]] = None,
    notes: Optional[Callable[[str], object]] = None,
) -> List[str]:
    """The density of the file `input` into `output`, as densimap-cli density
    writes it, streamed; returns the files written."""

def check(input: str, output: str, **options: object) -> None:
    """Raises what run(input, output, **options) would for its options, reading no file."""

def run_colour(
    input: str,
    output: str,
    palette: int,
    *,
    smooth: bool = False,
    scale: Literal[100, 255] = 100,
    style: bool = False,
    band: Optional[int] = None,
    allow_vrt: bool = False,
    compress: Optional[Literal["deflate", "zstd", "lzw", "none"]] = None,
    compress_level: Optional[int] = None,
    overviews: bool = False,
    threads: int = 0,
    cancel: Union[_Settable, Callable[[], bool], None] = None,
    progress: Optional[Callable[[int, int], object]] = None,
) -> List[str]:
    """The density map `input` coloured with `palette` into `output`, as densimap-cli colour writes it."""

def declared_nodata(value: Optional[float], dtype: npt.DTypeLike = "uint8") -> Optional[int]:
    """A declared NoData as the density leaves it out: a whole number in the range of dtype's samples, else None."""

def window_reach(
    *, square: Optional[int] = None, circle: Optional[int] = None, ring: Optional[Tuple[int, int]] = None,
    gaussian: Optional[float] = None
) -> int:
    """How far the window reaches from its centre, in pixels."""

def result_nodata(
    nodata: Optional[int] = None, nodata_out: Optional[int] = None, edges: Optional[Literal["zero", "partial"]] = None
) -> Optional[int]:
    """The NoData a result of density() with these arguments declares."""

def histogram_file(
    input: str,
    *,
    density_rules: bool = False,
    band: Optional[int] = None,
    size: Optional[Tuple[int, int]] = None,
    allow_vrt: bool = False,
    cancel: Union[_Settable, Callable[[], bool], None] = None,
    progress: Optional[Callable[[int, int], object]] = None,
) -> npt.NDArray[np.uint64]:
    """The 256 counts of the gray values of the file `input`, as densimap-cli histogram prints them."""

def gray_tones_file(
    input: str,
    *,
    band: Optional[int] = None,
    size: Optional[Tuple[int, int]] = None,
    allow_vrt: bool = False,
    cancel: Union[_Settable, Callable[[], bool], None] = None,
    progress: Optional[Callable[[int, int], object]] = None,
) -> int:
    """The number of gray values that occur in the file `input`."""
