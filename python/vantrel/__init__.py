"""vantrel from Python: adaptive up/down staircases, exact and simulated.

The engine of ``vantrel-exact`` and ``vantrel``, in process. Every named
option of ``vantrel-exact`` is a keyword argument here, its dashes written
as underscores, taking the text the command line takes or a Python number
or tuple (``steps=(4, 2)`` is ``--steps 4,2``); the program's own parser
checks it, and a bad value raises :class:`VantrelError` (a ``ValueError``)
with the program's one-line message. A list as a value asks for one design
per item (a grid): the answer is then a table with a row per design.

Results are a pandas ``Series`` (one design) or ``DataFrame`` (a grid) when
pandas imports, otherwise a ``dict`` of figures (or of NumPy columns). The
figures are those ``vantrel-exact --tsv`` prints for the same options, read
as floats from their shortest round-trip text: the same doubles, to the
last digit.

>>> import vantrel
>>> figures = vantrel.exact()            # vantrel's own staircase, exactly
>>> figures["mean"], figures["sd"]
(37.79992107624625, 2.6650648017403102)
>>> vantrel.exact(rule="3down1up", observer="logistic:alpha=37,beta=-0.2,lapse=0.02",
...               alternatives=2, start=36)["target_pc"]
79.37005259840997

Ctrl-C stops a long call with ``KeyboardInterrupt``; the interpreter lock
is released while the engine works, which uses its own threads.
"""

import math
import numbers
import os
import shlex
import tempfile
import warnings
from fractions import Fraction
from itertools import product

from . import _vantrel

__version__ = _vantrel.version
__all__ = [
    "exact",
    "simulate",
    "target",
    "search",
    "run_program",
    "ProgramResult",
    "VantrelError",
    "Procedure",
    "Observer",
    "Logistic",
    "Weibull",
    "Gumbel",
    "Gaussian",
    "Linear",
    "Catalogue",
    "__version__",
]

VantrelError = _vantrel.VantrelError
VantrelError.__module__ = "vantrel"
VantrelError.__doc__ = (
    "A request vantrel cannot answer as given: the message is the " "program's own line."
)

# The simulation's run count when neither n nor runs says otherwise:
# vantrel's default n_repeats.
DEFAULT_RUNS = 30000


class Observer:
    """A simulated observer: its psychometric function and guess rate.

    ``str(observer)`` is the text ``--observer`` takes; ``alternatives``
    (from ``guess``, 1/N) is passed as ``--alternatives`` when given.
    """

    form = None
    parameters = ()

    def __init__(self, *values, guess=None, alternatives=None, **named):
        names = self.parameters
        if len(values) > len(names):
            raise TypeError(
                "%s takes at most %d values (%s)"
                % (type(self).__name__, len(names), ", ".join(names))
            )
        self.values = dict(zip(names, values))
        for name, value in named.items():
            if name not in names:
                raise TypeError(
                    "%s has no parameter %s (it has %s)"
                    % (type(self).__name__, name, ", ".join(names))
                )
            if name in self.values:
                raise TypeError("%s: %s given twice" % (type(self).__name__, name))
            self.values[name] = value
        self.alternatives = _alternatives(guess, alternatives)

    def __str__(self):
        return "%s:%s" % (
            self.form,
            ",".join(
                "%s=%s" % (name, _text(self.values[name]))
                for name in self.parameters
                if name in self.values
            ),
        )

    def __repr__(self):
        words = [
            "%s=%r" % (name, self.values[name]) for name in self.parameters if name in self.values
        ]
        if self.alternatives is not None:
            words.append("alternatives=%d" % self.alternatives)
        return "%s(%s)" % (type(self).__name__, ", ".join(words))

    def options(self):
        """The observer's named options, as keyword arguments."""
        found = {"observer": str(self)}
        if self.alternatives is not None:
            found["alternatives"] = self.alternatives
        return found


def _alternatives(guess, alternatives):
    if guess is None:
        return alternatives
    count = round(1 / guess) if guess > 0 else 0
    if count < 2 or not math.isclose(1 / count, guess, rel_tol=1e-9):
        raise VantrelError(
            "vantrel: guess %r is not 1/N for a whole N of 2 or more "
            "(the guess rate of an N-alternative task)" % guess
        )
    if alternatives is not None and alternatives != count:
        raise VantrelError("vantrel: guess %r and alternatives %r disagree" % (guess, alternatives))
    return count


class Logistic(Observer):
    """guess + (1 - guess - lapse) / (1 + exp(-beta (X - alpha))).

    >>> str(Logistic(37, -0.2, lapse=0.02, guess=0.5))
    'logistic:alpha=37,beta=-0.2,lapse=0.02'
    """

    form = "logistic"
    parameters = ("alpha", "beta", "lapse")


