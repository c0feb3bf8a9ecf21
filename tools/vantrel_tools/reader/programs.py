"""The companion programs the tools run (vantrel, vantrel-target,
vantrel-exact), found beside the tools, on PATH or in the source tree, and
the coefficient file of one set that they are given."""

import os
import shutil


class TargetError(Exception):
    """vantrel-target cannot be found or run."""


class ExactError(Exception):
    """vantrel-exact cannot be found or run."""


# The folder of the tools' scripts, which holds the package vantrel_tools
# (this file is vantrel_tools/reader/programs.py in it).
TOOLS_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

# An installed copy of the tools keeps in TOOLS_DIR the path from there to
# the folder of the installed programs (PREFIX/bin).
INSTALLED_BIN_DIR_FILE = "installed-bin-dir"


def installed_bin_dir():
    """The bin folder of the installation these tools belong to, or None
    when they run from a source tree."""
    try:
        with open(os.path.join(TOOLS_DIR, INSTALLED_BIN_DIR_FILE), encoding="utf-8") as stream:
            relative = stream.readline().strip()
    except OSError:
        return None
    return os.path.normpath(os.path.join(TOOLS_DIR, relative))


def sibling_program(name):
    """Path of program `name` beside the tools (in the installation's bin
    folder, or beside the scripts), else on PATH; None when neither."""
    for folder in (installed_bin_dir(), TOOLS_DIR):
        if folder:
            beside = os.path.join(folder, name)
            if os.path.isfile(beside) and os.access(beside, os.X_OK):
                return beside
    return shutil.which(name)


def missing_program_advice(name, option):
    """What to do when program `name` cannot be found, worded for an
    installed copy or a source tree."""
    bin_dir = installed_bin_dir()
    if bin_dir:
        return (
            "no %s program in %s nor on PATH: the installation is "
            "incomplete, install it again (make install PREFIX=...), or "
            "give its path with %s PATH" % (name, bin_dir, option)
        )
    return "no %s program: build it (make), or give its path with %s PATH" % (name, option)


def find_companion(name, explicit=None, error=None):
    """Path of the companion program `name` (vantrel, vantrel-target,
    vantrel-exact).

    `explicit` when given (made absolute: a relative name means the file
    from the current folder, wherever the program is then run from, and
    not one on PATH); else one beside these tools (an installed prefix's
    bin/), one on PATH, or one in the source tree's build-release/ or
    build/ folder, in that order. Raises `error` (an exception class,
    TargetError by default) when there is none.
    """
    error = error or TargetError
    option = "--" + name
    if explicit:
        if not (os.path.isfile(explicit) and os.access(explicit, os.X_OK)):
            raise error("no %s program at %s" % (name, explicit))
        return os.path.abspath(explicit)
    found = sibling_program(name)
    if found:
        return found
    if not installed_bin_dir():
        for build in ("build-release", "build"):
            built = os.path.join(os.path.dirname(TOOLS_DIR), build, name)
            if os.access(built, os.X_OK):
                return built
    raise error(missing_program_advice(name, option))


def find_vantrel_target(explicit=None):
    """Path of the vantrel-target program, as find_companion finds it."""
    return find_companion("vantrel-target", explicit)


def find_vantrel_exact(explicit=None):
    """Path of the vantrel-exact program, as find_companion finds it."""
    return find_companion("vantrel-exact", explicit, ExactError)


def write_coefficients(folder, coefficients):
    """Write a coefficient file of one set, the given values, into folder;
    return its path."""
    path = os.path.join(folder, "coeffs.txt")
    with open(path, "w", encoding="utf-8") as stream:
        stream.write(
            "1 %d\n%s\n" % (len(coefficients), " ".join(repr(value) for value in coefficients))
        )
    return path
