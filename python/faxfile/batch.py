"""Converts fax files on a Dask cluster: one task per input file.

    python3 -m faxfile.batch [-f png|pbm|pdf] [--stretch auto|none] -o OUTDIR
                             (--workers N | --scheduler ADDRESS) [--report FILE] INPUT...

Each page becomes OUTDIR/<stem>-NNN.<ext> (PDF: OUTDIR/<stem>.pdf, all pages). Every output of an
input is written under a temporary name and renamed only when all of them are complete, so a worker
that is lost mid-task (Dask runs the task again elsewhere) leaves no half-written output; the
temporary files of such a task are removed at the end of the run. An input whose outputs are all
there already is skipped. With a scheduler, the workers must see the same paths (shared storage)
and have faxfile installed.
"""

import argparse
import json
import os
import sys
import uuid

FORMATS = ("png", "pbm", "pdf")
_TEMP_SUFFIX = ".part"


def output_names(stem, fmt, pages):
    if fmt == "pdf":
        return [f"{stem}.pdf"]
    return [f"{stem}-{page:03d}.{fmt}" for page in range(1, pages + 1)]


def _stem(path):
    name = os.path.basename(path)
    dot = name.rfind(".")
    return (name[:dot] if dot > 0 else name) or "page"


def _temp_name(outdir, name):
    return os.path.join(outdir, f".{name}.{uuid.uuid4().hex}{_TEMP_SUFFIX}")


def _write_page(page, fmt, stretch, file):
    if fmt == "pbm":
        file.write(page.to_pbm(stretch))
    else:
        image = page.to_pil(stretch)
        dpi = image.info.get("dpi")
        image.save(file, "PNG", **({"dpi": dpi} if dpi else {}))


def _write_pdf(document, stretch, file):
    from .pdf import PdfWriter

    writer = PdfWriter()
    for page in document:
        width, height = page.output_size(stretch)
        writer.add_page(width, height, page.output_dpi(stretch), page.to_pbm(stretch).split(b"\n", 2)[2])
    writer.write(file)


def _sync_folder(folder):
    descriptor = os.open(folder, os.O_RDONLY)
    try:
        os.fsync(descriptor)
    finally:
        os.close(descriptor)


def convert_file(path, outdir, fmt, stretch):
    """The task: converts one input and says what happened, as one report entry."""
    from . import FaxError, open as open_fax

    entry = {"input": path, "status": "failed", "pages": 0, "outputs": [], "error": None}
    temps = {}
    try:
        with open_fax(path) as document:
            names = output_names(_stem(path), fmt, len(document))
            entry["outputs"] = [os.path.join(outdir, name) for name in names]
            missing = [i for i, target in enumerate(entry["outputs"]) if not os.path.exists(target)]
            if not missing:
                entry["status"] = "skipped"
                return entry
            for i in missing:
                temps[i] = _temp_name(outdir, names[i])
                with open(temps[i], "wb") as file:
                    if fmt == "pdf":
                        _write_pdf(document, stretch, file)
                    else:
                        _write_page(document[i], fmt, stretch, file)
                    file.flush()
                    os.fsync(file.fileno())
            for i, temp in temps.items():
                os.replace(temp, entry["outputs"][i])
            temps.clear()
            _sync_folder(outdir)  # the new names, too, survive a crash of the machine
            entry["status"] = "converted"
            entry["pages"] = len(document) if fmt == "pdf" else len(missing)
    except FaxError as error:
        entry["error"] = error.describe()
    except OSError as error:
        entry["error"] = f"{error.strerror or error}" + (f": {error.filename}" if error.filename else "")
    finally:
        for temp in temps.values():
            try:
                os.unlink(temp)
            except OSError:
                pass
    return entry


def find_inputs(operands):
    """Files as given, folders searched for *.tqx (sorted); each as an absolute path."""
    inputs = []
    for operand in operands:
        if os.path.isdir(operand):
            for folder, dirs, files in os.walk(operand):
                dirs.sort()
                inputs += [os.path.join(folder, name) for name in sorted(files) if name.lower().endswith(".tqx")]
        else:
            inputs.append(operand)
    return [os.path.abspath(path) for path in inputs]


