"""The documents' commands, run; their shown outputs, compared.

usage: docs_test.py --program NAME=PATH [--program ...] DOCUMENT...

Every code block of each Markdown DOCUMENT (indented or fenced) is one of:

- a session: lines starting with "$ " are commands, the lines after each
  command its output, which must be what the command prints (standard
  output and standard error together). A line "..." or "... (some words)",
  indented or not, stands for any number of lines, a "Time taken = N
  seconds" line for any N, and where the program prints tab-separated
  fields the shown line may align them with blanks;
- a shown text, listed in SHOWN_TEXTS: the block is the whole content of a
  file that a command leaves behind, or of what a command prints;
- not a command, listed in NOT_COMMANDS with the reason;
- commands: run by bash, which must end with status 0, except the commands
  listed in COVERED_ELSEWHERE with what runs them instead; a file they make
  that is listed in REGENERATED_FILES must equal its committed copy;
- a Python block (```python): run by /usr/bin/python3, which must end with
  status 0; a Python session (```pycon, ">>> " lines and what they print):
  run by doctest, each shown output compared (blanks may differ, "..."
  stands for any text).

The blocks of a document run in order, as a reader would run them in one
shell: the first starts in the repository's root, and each later block and
command starts in the folder where the one before it ended, so a document
says where its commands run by a `cd` of its own. The root is a scratch
folder laid out like a work tree after `make run` and `make test`: copies of
examples/ and tools/, every --program in build/, in build-release/ and in a
bin/ folder first on PATH (with tools/ after it, as a reader's PATH holds
the build folder or the install prefix), and build-release/run/ holding the
default coefficient file, as `make run` leaves it; the root itself holds no
coefficient file. EX names the examples copy; "/path/to/vantrel" in a
command is the root and "/tmp/" its tmp/ folder;
`cmake --install build-release` installs from the --build-dir given, a
configured build with every installed program built. With --python-path
DIR (the build's folder holding the Python package vantrel), build/python
and build-release/python are DIR, and PYTHONPATH names
build-release/python, as a reader's would after `make run`. A block
that changes the copies of examples/ or tools/, or leaves a file in the
root outside build*/, fails: following the documents must leave a
checkout as git status shows it.
"""

import argparse
import filecmp
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# Commands the documents show that this test does not run, each matched at
# the start of a command, with what runs them instead.
COVERED_ELSEWHERE = [
    (r"make (run|test)( JOBS=\d+)?\s*(#.*)?$", ".ci/run runs make test and make run"),
    (r"make build\b", ".ci/run's make test builds with -DVANTREL_WERROR=ON"),
    (r"make check\b", ".ci/run runs make check"),
    (r"make release\b", ".ci/run's make run builds the release"),
    (r"make test BUILD_DIR=build-asan\b", ".ci/run's sanitizer step"),
    (r"make fuzz-coverage\b", ".ci/run runs make fuzz-coverage"),
    (r"make fuzz\b", ".ci/run runs make fuzz FUZZ_SECONDS=3"),
    (r"make bench\b", ".ci/run runs make bench BENCH_RUNS=3"),
    (r"make install\b", ".ci/run runs make install into a scratch prefix"),
    (r"make web\b", ".ci/run runs make web; tests/web/web_test.py builds the page"),
    (r"make uninstall\b", "tests/install_test.py runs it on a scratch prefix"),
    (r"cd build && ctest\b", "make test runs every ctest test"),
    (
        r"build/vantrel_driver_tests --gtest_filter='ParallelSweep\.\*'",
        "ctest runs the ParallelSweep tests once",
    ),
    (
        r"tools/vantrel-sweep .*--sshlogin\b",
        "tools/tests/test_sweep_ssh.py, with an sshd of its own",
    ),
    (
        r"(tools/vantrel-sweep .*--(slurm|status|collect)\b|squeue\b)",
        "tools/tests/test_sweep_slurm.py, with a Slurm cluster of its own",
    ),
    (
        r"vantrel-sweep --search .*--sshlogin\b",
        "tools/tests/test_sweep_ssh.py, with an sshd of its own",
    ),
    (
        r"vantrel-sweep --search .*--slurm\b",
        "tools/tests/test_sweep_slurm.py, with a Slurm cluster of its own",
    ),
]

# Blocks that are no commands, by their first line.
NOT_COMMANDS = {
    "vantrel                  short form: every default": "the synopsis; the end-to-end tests check every form",
}

