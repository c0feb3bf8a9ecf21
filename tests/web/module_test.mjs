// The engine module under node against the native vantrel-exact: for a
// table of designs, the reply is the --tsv output to the last digit, and
// for a table of bad values the message is the one the program prints.
//
//   node module_test.mjs ENGINE_JS VANTREL_EXACT

import { spawnSync } from "node:child_process";
import { createRequire } from "node:module";
import path from "node:path";

const [enginePath, nativeExact] = process.argv.slice(2);
const createVantrelEngine = createRequire(import.meta.url)(path.resolve(enginePath));
const engine = await createVantrelEngine();

const logistic = "logistic:alpha=37,beta=-0.2,lapse=0.02";
const designs = [
  ["--rule", "2down1up"],
  ["--rule", "3down1up", "--observer", logistic],
  ["--rule", "1down1up", "--up-down-ratio", "3", "--observer", "logistic:alpha=0,beta=1,lapse=0",
    "--start", "0", "--step", "0.5", "--stop", "trials=300"],
  ["--rule", "3down1up", "--up-down-ratio", "1/0.7393", "--observer", "logistic:alpha=0,beta=-1",
    "--start", "2", "--step", "1", "--stop", "trials=60", "--estimate", "last-trials=30"],
  ["--rule", "2down1up", "--fast-start", "--start", "60", "--bounds", "20,60", "--steps", "4*4,2",
    "--stop", "changepoints=16|trials=80", "--estimate", "last-changepoints=8"],
  ["--rule", "2down2up", "--count", "consecutive", "--steps", "2*4,1", "--observer", "weibull:alpha=20,beta=3",
    "--start", "25", "--stop", "changepoints=12&trials=30", "--estimate", "peaks-valleys=2", "--alternatives", "4"],
  ["--rule", "3down2up", "--observer", "gumbel:alpha=1,beta=2,lapse=0.01", "--start", "2", "--step", "0.25",
    "--bounds", "0,3", "--bounds-mode", "track", "--stop", "trials=40", "--estimate", "trials-after-changepoint=2"],
  ["--rule", "2down1up", "--observer", "gaussian:alpha=5,beta=0.5", "--harder", "lower", "--start", "9",
    "--stop", "changepoints=14", "--estimate", "skip-changepoints=4", "--limit", "200", "--runs", "40"],
  ["--rule", "2down1up", "--estimate", "median=4", "--simulate", "3000", "--seed", "11"],
  ["--rule", "1down1up", "--observer", logistic, "--estimate", "ml-fit", "--simulate", "200", "--seed", "3",
    "--stop", "trials=40"],
  ["--rule", "2down1up", "--simulate", "2000", "--figures", "mean,sd,mean_se"],
];
const refusals = [
  ["--rule", "2dwn1up"],
  ["--rule", "2down1up", "--stop", "trials=0"],
  ["--rule", "2down1up", "--observer", "logistic:alpha=1"],
  ["--rule", "2down1up", "--start", "100", "--bounds", "0,50"],
  ["--rule", "2down1up", "--alternatives", "1"],
  ["--rule", "2down1up", "--limit", "0"],
  ["--rule", "2down1up", "--up-down-ratio", "0"],
  ["--rule", "2down1up", "--estimate", "median", "--exact"],
  ["--rule", "2down1up", "--steps", "4,-2"],
  // A chain beyond the engine's bounds on memory and work.
  ["--rule", "3down2up", "--observer", "gumbel:alpha=1,beta=2,lapse=0.01", "--start", "2", "--step", "0.25",
    "--bounds", "0,3", "--bounds-mode", "track", "--stop", "changepoints=10", "--estimate",
    "trials-after-changepoint=2"],
];

function ask(args) {
  return engine.ccall("vantrel_web_answer", "string", ["string"], [args.map((a) => a + "\n").join("")]);
}
function native(args) {
  return spawnSync(nativeExact, ["--tsv", ...args], { encoding: "utf8" });
}

let failures = 0;
function check(ok, what, got, expected) {
  if (ok) return;
  failures += 1;
  console.error(`FAIL ${what}\n  got:      ${JSON.stringify(got)}\n  expected: ${JSON.stringify(expected)}`);
}

for (const args of designs) {
  const expected = native(args);
  check(expected.status === 0, `native ${args.join(" ")}`, expected.stderr, "status 0");
  const reply = ask(args);
  const got = reply.startsWith("0\n") ? reply.slice(2) + "\n" : reply;
  check(got === expected.stdout, `figures of ${args.join(" ")}`, got, expected.stdout);
}
for (const args of refusals) {
  const expected = native(args);
  check(expected.status === 1 && expected.stdout === "", `native refuses ${args.join(" ")}`, expected.status, 1);
  const reply = ask(args);
  check(reply === "-1\n" + expected.stderr.replace(/\n$/, ""), `message of ${args.join(" ")}`, reply, expected.stderr);
}

// The plot's percent correct is the observer's own, as the chain reads it:
// the logistic's value at its alpha is the middle of guess and 1 - lapse.
const percent = engine.ccall("vantrel_web_percent", "string", ["string", "number", "number", "number"],
  ["--rule\n3down1up\n--observer\n" + logistic + "\n", 27, 37, 2]);
const [status, values] = percent.split("\n");
const middle = Number(values.split("\t")[1]);
check(status === "0" && Math.abs(middle - (50 + (100 - 50 - 2) / 2)) < 1e-9, "percent at alpha", percent, "74 at 37");

console.log(`${designs.length} designs and ${refusals.length} refusals against ${nativeExact}: ` +
  (failures ? `${failures} differences` : "all the same"));
process.exit(failures ? 1 : 0);
