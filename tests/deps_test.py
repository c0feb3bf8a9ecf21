"""scripts/deps against a fake dpkg-query, apt-get and id on PATH.

The fakes answer from environment variables: FAKE_INSTALLED lists
"package status" pairs as dpkg-query would print them, FAKE_UID is what
`id -u` prints, and apt-get records each call in FAKE_APT_LOG and fails
when FAKE_APT_FAILS is set.
"""

import os
import subprocess
import tempfile
import unittest

DEPS = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "scripts", "deps")

FAKES = {
    "dpkg-query": r"""#!/bin/bash
# dpkg-query -W -f=FORMAT PACKAGE...: one line per known package.
shift 2
status=0
for package in "$@"; do
  line=$(printf '%s\n' "$FAKE_INSTALLED" | grep -E "^$(printf '%s' "$package" | sed 's/+/\\+/g') " || true)
  if [ -n "$line" ]; then echo "$line"; else
    echo "dpkg-query: no packages found matching $package" >&2; status=1; fi
done
exit $status
""",
    "apt-get": """#!/bin/bash
echo "DEBIAN_FRONTEND=$DEBIAN_FRONTEND $*" >>"$FAKE_APT_LOG"
[ -z "$FAKE_APT_FAILS" ]
""",
    "id": """#!/bin/bash
[ "$1" = -u ] && echo "$FAKE_UID"
""",
}


def packages_of_groups():
    """{group: [package, ...]} as the script's table lists them, so that a
    package added there is taken as installed by the cases below."""
    groups = {}
    with open(DEPS) as stream:
        in_table = False
        for line in stream:
            if line.startswith("table=("):
                in_table = True
            elif in_table and line.startswith(")"):
                break
            elif in_table and "|" in line:
                group, packages, _ = line.strip().strip('"').split("|")
                groups.setdefault(group.strip(), []).extend(packages.split())
    return groups


GROUPS = packages_of_groups()
BUILD = GROUPS["build"]
EVERYTHING = [package for packages in GROUPS.values() for package in packages]
TOOLS = GROUPS["tools"]
SUDO_LINE = "  sudo apt-get install %s\n" % " ".join(TOOLS)


def installed(packages, status="ii "):
    return "\n".join("%s %s" % (package, status) for package in packages)


class Deps(unittest.TestCase):
    def run_deps(self, arguments, uid, installed_text, apt_fails=False):
        with tempfile.TemporaryDirectory() as folder:
            for name, text in FAKES.items():
                path = os.path.join(folder, name)
                with open(path, "w") as stream:
                    stream.write(text)
                os.chmod(path, 0o755)
            log = os.path.join(folder, "apt.log")
            environment = dict(
                os.environ,
                PATH=folder + os.pathsep + os.environ["PATH"],
                FAKE_INSTALLED=installed_text,
                FAKE_UID=str(uid),
                FAKE_APT_LOG=log,
                FAKE_APT_FAILS="1" if apt_fails else "",
            )
            environment.pop("DEBIAN_FRONTEND", None)
            done = subprocess.run(
                [DEPS] + arguments, env=environment, capture_output=True, text=True
            )
            apt_calls = ""
            if os.path.exists(log):
                with open(log) as stream:
                    apt_calls = stream.read()
        return done, apt_calls

    def test_cases(self):
        without_tools = [p for p in EVERYTHING if p not in TOOLS]
        removed = installed(without_tools) + "\n" + installed(TOOLS, "rc ")
        install_line = (
            "DEBIAN_FRONTEND=noninteractive update\n"
            "DEBIAN_FRONTEND=noninteractive install -y "
            "%s\n" % " ".join(TOOLS)
        )
        # name, arguments, uid, installed, status, stderr, apt-get calls
        cases = [
            ("all present, root", [], 0, installed(EVERYTHING), 0, "", ""),
            ("all present, user", [], 1000, installed(EVERYTHING), 0, "", ""),
            (
                "the tools unknown to dpkg, user",
                [],
                1000,
                installed(without_tools),
                2,
                "vantrel needs these Debian packages; install them with\n" + SUDO_LINE,
                "",
            ),
            (
                "the tools removed, config left, user",
                [],
                1000,
                removed,
                2,
                "vantrel needs these Debian packages; install them with\n" + SUDO_LINE,
                "",
            ),
            (
                "the tools unknown to dpkg, root",
                [],
                0,
                installed(without_tools),
                0,
                "",
                install_line,
            ),
            ("missing group not asked for", ["build"], 1000, installed(BUILD), 0, "", ""),
            ("one group asked for, root", ["tools"], 0, installed(BUILD), 0, "", install_line),
            (
                "unknown group",
                ["nonesuch"],
                0,
                installed(EVERYTHING),
                1,
                "scripts/deps: unknown group 'nonesuch' (groups: build tests "
                "tools bench python docs fuzz cross cluster web)\n",
                "",
            ),
        ]
        for name, arguments, uid, text, status, stderr, apt_calls in cases:
            done, calls = self.run_deps(arguments, uid, text)
            self.assertEqual(status, done.returncode, name + ": " + done.stderr)
            self.assertEqual(stderr, done.stderr, name)
            self.assertEqual(apt_calls, calls, name)
            if not apt_calls:
                self.assertEqual("", done.stdout, name)

    def test_failed_install_fails(self):
        done, calls = self.run_deps([], 0, installed(BUILD), apt_fails=True)
        self.assertNotEqual(0, done.returncode)
        self.assertEqual("DEBIAN_FRONTEND=noninteractive update\n", calls)


if __name__ == "__main__":
    unittest.main()
