"""The worked questions of the user guide, answered from Python.

usage: python3 worked_questions.py [--output FIGURE.png] [--runs N]

1. What does the default staircase do? Its exact figures, and a
   simulation beside them.
2. Which rule and final step for an observer who lapses? The exact bias,
   spread and sweat factor of 2-down/1-up and 3-down/1-up at final steps
   1, 2 and 4 on a logistic observer (threshold 37, slope -0.2, 2 %
   lapses), drawn as one figure: the bias against the final step.
3. Levitt's targets: the percent correct each n-down/1-up rule tracks,
   p^n = 1/2, and where this observer reaches it.

Needs the module on PYTHONPATH (PYTHONPATH=build/python after make build)
and matplotlib; prints its answers and writes the figure.
"""

import argparse

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

import vantrel  # noqa: E402

LAPSING = vantrel.Logistic(37, -0.2, lapse=0.02, guess=0.5)


def default_staircase(runs):
    exact = vantrel.exact()
    simulated = vantrel.simulate(n=runs, seed=7777777)
    print("1. The default staircase: 2down1up, steps 4 then 2, 32 changepoints")
    for name in ("mean", "sd", "target_level", "bias", "end_index_mean"):
        print("   %-15s exact %10.4f   simulated %10.4f" % (name, exact[name], simulated[name]))
    return exact


def rule_and_step():
    table = vantrel.exact(
        rule=["2down1up", "3down1up"],
        steps=[(4,) * 20 + (step,) for step in (1, 2, 4)],
        observer=LAPSING,
    )
    table["final_step"] = [steps[-1] for steps in table["steps"]]
    print("2. A lapsing observer (logistic 37, -0.2, 2 % lapses): the exact figures")
    print(
        table[["rule", "final_step", "target_level", "bias", "sd", "rmse_sweat"]].to_string(
            index=False, float_format="%.3f"
        )
    )
    best = table.loc[table["rmse_sweat"].idxmin()]
    print(
        "   the lowest rmse^2 x trials: %s with final step %g (%.1f)"
        % (best["rule"], best["final_step"], best["rmse_sweat"])
    )
    return table


def levitt_targets():
    print("3. Levitt's targets: n-down/1-up tracks p^n = 1/2")
    found = []
    for n in (1, 2, 3, 4):
        figures = vantrel.exact(
            rule="%ddown1up" % n, observer=LAPSING, figures=["target_pc", "target_level"]
        )
        level = vantrel.target(LAPSING, 100 * 0.5 ** (1 / n))
        where = (
            "at level %.3f" % level
            if level == level
            else ("never: the guess rate of two alternatives")
        )
        print("   %ddown1up  %.2f %% correct, %s" % (n, figures["target_pc"], where))
        found.append((n, figures["target_pc"], level))
    return found


def draw(table, path):
    figure, axes = plt.subplots(figsize=(4, 3), dpi=100)
    for rule, rows in table.groupby("rule"):
        axes.plot(rows["final_step"], rows["bias"], marker="o", label=rule)
    axes.axhline(0, color="grey", linewidth=0.5)
    axes.set_xlabel("final step")
    axes.set_ylabel("bias (levels)")
    axes.set_title("Logistic observer, 2 % lapses (exact)")
    axes.legend()
    figure.tight_layout()
    figure.savefig(path)
    print("figure: " + path)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--output", default="worked_questions.png")
    parser.add_argument("--runs", type=int, default=30000)
    options = parser.parse_args()
    default_staircase(options.runs)
    table = rule_and_step()
    levitt_targets()
    draw(table, options.output)


if __name__ == "__main__":
    main()