def remove_stale_temps(outdir, entries):
    """Removes the temporary files that a lost task left for the outputs of this run."""
    wanted = {os.path.basename(target) for entry in entries for target in entry["outputs"]}
    for name in os.listdir(outdir):
        if name.startswith(".") and name.endswith(_TEMP_SUFFIX):
            final = name[1:].rsplit(".", 2)[0]
            if final in wanted:
                try:
                    os.unlink(os.path.join(outdir, name))
                except OSError:
                    pass


def convert_all(client, inputs, outdir, fmt, stretch, show_progress=False):
    """Converts every input on the client's cluster, one task each; the report entries in input order."""
    import distributed

    futures = client.map(convert_file, inputs, outdir=outdir, fmt=fmt, stretch=stretch, pure=False)
    if show_progress:
        distributed.progress(futures)
    entries = []
    for path, future in zip(inputs, futures):
        try:
            entries.append(future.result())
        except Exception as error:  # the task itself broke (a worker lost too often), not a bad file
            entries.append({"input": path, "status": "failed", "pages": 0, "outputs": [], "error": repr(error)})
    remove_stale_temps(outdir, entries)
    return entries


def _parse(argv):
    parser = argparse.ArgumentParser(prog="python3 -m faxfile.batch", description="Converts fax files on a Dask cluster.")
    parser.add_argument("-f", "--format", choices=FORMATS, default="png")
    parser.add_argument("--stretch", choices=("auto", "none"), default=None,
                        help="auto: every row of a normal-quality page twice (default for png and pbm); "
                             "none: rows as they are (default for pdf)")
    parser.add_argument("-o", "--output", required=True, metavar="OUTDIR")
    where = parser.add_mutually_exclusive_group(required=True)
    where.add_argument("--workers", type=int, metavar="N", help="start a local cluster of N worker processes")
    where.add_argument("--scheduler", metavar="ADDRESS", help="use the Dask cluster with this scheduler")
    parser.add_argument("--report", metavar="FILE", help="write a JSON report, one entry per input")
    parser.add_argument("inputs", nargs="+", metavar="INPUT", help="fax files, or folders searched for *.tqx")
    args = parser.parse_args(argv)
    if args.workers is not None and args.workers < 1:
        parser.error("--workers takes a number of at least 1")
    return args


def _clashing_stems(inputs, fmt):
    seen = {}
    for path in inputs:
        first = seen.setdefault(_stem(path), path)
        if first != path:
            return f"{first} and {path} would both write {output_names(_stem(path), fmt, 1)[0]}"
    return None


def _client(args):
    import logging

    from distributed import Client, LocalCluster

    if args.scheduler:
        return Client(args.scheduler), None
    cluster = LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True, dashboard_address=None,
                           silence_logs=logging.ERROR)
    return Client(cluster), cluster


def run(args):
    try:
        import distributed  # noqa: F401
    except ImportError:
        print("faxfile.batch runs on Dask: install the Debian packages python3-dask and python3-distributed",
              file=sys.stderr)
        return 2
    inputs = find_inputs(args.inputs)
    if not inputs:
        print("no input files (folders are searched for *.tqx)", file=sys.stderr)
        return 2
    clash = _clashing_stems(inputs, args.format)
    if clash:
        print(f"cannot convert both: {clash}", file=sys.stderr)
        return 2
    outdir = os.path.abspath(args.output)
    os.makedirs(outdir, exist_ok=True)
    stretch = (args.stretch or ("none" if args.format == "pdf" else "auto")) == "auto"

    client, cluster = _client(args)
    try:
        entries = convert_all(client, inputs, outdir, args.format, stretch, show_progress=sys.stdout.isatty())
    finally:
        client.close()
        if cluster is not None:
            cluster.close()

    for entry in entries:
        if entry["status"] == "failed":
            print(f"{entry['input']}: {entry['error']}", file=sys.stderr)
    counts = {status: sum(e["status"] == status for e in entries) for status in ("converted", "skipped", "failed")}
    pages = sum(e["pages"] for e in entries)
    print(f"converted {counts['converted']} files ({pages} pages), skipped {counts['skipped']}, failed {counts['failed']}")
    if args.report:
        with open(args.report, "w", encoding="utf-8") as file:
            json.dump(entries, file, indent=2)
            file.write("\n")
    return 1 if counts["failed"] else 0


def main(argv=None):
    return run(_parse(argv))


if __name__ == "__main__":
    sys.exit(main())
