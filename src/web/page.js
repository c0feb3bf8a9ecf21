// The design calculator: the fields of vantrel-exact's named options, the
// design kept in the address, and the engine asked in Web Workers (one for
// the exact figures and the sweep of the final step, one for simulations,
// which the page ends to stop one).
"use strict";

// Every named option of vantrel-exact, grouped as a psychophysicist thinks
// of a procedure; `def` is vantrel-exact's default (the value it takes when
// the option is not given). Compound values (rule, stop, estimate, observer)
// are edited in parts and spelled out as vantrel-exact writes them.
const GROUPS = [
  { title: "Rule", fields: [
    { option: "rule", kind: "rule", def: "2down1up",
      label: "Rule: N correct answers for one harder step, M incorrect for one easier step",
      hint: "N and M whole numbers from 1 to 16" },
    { option: "count", kind: "select", def: "since", label: "How answers are counted",
      choices: [["since", "since the latest change of level"], ["consecutive", "only the current run of equal answers"]],
      hint: "the same when N or M is 1" },
    { option: "harder", kind: "select", def: "", label: "Which way is harder",
      choices: [["", "where the observer's percent correct falls"], ["higher", "higher levels"], ["lower", "lower levels"]] },
    { option: "fast-start", kind: "flag", def: "", label: "Fast start: 1-down/1-up until the first changepoint" },
  ] },
  { title: "Steps and schedule", fields: [
    { option: "start", kind: "number", def: "36", label: "Starting level", hint: "a finite number, inside the bounds when given" },
    { option: "steps", kind: "text", def: "4*20,2", alias: "step", label: "Harder step after 0, 1, 2, … changepoints",
      hint: "sizes above 0, comma-separated, the last one kept; S*N is S N times" },
    { option: "up-down-ratio", kind: "text", def: "1", label: "Easier step ÷ harder step",
      hint: "a number above 0, at most 1000, or A/B (1/0.2845); 3 with 1down1up tracks 75 %" },
    { option: "bounds", kind: "text", def: "", label: "Bounds on the level LO,HI", hint: "empty: no bounds" },
    { option: "bounds-mode", kind: "select", def: "clamp", label: "At a bound",
      choices: [["clamp", "clamp the level and move on from there"], ["track", "keep an unbounded track, present it clamped"]] },
  ] },
  { title: "Stop", fields: [
    { option: "stop", kind: "stop", def: "changepoints=32", label: "The run halts",
      hint: "changepoints 1 to 10000, trials 1 to 100000" },
    { option: "limit", kind: "number", def: "", placeholder: "384", label: "Trial limit: a run still going overruns",
      hint: "empty: 384, or a trial stop's T when larger (2T with both); at most 100000" },
  ] },
  { title: "Estimator", fields: [
    { option: "estimate", kind: "estimate", def: "skip-changepoints=20", label: "The run's estimate" },
    { option: "runs", kind: "number", def: "30000", label: "Runs per experiment (for stderr and p_give_up)",
      hint: "1 to 2147483647" },
  ] },
  { title: "Observer", fields: [
    { option: "observer", kind: "observer", def: "linear:intercept=165,slope=-2.5", label: "Psychometric function" },
    { option: "alternatives", kind: "number", def: "2", label: "Alternatives in the forced choice (guess rate 1/N)",
      hint: "2 to 100; the lapse rate below 1 - 1/N" },
  ] },
];

const STOPS = [["changepoints", "after N changepoints"], ["trials", "after T trials"],
  ["either", "at whichever comes first"], ["both", "once both hold"]];
