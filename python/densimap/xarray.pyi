from typing import Any, Literal, Optional, Union

def density(
    dataarray: Any,
    min: int,
    max: int,
    *,
    square: Optional[int] = None,
    circle: Optional[int] = None,
    centered: bool = False,
    scale: Literal[100, 255] = 100,
    nodata: Union[int, None, Literal["declared"]] = "declared",
    nodata_out: Optional[int] = None,
    min_valid: int = 50,
    edges: Optional[Literal["zero", "partial"]] = None,
    threads: int = 0,
) -> Any:
    """The density of a (y, x) or one-band (band, y, x) uint8 DataArray on its
    grid, keeping its coordinates (CRS, transform) and attributes; `nodata` by
    default the NoData value it declares, as densimap-cli takes its input's."""
