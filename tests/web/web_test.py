#!/usr/bin/env python3
"""The browser page's tests: builds the page with emscripten (as make web
does, in a folder of the native build), then runs the engine module under
node against the native vantrel-exact (--part module), or the page in
headless Chromium (--part page).

Exit status 0: passed; 1: a difference or a failed build; 77: skipped
because emscripten, node or Chromium is missing (with --require, as in CI,
that is a failure).
"""

import argparse
import os
import shutil
import subprocess
import sys

SKIPPED = 77
HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))


def chromium_path(setting):
    """The browser: the setting (--chromium or VANTREL_CHROMIUM), else the
    first of Debian's names on PATH."""
    if setting:
        return shutil.which(setting)
    for name in ("chromium-headless-shell", "chromium", "chromium-browser"):
        found = shutil.which(name)
        if found:
            return found
    return None


def node_environment():
    # emscripten's optimiser and the tests use Debian's node modules, which
    # this node may not search on its own.
    environment = dict(os.environ)
    paths = [p for p in environment.get("NODE_PATH", "").split(os.pathsep) if p]
    environment["NODE_PATH"] = os.pathsep.join(["/usr/share/nodejs"] + paths)
    return environment


def build_page(build, environment):
    configure = [
        "emcmake",
        "cmake",
        "-S",
        SOURCE,
        "-B",
        build,
        "-DCMAKE_BUILD_TYPE=Release",
        "-DBUILD_TESTING=OFF",
    ]
    for command in (configure, ["cmake", "--build", build, "-j", "4", "--target", "vantrel_web"]):
        done = subprocess.run(
            command, env=environment, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True
        )
        if done.returncode != 0:
            print(done.stdout, end="")
            print(
                f"web_test.py: {' '.join(command)} failed (status {done.returncode})",
                file=sys.stderr,
            )
            return False
    return True


def node_websocket_flags(environment):
    """node 22 has WebSocket; node 20 and 21 behind a flag."""
    probe = subprocess.run(
        ["node", "-e", "process.exit(typeof WebSocket === 'undefined' ? 1 : 0)"], env=environment
    )
    return [] if probe.returncode == 0 else ["--experimental-websocket"]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--part", choices=("module", "page"), required=True)
    parser.add_argument("--exact", required=True, help="the native vantrel-exact")
    parser.add_argument("--timing", help="the native vantrel-web-timing (--part page)")
    parser.add_argument("--work", required=True, help="a folder for the build and the screenshot")
    parser.add_argument(
        "--chromium",
        default=os.environ.get("VANTREL_CHROMIUM", ""),
        help="the browser (default: chromium-headless-shell or chromium on PATH)",
    )
    parser.add_argument(
        "--require", action="store_true", help="fail instead of skipping when a tool is missing"
    )
    options = parser.parse_args()

    missing = [tool for tool in ("emcmake", "node") if not shutil.which(tool)]
    chromium = chromium_path(options.chromium)
    if options.part == "page" and not chromium:
        missing.append(options.chromium or "chromium-headless-shell")
    if missing:
        outcome = "failed" if options.require else "skipped"
        print(
            f"web_test.py: {outcome}: missing {', '.join(missing)} "
            "(scripts/deps web installs them)",
            file=sys.stderr,
        )
        return 1 if options.require else SKIPPED

    os.makedirs(options.work, mode=0o700, exist_ok=True)
    environment = node_environment()
    build = os.path.join(options.work, "build-web")
    if not build_page(build, environment):
        return 1
    if options.part == "module":
        command = [
            "node",
            os.path.join(HERE, "module_test.mjs"),
            os.path.join(build, "vantrel-engine.js"),
            options.exact,
        ]
    else:
        command = (
            ["node"]
            + node_websocket_flags(environment)
            + [
                os.path.join(HERE, "page_test.mjs"),
                "--page",
                os.path.join(build, "index.html"),
                "--exact",
                options.exact,
                "--timing",
                options.timing,
                "--chromium",
                chromium,
                "--work",
                os.path.join(options.work, "page"),
            ]
        )
    return subprocess.run(command, env=environment).returncode


if __name__ == "__main__":
    sys.exit(main())