# Blocks that show a text, by their first line: the command, and the file
# it leaves in the scratch folder whose content the block is, or None where
# the block is what the command prints.
SHOWN_TEXTS = {
    "Globally across runs:": ("vantrel >/dev/null", "brisvald_randseed"),
    "Warning: run ": (
        "vantrel 20 12 3000 36 4 2 2 2 1 6 0 0 31 1 test_pfn_coeffs_pfn1.txt" " 2>&1 >/dev/null",
        None,
    ),
}

# Files that commands of the documents make again, each with the tracked
# file it must equal byte for byte once the block has run.
REGENERATED_FILES = {
    "build-release/sweep/results.txt": "examples/sweep/results.txt",
}

# Runs a Python session shown in a document through doctest.
PYCON_RUNNER = """import doctest, sys
session = %r
test = doctest.DocTestParser().get_doctest(session, {}, "session", None, 0)
runner = doctest.DocTestRunner(optionflags=doctest.ELLIPSIS | doctest.NORMALIZE_WHITESPACE)
runner.run(test)
sys.exit(1 if runner.failures else 0)"""

# What the scratch root holds beside what a checkout ignores (build*/).
ROOT_ENTRIES = {"examples", "tools", "bin", "tmp", "home"}

TIME_TAKEN = re.compile(r"^Time taken = \d+ seconds$")
ELISION = re.compile(r"^\s*\.\.\.( \(.*\))?$")


def code_blocks(text):
    """Yield (line number, language, lines) for each code block."""
    lines = text.split("\n")
    index = 0
    while index < len(lines):
        line = lines[index]
        fence = re.match(r"^(```+|~~~+)\s*(\S*)", line)
        if fence:
            start, body = index + 1, []
            index += 1
            while index < len(lines) and not lines[index].startswith(fence.group(1)):
                body.append(lines[index])
                index += 1
            yield start + 1, fence.group(2).lower() or "sh", body
        elif line.startswith("    ") and (index == 0 or not lines[index - 1].strip()):
            start, body = index, []
            while index < len(lines) and (
                lines[index].startswith("    ") or not lines[index].strip()
            ):
                body.append(lines[index][4:])
                index += 1
            while body and not body[-1].strip():
                body.pop()
            yield start + 1, "sh", body
            continue
        index += 1


def logical_commands(lines):
    """Join backslash continuations; return the commands, blanks dropped."""
    commands, pending = [], ""
    for line in lines:
        if line.endswith("\\"):
            pending += line[:-1] + " "
            continue
        command = (pending + line).strip()
        pending = ""
        if command:
            commands.append(command)
    return commands


def covered_elsewhere(command):
    for pattern, where in COVERED_ELSEWHERE:
        if re.match(pattern, command):
            return where
    return None


def lines_match(expected, actual):
    """Whether the actual output lines fit the shown ones."""

    def same(shown, printed):
        if TIME_TAKEN.match(shown) and TIME_TAKEN.match(printed):
            return True
        if "\t" in printed:
            return printed.split("\t") == shown.split()
        return shown == printed

    # memo[(i, j)]: whether expected[i:] fits actual[j:]
    memo = {}

    def fits(i, j):
        if (i, j) not in memo:
            if i == len(expected):
                result = j == len(actual)
            elif ELISION.match(expected[i]):
                result = any(fits(i + 1, k) for k in range(j, len(actual) + 1))
            else:
                result = j < len(actual) and same(expected[i], actual[j]) and fits(i + 1, j + 1)
            memo[(i, j)] = result
        return memo[(i, j)]

    sys.setrecursionlimit(max(10000, 4 * (len(expected) + len(actual))))
    return fits(0, 0)