const ESTIMATES = [
  ["skip-changepoints", "mean of changepoints after the first K", 20],
  ["last-changepoints", "mean of the last K changepoints", 12],
  ["trials-after-changepoint", "mean of the trials after changepoint K (0: all)", 0],
  ["last-trials", "mean of the last K trials", 40],
  ["peaks-valleys", "(mean of peaks + mean of valleys) / 2 after K", 0],
  ["median", "median of changepoints after the first K (simulated)", 0],
  ["ml-fit", "maximum-likelihood fit of the threshold (simulated)", null],
];
const OBSERVERS = [
  ["linear", "linear: percent = intercept + slope × level", ["intercept", "slope"]],
  ["logistic", "logistic", ["alpha", "beta", "lapse"]],
  ["weibull", "Weibull", ["alpha", "beta", "lapse"]],
  ["gumbel", "Gumbel", ["alpha", "beta", "lapse"]],
  ["gaussian", "cumulative Gaussian", ["alpha", "beta", "lapse"]],
  ["catalogue", "vantrel's function N of a coefficient file", ["function", "set", "file"]],
];
// Coefficient files the user has opened, by name: every worker gets them
// in its own file system, under FILES.
const FILES = "/files/";
const openedFiles = new Map();
// The figures shown first, in the words of the trade; the rest are in the table.
const MAIN_FIGURES = [
  ["mean", "Mean estimate"], ["sd", "sd of the estimate across runs"],
  ["bias", "Bias against the target level"], ["rmse", "RMSE against the target level"],
  ["rmse_sweat", "Sweat factor (RMSE² × mean trials)"], ["end_index_mean", "Trials per run, mean"],
  ["trials_p95", "Trials per run, 95th percentile"], ["p_overrun", "Chance of an overrun"],
  ["target_pc", "Percent correct tracked"], ["target_level", "Target level"],
  ["pc_trials_mean", "Mean percent correct over the trials"], ["method", "Method"],
];

const $ = (id) => document.getElementById(id);
const fields = new Map(); // option -> {spec, input (the spelled value), sync()}

function element(tag, attributes, ...children) {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes || {})) {
    if (value === false || value === undefined || value === null) continue;
    node.setAttribute(name, value === true ? "" : value);
  }
  for (const child of children) node.append(child);
  return node;
}

function choiceSelect(id, choices, describedBy) {
  const select = element("select", { id, "aria-describedby": describedBy });
  for (const [value, text] of choices) select.append(element("option", { value }, text));
  return select;
}

function part(labelText, control) {
  return element("span", {}, element("label", { for: control.id }, labelText), control);
}

function numberInput(id, attributes) {
  return element("input", Object.assign({ id, type: "text", inputmode: "decimal", autocomplete: "off" }, attributes));
}

// A compound value's editor: parts that build the spelled value, and the
// spelled value itself, which may be edited too and fills the parts in.
function compound(spec, hintId, parts, build, read) {
  const spelled = element("input", { id: "f-" + spec.option, type: "text", class: "spelled", autocomplete: "off",
    spellcheck: "false", "aria-describedby": hintId, "aria-label": spec.label + ", as vantrel-exact writes it" });
  const box = element("div", { class: "parts", role: "group", "aria-label": spec.label });
  const sync = () => {
    for (const [, control, shown] of parts) control.parentElement.hidden = shown && !shown();
  };
  for (const [labelText, control] of parts) {
    box.append(part(labelText, control));
    control.addEventListener("input", () => { spelled.value = build(); sync(); changed(); });
  }
  spelled.addEventListener("input", () => { read(spelled.value); sync(); changed(); });
  return { nodes: [box, spelled], input: spelled, set(value) { spelled.value = value; read(value); sync(); } };
}

