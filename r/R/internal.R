# What the exported functions share: the checks of their arguments under R's
# names, the core's outcomes as R's conditions, and the choice between the
# file-to-file job and the values held in memory.

# A refusal as R's condition: class densimap_error, and densimap_KIND_error
# for its kind (usage, file, memory).
densimap_condition <- function(message, kind = "usage", call = NULL) {
  structure(
    class = c(paste0("densimap_", kind, "_error"), "densimap_error", "error", "condition"),
    list(message = message, call = call, kind = kind)
  )
}

refuse <- function(message, call, kind = "usage") {
  stop(densimap_condition(message, kind, call))
}

# The value of a call of the compiled code: its notes given as messages of
# class densimap_note (where `notes`), its refusal raised as a densimap_error.
outcome <- function(result, call, notes = TRUE) {
  for (note in if (notes) result$notes) {
    message(structure(
      class = c("densimap_note", "message", "condition"),
      list(message = paste0(note, "\n"), call = NULL)
    ))
  }
  if (!is.null(result$refusal)) {
    refuse(result$refusal$message, call, result$refusal$kind)
  }
  result$value
}

shown <- function(value) {
  text <- paste(deparse(value, width.cutoff = 40L, nlines = 1L), collapse = "")
  if (nchar(text) > 40L) paste0(substr(text, 1L, 37L), "...") else text
}

# One whole number of 32 bits, or NULL where that is allowed.
whole <- function(value, name, call, null = FALSE) {
  if (null && is.null(value)) {
    return(NULL)
  }
  if (!is.numeric(value) || length(value) != 1L || is.na(value) || value != trunc(value) ||
    abs(value) > .Machine$integer.max) {
    refuse(paste0(name, " must be one whole number, not ", shown(value)), call)
  }
  as.integer(value)
}

flag <- function(value, name, call) {
  if (!is.logical(value) || length(value) != 1L || is.na(value)) {
    refuse(paste0(name, " must be TRUE or FALSE, not ", shown(value)), call)
  }
  value
}

# One of `choices`, or NULL where that is allowed.
choice <- function(value, name, choices, call, null = FALSE) {
  if (null && is.null(value)) {
    return(NULL)
  }
  if (!is.character(value) || length(value) != 1L || !(value %in% choices)) {
    words <- c(paste0("\"", choices, "\""), if (null) "NULL")
    refuse(paste0(
      name, " must be ", paste(words[-length(words)], collapse = ", "), " or ", words[length(words)],
      ", not ", shown(value)
    ), call)
  }
  value
}

text <- function(value, name, call, null = FALSE) {
  if (null && is.null(value)) {
    return(NULL)
  }
  if (!is.character(value) || length(value) != 1L || is.na(value)) {
    refuse(paste0(name, " must be one character string, not ", shown(value)), call)
  }
  value
}

scale_of <- function(scale, call) {
  if (!is.numeric(scale) || length(scale) != 1L || !(scale %in% c(100, 255))) {
    refuse(paste0("scale must be 100 (a percentage) or 255, not ", shown(scale)), call)
  }
  as.integer(scale)
}

# Pairs as R users give them: the rows of a two-column matrix, the items of a
# list, or one pair.
pairs_of <- function(value) {
  if (is.matrix(value) && ncol(value) == 2L) {
    return(lapply(seq_len(nrow(value)), function(k) value[k, ]))
  }
  if (is.list(value)) value else list(value)
}

# The classes as the core reads them, "MIN:MAX" each: from min and max, or from
# classes given as "MIN:MAX" texts, a list of pairs, a two-column matrix or one pair.
classes_of <- function(min, max, classes, call) {
  if (!is.null(classes) && (!is.null(min) || !is.null(max))) {
    refuse("classes replaces min and max: give either", call)
  }
  if (is.null(classes)) {
    if (is.null(min) || is.null(max)) {
      refuse(paste0(if (is.null(min)) "min" else "max", " is required (or give classes = list(c(MIN, MAX), ...))"), call)
    }
    return(paste0(whole(min, "min", call), ":", whole(max, "max", call)))
  }
  if (is.character(classes)) {
    return(classes)
  }
  vapply(pairs_of(classes), function(pair) {
    if (!is.numeric(pair) || length(pair) != 2L) {
      refuse(paste0("classes must be \"MIN:MAX\" texts, a list of c(MIN, MAX) pairs or a two-column matrix, not ", shown(pair)), call)
    }
    paste0(whole(pair[[1L]], "a class's MIN", call), ":", whole(pair[[2L]], "a class's MAX", call))
  }, "")
}

