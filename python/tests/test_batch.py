"""python3 -m faxfile.batch on a local Dask cluster of 2 workers: a damaged input among good ones,
a rerun that rewrites nothing, PNG and PDF outputs, and a worker lost in the middle of a task."""

import json
import os
import shutil
import subprocess
import textwrap

import numpy
import pytest
from PIL import Image

from conftest import EXAMPLE, PYTHON, split_pbm


def batch(*arguments):
    run = subprocess.run([PYTHON, "-m", "faxfile.batch", *arguments], capture_output=True, text=True, timeout=300)
    return run.returncode, run.stdout.splitlines(), run.stderr


@pytest.fixture()
def inputs(tmp_path, made_files):
    folder = tmp_path / "in"
    folder.mkdir()
    shutil.copy(EXAMPLE, folder / "letter.tqx")
    shutil.copy(made_files[0], folder / "strips.tqx")
    (folder / "damaged.tqx").write_bytes(open(EXAMPLE, "rb").read()[:5000])
    (folder / "notes.txt").write_text("not an input: folders give only their .tqx files")
    return folder


def snapshot(folder):
    return {name: (os.stat(folder / name).st_ino, os.stat(folder / name).st_mtime_ns) for name in os.listdir(folder)}


def test_damaged_input_fails_alone_and_a_rerun_rewrites_nothing(inputs, tmp_path, faxtool_pages):
    out, report = tmp_path / "out", tmp_path / "report.json"
    status, stdout, stderr = batch("-f", "pbm", "-o", str(out), "--workers", "2", "--report", str(report), str(inputs))
    assert status == 1
    assert stdout[-1] == "converted 2 files (5 pages), skipped 0, failed 1"
    assert f"{inputs / 'damaged.tqx'}: Error reading from file." in stderr
    for stem in ("letter", "strips"):
        expected = faxtool_pages(str(inputs / f"{stem}.tqx"), True)
        for number, pbm in enumerate(expected, start=1):
            assert (out / f"{stem}-{number:03d}.pbm").read_bytes() == pbm
    assert sorted(os.listdir(out)) == [f"letter-00{i}.pbm" for i in (1, 2, 3)] + ["strips-001.pbm", "strips-002.pbm"]
    entries = {os.path.basename(e["input"]): e for e in json.loads(report.read_text())}
    assert set(entries) == {"letter.tqx", "strips.tqx", "damaged.tqx"}
    assert (entries["damaged.tqx"]["status"], entries["damaged.tqx"]["error"]) == ("failed", "Error reading from file.")
    assert (entries["letter.tqx"]["status"], entries["letter.tqx"]["pages"]) == ("converted", 3)

    before = snapshot(out)
    status, stdout, stderr = batch("-f", "pbm", "-o", str(out), "--workers", "2", str(inputs))
    assert (status, stdout[-1]) == (1, "converted 0 files (0 pages), skipped 2, failed 1")
    assert snapshot(out) == before

    os.unlink(out / "letter-002.pbm")
    status, stdout, _ = batch("-f", "pbm", "-o", str(out), "--workers", "2", str(inputs / "letter.tqx"))
    assert (status, stdout[-1]) == (0, "converted 1 files (1 pages), skipped 0, failed 0")
    assert (out / "letter-002.pbm").read_bytes() == faxtool_pages(str(inputs / "letter.tqx"), True)[1]
    assert snapshot(out)["letter-001.pbm"] == before["letter-001.pbm"]


def test_png_and_pdf_outputs(tmp_path, faxtool_pages):
    out = tmp_path / "out"
    status, stdout, _ = batch("-f", "png", "--stretch", "none", "-o", str(out), "--workers", "2", EXAMPLE)
    assert (status, stdout[-1]) == (0, "converted 1 files (3 pages), skipped 0, failed 0")
    for number, pbm in enumerate(faxtool_pages(EXAMPLE, False), start=1):
        width, height, body = split_pbm(pbm)
        with Image.open(out / f"letter-{number:03d}.png") as image:
            black = numpy.unpackbits(numpy.frombuffer(body, numpy.uint8).reshape(height, -1), axis=1)[:, :width]
            assert numpy.array_equal(numpy.asarray(image.convert("1")), black == 0)
            assert [round(v) for v in image.info["dpi"]] == ([204, 98] if number == 2 else [204, 196])

    status, stdout, _ = batch("-f", "pdf", "-o", str(out), "--workers", "2", EXAMPLE)
    assert (status, stdout[-1]) == (0, "converted 1 files (3 pages), skipped 0, failed 0")
    if shutil.which("pdftoppm") is None:
        pytest.skip("pdftoppm (poppler-utils) is needed to render the PDF")
    # Each page rendered at the fax's own resolution gives the page's own pixels.
    for number, pbm in enumerate(faxtool_pages(EXAMPLE, False), start=1):
        y_dpi = "98" if number == 2 else "196"
        subprocess.run(["pdftoppm", "-rx", "204", "-ry", y_dpi, "-mono", "-f", str(number), "-l", str(number),
                        str(out / "letter.pdf"), str(tmp_path / "render")], check=True)
        assert (tmp_path / f"render-{number}.pbm").read_bytes() == pbm


