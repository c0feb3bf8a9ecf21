"""The Python module against the programs: the same figures, the same messages."""

import doctest
import math
import os
import re
import signal
import subprocess
import sys
import threading
import time
from fractions import Fraction

import numpy
import pandas
import pytest

import vantrel
from vantrel import Logistic, Weibull

POSITIONAL = "20 12 30000 36 4 2 2 2 1 6 0 3 7777777 1 test_pfn_coeffs_pfn1.txt"

# (call, keyword arguments, vantrel-exact's arguments for the same question)
AGREEMENT = [
    ("exact", {}, ["--rule", "2down1up"]),
    # The bound alone is the named default with states dropped: p_overrun
    # as a bound, and the error columns.
    ("exact", dict(drop_below=1e-15), ["--rule", "2down1up", "--drop-below", "1e-15"]),
    (
        "exact",
        dict(
            rule="3down1up",
            observer="logistic:alpha=37,beta=-0.2,lapse=0.02",
            alternatives=2,
            start=36,
        ),
        [
            "--rule",
            "3down1up",
            "--observer",
            "logistic:alpha=37,beta=-0.2,lapse=0.02",
            "--alternatives",
            "2",
            "--start",
            "36",
        ],
    ),
    (
        "exact",
        dict(
            rule="1down1up",
            up_down_ratio=3,
            observer=Logistic(0, 1, lapse=0),
            alternatives=2,
            start=0,
            step=0.5,
            stop="trials=300",
        ),
        [
            "--rule",
            "1down1up",
            "--up-down-ratio",
            "3",
            "--observer",
            "logistic:alpha=0,beta=1,lapse=0",
            "--alternatives",
            "2",
            "--start",
            "0",
            "--step",
            "0.5",
            "--stop",
            "trials=300",
        ],
    ),
    (
        "exact",
        dict(
            rule="2down1up",
            steps="4*6,2",
            fast_start=True,
            bounds=(20, 50),
            bounds_mode="track",
            estimate="last-trials=20",
            stop="changepoints=16|trials=60",
            up_down_ratio=Fraction(1, 2),
        ),
        [
            "--rule",
            "2down1up",
            "--steps",
            "4*6,2",
            "--fast-start",
            "--bounds",
            "20,50",
            "--bounds-mode",
            "track",
            "--estimate",
            "last-trials=20",
            "--stop",
            "changepoints=16|trials=60",
            "--up-down-ratio",
            "1/2",
        ],
    ),
    (
        "exact",
        dict(
            observer=Weibull(2, 3, lapse=0.01, guess=0.25),
            start=1,
            steps=(0.5, 0.25),
            stop="changepoints=12",
            estimate="skip-changepoints=4",
        ),
        [
            "--observer",
            "weibull:alpha=2,beta=3,lapse=0.01",
            "--alternatives",
            "4",
            "--start",
            "1",
            "--steps",
            "0.5,0.25",
            "--stop",
            "changepoints=12",
            "--estimate",
            "skip-changepoints=4",
        ],
    ),
    (
        "exact",
        dict(estimate="median", runs=3000, seed=3),
        ["--estimate", "median", "--runs", "3000", "--seed", "3"],
    ),
    (
        "simulate",
        dict(n=2000, seed=5, threads=2),
        ["--rule", "2down1up", "--simulate", "2000", "--seed", "5", "--threads", "2"],
    ),
    (
        "simulate",
        dict(
            rule="3down1up",
            steps=(4, 2),
            n=3000,
            observer=Logistic(37, -0.2, lapse=0.02, guess=0.5),
        ),
        [
            "--rule",
            "3down1up",
            "--steps",
            "4,2",
            "--simulate",
            "3000",
            "--observer",
            "logistic:alpha=37,beta=-0.2,lapse=0.02",
            "--alternatives",
            "2",
        ],
    ),
]


def same_figures(figures, expected):
    """The Series holds the program's columns, in order, to the last digit."""
    assert list(figures.index) == list(expected)
    for column, cell in expected.items():
        try:
            number = float(cell)
        except ValueError:
            assert figures[column] == cell, column
            continue
        value = figures[column]
        assert isinstance(value, float), column
        assert value == number or (value != value and number != number), column


@pytest.mark.parametrize("call,options,words", AGREEMENT)
def test_figures_are_the_programs_to_the_last_digit(programs, call, options, words):
    figures = getattr(vantrel, call)(**options)
    same_figures(figures, programs.exact_tsv(words))


def test_positional_forms_read_the_coefficient_file_of_the_working_folder(programs, inside):
    same_figures(vantrel.exact(POSITIONAL), programs.exact_tsv(POSITIONAL.split(), inside))
    same_figures(
        vantrel.simulate(POSITIONAL.split(), n=500, seed=9),
        programs.exact_tsv(["--simulate", "500", "--seed", "9"] + POSITIONAL.split(), inside),
    )


