"""The grid: vantrel's 15 positions, the settings that give them values
and the points they make."""

import itertools
import math
import os
import re
from vantrel_tools import reader as vantrel_results
from vantrel_tools.reader import UNLIMITED_CUTOFF

from .common import Refused


INT, FLOAT, PATH = "integer", "number", "file"


# vantrel's long-form positions 1 to 15: name, kind, default as vantrel has it.
POSITIONS = (
    ("n_initial_changepoints", INT, "20"),
    ("n_final_changepoints", INT, "12"),
    ("n_repeats", INT, "30000"),
    ("starting_level", FLOAT, "36"),
    ("starting_step_size", FLOAT, "4"),
    ("final_step_size", FLOAT, "2"),
    ("expt_opt", INT, "2"),
    ("adaptive_opt", INT, "2"),
    ("pfn_opt", INT, "1"),
    ("stdev_cutoff_value", FLOAT, "6"),
    ("save_separately_flag", INT, "0"),
    ("display_opt", INT, "4"),
    ("seed", INT, "7777777"),
    ("coeff_set_idx", INT, "1"),
    ("pfn_coefficient_filename", PATH, "test_pfn_coeffs_pfn1.txt"),
)


NAMES = tuple(name for name, _, _ in POSITIONS)


KIND = {name: kind for name, kind, _ in POSITIONS}


AT = {name: index for index, name in enumerate(NAMES)}


INT_PATTERN = re.compile(r"[+-]?[0-9]+\Z")


FLOAT_PATTERN = re.compile(r"[+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?\Z")


INT32_MIN, INT32_MAX = -(2**31), 2**31 - 1


MAX_REPEATS = 30000


# Every point is held in memory and trial-run before the sweep.
MAX_POINTS = 1000000


class Setting:
    """One NAME=VALUES setting with where it came from, for messages."""

    def __init__(self, name, values, origin, base_dir):
        self.name = name
        self.values = values
        self.origin = origin
        self.base_dir = base_dir


def parse_setting(text, origin, base_dir, errors):
    """Split "NAME=V1,V2" into a Setting; append problems to errors."""
    if "=" not in text:
        errors.append("%s: %r is not NAME=VALUES" % (origin, text))
        return None
    name, _, values_text = text.partition("=")
    name = name.strip()
    if name not in NAMES:
        if name == "results_filename":
            errors.append("%s: results_filename is the RESULTS_FILE argument" % origin)
        else:
            errors.append("%s: unknown name %r (known: %s)" % (origin, name, ", ".join(NAMES)))
        return None
    values = [value.strip() for value in values_text.split(",")]
    if values == [""]:
        errors.append("%s: %s has an empty list" % (origin, name))
        return None
    if "" in values:
        errors.append("%s: %s has an empty value in %r" % (origin, name, values_text.strip()))
        return None
    return Setting(name, values, origin, base_dir)


# A grid file is read whole, up to this many bytes (a FIFO may be given;
# a device may never end).
MAX_GRID_BYTES = 16 << 20


def read_grid_file(path, errors):
    settings = []
    try:
        with open(path, "rb") as stream:
            data = stream.read(MAX_GRID_BYTES + 1)
        if len(data) > MAX_GRID_BYTES:
            errors.append("grid file %s is longer than %d MiB" % (path, MAX_GRID_BYTES >> 20))
            return settings
        # Lines end in line feeds alone: a file name may hold any other
        # character that some line splitters take for a line end.
        lines = data.decode("utf-8").split("\n")
    except OSError as error:
        errors.append("grid file %s: %s" % (path, error.strerror))
        return settings
    except UnicodeDecodeError as error:
        errors.append("grid file %s is not text: byte %d is not UTF-8" % (path, error.start + 1))
        return settings
    base_dir = os.path.dirname(os.path.abspath(path))
    for number, line in enumerate(lines, start=1):
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        setting = parse_setting(line, "%s:%d" % (path, number), base_dir, errors)
        if setting:
            settings.append(setting)
    return settings