# The windows as the compiled code reads them, list(kind, size, inner) each,
# in the order of the bands: squares, circles, rings, Gaussians. A size is a
# number of pixels or a length with its unit ("1000m"); several give a band each.
windows_of <- function(square, circle, ring, gaussian, call) {
  sizes <- function(value, name) {
    if (is.null(value)) {
      return(list())
    }
    if (!(is.numeric(value) || is.character(value)) || length(value) == 0L || anyNA(value)) {
      refuse(paste0(name, " must be a number of pixels or a length with its unit such as \"1000m\", or several, not ", shown(value)), call)
    }
    lapply(if (is.numeric(value)) as.double(value) else value, function(size) list(kind = name, size = size))
  }
  side <- function(value) if (is.numeric(value)) as.double(value) else value
  rings <- if (is.null(ring)) {
    list()
  } else if (is.character(ring) && !anyNA(ring)) {
    lapply(ring, function(text) list(kind = "ring", text = text))
  } else {
    lapply(pairs_of(ring), function(pair) {
      if (length(pair) != 2L || anyNA(pair) || !all(vapply(pair, function(p) is.numeric(p) || is.character(p), TRUE))) {
        refuse(paste0("ring must be c(R1, R2) or \"R1:R2\", its inner and outer radii, or several, not ", shown(pair)), call)
      }
      list(kind = "ring", inner = side(pair[[1L]]), size = side(pair[[2L]]))
    })
  }
  c(sizes(square, "square"), sizes(circle, "circle"), rings, sizes(gaussian, "gaussian"))
}

# The arguments of the density that every form of it takes, checked for their
# types, as the compiled code reads them.
density_args <- function(min, max, classes, windows, centered, scale, type, nodata, nodata_out,
                         min_valid, edges, threads, call) {
  if (!(is.character(nodata) && length(nodata) == 1L && nodata %in% c("declared", "none"))) {
    if (!is.numeric(nodata) || length(nodata) != 1L || is.na(nodata) || nodata != trunc(nodata) ||
      abs(nodata) > .Machine$integer.max) {
      refuse(paste0("nodata must be a gray value, \"declared\" or \"none\", not ", shown(nodata)), call)
    }
    nodata <- as.integer(nodata)
  }
  list(
    classes = classes_of(min, max, classes, call),
    named_classes = !is.null(classes),
    windows = windows,
    centered = flag(centered, "centered", call),
    scale = scale_of(scale, call),
    type = choice(type, "type", c("byte", "float32"), call),
    nodata = nodata,
    nodata_out = whole(nodata_out, "nodata_out", call, null = TRUE),
    min_valid = whole(min_valid, "min_valid", call),
    edges = choice(edges, "edges", c("zero", "partial"), call, null = TRUE),
    threads = whole(threads, "threads", call)
  )
}

# Where a SpatRaster held in memory lies, as the core takes it for lengths in
# map units: its transform, its CRS and the CRS's unit of length.
place_of <- function(raster) {
  extent <- as.vector(terra::ext(raster))
  resolution <- terra::res(raster)
  proj <- terra::crs(raster, proj = TRUE)
  unit <- sub("+units=", "", regmatches(proj, regexpr("\\+units=[^ ]+", proj)), fixed = TRUE)
  names <- c(m = "metre", km = "kilometre", ft = "foot", "us-ft" = "US survey foot")
  list(
    transform = c(extent[["xmin"]], resolution[1L], 0, extent[["ymax"]], 0, -resolution[2L]),
    wkt = terra::crs(raster),
    unit = if (length(unit) == 0L) "" else if (unit %in% names(names)) names[[unit]] else unit,
    metres = if (nzchar(proj)) terra::linearUnits(raster) else 0,
    geographic = nzchar(proj) && isTRUE(terra::is.lonlat(raster))
  )
}

# progress: FALSE, TRUE (a text progress bar on standard error) or a function
# of (done, total); the function the compiled code calls, or NULL.
progress_of <- function(progress, call) {
  if (is.function(progress)) {
    return(progress)
  }
  if (isFALSE(progress)) {
    return(NULL)
  }
  if (!isTRUE(progress)) {
    refuse(paste0("progress must be TRUE, FALSE or a function of (done, total), not ", shown(progress)), call)
  }
  bar <- NULL
  function(done, total) {
    if (is.null(bar)) {
      bar <<- utils::txtProgressBar(max = total, style = 3L, file = stderr())
    }
    utils::setTxtProgressBar(bar, done)
    if (done >= total) {
      close(bar)
    }
  }
}

