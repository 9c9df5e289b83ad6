"""The algorithms run by qgis_process give the batch tool's bytes and counts,
refuse what it refuses with its reasons, and describe every parameter."""

import pytest

from conftest import cli_ok, run_algorithm, run_qgis

# (input, densimap-cli density options, the algorithm's parameters)
DENSITY_CASES = {
    "disk, the declared NoData": ("grid", ["--min", 60, "--max", 100, "--circle", 10],
                                  dict(MIN=60, MAX=100, SIZE=10)),
    "square, centered, 0..255": ("plain", ["--min", 0, "--max", 59, "--square", 5, "--centered", "--scale", 255],
                                 dict(MIN=0, MAX=59, SHAPE=0, SIZE=5, CENTERED=1, SCALE=1)),
    "NoData counted as gray": ("grid", ["--min", 0, "--max", 30, "--circle", 3, "--nodata", "none"],
                               dict(MIN=0, MAX=30, SIZE=3, NODATA=-1)),
    "NoData rule, edges zero": ("grid", ["--min", 60, "--max", 100, "--square", 2, "--scale", 255, "--nodata-out",
                                         7, "--min-valid", 80, "--edges", "zero"],
                                dict(MIN=60, MAX=100, SHAPE=0, SIZE=2, SCALE=1, NODATA_OUT=7, MIN_VALID=80, EDGES=1)),
    "NoData given, partial edges": ("plain", ["--min", 60, "--max", 100, "--circle", 4, "--nodata", 255],
                                    dict(MIN=60, MAX=100, SIZE=4, NODATA=255, EDGES=2)),
    "a band per class": ("grid", ["--class", "60:100", "--class", "120:200", "--square", 5],
                         dict(CLASSES="60:100;120:200", SHAPE=0, SIZE=5)),
    "several disks, one in metres": ("grid", ["--min", 60, "--max", 100, "--circle", "4,600m"],
                                     dict(MIN=60, MAX=100, SIZES="4,600m")),
    "rings": ("grid", ["--min", 60, "--max", 100, "--ring", "0:3,3:9"], dict(MIN=60, MAX=100, SHAPE=2, SIZES="0:3,3:9")),
    "Gaussian fractions": ("grid", ["--min", 60, "--max", 100, "--gaussian", 2.5, "--type", "float32"],
                           dict(MIN=60, MAX=100, SHAPE=3, SIZES="2.5", TYPE=1)),
}


@pytest.mark.parametrize("case", DENSITY_CASES.values(), ids=DENSITY_CASES.keys())
def test_density_is_the_batch_tools_file(case, samples, tmp_path):
    source, options, parameters = case
    cli_ok("density", samples[source], tmp_path / "cli.tif", "--quiet", *options)
    done = run_algorithm("density", INPUT=samples[source], OUTPUT=tmp_path / "qgis.tif", **parameters)
    assert done.returncode == 0, done.stdout + done.stderr
    assert (tmp_path / "qgis.tif").read_bytes() == (tmp_path / "cli.tif").read_bytes()


# (density options, the colour options, the colour algorithm's parameters)
COLOUR_CASES = {
    "palette 1": (["--circle", 10], ["--palette", 1], dict(PALETTE=0)),
    "palette 5 smoothed, 0..255": (["--square", 4, "--scale", 255, "--nodata-out", 254],
                                   ["--palette", 5, "--smooth"], dict(PALETTE=4, SMOOTH=1, SCALE=1)),
}


