"""Shared set-up of the tools' tests.

Each test file runs as  python3 test_x.py --vantrel PATH  (CTest passes the
built program) and then hands the remaining arguments to unittest.
"""

import os
import random
import socket
import subprocess
import sys
import tempfile
import time
import unittest

TOOLS_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
REPO_DIR = os.path.dirname(TOOLS_DIR)
SWEEP = os.path.join(TOOLS_DIR, "vantrel-sweep")
PLOT = os.path.join(TOOLS_DIR, "vantrel-plot")
RESULTS = os.path.join(TOOLS_DIR, "vantrel-results")
sys.path.insert(0, TOOLS_DIR)

VANTREL = None
VANTREL_TARGET = None  # built beside vantrel
VANTREL_EXACT = None  # built beside vantrel
VANTREL_SEARCH = None  # built beside vantrel

# Set by CTest in the sanitizer build, whose programs reserve terabytes of
# address space and so cannot start at all under a cap on it (ulimit -v).
SANITIZED = os.environ.get("VANTREL_SANITIZED") == "1"

# The default linear coefficient file: percent correct = -2.5 * level + 165.
LINEAR_COEFFS = "# n_rows n_cols\n2 2\n-2.5 165.0\n-2.0 150.0\n"


def run_tool(script, arguments, cwd, env=None):
    """Run a tool with this interpreter; return the CompletedProcess."""
    return subprocess.run(
        [sys.executable, "-B", script] + arguments,
        cwd=cwd,
        stdin=subprocess.DEVNULL,
        capture_output=True,
        text=True,
        env=env,
    )


def sweep_process(folder, arguments, **options):
    """vantrel-sweep started in folder with the arguments, not waited for:
    its output read as text through pipes unless options say otherwise."""
    popen = dict(
        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True
    )
    popen.update(options)
    return subprocess.Popen([sys.executable, "-B", SWEEP] + arguments, cwd=folder, **popen)


def communicate(process, timeout=60):
    """process.communicate() within timeout seconds; a process still
    running then is killed, not left behind, and the test fails."""
    try:
        return process.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.communicate()
        raise AssertionError("%s still ran after %d s" % (" ".join(process.args), timeout))


def sweep(folder, arguments, vantrel=None, env=None):
    """Run vantrel-sweep in folder with the arguments, on the program vantrel
    (the built vantrel when None); return the CompletedProcess."""
    return run_tool(SWEEP, ["--vantrel", vantrel or VANTREL] + arguments, folder, env=env)


# The grid swept both on this machine and over SSH or Slurm; the folder it
# runs in holds test_pfn_coeffs_pfn1.txt.
GRID = [
    "n_repeats=200",
    "final_step_size=1,2",
    "seed=1,2,3",
    "pfn_coefficient_filename=test_pfn_coeffs_pfn1.txt",
]

# A vantrel that fails the sweep's invocation (not the one-run trial) of seed
# 2 while the file "fail" exists beside it, and passes every other call on.
FAILING_VANTREL = """#!/bin/sh
if [ "$3" != 1 ] && [ "${13}" = 2 ] && [ -e %(dir)s/fail ]; then
  echo "simulated failure of seed 2" >&2
  exit 1
fi
exec %(vantrel)s "$@"
"""


def failing_vantrel(folder):
    """Write FAILING_VANTREL and its "fail" file into folder; return the
    wrapper's path."""
    wrapper = os.path.join(folder, "failing-vantrel")
    write(wrapper, FAILING_VANTREL % {"dir": folder, "vantrel": VANTREL})
    os.chmod(wrapper, 0o755)
    write(os.path.join(folder, "fail"), "")
    return wrapper


# Folder names that GNU parallel reads as Perl code or replacement strings,
# Slurm as filename patterns, or a shell as commands, quotes or options; and
# all of them in one name.
HOSTILE_NAMES = [
    'd {=system("touch PWNED")=}',
    "{}",
    "{#} {1} {.}",
    "s p'a\"ce",
    "$(touch PWNED) `touch PWNED`",
    "a;touch PWNED",
    "-lead",
    "%j %A %% \\ \\n",
]
HOSTILE_NAME = "-" + " ".join(HOSTILE_NAMES)


# A design search of eight designs for two linear observers, some over its
# budget, run by the tests of vantrel-sweep --search as SEARCH_SPACE in the
# folder they run in, with SEARCH_ARGUMENTS after it.
SEARCH_SPACE = "adaptive_opt = 2, 3\nn_final_changepoints = 4, 6\nfinal_step_size = 1, 2\n"
SEARCH_ARGUMENTS = [
    "--observer",
    "linear:intercept=165,slope=-2.5",
    "--observer",
    "linear:intercept=170,slope=-2.5",
    "--budget",
    "mean-trials=90",
]


def search_sweep(folder, options, table, arguments=None, vantrel_search=None, space="space.txt"):
    """Run vantrel-sweep --search in folder, the space SEARCH_SPACE in
    folder's file `space` (written when missing) and the search's
    arguments (SEARCH_ARGUMENTS when None) after --; return the
    CompletedProcess."""
    if not os.path.exists(os.path.join(folder, space)):
        write(os.path.join(folder, space), SEARCH_SPACE)
    return run_tool(
        SWEEP,
        ["--vantrel-search", vantrel_search or VANTREL_SEARCH, "--search"]
        + options
        + [table, "--", space]
        + (SEARCH_ARGUMENTS if arguments is None else arguments),
        folder,
    )