LOST_WORKER = textwrap.dedent(r"""
    import logging, os, sys
    from distributed import Client, LocalCluster
    from faxfile import batch

    marker, outdir, inputs = sys.argv[1], sys.argv[2], sys.argv[3:]

    def crash_once_mid_write():
        # The first page written anywhere stops its worker's process half-way through the file.
        original = batch._write_page

        def write(page, fmt, stretch, file):
            if not os.path.exists(marker):
                open(marker, "w").close()
                file.write(page.to_pbm(stretch)[:1000])
                file.flush()
                os._exit(1)
            original(page, fmt, stretch, file)

        batch._write_page = write

    if __name__ == "__main__":
        cluster = LocalCluster(n_workers=2, threads_per_worker=1, dashboard_address=None, silence_logs=logging.CRITICAL)
        with Client(cluster) as client:
            client.run(crash_once_mid_write)
            entries = batch.convert_all(client, inputs, outdir, "pbm", True)
        cluster.close()
        print(sorted(entry["status"] for entry in entries))
""")


def test_a_worker_lost_mid_write_leaves_no_partial_output(tmp_path, made_files, faxtool_pages):
    out, marker = tmp_path / "out", tmp_path / "crashed"
    out.mkdir()
    script = tmp_path / "lost_worker.py"
    script.write_text(LOST_WORKER)
    files = [EXAMPLE, made_files[0]]
    run = subprocess.run([PYTHON, str(script), str(marker), str(out), *files], capture_output=True, text=True,
                         timeout=300)
    assert run.returncode == 0, run.stderr
    assert marker.exists(), "a worker was lost"
    assert run.stdout.splitlines()[-1] == "['converted', 'converted']"
    names = sorted(os.listdir(out))
    assert names == [f"letter-00{i}.pbm" for i in (1, 2, 3)] + ["strips-001.pbm", "strips-002.pbm"]
    for path in files:
        stem = os.path.splitext(os.path.basename(path))[0]
        for number, pbm in enumerate(faxtool_pages(path, True), start=1):
            assert (out / f"{stem}-{number:03d}.pbm").read_bytes() == pbm


CLUSTER = textwrap.dedent("""
    import logging, sys
    from distributed import LocalCluster

    if __name__ == "__main__":
        cluster = LocalCluster(n_workers=2, threads_per_worker=1, dashboard_address=None, silence_logs=logging.CRITICAL)
        print(cluster.scheduler_address, flush=True)
        sys.stdin.read()  # runs until the test closes its end
        cluster.close()
""")


def test_an_existing_scheduler(tmp_path, faxtool_pages):
    script = tmp_path / "cluster.py"
    script.write_text(CLUSTER)
    with subprocess.Popen([PYTHON, str(script)], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True) as cluster:
        address = cluster.stdout.readline().strip()
        assert address.startswith("tcp://")
        status, stdout, _ = batch("-f", "pbm", "-o", str(tmp_path / "out"), "--scheduler", address, EXAMPLE)
        cluster.stdin.close()
    assert (status, stdout[-1]) == (0, "converted 1 files (3 pages), skipped 0, failed 0")
    for number, pbm in enumerate(faxtool_pages(EXAMPLE, True), start=1):
        assert (tmp_path / "out" / f"letter-{number:03d}.pbm").read_bytes() == pbm


def test_usage_errors(tmp_path):
    status, _, stderr = batch("-o", str(tmp_path), EXAMPLE)
    assert status == 2 and "--workers" in stderr
    (tmp_path / "other").mkdir()
    shutil.copy(EXAMPLE, tmp_path / "other" / "letter.tqx")
    status, _, stderr = batch("-o", str(tmp_path / "out"), "--workers", "1", EXAMPLE, str(tmp_path / "other"))
    assert status == 2 and "would both write letter-001.png" in stderr
    assert not (tmp_path / "out").exists()
