from typing import Any, Literal, Optional, Tuple

def density(
    array: Any,
    min: int,
    max: int,
    *,
    square: Optional[int] = None,
    circle: Optional[int] = None,
    centered: bool = False,
    scale: Literal[100, 255] = 100,
    nodata: Optional[int] = None,
    nodata_out: Optional[int] = None,
    min_valid: int = 50,
    edges: Optional[Literal["zero", "partial"]] = None,
    threads: int = 0,
) -> Any:
    """The density of a 2-D uint8 dask array as a lazy dask array, block by block
    with halos of the window's reach: the bytes densimap.density gives for the
    whole image. `threads` 0: each block shares its machine's cores with the
    blocks running there at once."""

def strips(lines: int, columns: int, threads: Optional[int] = None, tile: int = 512) -> Tuple[int, int]:
    """Chunks of whole lines, a multiple of `tile` lines each, as many as a
    multiple of the cluster's task threads where the lines allow (two turns
    at least), each of at most 64 MB: for rioxarray, chunks={"band": 1,
    "y": STRIP, "x": -1}."""
