#!/usr/bin/python3
"""Same arguments, same bytes: vantrel built for aarch64 and 32-bit x86
against the native build.

Builds vantrel statically with Debian's cross compilers (Release, as
shipped), then runs every invocation of invocations.txt in a fresh scratch
folder per platform: the native build directly, the aarch64 build under
qemu-aarch64, the i686 build directly where the kernel runs 32-bit programs
(else under qemu-i386). Standard output, standard error, exit status and
every file left in the folder must be the same byte for byte; only the
seconds of "Time taken" may differ.

    tests/cross_check/cross_check.py --native build/vantrel

Exit status 0: all match; 1: a difference or a failed build; 77: skipped
because a cross compiler or qemu-user is missing (with --require, that is a
failure, status 1). Debian packages: g++-aarch64-linux-gnu,
g++-i686-linux-gnu, qemu-user.
"""

import argparse
import concurrent.futures
import difflib
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(os.path.dirname(HERE))
EXAMPLES_DIR = os.path.join(SOURCE_DIR, "examples")
FIXTURES_DIR = os.path.join(HERE, "fixtures")
SKIPPED = 77

# name, compiler, toolchain file, emulator
TARGETS = [
    ("aarch64", "aarch64-linux-gnu-g++", "aarch64-linux-gnu.cmake", "qemu-aarch64"),
    ("i686", "i686-linux-gnu-g++", "i686-linux-gnu.cmake", "qemu-i386"),
]
TIME_TAKEN = re.compile(rb"^Time taken = [0-9]+ seconds$", re.MULTILINE)