@pytest.mark.parametrize("case", COLOUR_CASES.values(), ids=COLOUR_CASES.keys())
def test_colouring_a_density_gives_the_batch_tools_map_and_style(case, samples, tmp_path):
    density, colour, parameters = case
    window = ["--min", 60, "--max", 100, "--quiet", *density]
    cli_ok("density", samples["grid"], tmp_path / "density.tif", *window)
    cli_ok("density", samples["grid"], tmp_path / "cli.tif", *window, *colour, "--style")
    done = run_algorithm("colour", INPUT=tmp_path / "density.tif", OUTPUT=tmp_path / "qgis.tif", **parameters)
    assert done.returncode == 0, done.stdout + done.stderr
    assert (tmp_path / "qgis.tif").read_bytes() == (tmp_path / "cli.tif").read_bytes()
    assert (tmp_path / "qgis.qml").read_text() == (tmp_path / "cli.qml").read_text()
    assert f"STYLE:\t{tmp_path / 'qgis.qml'}" in done.stdout


@pytest.mark.parametrize("rules", [False, True], ids=["histogram", "density rules"])
def test_histogram_table_holds_the_batch_tools_counts(rules, samples, tmp_path):
    # The density image, where the rules leave out a border of zeros.
    cli_ok("density", samples["plain"], tmp_path / "d.tif", "--min", 60, "--max", 100, "--circle", 8, "--quiet")
    wanted = [int(line) for line in cli_ok("histogram", tmp_path / "d.tif",
                                           *(["--density-rules"] if rules else [])).split()]
    done = run_algorithm("histogram", INPUT=tmp_path / "d.tif", DENSITY_RULES=int(rules), OUTPUT=tmp_path / "h.csv")
    assert done.returncode == 0, done.stdout + done.stderr
    rows = [line.replace('"', "").split(",") for line in (tmp_path / "h.csv").read_text().split()]
    assert rows[0] == ["value", "count"]
    assert [(int(v), int(c)) for v, c in rows[1:]] == list(enumerate(wanted))
    assert f"PIXELS:\t{sum(wanted)}" in done.stdout


def test_gray_tones_number_is_the_batch_tools(samples):
    wanted = cli_ok("graytones", samples["grid"]).strip()
    done = run_algorithm("graytones", INPUT=samples["grid"])
    assert done.returncode == 0, done.stdout + done.stderr
    assert f"GRAY_TONES:\t{wanted}" in done.stdout


REFUSALS = {
    "radius 0": (dict(SIZE=0), "The radius of the circle must be at least 1."),
    "0..255 without an output NoData": (dict(SCALE=1), "on the 0..255 scale every value is a possible share"),
    "a class without its colon": (dict(CLASSES="60-100"), "give a class as MIN:MAX, two whole numbers, not '60-100'"),
    "min valid past 100": (dict(MIN_VALID=101), "must be from 0 to 100 percent"),
    "a ring without its radii": (dict(SHAPE=2), "a ring needs its radii in Sizes"),
    "a length under a pixel": (dict(SIZES="20m"), "under one pixel"),
}


@pytest.mark.parametrize("case", REFUSALS.values(), ids=REFUSALS.keys())
def test_a_refused_parameter_gives_its_reason_and_no_output(case, samples, tmp_path):
    parameters, reason = case
    output = tmp_path / "out.tif"
    done = run_algorithm("density", INPUT=samples["grid"], OUTPUT=output, **parameters)
    assert done.returncode != 0
    assert "error was encountered while checking parameter values" in done.stderr
    assert reason in done.stderr
    assert not output.exists() and list(tmp_path.iterdir()) == []


def test_help_lists_every_parameter():
    text = run_qgis("help", "densimap:density").stdout
    for line in ["INPUT: Input raster", "BAND: Band", "MIN: Min", "MAX: Max", "SHAPE: Window", "- 0: Square",
                 "- 1: Disk", "SIZE: Range of the square or radius", "CENTERED: Centered", "SCALE: Scale",
                 "- 0: 0 - 100", "- 1: 0 - 255", "NODATA: NoData", "NODATA_OUT: Output NoData",
                 "MIN_VALID: Min valid", "EDGES: Edges", "CLASSES: Classes", "OUTPUT: Density map"]:
        assert line in text
    assert "border as wide as the range or radius stays 0" in text
