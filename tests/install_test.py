"""cmake --install into a scratch prefix, then everything run from there.

usage: install_test.py --build-dir BUILD

The installed program and tools run in a scratch folder outside the source
tree, with only the prefix's bin and the system folders on PATH, so they
find nothing of the source tree or the build.
"""

import argparse
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD_DIR = None


class InstalledPrefix(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.top = tempfile.mkdtemp(prefix="vantrel-install-")
        cls.prefix = os.path.join(cls.top, "prefix")
        cls.installed = subprocess.run(
            ["cmake", "--install", BUILD_DIR, "--prefix", cls.prefix],
            capture_output=True,
            text=True,
        )
        cls.environment = {
            "PATH": os.path.join(cls.prefix, "bin") + ":/usr/bin:/bin",
            "HOME": cls.top,
            "LC_ALL": "C.UTF-8",
            "MPLBACKEND": "Agg",
        }

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.top)

    def setUp(self):
        self.assertEqual(0, self.installed.returncode, self.installed.stderr)
        self.work = tempfile.mkdtemp(dir=self.top)

    def run_installed(self, command):
        return subprocess.run(
            command,
            cwd=self.work,
            env=self.environment,
            stdin=subprocess.DEVNULL,
            capture_output=True,
            text=True,
        )

    def in_prefix(self, *parts):
        return os.path.join(self.prefix, *parts)

    def test_layout(self):
        tools = [
            os.path.basename(path)
            for path in glob.glob(os.path.join(SOURCE_DIR, "tools", "vantrel-*"))
        ]
        self.assertIn("vantrel-sweep", tools)
        for name in ["vantrel"] + tools:
            self.assertTrue(os.access(self.in_prefix("bin", name), os.X_OK), name)
        for path in [
            ("share", "vantrel", "tools", "vantrel_tools", "reader", "__init__.py"),
            ("share", "vantrel", "tools", "vantrel_tools", "results_cli.py"),
            ("share", "vantrel", "tools", "vantrel_tools", "cli.py"),
            ("share", "vantrel", "examples", "README.md"),
            ("share", "vantrel", "examples", "test_pfn_coeffs_pfn1.txt"),
            ("share", "man", "man1", "vantrel.1"),
            ("share", "man", "man1", "vantrel-exact.1"),
        ]:
            self.assertTrue(os.path.isfile(self.in_prefix(*path)), path)
        for floor in ("vantrel-floor", "vantrel-fast-floor"):
            self.assertFalse(os.path.exists(self.in_prefix("bin", floor)), floor)

    def test_program_runs_from_the_prefix(self):
        shutil.copy(
            self.in_prefix("share", "vantrel", "examples", "test_pfn_coeffs_pfn1.txt"), self.work
        )
        done = self.run_installed(
            [
                "vantrel",
                "20",
                "12",
                "100",
                "36",
                "4",
                "2",
                "2",
                "2",
                "1",
                "6",
                "0",
                "3",
                "7777777",
                "1",
                "test_pfn_coeffs_pfn1.txt",
            ]
        )
        self.assertEqual(0, done.returncode, done.stderr)
        self.assertTrue(done.stdout.endswith("All done\n"), done.stdout)
        self.assertTrue(os.path.exists(os.path.join(self.work, "brisvald_randseed")))

    def test_every_tool_helps_and_gives_the_version_from_the_prefix(self):
        tools = sorted(set(os.listdir(self.in_prefix("bin"))) - {"vantrel"})
        self.assertIn("vantrel-plot", tools)
        banner = self.run_installed(["vantrel", "--version"]).stdout
        version = re.search(r"Version (\S+)", banner).group(1)
        for tool in tools:
            done = self.run_installed([tool, "--help"])
            self.assertEqual(0, done.returncode, tool + ": " + done.stderr)
            self.assertIn(tool, done.stdout, tool)
            done = self.run_installed([tool, "--version"])
            self.assertEqual((0, "%s %s\n" % (tool, version)), (done.returncode, done.stdout), tool)

    def test_sweep_and_plot_from_the_prefix(self):
        coefficients = self.in_prefix("share", "vantrel", "examples", "test_pfn_coeffs_pfn1.txt")
        done = self.run_installed(
            [
                "vantrel-sweep",
                "results.txt",
                "n_repeats=50",
                "final_step_size=1,2",
                "pfn_coefficient_filename=" + coefficients,
            ]
        )
        self.assertEqual(0, done.returncode, done.stderr)
        with open(os.path.join(self.work, "results.txt")) as stream:
            self.assertEqual(1 + 4, len(stream.read().splitlines()))
        done = self.run_installed(
            [
                "vantrel-plot",
                "sweep",
                "results.txt",
                "-x",
                "final_step_size",
                "-y",
                "bias",
                "--target",
                "-o",
                "sweep.png",
            ]
        )
        self.assertEqual(0, done.returncode, done.stderr)
        with open(os.path.join(self.work, "sweep.png"), "rb") as stream:
            self.assertEqual(b"\x89PNG", stream.read(4))

    def test_tools_find_the_programs_beside_them_without_path(self):
        coefficients = self.in_prefix("share", "vantrel", "examples", "test_pfn_coeffs_pfn1.txt")
        bare = dict(self.environment, PATH="/usr/bin:/bin")

        def run(command):
            return subprocess.run(
                command,
                cwd=self.work,
                env=bare,
                stdin=subprocess.DEVNULL,
                capture_output=True,
                text=True,
            )

        done = run(
            [
                self.in_prefix("bin", "vantrel-sweep"),
                "results.txt",
                "n_repeats=50",
                "pfn_coefficient_filename=" + coefficients,
            ]
        )
        self.assertEqual(0, done.returncode, done.stderr)
        done = run([self.in_prefix("bin", "vantrel-results"), "csv", "results.txt"])
        self.assertEqual(0, done.returncode, done.stderr)
        self.assertEqual(3, len(done.stdout.splitlines()))
        # A copy of the tools whose installation lacks the programs.
        copy = os.path.join(self.work, "copy")
        shutil.copytree(
            self.in_prefix("share", "vantrel", "tools"),
            os.path.join(copy, "share", "vantrel", "tools"),
        )
        os.mkdir(os.path.join(copy, "bin"))
        for tool, arguments, program in (
            ("vantrel-results", ["csv", "results.txt"], "vantrel-target"),
            ("vantrel-sweep", ["r.txt", "n_repeats=50"], "vantrel"),
        ):
            done = run([os.path.join(copy, "share", "vantrel", "tools", tool)] + arguments)
            self.assertEqual(2, done.returncode, tool)
            self.assertIn(
                "no %s program in %s nor on PATH: the installation is "
                "incomplete, install it again (make install PREFIX=...), or "
                "give its path with --%s PATH" % (program, os.path.join(copy, "bin"), program),
                done.stderr,
            )

    def test_python_module_imports_from_the_prefix(self):
        packages = python_install_dir()
        if packages is None:
            self.skipTest("the build has no Python module (pybind11 not found)")
        environment = dict(self.environment, PYTHONPATH=self.in_prefix(packages))
        done = subprocess.run(
            ["/usr/bin/python3", "-c", "import vantrel; print(vantrel.__version__)"],
            cwd=self.work,
            env=environment,
            capture_output=True,
            text=True,
        )
        banner = self.run_installed(["vantrel", "--version"]).stdout
        version = re.search(r"Version (\S+)", banner).group(1)
        self.assertEqual((0, version + "\n"), (done.returncode, done.stdout), done.stderr)
        done = subprocess.run(
            [
                "/usr/bin/python3",
                "-c",
                "import vantrel; print(vantrel.__file__); print(vantrel.exact()['mean'])",
            ],
            cwd=self.work,
            env=environment,
            capture_output=True,
            text=True,
        )
        self.assertEqual(
            [self.in_prefix(packages, "vantrel", "__init__.py"), "37.79992107624625"],
            done.stdout.splitlines(),
            done.stderr,
        )

    def test_uninstall_removes_what_install_put_there(self):
        prefix = os.path.join(self.work, "p")
        packages = python_install_dir()
        # Files of others in the same folders stay.
        for name in ("bin/mine", "share/man/man1/mine.1", "share/other/x") + (
            (packages + "/mine.py",) if packages else ()
        ):
            os.makedirs(os.path.dirname(os.path.join(prefix, name)), exist_ok=True)
            with open(os.path.join(prefix, name), "w") as stream:
                stream.write("mine\n")
        before = sorted(tree(prefix))
        done = subprocess.run(
            ["cmake", "--install", BUILD_DIR, "--prefix", prefix], capture_output=True, text=True
        )
        self.assertEqual(0, done.returncode, done.stderr)
        self.assertLess(len(before), len(tree(prefix)))
        # A tool run from the prefix leaves Python's caches of its modules.
        writes_caches = {
            name: value for name, value in os.environ.items() if name != "PYTHONDONTWRITEBYTECODE"
        }
        done = subprocess.run(
            [os.path.join(prefix, "bin", "vantrel-sweep"), "--help"],
            capture_output=True,
            text=True,
            env=writes_caches,
        )
        self.assertEqual(0, done.returncode, done.stderr)
        if packages:
            # Importing the package leaves Python's compiled files beside it.
            done = subprocess.run(
                ["/usr/bin/python3", "-c", "import vantrel"],
                env=dict(self.environment, PYTHONPATH=os.path.join(prefix, packages)),
                capture_output=True,
                text=True,
            )
            self.assertEqual(0, done.returncode, done.stderr)
        done = subprocess.run(
            [
                "make",
                "-s",
                "-C",
                SOURCE_DIR,
                "uninstall",
                "PREFIX=" + prefix,
                "RELEASE_DIR=" + BUILD_DIR,
            ],
            capture_output=True,
            text=True,
        )
        self.assertEqual(0, done.returncode, done.stderr)
        self.assertEqual(before, sorted(tree(prefix)))
        self.assertEqual(
            [], [name for name in os.listdir(BUILD_DIR) if name.startswith("uninstall-staging")]
        )

    def test_manual_page_passes_lint(self):
        page = self.in_prefix("share", "man", "man1", "vantrel.1")
        done = self.run_installed(["mandoc", "-T", "lint", "-W", "warning", page])
        self.assertEqual((0, "", ""), (done.returncode, done.stdout, done.stderr))
        done = self.run_installed(["mandoc", "-T", "ascii", page])
        self.assertEqual(0, done.returncode, done.stderr)
        text = re.sub(".\b", "", done.stdout)  # no overstruck bold
        for heading in (
            "SYNOPSIS",
            "PARAMETERS",
            "DISPLAY OPTIONS",
            "FILES",
            "EXIT STATUS",
            "EXAMPLES",
            "SEE ALSO",
        ):
            self.assertIn("\n" + heading + "\n", text)

    def test_tools_manual_pages_pass_lint(self):
        for name, headings in (
            ("vantrel-sweep", ("OPTIONS", "FILES", "EXIT STATUS")),
            ("vantrel-results", ("OPTIONS", "EXIT STATUS")),
            ("vantrel-plot", ("OPTIONS", "EXIT STATUS")),
            ("vantrel-target", ("OPTIONS", "EXIT STATUS")),
            ("vantrel-search", ("OPTIONS", "OUTPUT", "EXIT STATUS")),
        ):
            page = self.in_prefix("share", "man", "man1", name + ".1")
            done = self.run_installed(["mandoc", "-T", "lint", "-W", "warning", page])
            self.assertEqual((0, "", ""), (done.returncode, done.stdout, done.stderr), name)
            done = self.run_installed(["mandoc", "-T", "ascii", page])
            self.assertEqual(0, done.returncode, done.stderr)
            text = re.sub(".\b", "", done.stdout)
            for heading in (
                ("NAME", "SYNOPSIS", "DESCRIPTION") + headings + ("EXAMPLES", "SEE ALSO")
            ):
                self.assertIn("\n" + heading + "\n", text, name)
            # The synopsis names the tool's own options as its help does.
            done = self.run_installed([name, "--help"])
            self.assertEqual(0, done.returncode, done.stderr)
            for option in re.findall(r"(?<![\w-])(--[a-z][a-z_-]+)", done.stdout):
                if option not in ("--help", "--version"):
                    self.assertIn(option, text, "%s: %s" % (name, option))

    def test_exact_manual_page_passes_lint(self):
        page = self.in_prefix("share", "man", "man1", "vantrel-exact.1")
        done = self.run_installed(["mandoc", "-T", "lint", "-W", "warning", page])
        self.assertEqual((0, "", ""), (done.returncode, done.stdout, done.stderr))
        done = self.run_installed(["mandoc", "-T", "ascii", page])
        text = re.sub(".\b", "", done.stdout)
        for heading in ("SYNOPSIS", "OUTPUT", "EXIT STATUS", "EXAMPLES", "SEE ALSO"):
            self.assertIn("\n" + heading + "\n", text)


def python_install_dir():
    """Where the build installs the Python package, relative to the prefix;
    None when it has no module."""
    if not glob.glob(os.path.join(BUILD_DIR, "python", "vantrel", "_vantrel*.so")):
        return None
    with open(os.path.join(BUILD_DIR, "CMakeCache.txt")) as stream:
        for line in stream:
            if line.startswith("VANTREL_PYTHON_INSTALL_DIR:"):
                return line.rstrip("\n").split("=", 1)[1]
    return None


def tree(top):
    """Every file and folder below top, relative to it."""
    found = []
    for folder, folders, files in os.walk(top):
        for name in folders + files:
            found.append(os.path.relpath(os.path.join(folder, name), top))
    return found


def main():
    global BUILD_DIR
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    options, rest = parser.parse_known_args()
    BUILD_DIR = os.path.abspath(options.build_dir)
    unittest.main(argv=[sys.argv[0]] + rest)


if __name__ == "__main__":
    main()
