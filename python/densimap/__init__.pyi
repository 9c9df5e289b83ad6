from typing import Callable, Literal, Optional, Protocol, Tuple, Union

import numpy as np
import numpy.typing as npt

__all__ = ["Cancelled", "colour", "density", "disk", "gray_tones", "histogram"]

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
