"""The installed package: it finds the module of its own prefix with nothing but PYTHONPATH set."""

import os
import subprocess

import pytest

from conftest import EXAMPLE, PYTHON

BUILD_DIR = os.environ.get("FAX_BUILD_DIR", "")


@pytest.mark.skipif(not BUILD_DIR, reason="FAX_BUILD_DIR names the build to install (ctest sets it)")
def test_installed_package_finds_its_prefixs_module(tmp_path):
    prefix = tmp_path / "prefix"
    for component in ("libraries", "python"):
        subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", str(prefix), "--component", component],
                       check=True, capture_output=True)
    package_dir = prefix / os.environ.get("FAX_PYTHON_INSTALL_DIR", "lib/python3/dist-packages")
    assert (package_dir / "faxfile" / "__init__.py").exists()
    library_dir = prefix / os.environ.get("FAX_INSTALL_LIBDIR", "lib")

    code = ("import faxfile, faxfile._module as m; d = faxfile.open(__import__('sys').argv[1]); "
            "print(m.module().path); print(len(d), d[0].width)")
    run = subprocess.run([PYTHON, "-c", code, EXAMPLE], env={"PYTHONPATH": str(package_dir)}, cwd=tmp_path,
                         capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    module_path, pages = run.stdout.splitlines()
    assert os.path.samefile(module_path, library_dir / "libfax.so.1")
    assert pages == "3 1728"


def test_a_module_that_cannot_be_found_is_named(tmp_path):
    package_dir = os.path.join(os.path.dirname(__file__), "..")
    run = subprocess.run([PYTHON, "-c", "import faxfile; faxfile.open(b'FF')"], cwd=tmp_path, capture_output=True,
                         text=True, env={"PYTHONPATH": package_dir, "FAX_LIBRARY": str(tmp_path / "nothing.so"),
                                         "LD_LIBRARY_PATH": str(tmp_path)})
    assert run.returncode != 0
    assert "cannot load the fax module" in run.stderr and "nothing.so (FAX_LIBRARY): no such file" in run.stderr


@pytest.mark.parametrize("hidden, code, debian", [
    ("numpy", "faxfile.open(sys.argv[1])[0].to_numpy()", "python3-numpy"),
    ("PIL", "faxfile.open(sys.argv[1])[0].to_pil()", "python3-pil"),
    ("distributed", "sys.exit(batch.main(['-o', 'out', '--workers', '1', sys.argv[1]]))", "python3-distributed"),
])
def test_a_missing_python_package_is_named(hidden, code, debian, tmp_path):
    # sys.modules[name] = None makes every import of it fail, as if it were not installed.
    program = f"import sys; sys.modules[{hidden!r}] = None\nimport faxfile\nfrom faxfile import batch\n{code}"
    run = subprocess.run([PYTHON, "-c", program, EXAMPLE], cwd=tmp_path, capture_output=True, text=True)
    assert run.returncode != 0 and debian in run.stderr
    assert faxfile_still_reads_pages_without(hidden, tmp_path)


def faxfile_still_reads_pages_without(hidden, tmp_path):
    program = f"import sys; sys.modules[{hidden!r}] = None\nimport faxfile\nprint(len(faxfile.open(sys.argv[1])[0].to_pbm()))"
    run = subprocess.run([PYTHON, "-c", program, EXAMPLE], cwd=tmp_path, capture_output=True, text=True)
    return run.returncode == 0 and run.stdout.strip().isdigit()