class Weibull(Observer):
    """F = 1 - exp(-(X / alpha)^beta), alpha above 0; guess and lapse as Logistic."""

    form = "weibull"
    parameters = ("alpha", "beta", "lapse")


class Gumbel(Observer):
    """F = 1 - exp(-10^(beta (X - alpha))); guess and lapse as Logistic."""

    form = "gumbel"
    parameters = ("alpha", "beta", "lapse")


class Gaussian(Observer):
    """F = Phi(beta (X - alpha)); guess and lapse as Logistic."""

    form = "gaussian"
    parameters = ("alpha", "beta", "lapse")


class Linear(Observer):
    """Percent correct intercept + slope X, no guess or lapse rate.

    >>> str(Linear(165, -2.5))
    'linear:intercept=165,slope=-2.5'
    """

    form = "linear"
    parameters = ("intercept", "slope")


class Catalogue(Observer):
    """vantrel's catalogue function ``function`` with set ``set`` of a coefficient file.

    >>> str(Catalogue(function=31, set=2, file="test_pfn_coeffs_pfn31.txt"))
    'catalogue:function=31,set=2,file=test_pfn_coeffs_pfn31.txt'
    """

    form = "catalogue"
    parameters = ("function", "set", "file")


class Procedure(dict):
    """A procedure's named options, kept to be given to several calls.

    >>> p = Procedure(rule="1down1up", up_down_ratio=3, step=0.5, stop="trials=300")
    >>> p.words()
    ['--rule', '1down1up', '--up-down-ratio', '3', '--step', '0.5', '--stop', 'trials=300']
    """

    def words(self):
        """vantrel-exact's argument list for these options."""
        return _words(self)


def _text(value):
    """The command line's text for one value."""
    if isinstance(value, str):
        return value
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, Fraction):
        return "%d/%d" % (value.numerator, value.denominator)
    if isinstance(value, numbers.Integral):
        return str(int(value))
    if isinstance(value, numbers.Real):
        return repr(float(value))  # the shortest text that reads back the same
    if isinstance(value, Observer):
        return str(value)
    if isinstance(value, tuple):
        return ",".join(_text(item) for item in value)
    if isinstance(value, dict):
        return ",".join("%s=%s" % (key, _text(item)) for key, item in value.items())
    return str(value)


def _option(key):
    return "--" + key.replace("_", "-")


def _words(options):
    """vantrel-exact's argument list for keyword options (no grid)."""
    words = []
    for key, value in options.items():
        if value is None:
            continue
        name = _option(key)
        takes_value = _vantrel.option_takes_value(name)
        if takes_value is False:
            if value is True:
                words.append(name)
            elif value is not False:
                raise VantrelError("vantrel: %s takes True or False, not %r" % (key, value))
            continue
        if key == "figures" and not isinstance(value, str):
            value = ",".join(value)
        if isinstance(value, Observer) and key == "observer":
            if value.alternatives is not None and "alternatives" not in options:
                words += ["--alternatives", str(value.alternatives)]
        # An unknown name goes on alone: the parser names it in its message.
        words += [name] if takes_value is None else [name, _text(value)]
    return words


# vantrel-exact's options that are no part of the procedure's description.
_REQUEST_OPTIONS = {"simulate", "seed", "threads", "figures", "tsv", "drop_below"}


def _is_grid(key, value):
    if key == "figures":
        return False
    return isinstance(value, (list, range)) or type(value).__name__ == "ndarray"


def _options_of(procedure, observer, options):
    """One dict of options from the call's three ways of giving them."""
    merged = {}
    if isinstance(procedure, dict):
        merged.update(procedure)
    elif procedure is not None and not isinstance(procedure, (str, list, tuple)):
        raise TypeError(
            "procedure: a Procedure, a dict of options, or vantrel-exact's "
            "arguments as a string or list, not %r" % (procedure,)
        )
    if observer is not None:
        if isinstance(observer, Observer):
            merged.update(observer.options())
            if (
                "alternatives" in options
                and observer.alternatives is not None
                and options["alternatives"] != observer.alternatives
            ):
                raise VantrelError(
                    "vantrel: the observer's guess rate and alternatives=%r "
                    "disagree" % options["alternatives"]
                )
        else:
            merged["observer"] = observer
    merged.update(options)
    return merged


