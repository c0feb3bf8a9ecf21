"""examples/python: the worked questions' script runs and answers them."""

import os
import subprocess
import sys

from conftest import SOURCE_DIR

SCRIPT = os.path.join(SOURCE_DIR, "examples", "python", "worked_questions.py")


def test_worked_questions_answer_with_the_programs_figures(programs, folder):
    figure = os.path.join(folder, "questions.png")
    done = subprocess.run(
        [sys.executable, SCRIPT, "--output", figure, "--runs", "2000"],
        cwd=folder,
        capture_output=True,
        text=True,
    )
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    default = programs.exact_tsv(["--rule", "2down1up"])
    assert "   mean            exact %10.4f" % float(default["mean"]) in lines[1]
    best = programs.exact_tsv(
        [
            "--rule",
            "3down1up",
            "--steps",
            "4*20,2",
            "--observer",
            "logistic:alpha=37,beta=-0.2,lapse=0.02",
            "--alternatives",
            "2",
        ]
    )
    assert (
        "   the lowest rmse^2 x trials: 3down1up with final step 2 (%.1f)"
        % float(best["rmse_sweat"])
    ) in lines
    assert lines[-5:] == [
        "   1down1up  50.00 % correct, never: the guess rate of two alternatives",
        "   2down1up  70.71 % correct, at level 38.379",
        "   3down1up  79.37 % correct, at level 34.724",
        "   4down1up  84.09 % correct, at level 32.518",
        "figure: " + figure,
    ]
    with open(figure, "rb") as stream:
        assert stream.read(8) == b"\x89PNG\r\n\x1a\n"