def read_invocations(path):
    """Each line holds one or more command lines, separated by " ; ", that
    run in order in one folder. "#" starts a comment line."""
    cases = []
    with open(path, encoding="utf-8") as listing:
        for number, line in enumerate(listing, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            commands = []
            for command in line.split(" ; "):
                words = shlex.split(command)
                if not words or words[0] != "vantrel":
                    sys.exit(f"{path}:{number}: each command starts with vantrel")
                commands.append(words[1:])
            cases.append((number, line, commands))
    return cases


def populate(folder):
    """The inputs every invocation finds: the example coefficient files and
    the fixtures."""
    for source in (EXAMPLES_DIR, FIXTURES_DIR):
        for name in sorted(os.listdir(source)):
            path = os.path.join(source, name)
            if os.path.isfile(path):
                shutil.copy(path, folder)


def folder_contents(folder):
    contents = {}
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            with open(path, "rb") as handle:
                contents[os.path.relpath(path, folder)] = handle.read()
    return contents


def run_case(runner, commands, scratch_root):
    """What the commands leave behind, runner being the program and any
    arguments before the command line's: each one's status, standard output
    and standard error, then every file of the folder."""
    folder = tempfile.mkdtemp(dir=scratch_root)
    try:
        populate(folder)
        record = []
        for args in commands:
            # The usage text names the program as invoked: "vantrel" on each.
            done = subprocess.run(
                ["vantrel"] + runner[1:] + args,
                executable=runner[0],
                cwd=folder,
                stdin=subprocess.DEVNULL,
                stdout=subprocess.PIPE,
                stderr=subprocess.PIPE,
                timeout=600,
                check=False,
            )
            out = TIME_TAKEN.sub(b"Time taken = N seconds", done.stdout)
            # A message may name the folder it ran in, which is each run's own.
            err = done.stderr.replace(os.path.realpath(folder).encode(), b"FOLDER")
            record.append(("status", str(done.returncode).encode()))
            record.append(("stdout", out))
            record.append(("stderr", err))
        for name, data in sorted(folder_contents(folder).items()):
            record.append(("file " + name, data))
        return record
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def describe_difference(want, got, platform):
    """The first differing part of two records, as a short unified diff."""
    for index in range(max(len(want), len(got))):
        w = want[index] if index < len(want) else ("(nothing)", b"")
        g = got[index] if index < len(got) else ("(nothing)", b"")
        if w == g:
            continue
        if w[0] != g[0]:
            return f"  native has {w[0]}, {platform} has {g[0]}\n"
        diff = difflib.unified_diff(
            w[1].decode("utf-8", "replace").splitlines(),
            g[1].decode("utf-8", "replace").splitlines(),
            f"native {w[0]}",
            f"{platform} {g[0]}",
            lineterm="",
            n=1,
        )
        lines = list(diff)
        shown = "\n".join("  " + line for line in lines[:24])
        more = f"\n  ... {len(lines) - 24} more diff lines" if len(lines) > 24 else ""
        return shown + more + "\n"
    return ""


def runs_natively(binary):
    """Whether this kernel runs the program itself (a 32-bit x86 one on an
    x86-64 kernel with 32-bit support)."""
    try:
        done = subprocess.run(
            [binary, "-v"],
            stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL,
            timeout=60,
            check=False,
        )
    except OSError:
        return False
    return done.returncode == 1 and b"Version" in done.stdout


def build(name, toolchain, work, jobs, cmake_flags):
    build_dir = os.path.join(work, "build-" + name)
    configure = [
        "cmake",
        "-S",
        SOURCE_DIR,
        "-B",
        build_dir,
        "-DCMAKE_TOOLCHAIN_FILE=" + os.path.join(SOURCE_DIR, "cmake", toolchain),
        "-DCMAKE_BUILD_TYPE=Release",
        "-DBUILD_TESTING=OFF",
    ] + cmake_flags
    compile_ = ["cmake", "--build", build_dir, "--target", "vantrel", "-j", str(jobs)]
    for command in (configure, compile_):
        done = subprocess.run(
            command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, check=False
        )
        if done.returncode != 0:
            sys.stdout.write(done.stdout.decode("utf-8", "replace")[-4000:])
            print(f"cross-check: the {name} build failed: {' '.join(command)}")
            return None
    return os.path.join(build_dir, "vantrel")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--native", required=True, help="the natively built vantrel")
    parser.add_argument(
        "--work",
        default=None,
        help="folder for the cross builds (default: build-cross/ in the source tree)",
    )
    parser.add_argument("--invocations", default=os.path.join(HERE, "invocations.txt"))
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    parser.add_argument(
        "--always-emulate",
        action="store_true",
        help="run the i686 build under qemu-i386 even where it runs directly",
    )
    parser.add_argument(
        "--require",
        action="store_true",
        help="fail instead of skipping when a cross tool is missing",
    )
    parser.add_argument(
        "--cmake-flag",
        action="append",
        default=[],
        help="extra flag for configuring the cross builds (repeatable)",
    )
    options = parser.parse_args()
    work = os.path.abspath(options.work or os.path.join(SOURCE_DIR, "build-cross"))
    native = os.path.abspath(options.native)

    missing = [
        tool
        for _, compiler, _, emulator in TARGETS
        for tool in (compiler, emulator)
        if shutil.which(tool) is None
    ]
    if missing:
        outcome = "failed" if options.require else "skipped"
        print(
            f"cross-check {outcome}: {', '.join(missing)} not found "
            "(install them with scripts/deps cross)"
        )
        return 1 if options.require else SKIPPED

    started = time.monotonic()
    os.makedirs(work, exist_ok=True)
    platforms = [("native", [native])]  # program, then its first arguments
    for name, _, toolchain, emulator in TARGETS:
        binary = build(name, toolchain, work, options.jobs, options.cmake_flag)
        if binary is None:
            return 1
        direct = name == "i686" and not options.always_emulate and runs_natively(binary)
        platforms.append(
            (
                f"{name} ({'directly' if direct else emulator})",
                [binary] if direct else [shutil.which(emulator), "-0", "vantrel", binary],
            )
        )
    built = time.monotonic()

    cases = read_invocations(options.invocations)
    scratch_root = tempfile.mkdtemp(prefix="vantrel-cross-check-")
    try:
        with concurrent.futures.ThreadPoolExecutor(max_workers=options.jobs) as pool:
            futures = {
                (number, platform): pool.submit(run_case, runner, commands, scratch_root)
                for number, _, commands in cases
                for platform, runner in platforms
            }
            results = {key: future.result() for key, future in futures.items()}
    finally:
        shutil.rmtree(scratch_root, ignore_errors=True)

    n_differences = 0
    for number, line, _ in cases:
        want = results[(number, "native")]
        for platform, _ in platforms[1:]:
            got = results[(number, platform)]
            if got != want:
                n_differences += 1
                print(f"DIFFERENT on {platform}, line {number}: {line}")
                sys.stdout.write(describe_difference(want, got, platform))
    names = ", ".join(platform for platform, _ in platforms[1:])
    print(
        f"cross-check: {len(cases)} invocation lines, native against {names}: "
        f"{n_differences} differences (builds {built - started:.0f} s, "
        f"runs {time.monotonic() - built:.0f} s)"
    )
    return 1 if n_differences else 0


if __name__ == "__main__":
    sys.exit(main())
