"""The programs the Python module is held against, and a scratch folder."""

import os
import shutil
import subprocess
import tempfile

import pytest

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def pytest_addoption(parser):
    parser.addoption("--vantrel-exact", required=True, help="the built vantrel-exact")
    parser.addoption("--vantrel", required=True, help="the built vantrel")
    parser.addoption("--work", help="where the scratch folders go (default: TMPDIR)")


class Programs:
    def __init__(self, config):
        self.exact_path = os.path.abspath(config.getoption("--vantrel-exact"))
        self.vantrel_path = os.path.abspath(config.getoption("--vantrel"))

    def exact(self, words, cwd=None):
        """vantrel-exact run as a process: (status, stdout, stderr)."""
        done = subprocess.run(
            [self.exact_path] + words,
            cwd=cwd,
            capture_output=True,
            text=True,
            stdin=subprocess.DEVNULL,
        )
        return done.returncode, done.stdout, done.stderr

    def exact_tsv(self, words, cwd=None):
        """The --tsv figures of vantrel-exact: {column: cell text}."""
        status, out, err = self.exact(["--tsv"] + words, cwd)
        assert status == 0, err
        header, cells = out.rstrip("\n").split("\n")
        return dict(zip(header.split("\t"), cells.split("\t")))

    def vantrel(self, words, cwd):
        done = subprocess.run(
            [self.vantrel_path] + words, cwd=cwd, capture_output=True, stdin=subprocess.DEVNULL
        )
        return done.returncode, done.stdout, done.stderr


@pytest.fixture(scope="session")
def programs(request):
    return Programs(request.config)


@pytest.fixture
def folder(request):
    """A scratch folder holding a copy of the default coefficient file."""
    top = request.config.getoption("--work")
    if top:
        os.makedirs(top, exist_ok=True)
    path = tempfile.mkdtemp(prefix="vantrel-python-", dir=top)
    shutil.copy(os.path.join(SOURCE_DIR, "examples", "test_pfn_coeffs_pfn1.txt"), path)
    yield path
    shutil.rmtree(path)


@pytest.fixture
def inside(folder, monkeypatch):
    """The scratch folder as the working folder."""
    monkeypatch.chdir(folder)
    return folder