# The layer of a SpatRaster a function works on: `layer` (a number from 1 or a
# name), or the only one.
layer_of <- function(x, layer, call) {
  count <- terra::nlyr(x)
  if (is.null(layer)) {
    if (count != 1L) {
      refuse(paste0("x has ", count, " layers: choose one with layer = N (1 to ", count, ") or its name"), call)
    }
    return(1L)
  }
  if (is.character(layer) && length(layer) == 1L && layer %in% names(x)) {
    return(match(layer, names(x)))
  }
  if (!is.numeric(layer) || length(layer) != 1L || is.na(layer) || layer != trunc(layer) ||
    layer < 1 || layer > count) {
    refuse(paste0("layer must be a layer's number from 1 to ", count, " or its name, not ", shown(layer)), call)
  }
  as.integer(layer)
}

# Where the core's job can read a layer itself: the file and band it is, when
# its values are exactly the file's (no window, scale or NA flag of terra's
# own on it); else NULL, and the values are taken from terra. A .raw file is
# left to terra: the core reads one by its descriptor, terra by a header of its own.
layer_file <- function(x) {
  if (terra::inMemory(x)) {
    return(NULL)
  }
  source <- terra::sources(x, bands = TRUE)
  if (nrow(source) != 1L || !nzchar(source$source[[1L]]) || !file.exists(source$source[[1L]]) ||
    !isFALSE(terra::window(x)) || any(terra::scoff(x) != c(1, 0)) || !is.nan(terra::NAflag(x)) ||
    grepl("\\.raw$", source$source[[1L]], ignore.case = TRUE)) {
    return(NULL)
  }
  path <- source$source[[1L]]
  list(path = path, band = if (grepl("\\.bmp$", path, ignore.case = TRUE)) 0L else as.integer(source$bands[[1L]]))
}

# What a function works on: list(file = path, band = N) for a file or a
# file-backed layer; list(values, lines, columns, by_line, raster) for values
# in memory (raster: the SpatRaster layer, or NULL for a matrix).
input_of <- function(x, layer, call) {
  if (is.character(x) && length(x) == 1L && !is.na(x)) {
    band <- if (is.null(layer)) 0L else whole(layer, "layer", call)
    return(list(file = x, band = band))
  }
  if (inherits(x, "SpatRaster")) {
    index <- layer_of(x, layer, call)
    one <- x[[index]]
    file <- layer_file(one)
    if (!is.null(file)) {
      return(list(file = file$path, band = file$band))
    }
    if (!terra::hasValues(one)) {
      refuse("x has no values", call)
    }
    return(list(
      values = terra::values(one, mat = FALSE), lines = terra::nrow(one), columns = terra::ncol(one),
      by_line = TRUE, raster = one
    ))
  }
  if (is.matrix(x) && typeof(x) %in% c("integer", "double", "logical", "raw")) {
    return(list(values = x, lines = nrow(x), columns = ncol(x), by_line = FALSE, raster = NULL))
  }
  refuse(paste0(
    "x must be a terra SpatRaster, a matrix of gray values or the name of a raster file, not ",
    paste(class(x), collapse = "/")
  ), call)
}

# The file a result is written to: `filename`, or a new file in terra's
# temporary folder. An existing file is replaced only with overwrite = TRUE.
result_file <- function(filename, overwrite, call) {
  if (is.null(filename)) {
    return(tempfile("densimap_", tmpdir = terra::terraOptions(print = FALSE)$tempdir, fileext = ".tif"))
  }
  filename <- text(filename, "filename", call)
  if (!grepl("\\.tiff?$", filename, ignore.case = TRUE)) {
    refuse(paste0("filename must name a .tif file, which keeps the grid and the CRS, not \"", filename, "\""), call)
  }
  if (file.exists(filename) && !flag(overwrite, "overwrite", call)) {
    refuse(paste0(filename, " exists: give overwrite = TRUE to replace it"), call, "file")
  }
  filename
}

# The result written to `path` as a file-backed SpatRaster. Of an input
# without a grid it has none either, which terra says again: not a second time.
read_result <- function(path) {
  withCallingHandlers(terra::rast(path), warning = function(w) {
    if (grepl("unknown extent", conditionMessage(w), fixed = TRUE)) invokeRestart("muffleWarning")
  })
}