def check_value(setting, value, errors):
    """Return the argument text for value, or None after appending an error."""
    kind = KIND[setting.name]
    where = "%s: %s" % (setting.origin, setting.name)
    if kind == PATH:
        # Readers of the rows split lines at a carriage return too.
        if any(character in value for character in "\t\n\r"):
            errors.append(
                "%s: %r holds a tab, a line end or a carriage return, which would break the rows"
                % (where, value)
            )
            return None
        if not os.path.isfile(os.path.join(setting.base_dir, value)):
            errors.append(
                "%s: coefficient file %s does not exist"
                % (where, os.path.normpath(os.path.join(setting.base_dir, value)))
            )
            return None
        return value
    if kind == INT:
        if not INT_PATTERN.match(value):
            errors.append("%s: %r is not an integer" % (where, value))
            return None
        number = int(value)
        if not INT32_MIN <= number <= INT32_MAX:
            errors.append("%s: %s is outside the 32-bit range" % (where, value))
            return None
        if setting.name == "n_repeats" and not 1 <= number <= MAX_REPEATS:
            errors.append("%s: %s is not in 1 to %d" % (where, value, MAX_REPEATS))
            return None
        if setting.name == "display_opt" and number != 4:
            errors.append("%s: a sweep always runs display_opt 4, not %s" % (where, value))
            return None
        return value
    if not FLOAT_PATTERN.match(value):
        errors.append("%s: %r is not a number" % (where, value))
        return None
    if setting.name == "stdev_cutoff_value" and float(value) > UNLIMITED_CUTOFF:
        errors.append(
            "%s: %s is above 999.99, which would skip the cutoff "
            "pass and give one row instead of two" % (where, value)
        )
        return None
    return value


def recorded(name, value):
    """The value as the rows show it (numbers as vantrel prints them)."""
    kind = KIND[name]
    if kind == INT:
        return int(value)
    if kind == FLOAT:
        digits = 2 if name == "stdev_cutoff_value" else 4
        return float("%.*f" % (digits, float(value)))
    return value


def build_grid(settings, errors):
    """Return (the 15 value lists in position order, the coefficient files'
    base folder), defaults filled in."""
    chosen = {}
    for setting in settings:
        chosen[setting.name] = setting
    cwd = os.getcwd()
    grid = []
    for name, _, default in POSITIONS:
        setting = chosen.get(name) or Setting(name, [default], "by default", cwd)
        checked, shown_as = [], {}
        for value in setting.values:
            text = check_value(setting, value, errors)
            if text is None:
                continue
            if text in checked:
                errors.append("%s: %s lists %s twice" % (setting.origin, name, value))
                continue
            alike = shown_as.get(recorded(name, text))
            if alike is not None:
                # The rows could not tell the two points apart.
                errors.append(
                    "%s: %s lists %s and %s, which the rows show "
                    "alike" % (setting.origin, name, alike, value)
                )
                continue
            shown_as[recorded(name, text)] = text
            checked.append(text)
        grid.append(checked)
    coeff_base = (chosen.get("pfn_coefficient_filename") or Setting("", [], "", cwd)).base_dir
    return grid, coeff_base


def merge_settings(file_settings, line_settings, errors):
    """Command-line settings replace grid-file ones; repeats are errors."""
    for group in (file_settings, line_settings):
        seen = {}
        for setting in group:
            if setting.name in seen:
                errors.append(
                    "%s: %s is already set at %s"
                    % (setting.origin, setting.name, seen[setting.name])
                )
            seen[setting.name] = setting.origin
    named_on_line = {setting.name for setting in line_settings}
    return [s for s in file_settings if s.name not in named_on_line] + list(line_settings)


def describe_point(point, shown):
    """The point's settings at the positions in shown (the ones set)."""
    text = " ".join("%s=%s" % (NAMES[i], point[i]) for i in shown)
    return text or "the default settings"


def point_rows_wanted(point):
    """[(file suffix, row settings)] of the point's two rows, in row order."""
    return vantrel_results.point_row_keys(dict(zip(NAMES, point)))


def read_settings(options, errors):
    """Return (points in grid order, positions set, coefficient base)."""
    file_settings = read_grid_file(options.grid, errors) if options.grid else []
    line_settings = []
    for number, text in enumerate(options.settings, start=1):
        setting = parse_setting(text, "argument %d" % number, os.getcwd(), errors)
        if setting:
            line_settings.append(setting)
    settings = merge_settings(file_settings, line_settings, errors)
    grid, coeff_base = build_grid(settings, errors)
    shown = sorted(AT[setting.name] for setting in settings)
    size = math.prod(len(values) for values in grid)
    if size > MAX_POINTS:
        raise Refused(
            "the grid has %d points, more than the %d a sweep "
            "takes; sweep it in parts" % (size, MAX_POINTS)
        )
    return list(itertools.product(*grid)), shown, coeff_base