class Sandbox:
    """A scratch folder laid out like a work tree; see the module's notes."""

    def __init__(self, top, programs, build_dir=None, python_path=None):
        self.root = tempfile.mkdtemp(dir=top)
        self.build_dir = build_dir
        for name in ("examples", "tools"):
            shutil.copytree(
                os.path.join(SOURCE_DIR, name), os.path.join(self.root, name), symlinks=True
            )
        os.makedirs(os.path.join(self.root, "bin"))
        os.makedirs(os.path.join(self.root, "tmp"))
        os.makedirs(os.path.join(self.root, "home"))
        for name, path in programs.items():
            os.symlink(path, os.path.join(self.root, "bin", name))
        for build in ("build", "build-release"):
            os.makedirs(os.path.join(self.root, build))
            for name, path in programs.items():
                os.symlink(path, os.path.join(self.root, build, name))
        os.makedirs(os.path.join(self.root, "build-release", "run"))
        if python_path:
            for build in ("build", "build-release"):
                os.symlink(python_path, os.path.join(self.root, build, "python"))
        shutil.copy(
            os.path.join(SOURCE_DIR, "examples", "test_pfn_coeffs_pfn1.txt"),
            os.path.join(self.root, "build-release", "run"),
        )
        # Where the reader's shell stands: each block starts where the one
        # before it ended.
        self.cwd = self.root
        self.cwd_record = self.root + ".cwd"
        self.environment = {
            "PATH": os.pathsep.join(
                [
                    os.path.join(self.root, "bin"),
                    os.path.join(self.root, "tools"),
                    "/usr/local/bin",
                    "/usr/bin",
                    "/bin",
                ]
            ),
            "HOME": os.path.join(self.root, "home"),
            "TMPDIR": os.path.join(self.root, "tmp"),
            "EX": os.path.join(self.root, "examples"),
            "LC_ALL": "C.UTF-8",
            "MPLBACKEND": "Agg",
            "PYTHONDONTWRITEBYTECODE": "1",
        }
        if python_path:
            self.environment["PYTHONPATH"] = os.path.join(self.root, "build-release", "python")
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS"):
            if name in os.environ:
                self.environment[name] = os.environ[name]

    def localize(self, command):
        # The build folder is put in last: a checkout under /tmp must keep
        # its own path.
        # "/tmp/" first: the scratch root may itself lie under /tmp.
        command = command.replace("/tmp/", os.path.join(self.root, "tmp") + "/").replace(
            "/path/to/vantrel", self.root
        )
        if self.build_dir:
            command = re.sub(
                r"\bcmake --install build-release\b",
                lambda _: "cmake --install " + self.build_dir,
                command,
            )
        return command

    def run(self, script):
        """Run a script where the reader stands; remember where it ends."""
        if not os.path.isdir(self.cwd):
            self.cwd = self.root
        record = "trap 'pwd > %s' EXIT\n" % shlex.quote(self.cwd_record)
        done = subprocess.run(
            ["bash", "-e", "-o", "pipefail", "-c", record + self.localize(script)],
            cwd=self.cwd,
            env=self.environment,
            stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE,
            stderr=subprocess.STDOUT,
            text=True,
            timeout=900,
        )
        if os.path.exists(self.cwd_record):
            with open(self.cwd_record, encoding="utf-8") as stream:
                self.cwd = stream.read().rstrip("\n") or self.root
            os.remove(self.cwd_record)
        return done

    def changed_tracked_files(self):
        """Files of the examples/ and tools/ copies that differ from the tree."""
        changed = []
        for name in ("examples", "tools"):
            changed += differences(
                filecmp.dircmp(os.path.join(SOURCE_DIR, name), os.path.join(self.root, name)), name
            )
        return changed

    def files_left_in_root(self):
        """What a reader's checkout would show as untracked (build*/ is ignored)."""
        return sorted(
            name
            for name in os.listdir(self.root)
            if name not in ROOT_ENTRIES and not name.startswith("build")
        )


def differences(comparison, prefix):
    found = [
        os.path.join(prefix, name)
        for name in comparison.left_only + comparison.right_only + comparison.diff_files
        if name != "__pycache__"
    ]
    # dircmp compares sizes and times; check the contents of what remains.
    for name in comparison.same_files:
        if not filecmp.cmp(
            os.path.join(comparison.left, name), os.path.join(comparison.right, name), shallow=False
        ):
            found.append(os.path.join(prefix, name))
    for name, sub in comparison.subdirs.items():
        if name != "__pycache__":
            found += differences(sub, os.path.join(prefix, name))
    return found


def check_session(sandbox, lines):
    """Run each "$ " command; return a list of problems."""
    problems, index = [], 0
    while index < len(lines):
        if not lines[index].startswith("$ "):
            return ["output before the first command: %r" % lines[index]]
        command_lines = [lines[index][2:]]
        index += 1
        while command_lines[-1].endswith("\\") and index < len(lines):
            command_lines.append(lines[index])
            index += 1
        shown = []
        while index < len(lines) and not lines[index].startswith("$ "):
            shown.append(lines[index])
            index += 1
        command = " ".join(logical_commands(command_lines))
        done = sandbox.run(command)
        printed = done.stdout.split("\n")
        if printed and printed[-1] == "":
            printed.pop()
        # The status is not shown, so only the output counts: a session may
        # show a refusal as well as a success.
        if not lines_match(shown, printed):
            problems.append(
                "$ %s\nexit status %d; it printed:\n%s" % (command, done.returncode, done.stdout)
            )
    return problems


