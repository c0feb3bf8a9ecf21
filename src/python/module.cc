// The engine as the Python extension vantrel._vantrel: vantrel-exact's
// requests, the nominal target's level and vantrel's own invocation, in
// process. The words come from the pure-Python package (python/vantrel),
// which turns keyword arguments into vantrel-exact's argument list; this
// file parses and answers them with the program's own code, so that Python
// gets the program's figures and the program's messages.
//
// Every call runs its work on the calling thread without the interpreter
// lock; from the main thread, Ctrl-C sets the cancel flag the engine
// polls, and the call ends with KeyboardInterrupt once the engine has
// stopped.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cli/version.h"
#include "driver/driver.h"
#include "exact/request.h"
#include "exact/setting.h"
#include "procedure/parse.h"
#include "procedure/target.h"

namespace py = pybind11;

namespace vantrel {
namespace {

/// A request the user got wrong: a VantrelError (a ValueError) in Python.
struct RequestError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// What reads or writes process-wide state goes one at a time: the
// coefficient registers and chance level of a loaded observer, vantrel's
// generator, and the standard streams while they are captured.
std::mutex process_wide_mutex;

// C's standard output and standard error, captured into memory while an
// object lives (Python's own sys.stdout and sys.stderr write to the
// descriptors and are not affected). glibc lets a program assign its
// standard streams; the originals are put back, flushed, at the end.
// REQUIRES: process_wide_mutex is held for the object's whole life.
class CapturedStreams {
 public:
  CapturedStreams() {
    std::fflush(stdout);
    std::fflush(stderr);
    out_file_ = open_memstream(&out_data_, &out_size_);
    err_file_ = open_memstream(&err_data_, &err_size_);
    if (!out_file_ || !err_file_) {
      close_streams();
      throw std::bad_alloc();
    }
    saved_out_ = stdout;
    saved_err_ = stderr;
    stdout = out_file_;
    stderr = err_file_;
  }
  CapturedStreams(const CapturedStreams&) = delete;
  CapturedStreams& operator=(const CapturedStreams&) = delete;
  ~CapturedStreams() {
    restore();
    close_streams();
  }

  /// Put the standard streams back and keep what they took.
  void finish(std::string& out, std::string& err) {
    restore();
    std::fflush(out_file_);
    std::fflush(err_file_);
    out.assign(out_data_ ? out_data_ : "", out_size_);
    err.assign(err_data_ ? err_data_ : "", err_size_);
  }

 private:
  void restore() {
    if (!saved_out_) return;
    stdout = saved_out_;
    stderr = saved_err_;
    saved_out_ = saved_err_ = nullptr;
  }
  void close_streams() {
    if (out_file_) std::fclose(out_file_);
    if (err_file_) std::fclose(err_file_);
    out_file_ = err_file_ = nullptr;
    std::free(out_data_);
    std::free(err_data_);
    out_data_ = err_data_ = nullptr;
  }

