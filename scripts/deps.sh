# Sourced by the other scripts: ensure_packages PKG... installs what is missing.
# As root it runs apt-get; otherwise it prints the exact command to run and stops.
ensure_packages() {
    local missing=()
    local p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -eq 0 ]; then
        echo "Installing: ${missing[*]}" >&2
        export DEBIAN_FRONTEND=noninteractive
        apt-get update -q >&2 && apt-get install -y -q "${missing[@]}" >&2 || {
            echo "error: apt-get could not install: ${missing[*]}" >&2
            exit 1
        }
    else
        echo "These Debian packages are missing. Install them, then run this command again:" >&2
        echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
        exit 1
    fi
}

# What building the application, the batch tool and the Python module needs
# (help2man writes the batch tool's manual page from its --help).
BUILD_PACKAGES=(cmake make g++ pkg-config qt6-base-dev libgl-dev libgtest-dev libbenchmark-dev libcli11-dev libgdal-dev libproj-dev libpng-dev libhwy-dev
                help2man python3-dev pybind11-dev)
# What the tests need on top: third-party readers and writers of our formats
# (GDAL's tools and Python bindings for the GeoTIFFs), clang with its fuzzing
# and sanitizer runtimes, an X server for the start-up check, the validators of
# the desktop entry and the AppStream metadata, man and groff for the manual page,
# numpy and pytest for the Python module's tests, dask, distributed, xarray and
# rioxarray for its blocks on a local cluster (zarr for the stores of the
# cluster bench), QGIS for the Processing plugin's tests, R with Rcpp, terra and testthat for the R package (processx to interrupt it,
# roxygen2 to check its manual pages against its sources); SciPy for the
# benchmarks' FFT convolution of large disks; pmccabe for the check of
# function lengths.
TEST_PACKAGES=(imagemagick python3 python3-pil gdal-bin python3-gdal clang libclang-rt-14-dev xvfb xauth openbox
               desktop-file-utils appstream man-db groff-base python3-numpy python3-pytest
               python3-dask python3-distributed python3-xarray python3-rioxarray python3-zarr qgis python3-qgis
               r-base-core r-cran-rcpp r-cran-terra r-cran-testthat r-cran-processx r-cran-roxygen2
               python3-scipy pmccabe)

# Parallel jobs: JOBS from the environment (a shared machine), else every core.
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}