function makeField(spec) {
  const id = "f-" + spec.option;
  const hintId = id + "-hint";
  const hint = element("span", { id: hintId, class: "hint" },
    (spec.hint ? spec.hint + "; " : "") + "--" + spec.option + (spec.def ? ", default " + spec.def : ""));
  const wrapper = element("div", { class: "field", id: id + "-field" });
  let field;
  if (spec.kind === "flag") {
    const box = element("input", { id, type: "checkbox", "aria-describedby": hintId });
    box.addEventListener("change", changed);
    wrapper.append(element("label", { for: id }, box, " " + spec.label));
    field = { input: box, get: () => (box.checked ? "on" : ""), set(v) { box.checked = v !== "" && v !== "0" && v !== "false"; } };
  } else if (spec.kind === "select") {
    const select = choiceSelect(id, spec.choices, hintId);
    select.addEventListener("change", changed);
    wrapper.append(element("label", { for: id }, spec.label), select);
    field = { input: select, get: () => select.value, set(v) {
      if (![...select.options].some((o) => o.value === v)) select.append(element("option", { value: v }, v));
      select.value = v;
    } };
  } else if (spec.kind === "number" || spec.kind === "text") {
    const input = numberInput(id, { "aria-describedby": hintId, placeholder: spec.placeholder || spec.def,
      class: spec.kind === "text" ? "spelled" : null, inputmode: spec.kind === "text" ? "text" : "decimal", spellcheck: "false" });
    input.addEventListener("input", changed);
    wrapper.append(element("label", { for: id }, spec.label), input);
    field = { input, get: () => input.value.trim(), set(v) { input.value = v; } };
  } else {
    const c = compoundField(spec, id, hintId);
    wrapper.append(element("span", { class: "label" }, spec.label), ...c.nodes);
    field = { input: c.input, get: () => c.input.value.trim(), set: c.set };
  }
  wrapper.append(hint);
  field.spec = spec;
  field.wrapper = wrapper;
  field.set(spec.def);
  fields.set(spec.option, field);
  return wrapper;
}

function compoundField(spec, id, hintId) {
  if (spec.kind === "rule") {
    const n = numberInput(id + "-n", { inputmode: "numeric" });
    const m = numberInput(id + "-m", { inputmode: "numeric" });
    return compound(spec, hintId, [["N (down)", n], ["M (up)", m]], () => `${n.value.trim()}down${m.value.trim()}up`,
      (text) => { const r = /^(\d+)down(\d+)up$/.exec(text); if (r) { n.value = r[1]; m.value = r[2]; } });
  }
  if (spec.kind === "stop") {
    const kind = choiceSelect(id + "-kind", STOPS);
    const n = numberInput(id + "-n", { inputmode: "numeric", value: "32" });
    const t = numberInput(id + "-t", { inputmode: "numeric", value: "80" });
    const build = () => {
      const c = `changepoints=${n.value.trim()}`, tr = `trials=${t.value.trim()}`;
      return { changepoints: c, trials: tr, either: `${c}|${tr}`, both: `${c}&${tr}` }[kind.value];
    };
    const read = (text) => {
      const either = text.includes("|"), both = text.includes("&");
      let found = false;
      for (const piece of text.split(/[|&]/)) {
        const r = /^(changepoints|trials)=(\d+)$/.exec(piece);
        if (!r) return;
        (r[1] === "changepoints" ? n : t).value = r[2];
        found = r[1];
      }
      if (found) kind.value = either ? "either" : both ? "both" : found;
    };
    return compound(spec, hintId, [["Halt", kind], ["N changepoints", n, () => kind.value !== "trials"],
      ["T trials", t, () => kind.value !== "changepoints"]], build, read);
  }
  if (spec.kind === "estimate") {
    const kind = choiceSelect(id + "-kind", ESTIMATES);
    const k = numberInput(id + "-k", { inputmode: "numeric", value: "20" });
    kind.addEventListener("input", () => {
      const d = ESTIMATES.find((e) => e[0] === kind.value)[2];
      if (d !== null) k.value = String(d);
    }, true);
    const build = () => (kind.value === "ml-fit" ? "ml-fit" : `${kind.value}=${k.value.trim()}`);
    const read = (text) => {
      const [name, value] = text.split("=");
      if (!ESTIMATES.some((e) => e[0] === name)) return;
      kind.value = name;
      k.value = value === undefined ? "0" : value;
    };
    return compound(spec, hintId, [["Estimate", kind], ["K", k, () => kind.value !== "ml-fit"]], build, read);
  }
  // The observer: a form and its parameters.
  const form = choiceSelect(id + "-form", OBSERVERS);
  const params = {};
  const parts = [["Function", form]];
  const uses = (name) => () => OBSERVERS.find((o) => o[0] === form.value)[2].includes(name);
  for (const name of ["intercept", "slope", "alpha", "beta", "lapse", "function", "set"]) {
    params[name] = numberInput(`${id}-${name}`, {});
    parts.push([name, params[name], uses(name)]);
  }
  // The coefficient file: opened here, handed to the workers, named in
  // the value by its place in their file system.
  params.file = element("input", { id: `${id}-file`, type: "file", accept: ".txt,text/plain" });
  parts.push(["coefficient file", params.file, uses("file")]);
  let fileName = "";
  const build = () => {
    const names = OBSERVERS.find((o) => o[0] === form.value)[2];
    if (form.value === "catalogue") {
      return `catalogue:function=${params.function.value.trim() || "1"},set=${params.set.value.trim() || "1"},` +
        `file=${fileName ? FILES + fileName : ""}`;
    }
    const given = names.filter((name) => params[name].value.trim() !== "" || name !== "lapse");
    return form.value + ":" + given.map((name) => `${name}=${params[name].value.trim()}`).join(",");
  };
  const read = (text) => {
    const colon = text.indexOf(":");
    const name = text.slice(0, colon);
    if (colon < 0 || !OBSERVERS.some((o) => o[0] === name)) return;
    form.value = name;
    for (const p of Object.values(params)) if (p.type !== "file") p.value = "";
    const file = text.indexOf("file=");
    const pairs = text.slice(colon + 1, file < 0 ? undefined : file).split(",");
    for (const pair of pairs) {
      const [key, value] = pair.split("=");
      if (params[key] && params[key].type !== "file" && value !== undefined) params[key].value = value;
    }
    if (file >= 0) fileName = text.slice(file + 5).replace(FILES, "");
  };
  // A form just chosen starts from parameters that give a falling function
  // about the default start level, to be edited.
  form.addEventListener("input", () => {
    const starting = { alpha: "36", beta: form.value === "weibull" ? "3" : "-0.2", function: "1", set: "1",
      intercept: "165", slope: "-2.5" };
    for (const name of OBSERVERS.find((o) => o[0] === form.value)[2]) {
      if (params[name].type !== "file" && params[name].value.trim() === "" && starting[name]) params[name].value = starting[name];
    }
  }, true);
  const editor = compound(spec, hintId, parts, build, read);
  params.file.addEventListener("change", async () => {
    const chosen = params.file.files[0];
    if (!chosen) return;
    fileName = chosen.name.replace(/[/\\]/g, "_");
    openedFiles.set(fileName, await chosen.text());
    sendFiles(exactWorker);
    if (simulationWorker) sendFiles(simulationWorker);
    editor.input.value = build();
    changed();
  });
  return editor;
}

