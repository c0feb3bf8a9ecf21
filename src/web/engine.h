#pragma once
// The browser page's door to the exact engine: vantrel-exact's arguments in,
// its figures or its one-line message out, as text a page script reads
// without a binding library. The same functions serve the page's Web
// Workers, node, and the native timing program, which measures the same
// calls natively for the page's speed figure.
//
// Example (from JavaScript, after the module has loaded):
//   engine.ccall("vantrel_web_answer", "string", ["string"], ["--rule\n3down1up\n"])
//   // "0\nmethod\tmean\t...\nexact\t37.7...\t..." or "-1\nvantrel-exact: --rule ..."

extern "C" {

/// Answer one request. args: vantrel-exact's arguments, each followed by a
/// newline. Returns the status line ("0", or "-1" with the engine's message
/// on the next line), then on success the --tsv header and its cells, each
/// a tab-separated line. A simulation runs on the calling thread. The text
/// stays valid until the next call.
const char* vantrel_web_answer(const char* args);

/// The observer's percent correct at `points` levels evenly spaced from
/// `from` to `to` (points at least 2) for the request args: "0" and one
/// line of tab-separated values, or "-1" and the message. For the page's
/// plot of the psychometric function.
const char* vantrel_web_percent(const char* args, double from, double to, int points);

/// The named options with their defaults, as vantrel-exact --help lists them.
const char* vantrel_web_options_help();
}
