"""The density of a one-band xarray DataArray, as rioxarray opens a raster.

density() gives a DataArray on the same grid: the same dimensions,
coordinates (the CRS's spatial_ref among them, so .rio.crs and .rio.transform
stay), attributes and name, with the density in place of the gray values and
the NoData the result declares. Dask-backed data stays lazy (densimap.dask),
numpy data is computed at once.

Importing this module needs xarray; densimap itself does not.
"""

import numbers

import numpy as np

from . import _densimap

__all__ = ["density"]


def density(dataarray, min, max, *, square=None, circle=None, centered=False, scale=100, nodata="declared",
            nodata_out=None, min_valid=50, edges=None, threads=0):
    """The density of `dataarray`, (y, x) or one band (band, y, x) of 8-bit
    gray values, as a DataArray of the same shape, coordinates and attributes.

    The options are densimap.density's, except `nodata`: by default the NoData
    value the array declares (rioxarray's .rio.nodata, else its _FillValue
    attribute), as densimap-cli takes the one of its input; None counts every
    cell. Where NoData is left out of the windows the result declares
    `nodata_out` (255 unless given) as its NoData, else none. `threads` as in
    densimap.dask.density when the data is a dask array.
    """
    import xarray

    if not isinstance(dataarray, xarray.DataArray):
        raise TypeError(f"density needs an xarray.DataArray, not {type(dataarray).__name__}")
    if dataarray.ndim == 3 and dataarray.shape[0] != 1:
        raise ValueError(f"density needs one band, not {dataarray.shape[0]}: select one, "
                         f"as dataarray.sel({dataarray.dims[0]}=1)")
    if dataarray.ndim not in (2, 3) or dataarray.dtype != np.uint8:
        raise TypeError(f"density needs (y, x) or (band, y, x) uint8 data, not {dataarray.ndim}-D {dataarray.dtype}"
                        " (open a raster with masked=False and without scaling)")
    if isinstance(nodata, str):
        if nodata != "declared":
            raise ValueError(f"nodata must be a gray value, None or 'declared', not '{nodata}'")
        nodata = _declared_nodata(dataarray)

    options = dict(square=square, circle=circle, centered=centered, scale=scale, nodata=nodata,
                   nodata_out=nodata_out, min_valid=min_valid, edges=edges, threads=threads)
    plane = dataarray.data[0] if dataarray.ndim == 3 else dataarray.data
    if isinstance(plane, np.ndarray):
        result = _densimap.density(plane, min, max, **options)
    else:
        from . import dask as densimap_dask

        result = densimap_dask.density(plane, min, max, **options)
    out = dataarray.copy(data=result[None] if dataarray.ndim == 3 else result)

    declared = _densimap.result_nodata(nodata, nodata_out, edges)
    for place in (out.attrs, out.encoding):
        for key in ("_FillValue", "missing_value", "nodata"):
            place.pop(key, None)
    if declared is not None:
        out.attrs["_FillValue"] = np.uint8(declared)
    return out


def _declared_nodata(dataarray):
    """The gray value `dataarray` declares as NoData, or None when it declares
    none or one no 8-bit cell can hold."""
    value = None
    try:
        import rioxarray  # noqa: F401  (registers the .rio accessor)

        value = dataarray.rio.nodata
    except ImportError:
        for place in (dataarray.attrs, dataarray.encoding):
            value = place.get("_FillValue", place.get("nodata")) if value is None else value
    if value is None or not isinstance(value, (numbers.Number, np.number)):
        return None
    return _densimap.gray_nodata(float(value))
