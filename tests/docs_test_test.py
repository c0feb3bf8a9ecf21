"""The documentation test runs each document's commands where a reader would.

usage: docs_test_test.py VANTREL

Small documents, each run through docs_test.py as a process: whether it
passes, and words its report must hold.
"""

import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
VANTREL = None

RUN = "vantrel 2 2 1 36 4 2 2 2 1 6 0 0 1 1 test_pfn_coeffs_pfn1.txt"

# name, document, whether docs_test.py passes it, words of its report
CASES = [
    (
        "the root holds no coefficient file, as a checkout's root holds none",
        "    %s\n" % RUN,
        False,
        "Pfn-coefficient file does not exist.",
    ),
    (
        "a block starts where the block before it ended",
        "    cd build-release/run\n\ntext\n\n    %s\n" % RUN,
        True,
        "doc.md:5: ok",
    ),
    (
        "a session's command starts where the one before it ended",
        '    $ cd build\n    $ basename "$PWD"\n    build\n',
        True,
        "doc.md:1: ok",
    ),
    (
        "a cd inside a subshell takes nobody anywhere",
        '    (cd build)\n\ntext\n\n    $ basename "$PWD"\n    build\n',
        False,
        "exit status 0; it printed:",
    ),
    (
        "a file left in the root would be an untracked file of a checkout",
        "    cd build-release/run\n    cp test_pfn_coeffs_pfn1.txt ../..\n",
        False,
        "it leaves files in the repository's root: test_pfn_coeffs_pfn1.txt",
    ),
    (
        "make build is not taken for a command run here (a folder build exists)",
        "    make build JOBS=6\n",
        True,
        "not run here: make build JOBS=6",
    ),
    (
        "a Python session prints what it shows",
        "```pycon\n>>> 6 * 7\n42\n```\n",
        True,
        "doc.md:2: ok",
    ),
    (
        "a Python session that prints otherwise fails",
        "```pycon\n>>> 6 * 7\n41\n```\n",
        False,
        "the Python session differs",
    ),
]


class DocsTestFolders(unittest.TestCase):
    def test_cases(self):
        for name, text, passes, line in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as folder:
                document = os.path.join(folder, "doc.md")
                with open(document, "w", encoding="utf-8") as stream:
                    stream.write(text)
                done = subprocess.run(
                    [
                        sys.executable,
                        "-B",
                        os.path.join(HERE, "docs_test.py"),
                        "--program",
                        "vantrel=" + VANTREL,
                        "doc.md",
                    ],
                    cwd=folder,
                    stdout=subprocess.PIPE,
                    stderr=subprocess.STDOUT,
                    text=True,
                    timeout=120,
                )
                self.assertEqual(passes, done.returncode == 0, done.stdout)
                self.assertIn(line, done.stdout)


if __name__ == "__main__":
    VANTREL = os.path.abspath(sys.argv.pop(1))
    unittest.main()