def one_process_search(folder, arguments, space="space.txt"):
    """What vantrel-search prints for the search of search_sweep in folder,
    in one process."""
    completed = subprocess.run(
        [VANTREL_SEARCH, space] + arguments,
        cwd=folder,
        stdin=subprocess.DEVNULL,
        capture_output=True,
        text=True,
    )
    if completed.returncode != 0:
        raise AssertionError("vantrel-search failed:\n%s" % completed.stderr)
    return completed.stdout


def once_unlocked(run, seconds=60):
    """run() again while it finds the work folder held: runs that Ctrl-C
    reached may take a moment to end, and hold its lock until they have.
    Return the last CompletedProcess."""
    deadline = time.monotonic() + seconds
    while True:
        completed = run()
        if "another sweep holds the work folder" not in completed.stderr:
            return completed
        if time.monotonic() > deadline:
            raise AssertionError("the work folder stays held:\n%s" % completed.stderr)
        time.sleep(0.1)


def planted(top):
    """Files named PWNED anywhere under top or in the home folder (where
    commands over ssh start)."""
    found = [os.path.join(folder, "PWNED") for folder, _, files in os.walk(top) if "PWNED" in files]
    home = os.path.expanduser("~/PWNED")
    return found + ([home] if os.path.lexists(home) else [])


# The ports free_port has handed out in this process: a daemon may not
# have bound the last one yet when the next is asked for.
GIVEN_PORTS = set()


def free_port(low=22000, high=22999):
    """A loopback port in [low, high] that nothing listens on now, and that
    no earlier call handed out."""
    ports = [port for port in range(low, high + 1) if port not in GIVEN_PORTS]
    random.shuffle(ports)
    for port in ports:
        with socket.socket() as probe:
            try:
                probe.bind(("127.0.0.1", port))
            except OSError:
                continue
            GIVEN_PORTS.add(port)
            return port
    raise RuntimeError("no free port in %d to %d" % (low, high))


def run_vantrel(arguments, cwd):
    completed = subprocess.run(
        [VANTREL] + arguments, cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True, text=True
    )
    if completed.returncode != 0:
        raise AssertionError("vantrel %s failed:\n%s" % (" ".join(arguments), completed.stderr))
    return completed


def write(path, text):
    with open(path, "w", encoding="utf-8") as stream:
        stream.write(text)


def read_lines(path):
    with open(path, encoding="utf-8") as stream:
        return stream.read().splitlines()


class ScratchFolderTest(unittest.TestCase):
    """A test in a scratch folder of its own (self.dir) that holds the
    default coefficient file."""

    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory(prefix="vantrel-sweep-")
        self.dir = self.scratch.name
        write(os.path.join(self.dir, "test_pfn_coeffs_pfn1.txt"), LINEAR_COEFFS)

    def tearDown(self):
        self.scratch.cleanup()

    def reference(self, settings, name="reference"):
        """The results file of an uninterrupted sweep of settings, run in
        a folder of its own beside the others."""
        folder = os.path.join(self.dir, name)
        os.mkdir(folder)
        write(os.path.join(folder, "test_pfn_coeffs_pfn1.txt"), LINEAR_COEFFS)
        completed = sweep(folder, ["r.txt"] + settings)
        self.assertEqual(0, completed.returncode, completed.stderr)
        return read(os.path.join(folder, "r.txt"))


def read(path):
    with open(path, encoding="utf-8") as stream:
        return stream.read()


# A test file that exits with this status is skipped (CTest's
# SKIP_RETURN_CODE).
SKIPPED = 77


def main(missing_prerequisites=None):
    """Run the file's tests; first, when missing_prerequisites() names what
    is lacking, print it and exit with status SKIPPED."""
    global VANTREL, VANTREL_TARGET, VANTREL_EXACT, VANTREL_SEARCH
    problem = missing_prerequisites() if missing_prerequisites else None
    if problem:
        print("skipped: %s" % problem)
        sys.exit(SKIPPED)
    arguments = sys.argv[1:]
    if "--vantrel" in arguments:
        at = arguments.index("--vantrel")
        VANTREL = os.path.abspath(arguments[at + 1])
        del arguments[at : at + 2]
    else:
        VANTREL = os.path.join(REPO_DIR, "build", "vantrel")
    if not os.access(VANTREL, os.X_OK):
        sys.exit("no vantrel program at %s (give --vantrel PATH)" % VANTREL)
    VANTREL_TARGET = os.path.join(os.path.dirname(VANTREL), "vantrel-target")
    VANTREL_EXACT = os.path.join(os.path.dirname(VANTREL), "vantrel-exact")
    VANTREL_SEARCH = os.path.join(os.path.dirname(VANTREL), "vantrel-search")
    unittest.main(argv=[sys.argv[0]] + arguments)
