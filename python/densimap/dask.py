"""The density of a dask array, block by block, on dask's threads or a cluster.

density() takes densimap.density's options and gives a lazy uint8 array with
the bytes densimap.density (and densimap-cli) give for the whole image. Each
block is computed with a halo of the window's reach h taken from its
neighbours, then trimmed: a pixel of the block sees its whole window, and the
halo's own outer edge, beyond which a block computed alone sees nothing, lies
farther than h from every pixel that is kept. At the map's edges there is no
halo, so the block's edge is the image's edge and the edge rule (zero or
partial) holds there as for the whole image, and nowhere else.

Importing this module needs dask.array; densimap itself does not.
"""

import os

import numpy as np

from . import _densimap

__all__ = ["density", "strips"]

# The most bytes of a strip's samples: with its halo, its copy and its result
# about four times that in a worker's memory for each task thread. Strips of
# 40 to 60 MB, two or three per thread, let reading, computing and writing
# overlap across tasks: 40,000^2 on 12 threads took 2.1 s in 27 strips,
# 2.4-2.7 s in 12, 3.5-3.9 s in blocks of 4096^2.
_MOST_STRIP_BYTES = 64 << 20
_LEAST_TURNS = 2

# The scheduler's view of the cluster, asked once per worker process: the task
# threads of the workers on each host.
_host_threads = {}


def density(array, min, max, *, square=None, circle=None, ring=None, gaussian=None, dtype=None, centered=False,
            scale=100, nodata=None, nodata_out=None, min_valid=50, edges=None, threads=0):
    """The density of `array` (a 2-D uint8 dask array, or anything dask.array
    takes) as a lazy dask array of the same shape and chunks, byte for byte
    what densimap.density gives for the whole image; the options are its own.

    Chunks smaller than the window's reach h along an axis are merged with a
    neighbour first (the halo of a block comes from its neighbours alone); an
    axis shorter than h becomes one chunk, as no halo is needed along it.

    `threads` is the engine's threads for each block; 0 (the default) shares
    the cores of the machine that runs the block among the blocks that may run
    there at once: on a distributed worker, the cores its process may use
    divided by the task threads of all workers on that host (4 workers of 3
    threads on 12 cores: 1 each; 1 worker of 1 thread: all of them); on dask's
    own threads, the cores divided among the blocks up to the pool's size.
    """
    import dask.array as da

    array = da.asarray(array)
    if array.ndim != 2 or array.dtype not in (np.uint8, np.uint16, np.int16):
        raise TypeError(f"density needs a 2-D uint8, uint16 or int16 array, not {array.ndim}-D {array.dtype}")
    options = dict(square=square, circle=circle, ring=ring, gaussian=gaussian, dtype=dtype, centered=centered,
                   scale=scale, nodata=nodata, nodata_out=nodata_out, min_valid=min_valid, edges=edges)
    # Refused options are refused now, with the module's reasons, not from a
    # worker once the graph runs.
    values = _densimap.density(np.zeros((1, 1), array.dtype), min, max, threads=threads, **options).dtype

    reach = _densimap.window_reach(square=square, circle=circle, ring=ring, gaussian=gaussian)
    chunks = tuple(_merged(c, reach) for c in array.chunks)
    if chunks != array.chunks:
        array = array.rechunk(chunks)
    # One chunk along an axis needs no halo along it, whatever the reach.
    depth = {axis: reach if len(c) > 1 else 0 for axis, c in enumerate(chunks)}
    blocks = len(chunks[0]) * len(chunks[1])
    return da.map_overlap(_block, array, depth=depth, boundary="none", dtype=values,
                          meta=np.empty((0, 0), values), low=min, high=max, threads=threads,
                          blocks=blocks, options=options)


def strips(lines, columns, threads=None, tile=512):
    """Chunks (lines per strip, columns) that cut a map of `lines` x `columns`
    into strips of whole lines, a multiple of `tile` lines each (the file's
    blocks are then decoded once), as many as a multiple of `threads` where
    the lines allow: every thread of the cluster gets a strip at each turn,
    and a strip's halo comes from two neighbours only. `threads`: the task
    threads of the current distributed client's workers, else this machine's
    cores. Two turns of the threads at least, and a strip holds at most 64 MB
    of samples (unless one tile of lines does); for rioxarray give
    chunks={"band": 1, "y": STRIP, "x": -1}."""
    if lines < 1 or columns < 1 or tile < 1:
        raise ValueError(f"strips need a map of at least one line and column and a tile of at least one line, "
                         f"not {lines} x {columns} with {tile}")
    if threads is None:
        threads = _cluster_threads()
    threads = max(1, int(threads))
    most = max(tile, _MOST_STRIP_BYTES // columns // tile * tile)
    turns = _LEAST_TURNS
    while True:
        strip = -(-lines // (threads * turns))
        strip = max(tile, -(-strip // tile) * tile)
        if strip <= most or strip == tile:
            return strip, columns
        turns += 1


def _cluster_threads():
    try:
        from distributed import get_client

        return sum(get_client().nthreads().values())
    except (ImportError, ValueError):
        return os.cpu_count() or 1


def _merged(chunks, reach):
    """`chunks` of one axis with each at least `reach`, as the halos are taken
    from the next chunk alone: the smallest chunk merged with its smaller
    neighbour until none is smaller, so that the others keep their bounds. One
    chunk only when the axis cannot hold two; if merging came to one anyway
    (a small chunk beside a large one), the axis is cut again into equal parts."""
    if len(chunks) == 1 or min(chunks) >= reach:
        return chunks
    size = sum(chunks)
    if size < 2 * reach:
        return (size,)
    sizes = list(chunks)
    while min(sizes) < reach:
        k = sizes.index(min(sizes))
        if k == 0:
            other = 1
        elif k == len(sizes) - 1:
            other = k - 1
        else:
            other = k - 1 if sizes[k - 1] <= sizes[k + 1] else k + 1
        low, high = sorted((k, other))
        sizes[low:high + 1] = [sizes[low] + sizes[high]]
    if len(sizes) == 1:
        parts = min(len(chunks), size // reach)
        base, more = divmod(size, parts)
        sizes = [base + 1] * more + [base] * (parts - more)
    return tuple(sizes)


def _block(block, low, high, threads, blocks, options):
    return _densimap.density(block, low, high, threads=threads or _threads_here(blocks), **options)


def _threads_here(blocks):
    cores = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count() or 1
    worker = _worker()
    if worker is None:
        import dask

        at_once = dask.config.get("num_workers", None) or cores
        return max(1, cores // max(1, min(at_once, blocks)))
    # The host's cores, not the process's alone: workers started under one
    # taskset share its cores, while a job's cpuset leaves them to it.
    return max(1, min(cores, (os.cpu_count() or cores) // _threads_on_host(worker)))


def _worker():
    """The distributed worker running this task, or None on dask's own threads."""
    import sys

    if "distributed" not in sys.modules:
        return None
    from distributed import get_worker

    try:
        return get_worker()
    except ValueError:
        return None


def _threads_on_host(worker):
    if worker.address not in _host_threads:
        from distributed.comm import get_address_host
        from distributed.utils import sync

        host = get_address_host(worker.address)
        try:
            workers = sync(worker.loop, worker.scheduler.identity)["workers"].values()
            total = sum(w["nthreads"] for w in workers if w["host"] == host)
        except Exception:
            # No word from the scheduler: this worker's threads alone.
            total = 0
        _host_threads[worker.address] = total or worker.nthreads
    return _host_threads[worker.address]