def _designs(procedure, observer, options, extra):
    """The designs asked for: [(grid values, argument list)]."""
    merged = _options_of(procedure, observer, options)
    grid = [key for key, value in merged.items() if _is_grid(key, value)]
    words_of_procedure = []
    if isinstance(procedure, str):
        words_of_procedure = shlex.split(procedure)
    elif isinstance(procedure, (list, tuple)):
        words_of_procedure = [str(word) for word in procedure]
    if not words_of_procedure and not set(merged) - _REQUEST_OPTIONS:
        # Without a named option vantrel-exact reads the positional default,
        # which loads a coefficient file; the named default is the same
        # staircase on the same observer, given inline.
        merged = dict(rule="2down1up", **merged)
    designs = []
    for values in product(*(list(merged[key]) for key in grid)):
        one = dict(merged)
        one.update(zip(grid, values))
        one.update(extra(one))
        designs.append((dict(zip(grid, values)), _words(one) + words_of_procedure))
    return grid, designs


def _number(cell):
    try:
        return float(cell)
    except ValueError:
        return cell


_pandas = []


def _processors():
    """The processors this process may run on (its CPU affinity), or every
    processor where the system keeps no affinity."""
    if hasattr(os, "sched_getaffinity"):
        return len(os.sched_getaffinity(0)) or 1
    return os.cpu_count() or 1


def _pandas_module():
    """pandas, or None when it does not import (looked for once)."""
    if not _pandas:
        try:
            import pandas
        except ImportError:
            pandas = None
        _pandas.append(pandas)
    return _pandas[0]


def _runs_table(runs):
    pandas = _pandas_module()
    if pandas is None or runs is None:
        return runs
    return pandas.DataFrame({name: runs[name] for name in runs.dtype.names})


def _answer(grid, designs, per_run, jobs):
    if per_run and grid:
        raise VantrelError(
            "vantrel: per_run=True takes one design, not a grid of %d" % len(designs)
        )
    answers = _vantrel.answer_many([words for _, words in designs], per_run, jobs)
    rows = [
        (values, columns, [_number(cell) for cell in cells])
        for (values, _), (columns, cells, _) in zip(designs, answers)
    ]
    pandas = _pandas_module()
    if not grid:
        _, columns, cells = rows[0]
        if pandas is not None:
            figures = pandas.Series(cells, index=columns, dtype=object)
        else:
            figures = dict(zip(columns, cells))
        return (figures, _runs_table(answers[0][2])) if per_run else figures
    records = [dict(values, **dict(zip(columns, cells))) for values, columns, cells in rows]
    if pandas is not None:
        return pandas.DataFrame.from_records(records)
    import numpy

    names = list(records[0])
    return {name: numpy.array([record[name] for record in records]) for name in names}


def exact(procedure=None, observer=None, *, per_run=False, jobs=None, **options):
    """The figures of a procedure and observer, exact where the chain can answer.

    procedure: a :class:`Procedure` or dict of named options, or
    ``vantrel-exact``'s own arguments as a string or list (the positional
    forms too: ``"20 12 30000 36 4 2 2 2 1 6 0 3 7777777 1
    test_pfn_coeffs_pfn1.txt"``). observer: an :class:`Observer` or the
    ``--observer`` text. Every other keyword is a named option of
    ``vantrel-exact`` with underscores for dashes (``up_down_ratio=3``,
    ``fast_start=True``, ``figures=["mean", "sd"]``); a list asks for a grid.
    With an estimate the chain cannot give (``estimate="median"``) the
    figures are simulated (``seed``, ``threads``, ``runs`` apply) and
    ``per_run=True`` gives the runs as well, as for :func:`simulate` (None
    when the figures are exact).

    Returns a Series (a DataFrame for a grid) of the ``--tsv`` figures;
    ``method`` says how they were made. A grid's designs are answered on
    ``jobs`` threads at once (default: every core), each design's figures
    the same as alone; every design is checked before any is computed.

    >>> r = exact(rule="1down1up", up_down_ratio=3, start=0, step=0.5,
    ...           observer=Logistic(0, 1, guess=0.5), stop="trials=300")
    >>> round(r["target_pc"], 6), r["method"]
    (75.0, 'exact')
    >>> exact(rule=["2down1up", "3down1up"], figures=["target_pc"])
           rule  target_pc
    0  2down1up  70.710678
    1  3down1up  79.370053
    >>> exact(rule="2dwn1up")
    Traceback (most recent call last):
      ...
    vantrel.VantrelError: vantrel-exact: --rule 2dwn1up: allowed: NdownMup, N and M whole numbers from 1 to 16 (1down1up, 2down1up, 3down2up, ...)
    """
    grid, designs = _designs(procedure, observer, options, lambda one: {})
    return _answer(grid, designs, per_run, jobs or _processors())


