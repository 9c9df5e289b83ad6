"""Hostile inputs and outputs through qgis_process: the plugin opens and
writes through the module's jobs, so each is refused with the batch tool's
reason, nothing beside the input is read, nothing hangs, and nothing is
left behind."""

import os
import socket
import stat
import threading

import pytest

from conftest import cli_ok, run_algorithm


def write_mosaic(path, source):
    path.write_text(
        '<VRTDataset rasterXSize="600" rasterYSize="400"><VRTRasterBand dataType="Byte" band="1"><SimpleSource>'
        f"<SourceFilename>{source}</SourceFilename><SourceBand>1</SourceBand></SimpleSource></VRTRasterBand>"
        "</VRTDataset>")


class Listener:
    """A local listening socket that counts the connections made to it."""

    def __init__(self):
        self.server = socket.socket()
        self.server.bind(("127.0.0.1", 0))
        self.server.listen()
        self.port = self.server.getsockname()[1]
        self.connections = 0
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while True:
            try:
                client, _ = self.server.accept()
            except OSError:
                return
            self.connections += 1
            client.close()


def test_a_dataset_xml_under_a_geotiff_name_is_refused(samples, tmp_path):
    listener = Listener()
    for name, source in (("local.tif", samples["grid"]), ("url.tif", f"/vsicurl/http://127.0.0.1:{listener.port}/x")):
        write_mosaic(tmp_path / name, source)
        done = run_algorithm("density", INPUT=tmp_path / name, OUTPUT=tmp_path / "out.tif")
        assert done.returncode != 0
        assert "VRT mosaic" in done.stdout + done.stderr
        assert not (tmp_path / "out.tif").exists()
    assert listener.connections == 0


def test_a_file_cut_short_is_refused(samples, tmp_path):
    cli_ok("density", samples["grid"], tmp_path / "whole.tif", "--min", 60, "--max", 100, "--circle", 3, "--quiet")
    data = (tmp_path / "whole.tif").read_bytes()
    (tmp_path / "cut.tif").write_bytes(data[: len(data) // 2])
    done = run_algorithm("density", INPUT=tmp_path / "cut.tif", OUTPUT=tmp_path / "out.tif")
    assert done.returncode != 0
    assert "cut short" in done.stdout + done.stderr or "cannot be read" in done.stdout + done.stderr
    assert not (tmp_path / "out.tif").exists()


def test_a_pipe_beside_the_input_neither_hangs_nor_is_opened(samples, tmp_path):
    cli_ok("density", samples["plain"], tmp_path / "in.tif", "--min", 60, "--max", 100, "--square", 0, "--quiet")
    for beside in ("in.tif.ovr", "in.tif.msk", "in.tif.aux.xml", "in.ovr", "in.tfw"):
        os.mkfifo(tmp_path / beside)
    done = run_algorithm("density", INPUT=tmp_path / "in.tif", OUTPUT=tmp_path / "out.tif", MIN=0, MAX=255, SIZE=2)
    assert done.returncode == 0, done.stdout + done.stderr
    assert (tmp_path / "out.tif").exists()


@pytest.mark.parametrize("driver, name", [("PNM", "in.pgm"), ("JP2OpenJPEG", "in.jp2"), ("HFA", "in.img")])
def test_nothing_beside_an_input_of_any_format_is_read(samples, tmp_path, driver, name):
    from osgeo import gdal

    if gdal.GetDriverByName(driver) is None:
        pytest.skip(f"GDAL has no {driver} driver")
    gdal.Translate(str(tmp_path / name), str(samples["plain"]), format=driver)
    listener = Listener()
    write_mosaic(tmp_path / f"{name}.ovr", f"/vsicurl/http://127.0.0.1:{listener.port}/x")
    os.mkfifo(tmp_path / f"{name}.msk")
    os.mkfifo(tmp_path / (os.path.splitext(name)[0] + ".wld"))
    done = run_algorithm("graytones", INPUT=tmp_path / name)
    assert done.returncode == 0, done.stdout + done.stderr
    assert listener.connections == 0


def test_outputs_that_cannot_be_are_refused_without_a_traceback(samples, tmp_path):
    (tmp_path / "folder.tif").mkdir()
    for output in (tmp_path / "folder.tif", tmp_path / "o.raw"):
        done = run_algorithm("density", INPUT=samples["grid"], OUTPUT=output)
        assert done.returncode != 0
        assert "Traceback" not in done.stdout + done.stderr
        assert str(output) in done.stdout + done.stderr
    assert sorted(p.name for p in tmp_path.iterdir()) == ["folder.tif"]


def test_files_get_the_batch_tools_mode(samples, tmp_path):
    cli_ok("density", samples["grid"], tmp_path / "cli.tif", "--min", 60, "--max", 100, "--circle", 3, "--quiet")
    done = run_algorithm("density", INPUT=samples["grid"], OUTPUT=tmp_path / "qgis.tif", SIZE=3)
    assert done.returncode == 0, done.stdout + done.stderr
    mode = stat.S_IMODE(os.stat(tmp_path / "qgis.tif").st_mode)
    assert mode == stat.S_IMODE(os.stat(tmp_path / "cli.tif").st_mode)
    assert mode & 0o044, oct(mode)