# (keyword arguments, vantrel-exact's arguments that the program refuses)
REFUSED = [
    (dict(rule="2dwn1up"), ["--rule", "2dwn1up"]),
    (dict(steps=(4, -1)), ["--steps", "4,-1"]),
    (dict(observer="logistic:alpha=0"), ["--observer", "logistic:alpha=0"]),
    (dict(stop="trials=0"), ["--stop", "trials=0"]),
    (dict(bogus_option=1), ["--bogus-option"]),
    (dict(threads=2), ["--rule", "2down1up", "--threads", "2"]),
    (
        dict(observer="catalogue:function=1,set=1,file=missing.txt"),
        ["--observer", "catalogue:function=1,set=1,file=missing.txt"],
    ),
    (dict(procedure="20 12"), ["20", "12"]),
]


@pytest.mark.parametrize("options,words", REFUSED)
def test_errors_carry_the_programs_message(programs, inside, options, words):
    status, out, err = programs.exact(words, inside)
    assert status == 1
    with pytest.raises(vantrel.VantrelError) as raised:
        vantrel.exact(**options)
    assert isinstance(raised.value, ValueError)
    assert str(raised.value) == "\n".join(line for line in err.split("\n") if line.strip())


def test_python_values_the_command_line_cannot_hold_are_refused():
    with pytest.raises(vantrel.VantrelError, match="fast_start takes True or False"):
        vantrel.exact(fast_start="yes")
    with pytest.raises(vantrel.VantrelError, match="guess 0.3 is not 1/N"):
        Logistic(0, 1, guess=0.3)
    with pytest.raises(vantrel.VantrelError, match="per_run=True takes one design"):
        vantrel.simulate(n=10, rule=["1down1up", "2down1up"], per_run=True)
    with pytest.raises(TypeError):
        Logistic(0, 1, slope=2)


def test_tables_name_their_columns(programs):
    header = list(
        programs.exact_tsv(
            ["--rule", "2down1up", "--stop", "changepoints=8", "--estimate", "skip-changepoints=2"]
        )
    )
    grid = vantrel.exact(
        rule=["1down1up", "2down1up"],
        start=[36, 40],
        stop="changepoints=8",
        estimate="skip-changepoints=2",
    )
    assert list(grid.columns) == ["rule", "start"] + header
    assert grid[["rule", "start"]].values.tolist() == [
        ["1down1up", 36],
        ["1down1up", 40],
        ["2down1up", 36],
        ["2down1up", 40],
    ]
    assert grid["mean"].dtype == numpy.float64 and grid["method"].tolist() == ["exact"] * 4
    one = vantrel.exact(
        rule="2down1up", start=40, stop="changepoints=8", estimate="skip-changepoints=2"
    )
    assert grid.iloc[3][header].tolist() == one.tolist()
    picked = vantrel.exact(figures=["sd", "mean"])
    assert list(picked.index) == ["sd", "mean"]
    figures, runs = vantrel.simulate(n=50, seed=2, per_run=True)
    assert isinstance(runs, pandas.DataFrame) and len(runs) == 50
    assert [str(runs[name].dtype) for name in runs.columns] == ["float64", "int32", "int32"]
    assert runs["estimate"].mean() == pytest.approx(figures["mean"], rel=1e-12)
    assert vantrel.exact(per_run=True)[1] is None  # the chain has no runs


def test_a_grid_on_several_threads_is_the_grid_on_one(programs):
    grid = dict(
        rule=["1down1up", "2down1up", "3down1up"],
        step=[1, 2],
        stop="changepoints=10",
        estimate="skip-changepoints=2",
    )
    alone = vantrel.exact(jobs=1, **grid)
    assert vantrel.exact(jobs=4, **grid).equals(alone)
    # A design that fails as it is answered fails the grid with its message.
    status, _, err = programs.exact(["--limit", "20"])
    with pytest.raises(vantrel.VantrelError) as raised:
        vantrel.exact(limit=[400, 20, 300], jobs=3)
    assert (status, str(raised.value)) == (1, err.strip())


def test_the_figures_do_not_depend_on_the_number_of_threads():
    answers = [
        vantrel.simulate(
            n=3000, seed=11, threads=threads, per_run=True, rule="3down1up", estimate="median"
        )
        for threads in (1, 2, 5)
    ]
    for figures, runs in answers[1:]:
        assert figures.tolist() == answers[0][0].tolist()
        assert runs.equals(answers[0][1])