def check_block(sandbox, language, lines, skipped):
    """Check one code block; return a list of problems."""
    first = lines[0] if lines else ""
    for key, reason in NOT_COMMANDS.items():
        if first.startswith(key):
            skipped.append("%s: %s" % (first.strip(), reason))
            return []
    problems = []
    shown_text = next((value for key, value in SHOWN_TEXTS.items() if first.startswith(key)), None)
    if shown_text:
        command, name = shown_text
        done = sandbox.run(command)
        content = done.stdout
        if name:
            path = os.path.join(sandbox.cwd, name)
            content = None
            if os.path.exists(path):
                with open(path, encoding="utf-8") as stream:
                    content = stream.read()
        else:
            lines = lines + [""]  # what a command prints ends its last line
        if content != "\n".join(lines):
            problems.append(
                "`%s` gives %s %r, not as shown" % (command, name or "the text", content)
            )
    elif any(line.startswith("$ ") for line in lines):
        problems += check_session(sandbox, lines)
    elif language in ("sh", "bash", "shell", "console"):
        script = []
        for command in logical_commands(lines):
            where = covered_elsewhere(command)
            if where:
                skipped.append("%s: %s" % (command, where))
            else:
                script.append(command)
        if script:
            done = sandbox.run("\n".join(script))
            if done.returncode != 0:
                problems.append(
                    "%s\nexit status %d; it printed:\n%s"
                    % ("\n".join(script), done.returncode, done.stdout[-4000:])
                )
        for made, tracked in REGENERATED_FILES.items():
            made_path = os.path.join(sandbox.root, made)
            if os.path.exists(made_path) and not filecmp.cmp(
                made_path, os.path.join(SOURCE_DIR, tracked), shallow=False
            ):
                problems.append("%s differs from the committed %s" % (made, tracked))
    elif language == "python":
        done = sandbox.run(
            "/usr/bin/python3 - <<'END_OF_BLOCK'\n%s\nEND_OF_BLOCK" % "\n".join(lines)
        )
        if done.returncode != 0:
            problems.append("the Python block failed:\n" + done.stdout[-4000:])
    elif language == "pycon":
        done = sandbox.run(
            "/usr/bin/python3 - <<'END_OF_BLOCK'\n%s\nEND_OF_BLOCK"
            % (PYCON_RUNNER % ("\n".join(lines) + "\n"))
        )
        if done.returncode != 0:
            problems.append("the Python session differs:\n" + done.stdout[-4000:])
    else:
        skipped.append("a %s block: only shell and Python blocks run" % language)
    changed = sandbox.changed_tracked_files()
    if changed:
        problems.append("it changes tracked files: " + ", ".join(changed))
    left = sandbox.files_left_in_root()
    if left:
        problems.append("it leaves files in the repository's root: " + ", ".join(left))
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", action="append", default=[], metavar="NAME=PATH")
    parser.add_argument(
        "--build-dir", metavar="DIR", help="the build that `cmake --install build-release` installs"
    )
    parser.add_argument(
        "--python-path", metavar="DIR", help="the build's folder of the Python package vantrel"
    )
    parser.add_argument("documents", nargs="+")
    options = parser.parse_args()
    programs = {}
    for item in options.program:
        name, _, path = item.partition("=")
        programs[name] = os.path.abspath(path)
    if "vantrel" not in programs:
        sys.exit("docs_test.py: give --program vantrel=PATH")

    failures = 0
    with tempfile.TemporaryDirectory(prefix="vantrel-docs-") as top:
        for document in options.documents:
            with open(document, encoding="utf-8") as stream:
                text = stream.read()
            skipped = []
            sandbox = Sandbox(
                top,
                programs,
                options.build_dir and os.path.abspath(options.build_dir),
                options.python_path and os.path.abspath(options.python_path),
            )
            for line_number, language, lines in code_blocks(text):
                problems = check_block(sandbox, language, lines, skipped)
                for problem in problems:
                    failures += 1
                    print("%s:%d: %s\n" % (document, line_number, problem))
                if not problems:
                    print("%s:%d: ok" % (document, line_number))
            for note in skipped:
                print("%s: not run here: %s" % (document, note))
    if failures:
        print("%d problem(s): the document and the program disagree" % failures)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