// The design as vantrel-exact's options: the rule always (so that the named
// form, with its figures, answers), the rest where they differ from the default.
function designOptions() {
  const options = [];
  for (const [option, field] of fields) {
    const value = field.get();
    if (option !== "rule" && value === field.spec.def) continue;
    options.push([option, value]);
  }
  return options;
}

function designArgs(options) {
  const args = unknownQuery.flat();
  for (const [option, value] of options) {
    if (fields.get(option).spec.kind === "flag") args.push("--" + option);
    else args.push("--" + option, value);
  }
  return args;
}

function shellWord(word) {
  return /^[A-Za-z0-9_.,:=+\/*@%-]+$/.test(word) ? word : "'" + word.replace(/'/g, "'\\''") + "'";
}

function pythonCall(options) {
  const words = options.map(([option, value]) => {
    const name = option.replace(/-/g, "_");
    if (fields.get(option).spec.kind === "flag") return `${name}=True`;
    // Numbers as Python numbers, everything else as a string.
    if (/^-?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?$/.test(value)) return `${name}=${value}`;
    return `${name}=${JSON.stringify(value)}`;
  });
  return `vantrel.exact(${words.join(", ")})`;
}

// Names in the address that no field has are handed to the engine as they
// are, so that its own message names them.
const unknownQuery = [];
function readQuery() {
  const query = new URLSearchParams(location.search);
  for (const [name, value] of query) {
    let option = name;
    for (const [o, field] of fields) if (field.spec.alias === name) option = o;
    const field = fields.get(option);
    // A flag is on by its name alone (?fast-start).
    if (field) field.set(field.spec.kind === "flag" && value === "" ? "on" : value);
    else unknownQuery.push(["--" + name, value]);
  }
}

function writeQuery(options) {
  const query = new URLSearchParams();
  for (const [option, value] of options) query.set(option, value);
  const url = location.pathname + "?" + query.toString().replace(/%2C/g, ",").replace(/%3A/g, ":").replace(/%3D/g, "=").replace(/%2A/g, "*");
  history.replaceState(null, "", url);
  $("link").href = url;
}

// The workers: their source is in the page, so that the page works from a
// file with no server and no network.
const workerURL = URL.createObjectURL(new Blob([$("worker-source").textContent], { type: "text/javascript" }));
function startWorker(onReady) {
  const worker = new Worker(workerURL);
  worker.ready = false;
  worker.addEventListener("message", (event) => {
    if (event.data.ready) { worker.ready = true; sendFiles(worker); onReady(event.data); }
  });
  return worker;
}
// Every opened coefficient file into a worker's file system, ahead of the
// requests that name them (a worker answers its messages in turn).
function sendFiles(worker) {
  if (!worker || !worker.ready) return;
  for (const [name, text] of openedFiles) worker.postMessage({ id: 0, kind: "file", path: FILES + name, text });
}

let exactWorker = null;
let requestId = 0;
const pending = new Map(); // id -> callback
let busySince = 0;
let queued = null;
let designId = 0;
let firstFigures = null;

function ask(worker, message, callback) {
  message.id = ++requestId;
  pending.set(message.id, callback);
  worker.postMessage(message);
}

function startExactWorker() {
  exactWorker = startWorker((ready) => {
    window.vantrelOptionsHelp = ready.help;
    if (queued) { const q = queued; queued = null; q(); }
  });
  exactWorker.addEventListener("message", (event) => {
    const callback = pending.get(event.data.id);
    if (!callback) return;
    pending.delete(event.data.id);
    busySince = 0;
    if (event.data.dead) {
      exactWorker.terminate();
      pending.clear();
      startExactWorker();
    }
    callback(event.data);
    if (queued && !busySince) { const q = queued; queued = null; q(); }
  });
}

// Run job (which posts one message to the exact worker) now, or after the
// computation in hand; a computation the user has moved past for 300 ms
// is abandoned with its worker.
let abandonTimer = 0;
function whenFree(job) {
  const run = () => { busySince = performance.now(); job(); };
  if (exactWorker.ready && !busySince) return run();
  queued = run;
  if (!busySince || abandonTimer) return;
  const abandon = () => {
    abandonTimer = 0;
    if (!busySince || !queued) return;
    exactWorker.terminate();
    pending.clear();
    busySince = 0;
    startExactWorker();
  };
  abandonTimer = setTimeout(abandon, Math.max(0, 300 - (performance.now() - busySince)));
}

function showMessage(text) {
  const message = $("message");
  message.textContent = text;
  message.hidden = !text;
  for (const field of fields.values()) {
    const names = [field.spec.option, field.spec.alias].filter(Boolean);
    field.wrapper.classList.toggle("bad", !!text && names.some((n) => text.includes("--" + n + " ")));
  }
}

function showFigures(columns, cells) {
  const value = (name) => cells[columns.indexOf(name)];
  const list = $("figures");
  list.replaceChildren();
  for (const [name, label] of MAIN_FIGURES) {
    if (!columns.includes(name)) continue;
    list.append(element("div", {}, element("dt", {}, label), element("dd", { id: name, "data-column": name }, value(name))));
  }
  const body = $("all-figures").tBodies[0];
  body.replaceChildren();
  columns.forEach((name, i) => body.append(element("tr", {}, element("th", { scope: "row" }, name), element("td", { "data-column": name }, cells[i]))));
}

function changed() {
  const options = designOptions();
  const args = designArgs(options);
  writeQuery(options);
  // The command line names an opened file as the user's own.
  const local = (text) => text.split(FILES).join("");
  $("command").value = "vantrel-exact " + args.map((a) => shellWord(local(a))).join(" ");
  $("python").value = local(pythonCall(options));
  const id = ++designId;
  $("status").textContent = "Computing…";
  whenFree(() => ask(exactWorker, { kind: "answer", args }, (reply) => {
    if (id !== designId) return;
    if (!reply.ok) {
      showMessage(reply.error);
      $("status").textContent = "";
      return;
    }
    showMessage("");
    showFigures(reply.columns, reply.cells);
    window.vantrelLastMs = reply.ms;
    $("status").textContent = `Computed in ${reply.ms.toFixed(1)} ms.`;
    if (firstFigures === null) firstFigures = performance.now();
    const figure = (name) => Number(reply.cells[reply.columns.indexOf(name)]);
    plotObserver(id, args, figure("target_level"), figure("mean"), figure("target_pc"));
    if (reply.cells[0] === "exact") sweepFinalStep(id, options);
    else $("sweep").replaceChildren();
  }));
}

// Plots: plain SVG, 480 x 260, axes with a few ticks.
const PLOT = { left: 48, right: 468, top: 12, bottom: 222 };
function scale(lo, hi, a, b) { return (v) => a + ((v - lo) / (hi - lo || 1)) * (b - a); }
function ticks(lo, hi) {
  const step = Math.pow(10, Math.floor(Math.log10((hi - lo) || 1)));
  const unit = (hi - lo) / step > 5 ? step * 2 : step / 2 > 0 && (hi - lo) / step < 2 ? step / 2 : step;
  const out = [];
  for (let v = Math.ceil(lo / unit) * unit; v <= hi + 1e-9 * unit; v += unit) out.push(Number(v.toPrecision(12)));
  return out;
}
function svgNode(tag, attributes, text) {
  const node = document.createElementNS("http://www.w3.org/2000/svg", tag);
  for (const [k, v] of Object.entries(attributes)) node.setAttribute(k, v);
  if (text !== undefined) node.textContent = text;
  return node;
}
function axes(svg, x, y, xs, ys, xLabel, yLabel) {
  svg.append(svgNode("line", { x1: PLOT.left, y1: PLOT.bottom, x2: PLOT.right, y2: PLOT.bottom, class: "axis" }));
  svg.append(svgNode("line", { x1: PLOT.left, y1: PLOT.top, x2: PLOT.left, y2: PLOT.bottom, class: "axis" }));
  for (const v of xs) svg.append(svgNode("text", { x: x(v), y: PLOT.bottom + 14, "text-anchor": "middle" }, String(v)));
  for (const v of ys) svg.append(svgNode("text", { x: PLOT.left - 4, y: y(v) + 4, "text-anchor": "end" }, String(v)));
  svg.append(svgNode("text", { x: (PLOT.left + PLOT.right) / 2, y: 254, "text-anchor": "middle" }, xLabel));
  svg.append(svgNode("text", { x: 14, y: (PLOT.top + PLOT.bottom) / 2, "text-anchor": "middle",
    transform: `rotate(-90 14 ${(PLOT.top + PLOT.bottom) / 2})` }, yLabel));
}
function path(points, x, y) {
  return points.filter((p) => isFinite(p[1])).map((p, i) => `${i ? "L" : "M"}${x(p[0]).toFixed(1)},${y(p[1]).toFixed(1)}`).join("");
}

function plotObserver(id, args, target, mean, targetPc) {
  const span = isFinite(target) ? Math.max(Math.abs(target) * 0.5, 10) : 40;
  const center = isFinite(target) ? target : 36;
  const from = center - span, to = center + span, points = 121;
  whenFree(() => ask(exactWorker, { kind: "percent", args, from, to, points }, (reply) => {
    if (id !== designId) return;
    const svg = $("psychometric");
    svg.replaceChildren();
    if (!reply.ok) {
      svg.append(svgNode("text", { x: PLOT.left, y: PLOT.top + 20 }, "No plot of a coefficient file's function."));
      return;
    }
    const x = scale(from, to, PLOT.left, PLOT.right), y = scale(0, 100, PLOT.bottom, PLOT.top);
    axes(svg, x, y, ticks(from, to), [0, 25, 50, 75, 100], "level", "% correct");
    const data = reply.values.map((v, i) => [from + ((to - from) * i) / (points - 1), Math.min(100, Math.max(0, v))]);
    svg.append(svgNode("path", { d: path(data, x, y), class: "curve" }));
    if (isFinite(target)) {
      svg.append(svgNode("line", { x1: x(target), y1: PLOT.top, x2: x(target), y2: PLOT.bottom, class: "mark" }));
      svg.append(svgNode("text", { x: x(target) + 4, y: PLOT.top + 12 }, `target ${target.toPrecision(5)} (${targetPc.toPrecision(4)} %)`));
    }
    if (isFinite(mean)) svg.append(svgNode("circle", { cx: x(mean), cy: PLOT.bottom, r: 4, fill: "currentColor" }));
  }));
}

// The sweep: the design again with its last step scaled, exactly, one
// point at a time so that a new design takes over at once.
const SWEEP_FACTORS = [0.25, 0.5, 0.75, 1, 1.5, 2, 3];
function sweepFinalStep(id, options) {
  const stepsText = fields.get("steps").get();
  const items = stepsText.split(",");
  const last = items[items.length - 1].split("*")[0];
  const final = Number(last);
  if (!(final > 0)) return;
  const results = [];
  const next = (i) => {
    if (id !== designId || i === SWEEP_FACTORS.length) return drawSweep(results);
    const step = Number((final * SWEEP_FACTORS[i]).toPrecision(12));
    const replaced = items.slice(0, -1).concat(String(step)).join(",");
    const swept = options.filter(([o]) => o !== "steps").concat([["steps", replaced]]);
    whenFree(() => ask(exactWorker, { kind: "answer", args: designArgs(swept) }, (reply) => {
      if (reply.ok) {
        const get = (name) => Number(reply.cells[reply.columns.indexOf(name)]);
        results.push([step, get("bias"), get("sd")]);
      }
      next(i + 1);
    }));
  };
  next(0);
}
function drawSweep(results) {
  const svg = $("sweep");
  svg.replaceChildren();
  if (results.length < 2) return;
  const xs = results.map((r) => r[0]);
  const values = results.flatMap((r) => [r[1], r[2]]).filter(isFinite).concat([0]);
  const lo = Math.min(...values), hi = Math.max(...values);
  const x = scale(xs[0], xs[xs.length - 1], PLOT.left, PLOT.right), y = scale(lo, hi, PLOT.bottom, PLOT.top);
  axes(svg, x, y, ticks(xs[0], xs[xs.length - 1]), ticks(lo, hi), "final step", "bias, sd");
  svg.append(svgNode("path", { d: path(results.map((r) => [r[0], r[1]]), x, y), class: "curve" }));
  svg.append(svgNode("path", { d: path(results.map((r) => [r[0], r[2]]), x, y), class: "curve2" }));
  svg.append(svgNode("text", { x: PLOT.right - 90, y: PLOT.top + 12, fill: "#1f5fa8" }, "— bias"));
  svg.append(svgNode("text", { x: PLOT.right - 90, y: PLOT.top + 28 }, "- - sd"));
}

// Simulation on request, in a worker of its own: the design, its median
// and its ML fit, each at growing run counts (runs 1..n of a larger count
// are the runs of the smaller, so every stage is a finished answer).
let simulationWorker = null;
function stopSimulation(text) {
  if (simulationWorker) simulationWorker.terminate();
  simulationWorker = null;
  $("simulate").disabled = false;
  $("stop-simulation").disabled = true;
  $("sim-progress").hidden = true;
  $("sim-status").textContent = text;
}
function simulate() {
  const runs = Math.floor(Number($("sim-runs").value));
  const seed = $("sim-seed").value.trim();
  if (!(runs >= 1 && runs <= 1000000)) return stopSimulation("Runs: a whole number from 1 to 1000000.");
  const options = designOptions();
  const estimate = fields.get("estimate").get();
  const skip = /^(skip-changepoints|median)=(\d+)$/.exec(estimate);
  const others = options.filter(([o]) => o !== "estimate");
  const variants = [["this design", options]];
  if (!/^median\b/.test(estimate)) variants.push(["median", others.concat([["estimate", "median=" + (skip ? skip[2] : "0")]])]);
  if (estimate !== "ml-fit") variants.push(["ml-fit", others.concat([["estimate", "ml-fit"]])]);
  const stages = [...new Set([Math.ceil(runs / 27), Math.ceil(runs / 9), Math.ceil(runs / 3), runs])];
  const jobs = [];
  for (const n of stages) for (const [name, opts] of variants) jobs.push([name, n, opts]);
  const total = jobs.reduce((sum, job) => sum + job[1], 0);
  let done = 0;
  stopSimulation("");
  $("simulate").disabled = true;
  $("stop-simulation").disabled = false;
  const progress = $("sim-progress");
  progress.hidden = false;
  progress.value = 0;
  const table = $("sim-figures");
  const rows = new Map();
  table.tBodies[0].replaceChildren();
  table.hidden = false;
  const started = performance.now();
  const worker = startWorker(() => next(0));
  simulationWorker = worker;
  const next = (i) => {
    if (simulationWorker !== worker) return;
    if (i === jobs.length) return stopSimulation(`${runs} runs, seed ${seed}, in ${((performance.now() - started) / 1000).toFixed(1)} s.`);
    const [name, n, opts] = jobs[i];
    $("sim-status").textContent = `${name}: ${n} runs…`;
    const args = designArgs(opts).concat(["--simulate", String(n), "--seed", seed]);
    worker.onmessage = (event) => {
      const reply = event.data;
      if (reply.ready) return;
      if (!reply.ok) return stopSimulation(reply.error);
      const get = (c) => reply.cells[reply.columns.indexOf(c)];
      const row = element("tr", {}, element("th", { scope: "row" }, `${name} (${n} runs)`),
        element("td", { "data-column": "mean" }, `${get("mean")} ± ${get("mean_se")}`),
        element("td", { "data-column": "sd" }, `${get("sd")} ± ${get("sd_se")}`),
        element("td", { "data-column": "bias" }, get("bias")), element("td", { "data-column": "rmse" }, get("rmse")),
        element("td", { "data-column": "end_index_mean" }, get("end_index_mean")));
      if (rows.has(name)) rows.get(name).replaceWith(row); else table.tBodies[0].append(row);
      rows.set(name, row);
      done += n;
      progress.value = done / total;
      next(i + 1);
    };
    worker.postMessage({ id: 0, kind: "answer", args });
  };
}

function copyText(id) {
  const area = $(id);
  area.select();
  if (navigator.clipboard) navigator.clipboard.writeText(area.value).catch(() => document.execCommand("copy"));
  else document.execCommand("copy");
}

function build() {
  const form = $("design");
  for (const group of GROUPS) {
    const set = element("fieldset", {}, element("legend", {}, group.title));
    for (const spec of group.fields) set.append(makeField(spec));
    form.append(set);
  }
  readQuery();
  $("copy-command").addEventListener("click", () => copyText("command"));
  $("copy-python").addEventListener("click", () => copyText("python"));
  $("simulate").addEventListener("click", simulate);
  $("stop-simulation").addEventListener("click", () => stopSimulation("Stopped."));
  startExactWorker();
  changed();
}

// For the page's test: the time of REPEATS answers of args in the exact
// worker, each measured there, as a list of milliseconds.
window.vantrelTime = (args, repeats) => new Promise((resolve) => {
  const times = [];
  const one = () => whenFree(() => ask(exactWorker, { kind: "answer", args }, (reply) => {
    times.push(reply.ms);
    if (times.length < repeats) one(); else resolve(times);
  }));
  one();
});
window.vantrelFirstFigures = () => firstFigures;
window.vantrelFields = () => [...fields.values()].map((f) => [f.spec.option, f.spec.alias || ""]);

build();