def test_loaded_observers_are_answered_one_at_a_time(inside):
    # Two coefficient files in the process-wide registers, asked for from
    # several threads at once, must each give their own serial answer.
    steep = os.path.join(inside, "steep.txt")
    with open(steep, "w") as stream:
        stream.write("2 2\n-5.0 255.0\n-2.0 150.0\n")
    questions = [
        dict(
            observer="catalogue:function=1,set=1,file=" + name,
            stop="changepoints=12",
            estimate="skip-changepoints=4",
        )
        for name in ("test_pfn_coeffs_pfn1.txt", "steep.txt")
    ]
    serial = [vantrel.exact(**question)["mean"] for question in questions]
    assert serial[0] != serial[1]
    found = {}

    def ask(index):
        found[index] = vantrel.exact(**questions[index % 2])["mean"]

    threads = [threading.Thread(target=ask, args=(index,)) for index in range(8)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert [found[index] for index in range(8)] == serial * 4


def test_a_call_waiting_for_a_loaded_request_lets_python_run(inside):
    # A loaded request holds the process-wide registers for seconds; a
    # second one waits for them. Meanwhile this thread's own call, which
    # needs neither, must finish: the waiting call holds no interpreter lock.
    # Where the loaded request was over before this thread asked (a fast
    # machine), it is made again with four times the runs.
    long_one = POSITIONAL.split()
    for n in (3000000, 12000000, 48000000):
        ended = []

        def loaded(n=n):
            vantrel.simulate(long_one, n=n, threads=2)
            ended.append(time.monotonic())

        first = threading.Thread(target=loaded)
        second = threading.Thread(target=lambda: vantrel.exact(POSITIONAL))
        first.start()
        time.sleep(0.2)
        second.start()
        time.sleep(0.2)
        asked = time.monotonic()
        assert vantrel.exact(figures=["mean"])["mean"] == 37.79992107624625
        answered = time.monotonic()
        first.join()
        second.join()
        if asked < ended[0]:
            break
    assert asked < ended[0], "the loaded request was over before every call"
    assert answered < ended[0], "the call waited for the loaded request"


def test_ctrl_c_interrupts_a_long_call():
    # A simulation of hours; SIGINT arrives while it runs.
    timer = threading.Timer(0.3, os.kill, (os.getpid(), signal.SIGINT))
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            vantrel.simulate(n=10**10, threads=2)
    finally:
        timer.cancel()
    assert vantrel.exact(figures=["mean"])["mean"] == 37.79992107624625


def test_a_sigint_handler_of_the_programs_own_is_left_to_run():
    # With a handler of its own in place of KeyboardInterrupt's, Ctrl-C
    # does not stop the engine: the call ends as usual, then the handler runs.
    # The signal goes 0.1 s into the call; where the call was over by then
    # (a fast machine), it is made again with four times the runs.
    caught = []
    previous = signal.signal(signal.SIGINT, lambda number, frame: caught.append(number))

    def interrupt(sent):
        sent.append(time.monotonic())
        os.kill(os.getpid(), signal.SIGINT)

    try:
        for n in (1000000, 4000000, 16000000):
            caught.clear()
            sent = []
            timer = threading.Timer(0.1, interrupt, (sent,))
            timer.start()
            try:
                figures = vantrel.simulate(n=n, threads=2, figures=["method"])
                ended = time.monotonic()
            finally:
                timer.join()  # the signal is sent, and handled below
            if sent[0] < ended:
                break
    finally:
        signal.signal(signal.SIGINT, previous)
    assert sent[0] < ended, "every call was over before the signal"
    assert figures["method"] == "simulated %d runs, seed 7777777" % n
    assert caught == [signal.SIGINT]


def test_target_is_the_figures_target_level(inside):
    coefficients = vantrel.Catalogue(function=1, set=2, file="test_pfn_coeffs_pfn1.txt")
    for observer, start, step in (
        (Logistic(37, -0.2, lapse=0.02, guess=0.5), 36, 4),
        ("gumbel:alpha=1,beta=2,lapse=0.03", 0, 0.25),
        (coefficients, 36, 4),
    ):
        figures = vantrel.exact(rule="3down1up", observer=observer, start=start, step=step)
        assert (
            vantrel.target(observer, figures["target_pc"], start=start, step=step)
            == figures["target_level"]
        )
    assert numpy.isnan(vantrel.target(Logistic(0, 1, lapse=0.1), 95))
    with pytest.raises(vantrel.VantrelError, match="--observer"):
        vantrel.target("logistic:beta=1", 75)
    with pytest.raises(vantrel.VantrelError, match="Pfn-coefficient file does not exist"):
        vantrel.target("catalogue:function=1,file=missing.txt", 75)


def seconds_left_out(report):
    return re.sub(rb"\nTime taken = \d+ seconds\n", b"\nTime taken = N seconds\n", report)


def test_run_program_writes_what_the_program_writes(programs, folder, inside):
    # The same invocation in two folders: the program's, then the module's.
    theirs = os.path.join(folder, "theirs")
    os.mkdir(theirs)
    args = POSITIONAL.replace("30000", "300").replace(" 3 7777777", " 5 7777777").split()
    os.link(
        os.path.join(folder, "test_pfn_coeffs_pfn1.txt"),
        os.path.join(theirs, "test_pfn_coeffs_pfn1.txt"),
    )
    for display in ("5", "1"):
        words = args[:11] + [display] + args[12:] + ["r.txt"] * (display == "5")
        status, out, err = programs.vantrel(words, theirs)
        run = vantrel.run_program(words)
        # The time taken, in whole seconds of the clock, is all that may differ.
        assert (run.status, seconds_left_out(run.stdout_bytes), run.stderr_bytes) == (
            status,
            seconds_left_out(out),
            err,
        )
    for name in ("brisvald_randseed", "brisvald_randseed_bak", "r.txt"):
        with open(os.path.join(theirs, name), "rb") as a, open(name, "rb") as b:
            assert a.read() == b.read(), name
    with open("r.txt") as stream:
        assert stream.readline().startswith("#stdev_cutoff\tN_runs")
    shown = vantrel.run_program(args[:11] + ["4"] + args[12:])
    assert shown.rows[0][0] == "#stdev_cutoff" and len(shown.rows) == 3
    assert [row[0] for row in shown.rows[1:]] == ["999.99", "6.00"]


def test_run_program_raises_with_the_programs_message(programs, inside):
    words = [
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
        "7",
        "1",
        "nothing-here.txt",
    ]
    status, out, err = programs.vantrel(words, inside)
    with pytest.raises(vantrel.VantrelError) as raised:
        vantrel.run_program(words)
    assert status == 1 and raised.value.result.status == 1
    assert raised.value.result.stderr_bytes == err
    assert "nothing-here.txt" in str(raised.value)
    assert vantrel.run_program(words, check=False).stdout_bytes == out


def test_docstrings_examples_hold():
    failed, tried = doctest.testmod(vantrel, optionflags=doctest.ELLIPSIS)
    assert tried > 10 and failed == 0


def test_without_pandas_the_results_are_dicts_and_arrays():
    script = """
import sys
sys.modules["pandas"] = None
import numpy, vantrel
figures = vantrel.exact(figures=["method", "mean"])
assert figures == {"method": "exact", "mean": 37.79992107624625}, figures
grid = vantrel.exact(start=[36, 38], figures=["mean"])
assert list(grid) == ["start", "mean"] and grid["mean"].dtype == numpy.float64
assert grid["mean"][0] == 37.79992107624625
_, runs = vantrel.simulate(n=20, seed=1, per_run=True)
assert runs.dtype.names == ("estimate", "trials", "overruns") and len(runs) == 20
print("ok")
"""
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True)
    assert (done.returncode, done.stdout) == (0, "ok\n"), done.stderr