def simulate(
    procedure=None,
    observer=None,
    n=None,
    *,
    seed=None,
    threads=None,
    per_run=False,
    jobs=1,
    **options,
):
    """The figures of n simulated runs, from the counter-based generator.

    Arguments as for :func:`exact`; n runs (default: the ``runs`` option,
    else 30000), seed (default 7777777) and threads (default every core;
    the figures are the same for any number). With ``per_run=True`` the
    result is a pair (figures, runs): runs a table (a NumPy record array
    without pandas) of each run's ``estimate`` (NaN when it had nothing to
    average), ``trials`` and ``overruns`` (attempts that reached the trial
    limit before it); None for the positional forms, whose simulation
    keeps no runs. A grid's designs are simulated one after the other
    (each on ``threads`` threads), or ``jobs`` at once.

    >>> figures, runs = simulate(n=1000, seed=1, per_run=True)
    >>> figures["method"], len(runs), list(runs.columns)
    ('simulated 1000 runs, seed 1', 1000, ['estimate', 'trials', 'overruns'])
    >>> abs(runs["estimate"].mean() - figures["mean"]) < 1e-9
    True
    """

    def counts(one):
        runs = n if n is not None else one.get("runs") or DEFAULT_RUNS
        return {"simulate": runs, "seed": seed, "threads": threads}

    grid, designs = _designs(procedure, observer, options, counts)
    return _answer(grid, designs, per_run, jobs)


def target(observer, percent, *, alternatives=None, start=36, step=4):
    """The level at which the observer's percent correct is ``percent``.

    The crossing nearest ``start``, bracketed in steps of ``step`` and
    bisected to the last bit, as ``exact``'s ``target_level`` is found
    (give the procedure's start and first step for the same crossing);
    NaN when the function never reaches ``percent``.

    >>> target("linear:intercept=165,slope=-2.5", 100 * 0.5 ** 0.5)
    37.7157287525381
    >>> round(target(Logistic(0, 1, guess=0.5), 75, start=0), 12)
    0.0
    """
    options = {"observer": observer}
    if isinstance(observer, Observer):
        options = observer.options()
    if alternatives is not None:
        options["alternatives"] = alternatives
    return _vantrel.target_level(_words(options), float(percent), float(start), float(step))


def _space_value(value):
    """One value of a design space as the space file holds it."""
    if isinstance(value, bool):
        return "yes" if value else "no"
    text = _text(value)
    if any(mark in text for mark in ',"\n\r'):
        if any(mark in text for mark in '"\n\r'):
            raise VantrelError("vantrel: the space value %r holds a quote or a line end" % text)
        return '"%s"' % text
    return text


def _space_file(space, folder):
    """The space's file: space itself when it names one, else a file written
    in folder from a dict of option names (underscores or dashes) and lists."""
    if isinstance(space, (str, os.PathLike)):
        return os.fspath(space)
    if not isinstance(space, dict):
        raise TypeError("space: a dict of options and their values, or a space file's path")
    lines = []
    for key, values in space.items():
        if isinstance(values, (str, bool, numbers.Number, tuple, Observer)):
            values = [values]
        lines.append("%s = %s" % (key.replace("_", "-"), ", ".join(map(_space_value, values))))
    path = os.path.join(folder, "space.txt")
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
    return path