  std::FILE* out_file_ = nullptr;
  std::FILE* err_file_ = nullptr;
  std::FILE* saved_out_ = nullptr;
  std::FILE* saved_err_ = nullptr;
  char* out_data_ = nullptr;
  char* err_data_ = nullptr;
  std::size_t out_size_ = 0;
  std::size_t err_size_ = 0;
};

// The lines of what a program printed on standard error, blank ones left
// out, as one message.
std::string message_of(const std::string& printed) {
  std::string message, line;
  for (std::size_t from = 0; from <= printed.size();) {
    std::size_t end = printed.find('\n', from);
    if (end == std::string::npos) end = printed.size();
    line = printed.substr(from, end - from);
    if (line.find_first_not_of(" \t\r") != std::string::npos)
      message += (message.empty() ? "" : "\n") + line;
    from = end + 1;
  }
  return message;
}

// Ctrl-C during a call. The work runs on the calling thread without the
// interpreter lock; when the caller is the main thread and SIGINT has
// Python's default handler (the one that raises KeyboardInterrupt), a C
// handler of this module takes SIGINT for the call's duration: it sets the
// call's cancel flag, which the engine polls, and hands the signal on to
// Python's own C handler, so that KeyboardInterrupt is raised once the
// engine has stopped. Only the main thread's call can be interrupted, as
// only the main thread receives KeyboardInterrupt; one such call runs at a
// time, so one slot holds its flag.
std::atomic<std::atomic<bool>*> interrupted_call{nullptr};
std::atomic<bool> sigint_during_call{false};
struct sigaction python_sigint_action;

void on_sigint(int signal_number, siginfo_t* info, void* context) {
  if (std::atomic<bool>* cancel = interrupted_call.load()) {
    sigint_during_call.store(true);
    cancel->store(true);
  }
  if (python_sigint_action.sa_flags & SA_SIGINFO) {
    python_sigint_action.sa_sigaction(signal_number, info, context);
  } else if (python_sigint_action.sa_handler != SIG_DFL &&
             python_sigint_action.sa_handler != SIG_IGN) {
    python_sigint_action.sa_handler(signal_number);
  }
}

// Python's main thread, signal.getsignal and signal.default_int_handler,
// looked up when the module is imported and kept for the process's life.
unsigned long python_main_thread = 0;
PyObject* python_getsignal = nullptr;
PyObject* python_default_int_handler = nullptr;

void look_up_python_signals() {
  py::module_ threading = py::module_::import("threading");
  python_main_thread = threading.attr("main_thread")().attr("ident").cast<unsigned long>();
  py::module_ signals = py::module_::import("signal");
  python_getsignal = py::object(signals.attr("getsignal")).release().ptr();
  python_default_int_handler = py::object(signals.attr("default_int_handler")).release().ptr();
}

// Whether a call from this thread may take SIGINT for its cancel flag.
// REQUIRES: the interpreter lock is held.
bool may_take_sigint() {
  if (PyThread_get_thread_ident() != python_main_thread) return false;
  py::object handler = py::handle(python_getsignal)(SIGINT);
  return handler.is(py::handle(python_default_int_handler));
}

// Run work on this thread with the interpreter lock released; with
// cancellable, Ctrl-C sets cancel (see above) and the call ends with
// KeyboardInterrupt once work has returned. Returns what work returned.
// REQUIRES: the interpreter lock is held; work touches no Python object.
template <typename Work>
auto interruptible(std::atomic<bool>& cancel, Work work, bool cancellable = true) {
  const bool takes_sigint = cancellable && may_take_sigint();
  struct sigaction ours = {};
  if (takes_sigint) {
    ours.sa_sigaction = on_sigint;
    ours.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&ours.sa_mask);
    sigint_during_call.store(false);
    interrupted_call.store(&cancel);
    if (sigaction(SIGINT, &ours, &python_sigint_action) != 0) interrupted_call.store(nullptr);
  }
  // Put Python's handler back, unless someone has put another in the meantime.
  auto give_back = [&]() {
    if (!interrupted_call.exchange(nullptr)) return;
    struct sigaction now = {};
    if (sigaction(SIGINT, nullptr, &now) == 0 && (now.sa_flags & SA_SIGINFO) &&
        now.sa_sigaction == on_sigint)
      sigaction(SIGINT, &python_sigint_action, nullptr);
  };
  decltype(work()) result{};
  try {
    py::gil_scoped_release unlocked;
    result = work();
  } catch (...) {
    give_back();
    throw;
  }
  give_back();
  // Python's handler, run now: KeyboardInterrupt after a Ctrl-C.
  if (PyErr_CheckSignals() != 0) throw py::error_already_set();
  if (takes_sigint && sigint_during_call.load()) {
    PyErr_SetNone(PyExc_KeyboardInterrupt);
    throw py::error_already_set();
  }
  return result;
}

// Whether answering request reads the process-wide registers.
bool loads_observer(const ExactRequest& request) {
  return request.positional || request.observer.form == ObserverForm::loaded;
}

// Whether words hold a named option: then the parser prints nothing, and
// the request needs none of the process-wide state to be read.
bool has_named_option(const std::vector<std::string>& words) {
  bool takes_value = false;
  for (const std::string& word : words)
    if (is_procedure_option(word, takes_value)) return true;
  return false;
}

// Parse words as vantrel-exact would, its messages captured; a
// RequestError with them otherwise.
void parse_request(const std::vector<std::string>& words, ExactRequest& request) {
  std::string error, out, err;
  int parsed = 0;
  if (has_named_option(words)) {
    parsed = parse_exact_request(words, request, error);
  } else {
    // Another thread's loaded request may hold the streams for a while:
    // Python's other threads go on meanwhile.
    py::gil_scoped_release unlocked;
    const std::lock_guard<std::mutex> hold(process_wide_mutex);
    CapturedStreams captured;
    parsed = parse_exact_request(words, request, error);
    captured.finish(out, err);
  }
  if (parsed == 0) return;
  if (error.empty()) error = message_of(err + out);
  if (error.empty()) error = "vantrel-exact: the arguments are not a request";
  throw RequestError(error);
}

// One request answered on this thread: 0, -2 for a cancel, or -1 with
// message (the answer's own line, or the loader's lines it printed).
int answer_one(const ExactRequest& request, ExactAnswer& figures, std::string& message,
               const std::atomic<bool>& cancel, std::vector<SimulatedRun>* runs) {
  int status = 0;
  std::string err;
  if (!loads_observer(request)) {
    status = answer_exact_request(request, figures, message, &cancel, runs);
  } else {
    const std::lock_guard<std::mutex> hold(process_wide_mutex);
    CapturedStreams captured;
    status = answer_exact_request(request, figures, message, &cancel, runs);
    std::string out;
    captured.finish(out, err);
  }
  if (status == -1 && message.empty()) message = message_of(err);
  if (status == -1 && message.empty()) message = "vantrel-exact: the request could not be answered";
  return status;
}

// The answers to several requests (a grid of designs), each as the
// tuple (columns, cells, runs or None): the runs when want_runs and the
// request was simulated. Every request is parsed first, so that a bad one
// stops the call before anything is computed; then jobs threads answer
// them, each taking the next unanswered one. The first failure in the
// requests' order is raised once all have stopped.
py::list answer_many(const std::vector<std::vector<std::string>>& designs, bool want_runs,
                     int jobs) {
  const std::size_t n = designs.size();
  std::vector<ExactRequest> requests(n);
  for (std::size_t i = 0; i < n; ++i) parse_request(designs[i], requests[i]);
  std::vector<ExactAnswer> figures(n);
  std::vector<std::vector<SimulatedRun>> runs(n);
  std::vector<std::string> messages(n);
  std::vector<int> statuses(n, 0);
  std::atomic<bool> cancel{false};
  interruptible(cancel, [&]() {
    std::atomic<std::size_t> next{0};
    auto work = [&]() {
      for (std::size_t i = next++; i < n && !cancel.load(); i = next++) {
        statuses[i] = answer_one(requests[i], figures[i], messages[i], cancel,
                                 want_runs ? &runs[i] : nullptr);
        if (statuses[i] == -1) cancel.store(true);  // the rest would be thrown away
      }
    };
    const std::size_t threads = std::min<std::size_t>(n, jobs < 1 ? 1 : jobs);
    std::vector<std::thread> pool;
    for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    for (std::thread& thread : pool) thread.join();
    return 0;
  });
  for (std::size_t i = 0; i < n; ++i)
    if (statuses[i] == -1) throw RequestError(messages[i]);
  py::list answers;
  for (std::size_t i = 0; i < n; ++i) {
    // No runs when the chain answered, or for the positional forms'
    // simulation, which keeps none.
    py::object run_array = py::none();
    if (!runs[i].empty())
      run_array =
          py::array_t<SimulatedRun>(static_cast<py::ssize_t>(runs[i].size()), runs[i].data());
    answers.append(py::make_tuple(figures[i].columns, figures[i].cells, run_array));
  }
  return answers;
}

// Whether name is an option of vantrel-exact: None when it is not, else
// whether it takes a value.
py::object option_takes_value(const std::string& name) {
  bool takes_value = false;
  if (is_procedure_option(name, takes_value)) return py::bool_(takes_value);
  for (const char* option : {"--simulate", "--seed", "--threads", "--figures"})
    if (name == option) return py::bool_(true);
  if (name == "--tsv") return py::bool_(false);
  return py::none();
}

// The level at which the observer described by the named options (an
// --observer and an --alternatives) reaches percent, searched from start
// in steps of step as the figures' target_level is; NaN when it does not.
double target_level(const std::vector<std::string>& words, double percent, double start,
                    double step) {
  std::vector<std::pair<std::string, std::string>> options;
  for (std::size_t i = 0; i + 1 < words.size(); i += 2)
    options.emplace_back(words[i], words[i + 1]);
  Procedure procedure;
  Observer observer;
  ObserverSource source;
  std::string error;
  if (parse_procedure_options(options, procedure, observer, source, error) != 0)
    throw RequestError(error);
  if (observer.form != ObserverForm::loaded)
    return level_at_percent(observer, percent, start, step);
  std::string out, err;
  double level = 0;
  int loaded = 0;
  {
    py::gil_scoped_release unlocked;
    const std::lock_guard<std::mutex> hold(process_wide_mutex);
    CapturedStreams captured;
    loaded = load_observer_function(observer.alternatives, source.function, source.file, source.set,
                                    observer.loaded);
    if (loaded == 0) level = level_at_percent(observer, percent, start, step);
    captured.finish(out, err);
  }
  if (loaded != 0) throw RequestError(message_of(err));
  return level;
}

// vantrel itself with words as its arguments, in the working folder:
// (exit status, standard output, standard error) as the program writes
// them. Not cancellable: Ctrl-C takes effect once it has finished.
py::tuple run_vantrel_words(const std::vector<std::string>& words) {
  std::atomic<bool> cancel{false};
  std::string out, err;
  const int status = interruptible(
      cancel,
      [&]() {
        std::vector<const char*> argv;
        argv.push_back("vantrel");
        for (const std::string& word : words) argv.push_back(word.c_str());
        argv.push_back(nullptr);
        const std::lock_guard<std::mutex> hold(process_wide_mutex);
        CapturedStreams captured;
        const int ran = run_vantrel(static_cast<int>(words.size()) + 1, argv.data());
        captured.finish(out, err);
        return ran;
      },
      false);
  return py::make_tuple(status, py::bytes(out), py::bytes(err));
}

// For the benchmark: seconds that repeats parses and answers of words
// take in this thread, as vantrel-exact does its work, with none of the
// module's own steps around them.
double engine_seconds(const std::vector<std::string>& words, int repeats) {
  py::gil_scoped_release unlocked;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < repeats; ++i) {
    ExactRequest request;
    ExactAnswer figures;
    std::string error;
    if (parse_exact_request(words, request, error) != 0 ||
        answer_exact_request(request, figures, error) != 0)
      throw RequestError(error);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace
}  // namespace vantrel

PYBIND11_MODULE(_vantrel, m) {
  using namespace vantrel;
  m.doc() = "vantrel's engine in process; use the package vantrel, not this module.";
  PYBIND11_NUMPY_DTYPE(SimulatedRun, estimate, trials, overruns);
  look_up_python_signals();
  m.attr("version") = VANTREL_VERSION;
  py::register_exception<RequestError>(m, "VantrelError", PyExc_ValueError);
  m.def("answer_many", &answer_many, py::arg("designs"), py::arg("want_runs") = false,
        py::arg("jobs") = 1,
        "vantrel-exact's answers to a list of argument lists, on jobs threads: a list of "
        "(columns, cells, runs or None).");
  m.def("option_takes_value", &option_takes_value, py::arg("name"),
        "None for a name vantrel-exact does not take, else whether it takes a value.");
  m.def("target_level", &target_level, py::arg("words"), py::arg("percent"), py::arg("start"),
        py::arg("step"), "The observer's level at percent correct (NaN where it never is).");
  m.def("run_vantrel", &run_vantrel_words, py::arg("words"),
        "vantrel with words as its arguments: (status, stdout bytes, stderr bytes).");
  m.def("engine_seconds", &engine_seconds, py::arg("words"), py::arg("repeats"),
        "Seconds of repeats parses and answers of inline-observer words, for the benchmark.");
}
