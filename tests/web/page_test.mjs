// The page in headless Chromium, driven over the DevTools protocol with
// node's own WebSocket and fetch: opened from its file with no query it
// shows the default design's figures as vantrel-exact prints them, a query
// of option names shows that design's, a changed field recomputes, a bad
// value shows the program's message, every named option has a field, a
// simulation on request gives the program's simulated figures; the first
// figures' time and the speed against the native call are printed (not
// asserted), a screenshot is taken and its size checked. The browser runs
// in a process group of its own and is ended by the group.
//
//   node page_test.mjs --page INDEX_HTML --exact VANTREL_EXACT --timing VANTREL_WEB_TIMING
//                      --chromium PATH --work FOLDER

import { spawn, spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { pathToFileURL } from "node:url";

const option = (name) => {
  const at = process.argv.indexOf("--" + name);
  if (at < 0 || at + 1 >= process.argv.length) throw new Error(`page_test.mjs: --${name} is needed`);
  return process.argv[at + 1];
};
const pagePath = path.resolve(option("page"));
const nativeExact = option("exact");
const nativeTiming = option("timing");
const chromium = option("chromium");
const work = path.resolve(option("work"));
const sourceDir = path.resolve(path.dirname(new URL(import.meta.url).pathname), "..", "..");

fs.rmSync(work, { recursive: true, force: true });
fs.mkdirSync(work, { recursive: true, mode: 0o700 });
const profile = fs.mkdtempSync(path.join(work, "profile-"));

const flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
  "--disable-background-networking", "--disable-component-update", "--disable-sync",
  `--user-data-dir=${profile}`, "--remote-debugging-port=0", "--window-size=1280,1600"];
if (process.getuid && process.getuid() === 0) flags.push("--no-sandbox");
const browser = spawn(chromium, [...flags, "about:blank"], { detached: true, stdio: ["ignore", "ignore", "pipe"] });
function endBrowser() {
  try { process.kill(-browser.pid, "SIGKILL"); } catch { /* already gone */ }
}
process.on("exit", endBrowser);

let failures = 0;
function check(ok, what, got, expected) {
  if (ok) return;
  failures += 1;
  console.error(`FAIL ${what}\n  got:      ${JSON.stringify(got)}\n  expected: ${JSON.stringify(expected)}`);
}

function native(args) {
  const run = spawnSync(nativeExact, ["--tsv", ...args], { encoding: "utf8" });
  if (run.status === 0) {
    const [header, cells] = run.stdout.trimEnd().split("\n");
    return { columns: header.split("\t"), cells: cells.split("\t") };
  }
  return { error: run.stderr.trimEnd() };
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function devtoolsPort() {
  let text = "";
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("chromium did not open its DevTools port:\n" + text)), 30000);
    browser.stderr.on("data", (chunk) => {
      text += chunk;
      const found = /DevTools listening on ws:\/\/[^:]+:(\d+)\//.exec(text);
      if (found) { clearTimeout(timer); resolve(Number(found[1])); }
    });
    browser.on("exit", (code) => reject(new Error(`chromium ended (status ${code}):\n${text}`)));
  });
}

// One page target and its socket; send(method, params) resolves to the result.
async function openPage(port) {
  const target = await (await fetch(`http://127.0.0.1:${port}/json/new?about:blank`, { method: "PUT" })).json();
  const socket = new WebSocket(target.webSocketDebuggerUrl);
  await new Promise((resolve, reject) => { socket.onopen = resolve; socket.onerror = reject; });
  let next = 0;
  const waiting = new Map();
  const listeners = [];
  socket.onmessage = (event) => {
    const message = JSON.parse(event.data);
    if (message.id && waiting.has(message.id)) {
      const { resolve, reject } = waiting.get(message.id);
      waiting.delete(message.id);
      if (message.error) reject(new Error(JSON.stringify(message.error))); else resolve(message.result);
    } else if (message.method) {
      for (const listener of listeners) listener(message);
    }
  };
  const send = (method, params = {}) => new Promise((resolve, reject) => {
    const id = ++next;
    waiting.set(id, { resolve, reject });
    socket.send(JSON.stringify({ id, method, params }));
  });
  return { send, listeners, close: () => socket.close() };
}

