"""Separate documents on separate threads at once: each thread's pages and each thread's messages
are its own."""

import threading

import faxfile
from conftest import EXAMPLE


def test_two_threads_on_two_documents(made_files, faxtool_pages):
    jobs = [(EXAMPLE, faxtool_pages(EXAMPLE, True)), (made_files[0], faxtool_pages(made_files[0], True))]
    failures = []
    start = threading.Barrier(len(jobs) + 1)

    def read(path, expected):
        try:
            with faxfile.open(path) as doc:
                start.wait()
                for _ in range(15):
                    got = [page.to_pbm() for page in doc]
                    if got != expected:
                        failures.append(f"{path}: pages differ")
                        return
                    # A failure on this thread must not show in the other one's messages.
                    try:
                        faxfile.open(b"II" + b"\0" * 30)
                    except faxfile.FaxError as error:
                        if str(error) != "Invalid FAX Header Info (Byte Order).":
                            failures.append(f"{path}: message {error}")
        except BaseException as error:  # noqa: B902 - reported by the main thread
            failures.append(f"{path}: {error!r}")

    threads = [threading.Thread(target=read, args=job) for job in jobs]
    for thread in threads:
        thread.start()
    start.wait()
    for thread in threads:
        thread.join()
    assert failures == []