def search(
    space,
    observers,
    *,
    budget=None,
    objective=None,
    bias_limit=None,
    measure=None,
    weights=None,
    top=None,
    threads=None,
    **options,
):
    """Every design of a space for every observer, ranked best first, as
    ``vantrel-search --tsv`` ranks them.

    space: a dict of vantrel-exact's option names (underscores for dashes)
    and the values each takes (a list, or one value), or a space file's
    path; observers: a list of observers (text as ``--observer`` takes it,
    or Observer objects); budget: ``"mean-trials=N"``, ``"more-than=N:E"``,
    ``"trials=N"`` or a list of them; objective: ``"rmse"`` (default),
    ``"worst"`` or ``"sweat"``; the other keywords are vantrel-search's
    options and, as in :func:`exact`, vantrel-exact's options that fix the
    rest of every design. The result is the ranked table, a DataFrame (a
    dict of arrays without pandas), the same figures to the last digit;
    empty when no design meets the search. Bad arguments raise
    VantrelError with the program's own line; Ctrl-C interrupts.

    >>> table = search({"rule": ["2down1up", "3down1up"]},
    ...                ["linear:intercept=165,slope=-2.5"], start=36)
    >>> list(table["rule"]), [round(x, 3) for x in table["rmse"]]
    (['3down1up', '2down1up'], [2.098, 2.666])
    """
    observers = [observers] if isinstance(observers, (str, Observer)) else list(observers)
    words = ["--tsv"]
    alternatives = {o.alternatives for o in observers if isinstance(o, Observer)} - {None}
    if len(alternatives) > 1:
        raise VantrelError("vantrel: the observers' guess rates differ; give alternatives=N")
    if alternatives and "alternatives" not in options:
        options["alternatives"] = alternatives.pop()
    for observer in observers:
        words += ["--observer", str(observer)]
    for item in [budget] if isinstance(budget, str) else budget or []:
        words += ["--budget", item]
    own = {
        "objective": objective,
        "bias_limit": bias_limit,
        "measure": measure,
        "weights": weights,
        "top": top,
        "threads": threads,
    }
    for key, value in own.items():
        if value is not None:
            words += [_option(key), _text(value)]
    with tempfile.TemporaryDirectory(prefix="vantrel-search-") as folder:
        words.append(_space_file(space, folder))
        words += _words(options)
        status, out, err = _vantrel.search(words)
    message = "\n".join(line for line in err.decode("utf-8", "replace").split("\n") if line)
    text = out.decode("utf-8", "replace")
    if status not in (0, 1) or not text:
        raise VantrelError(message or "vantrel-search: exit status %d" % status)
    lines = text.rstrip("\n").split("\n")
    columns = lines[0].split("\t")
    rows = [
        [int(cell) if cell.isdigit() else _number(cell) for cell in line.split("\t")]
        for line in lines[1:]
    ]
    if status == 1 and message:
        warnings.warn(message, stacklevel=2)
    pandas = _pandas_module()
    if pandas is not None:
        return pandas.DataFrame(rows, columns=columns)
    import numpy

    return {name: numpy.array([row[i] for row in rows]) for i, name in enumerate(columns)}


class ProgramResult:
    """What one run of the vantrel program wrote.

    status: its exit status (0: a complete simulation); stdout and stderr:
    the text it wrote to each, byte for byte (decoded as UTF-8, bytes in
    ``stdout_bytes``); rows: the results rows among stdout's lines when it
    wrote them there (display_opt 4 and 5 without a results file), each a
    list of its tab-separated fields, the header first.
    """

    def __init__(self, status, stdout_bytes, stderr_bytes):
        self.status = status
        self.stdout_bytes = stdout_bytes
        self.stderr_bytes = stderr_bytes
        self.stdout = stdout_bytes.decode("utf-8", "replace")
        self.stderr = stderr_bytes.decode("utf-8", "replace")
        lines = self.stdout.split("\n")
        header = next((i for i, line in enumerate(lines) if line.startswith("#stdev_cutoff")), None)
        self.rows = []
        if header is not None:
            self.rows = [line.split("\t") for line in lines[header:] if "\t" in line]

    def __repr__(self):
        return "ProgramResult(status=%d, %d bytes of stdout, %d of stderr)" % (
            self.status,
            len(self.stdout_bytes),
            len(self.stderr_bytes),
        )


def run_program(args, *, check=True):
    """Run the vantrel program itself, in process, on its 15-argument command line.

    args: the arguments as a list or one string (none, a seed, or the 15 of
    the long form, with a results file name 16th). It runs in the current
    folder, reading the coefficient file and writing ``brisvald_randseed``
    (and a results file) there, exactly as ``vantrel`` started there would;
    what it prints comes back in a :class:`ProgramResult`. With check (the
    default) a non-zero status raises VantrelError with the message lines.
    Calls run one at a time; Ctrl-C takes effect when the call has ended.

    >>> import os, tempfile
    >>> here = os.getcwd(); os.chdir(tempfile.mkdtemp())
    >>> with open("linear.txt", "w") as f: _ = f.write("2 2\\n-2.5 165.0\\n-2.0 150.0\\n")
    >>> run = run_program("20 12 100 36 4 2 2 2 1 6 0 4 7777777 1 linear.txt")
    >>> run.rows[0][:3], run.rows[1][:8]
    (['#stdev_cutoff', 'N_runs', 'out_of_possible_N_runs'], ['999.99', '100', '100', '100.00', '36.0000', '4.0000', '2.0000', '37.2483'])
    >>> os.path.exists("brisvald_randseed")
    True
    >>> os.chdir(here)
    """
    words = shlex.split(args) if isinstance(args, str) else [str(arg) for arg in args]
    status, out, err = _vantrel.run_vantrel(words)
    result = ProgramResult(status, out, err)
    if check and status != 0:
        message = "\n".join(line for line in result.stderr.split("\n") if line.strip())
        error = VantrelError(message or "vantrel: exit status %d" % status)
        error.result = result
        raise error
    return result