async function main() {
  const port = await devtoolsPort();
  const page = await openPage(port);
  const errors = [];
  page.listeners.push((m) => {
    if (m.method === "Runtime.exceptionThrown") errors.push(m.params.exceptionDetails.exception?.description || "exception");
  });
  await page.send("Runtime.enable");
  await page.send("Page.enable");

  const evaluate = async (expression) => {
    const result = await page.send("Runtime.evaluate", { expression, awaitPromise: true, returnByValue: true });
    if (result.exceptionDetails) throw new Error(`${expression}: ${result.exceptionDetails.exception?.description}`);
    return result.result.value;
  };
  const waitFor = async (expression, what, seconds = 20) => {
    for (let waited = 0; waited < seconds * 1000; waited += 25) {
      const value = await evaluate(expression);
      if (value) return value;
      await sleep(25);
    }
    throw new Error(`timed out waiting for ${what}`);
  };
  const open = async (query) => {
    const loaded = new Promise((resolve) => page.listeners.push((m) => { if (m.method === "Page.loadEventFired") resolve(); }));
    await page.send("Page.navigate", { url: pathToFileURL(pagePath).href + query });
    await loaded;
    await waitFor("document.getElementById('mean') !== null", "the first figures");
  };
  // The table of every figure, as the page shows it.
  const shown = () => evaluate(`[...document.querySelectorAll('#all-figures td')].map((td) => [td.dataset.column, td.textContent])`);
  const compare = async (args, what) => {
    const expected = native(args);
    const rows = await shown();
    check(JSON.stringify(rows) === JSON.stringify(expected.columns.map((c, i) => [c, expected.cells[i]])),
      `${what}: every figure`, rows, expected);
    for (const id of ["mean", "sd"]) {
      const text = await evaluate(`document.getElementById('${id}').textContent`);
      check(text === expected.cells[expected.columns.indexOf(id)], `${what}: #${id}`, text, expected.cells[expected.columns.indexOf(id)]);
    }
    return expected;
  };
  const setField = (id, value) => evaluate(`(() => { const f = document.getElementById(${JSON.stringify(id)});
    f.value = ${JSON.stringify(value)}; f.dispatchEvent(new Event("input", { bubbles: true })); return true; })()`);

  // No query: the default design, and how soon its figures were on screen.
  await open("");
  const firstMs = await evaluate("window.vantrelFirstFigures()");
  const defaults = await compare(["--rule", "2down1up"], "default design");
  check(defaults.cells[1] === "37.79992107624625", "the default mean", defaults.cells[1], "37.79992107624625");

  // Every named option vantrel-exact lists has a field.
  const help = await evaluate("window.vantrelOptionsHelp");
  const fieldsShown = (await evaluate("window.vantrelFields()")).flat();
  const listed = [...new Set(help.match(/--[a-z-]+/g).map((o) => o.slice(2)))];
  for (const name of listed) check(fieldsShown.includes(name), `a field for --${name}`, fieldsShown, name);

  // A design from the query, with vantrel-exact's option names.
  const logistic = "logistic:alpha=37,beta=-0.2,lapse=0.02";
  await open(`?rule=3down1up&observer=${logistic}`);
  const designArgs = ["--rule", "3down1up", "--observer", logistic];
  await waitFor(`document.getElementById('mean').textContent === ${JSON.stringify(native(designArgs).cells[1])}`,
    "the query's design", 10).catch(() => {});
  await compare(designArgs, "design from the query");
  check(await evaluate("document.getElementById('f-observer-form').value") === "logistic", "the observer's form field", "", "logistic");

  // A changed field recomputes, and the address and the command follow it.
  const changedArgs = [...designArgs, "--start", "30"];
  const changedMean = native(changedArgs).cells[1];
  await setField("f-start", "30");
  await waitFor(`document.getElementById('mean').textContent === ${JSON.stringify(changedMean)}`, "the recomputed figures")
    .catch(() => {});
  await compare(changedArgs, "after --start 30");
  const search = await evaluate("location.search");
  check(search === `?rule=3down1up&start=30&observer=${logistic}`, "the address", search, "");
  const command = await evaluate("document.getElementById('command').value");
  check(command === `vantrel-exact --rule 3down1up --start 30 --observer ${logistic}`, "the command line", command, "");
  const python = await evaluate("document.getElementById('python').value");
  check(python === `vantrel.exact(rule="3down1up", start=30, observer="${logistic}")`, "the Python call", python, "");

  // Changes faster than the design computes (about a third of a second
  // each): the figures are the last change's, not an earlier one's. The
  // last change's own figures are awaited ("Computed" is shown for the
  // latest change only): its mean is the one on screen before the changes.
  await setField("f-start", "31");
  await sleep(100);
  await setField("f-start", "32");
  await sleep(400);
  await setField("f-start", "30");
  await waitFor(`document.getElementById('status').textContent.startsWith('Computed') &&
    document.getElementById('mean').textContent === ${JSON.stringify(changedMean)}`,
    "the last change's figures").catch(() => {});
  await sleep(500);
  await compare(changedArgs, "after changes in quick succession");

  // A bad value: the program's own message, and the figures left alone.
  const refusal = native([...changedArgs, "--alternatives", "1"]).error;
  await setField("f-alternatives", "1");
  const message = await waitFor(`!document.getElementById('message').hidden && document.getElementById('message').textContent`,
    "the message");
  check(message === refusal, "the bad value's message", message, refusal);
  await setField("f-alternatives", "2");
  await waitFor("document.getElementById('message').hidden", "the message to go");

  // A coefficient file opened in the page: the catalogue observer answers
  // as the program does with the file, and the command line names the file.
  const coefficients = path.join(sourceDir, "examples", "test_pfn_coeffs_pfn1.txt");
  await evaluate(`(() => { const f = document.getElementById("f-observer-form"); f.value = "catalogue";
    f.dispatchEvent(new Event("input", { bubbles: true })); return true; })()`);
  const { root } = await page.send("DOM.getDocument");
  const { nodeId } = await page.send("DOM.querySelector", { nodeId: root.nodeId, selector: "#f-observer-file" });
  await page.send("DOM.setFileInputFiles", { nodeId, files: [coefficients] });
  const catalogueArgs = ["--rule", "3down1up", "--start", "30", "--observer",
    `catalogue:function=1,set=1,file=${coefficients}`];
  const catalogueMean = native(catalogueArgs).cells[1];
  await waitFor(`document.getElementById('mean').textContent === ${JSON.stringify(catalogueMean)}`,
    "the coefficient file's figures").catch(() => {});
  await compare(catalogueArgs, "a coefficient file opened in the page");
  const fileCommand = await evaluate("document.getElementById('command').value");
  check(fileCommand === "vantrel-exact --rule 3down1up --start 30 --observer " +
    "catalogue:function=1,set=1,file=test_pfn_coeffs_pfn1.txt", "the command line with a file", fileCommand, "");
  await setField("f-observer", logistic);
  await waitFor(`document.getElementById('mean').textContent === ${JSON.stringify(changedMean)}`, "the logistic again");

  // A simulation on request: the program's own simulated figures.
  await evaluate(`document.getElementById('sim-runs').value = "300"; document.getElementById('simulate').click(); true`);
  await waitFor("document.getElementById('sim-status').textContent.startsWith('300 runs')", "the simulation", 60);
  const simulated = native([...changedArgs, "--simulate", "300", "--seed", "7777777"]);
  const get = (c) => simulated.cells[simulated.columns.indexOf(c)];
  const row = await evaluate(`document.querySelector('#sim-figures tbody tr td').textContent`);
  check(row === `${get("mean")} ± ${get("mean_se")}`, "the simulated mean", row, `${get("mean")} ± ${get("mean_se")}`);

  // A screenshot of the default design, its size checked (not its pixels).
  await open("");
  await waitFor("document.querySelector('#sweep path') !== null", "the sweep of the final step", 30);
  const shot = Buffer.from((await page.send("Page.captureScreenshot", { format: "png", captureBeyondViewport: true })).data, "base64");
  fs.writeFileSync(path.join(work, "page.png"), shot);
  const isPng = shot.subarray(1, 4).toString() === "PNG";
  const width = shot.readUInt32BE(16), height = shot.readUInt32BE(20);
  check(isPng && width >= 800 && height >= 600 && shot.length > 20000, "the screenshot", { width, height, bytes: shot.length }, "a PNG of the page");

  // Keyboard and screen reader: every control is in the tab order and has
  // a label; on a phone's width nothing runs off the side.
  const unlabelled = await evaluate(`[...document.querySelectorAll("input, select, textarea, button")]
    .filter((c) => c.tabIndex < 0 || !(c.labels?.length || c.getAttribute("aria-label") || c.textContent.trim()))
    .map((c) => c.id)`);
  check(unlabelled.length === 0, "controls without a label or out of the tab order", unlabelled, []);
  await page.send("Emulation.setDeviceMetricsOverride", { width: 390, height: 844, deviceScaleFactor: 1, mobile: true });
  await open("");
  const overflow = await evaluate("document.documentElement.scrollWidth");
  check(overflow <= 390, "the page's width on a phone", overflow, "at most 390");
  const phone = Buffer.from((await page.send("Page.captureScreenshot", { format: "png" })).data, "base64");
  fs.writeFileSync(path.join(work, "phone.png"), phone);
  await page.send("Emulation.clearDeviceMetricsOverride");

  // Speed: rounds of each design in the page's worker and natively, in
  // turn; each side's median per computation, and the ratio's median.
  // [args, rounds, computations a round]
  const speedDesigns = [[["--rule", "2down1up"], 5, 9],
    [["--rule", "2down1up", "--steps", "4,3,2,1", "--up-down-ratio", "1/0.5488", "--stop", "trials=80",
      "--estimate", "last-trials=40"], 5, 9],
    [["--rule", "3down1up", "--observer", logistic], 3, 3]];
  for (const [args, rounds, repeats] of speedDesigns) {
    const ratios = [];
    for (let round = 0; round < rounds; round++) {
      const times = await evaluate(`window.vantrelTime(${JSON.stringify(args)}, ${repeats})`);
      const pageMs = times.sort((a, b) => a - b)[Math.floor(repeats / 2)];
      const nativeRun = spawnSync(nativeTiming, [String(repeats), ...args], { encoding: "utf8" });
      const nativeMs = Number(nativeRun.stdout) * 1000;
      ratios.push([pageMs / nativeMs, pageMs, nativeMs]);
    }
    ratios.sort((a, b) => a[0] - b[0]);
    const [ratio, pageMs, nativeMs] = ratios[Math.floor(rounds / 2)];
    console.log(`one exact computation of ${args.join(" ")}: ${pageMs.toFixed(2)} ms in the page, ` +
      `${nativeMs.toFixed(2)} ms natively, ${ratio.toFixed(2)} x ` +
      `(median of ${rounds} paired rounds of ${repeats})`);
  }
  console.log(`first figures on screen ${firstMs.toFixed(0)} ms after the page's navigation began`);
  check(errors.length === 0, "no exception in the page", errors, []);
  page.close();
}

main().then(() => {
  console.log(failures ? `${failures} failures` : "the page shows vantrel-exact's figures");
  endBrowser();
  process.exit(failures ? 1 : 0);
}, (error) => {
  console.error(String(error.stack || error));
  endBrowser();
  process.exit(1);
});