def test_search_is_the_programs_ranking_to_the_last_digit(programs, folder):
    space = {"rule": ["2down1up", "3down1up"], "steps": ["4*4,2", 2], "fast_start": [True, False]}
    observers = ["logistic:alpha=32,beta=-0.2,lapse=0.02", "logistic:alpha=42,beta=-0.2,lapse=0.02"]
    table = vantrel.search(space, observers, budget="mean-trials=200", start=36, alternatives=2)
    path = os.path.join(folder, "space.txt")
    with open(path, "w", encoding="utf-8") as f:
        f.write('rule = 2down1up, 3down1up\nsteps = "4*4,2", 2\nfast-start = yes, no\n')
    words = ["--tsv", path, "--budget", "mean-trials=200", "--start", "36", "--alternatives", "2"]
    for observer in observers:
        words += ["--observer", observer]
    status, out, err = programs.search(words)
    assert status == 0, err
    lines = out.rstrip("\n").split("\n")
    assert list(table.columns) == lines[0].split("\t")
    assert len(table) == len(lines) - 1 == 8
    for row, line in zip(table.itertuples(index=False), lines[1:]):
        for value, cell in zip(row, line.split("\t")):
            try:
                number = float(cell)
            except ValueError:
                assert value == cell
            else:
                assert value == number or (math.isnan(number) and math.isnan(value)), cell


@pytest.mark.parametrize(
    "space, observers, message",
    [
        ({"rule": ["xdown"]}, ["linear:intercept=165,slope=-2.5"], "--rule xdown: allowed"),
        ({"rule": ["2down1up"]}, [], "no observer"),
        ({"steps": ['4"']}, ["linear:intercept=165,slope=-2.5"], "holds a quote"),
    ],
)
def test_search_errors_carry_the_programs_message(space, observers, message):
    with pytest.raises(vantrel.VantrelError, match=message):
        vantrel.search(space, observers)
