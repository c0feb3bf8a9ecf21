// The page's Web Worker: the engine module (pasted ahead of this script)
// answers one message at a time, so the page never waits on a computation.
// In: {id, kind: "answer" | "percent", args: [...], from, to, points}, or
// {kind: "file", path, text}: a coefficient file to keep at path.
// Out: {id, ok: true, columns, cells, ms} or {id, ok: true, values, ms}, or
// {id, ok: false, error} (with dead: true when the module has stopped);
// first of all {ready: true, help}.
/* global createVantrelEngine */
"use strict";

const enginePromise = createVantrelEngine();

function reply(text) {
  const newline = text.indexOf("\n");
  const status = newline < 0 ? text : text.slice(0, newline);
  const rest = newline < 0 ? "" : text.slice(newline + 1);
  if (status !== "0") return { ok: false, error: rest };
  return { ok: true, lines: rest.split("\n") };
}

function joinArgs(args) {
  // One argument a line: a value cannot hold a newline of its own.
  return args.map((arg) => String(arg).replace(/[\r\n]/g, " ") + "\n").join("");
}

enginePromise.then((engine) => {
  self.onmessage = (event) => {
    const message = event.data;
    if (message.kind === "file") {
      // A coefficient file the user opened in the page.
      try { engine.FS.mkdir("/files"); } catch { /* there already */ }
      engine.FS.writeFile(message.path, message.text);
      return;
    }
    const started = performance.now();
    let text;
    try {
      if (message.kind === "percent") {
        text = engine.ccall("vantrel_web_percent", "string",
          ["string", "number", "number", "number"],
          [joinArgs(message.args), message.from, message.to, message.points]);
      } else {
        text = engine.ccall("vantrel_web_answer", "string", ["string"], [joinArgs(message.args)]);
      }
    } catch (error) {
      // The module stops for good when it runs out of memory: the page
      // starts another worker.
      self.postMessage({ id: message.id, ok: false, dead: true,
        error: "vantrel-exact: this design needs more memory than the page may have; " +
          "vantrel-exact on the command line answers it" });
      return;
    }
    const ms = performance.now() - started;
    const result = reply(text);
    if (!result.ok) {
      self.postMessage({ id: message.id, ok: false, error: result.error, ms });
    } else if (message.kind === "percent") {
      self.postMessage({ id: message.id, ok: true, values: result.lines[0].split("\t").map(Number), ms });
    } else {
      self.postMessage({
        id: message.id, ok: true, ms,
        columns: result.lines[0].split("\t"), cells: result.lines[1].split("\t"),
      });
    }
  };
  self.postMessage({ ready: true, help: engine.ccall("vantrel_web_options_help", "string", [], []) });
});
