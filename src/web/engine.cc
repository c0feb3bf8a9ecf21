#include "web/engine.h"

#include <string>
#include <vector>

#include "exact/request.h"
#include "procedure/parse.h"
#include "procedure/procedure.h"
#include "staircase/print_value.h"

namespace vantrel {
namespace {

// The text handed back; the page copies it out before its next call.
std::string reply;

std::vector<std::string> split_lines(const char* args) {
  std::vector<std::string> lines;
  std::string line;
  for (const char* c = args ? args : ""; *c; ++c) {
    if (*c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += *c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

void join(const std::vector<std::string>& items, std::string& out) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += '\t';
    out += items[i];
  }
}

const char* refused(const std::string& error) {
  // The positional forms' parser prints its own messages and leaves error
  // empty; the page offers named options only, so this is what remains.
  reply = "-1\n" + (error.empty() ? std::string("vantrel-exact: the request was refused") : error);
  return reply.c_str();
}

// The request args, parsed; the page's worker has one thread to give.
int parse_for_page(const char* args, ExactRequest& request, std::string& error) {
  if (parse_exact_request(split_lines(args), request, error) != 0) return -1;
  request.threads = 1;
  return 0;
}

}  // namespace
}  // namespace vantrel

extern "C" const char* vantrel_web_answer(const char* args) {
  using namespace vantrel;
  ExactRequest request;
  std::string error;
  if (parse_for_page(args, request, error) != 0) return refused(error);
  ExactAnswer answer;
  if (answer_exact_request(request, answer, error) != 0) return refused(error);
  reply = "0\n";
  join(answer.columns, reply);
  reply += '\n';
  join(answer.cells, reply);
  return reply.c_str();
}

extern "C" const char* vantrel_web_percent(const char* args, double from, double to, int points) {
  using namespace vantrel;
  ExactRequest request;
  std::string error;
  if (parse_for_page(args, request, error) != 0) return refused(error);
  if (request.observer.form == ObserverForm::loaded || points < 2 || points > 10000)
    return refused("vantrel-exact: the plot needs an observer given inline");
  reply = "0\n";
  for (int i = 0; i < points; ++i) {
    const double level = from + (to - from) * i / (points - 1);
    char text[64];
    if (i) reply += '\t';
    reply.append(text, write_shortest(text, observer_percent(request.observer, level)));
  }
  return reply.c_str();
}

extern "C" const char* vantrel_web_options_help() { return vantrel::PROCEDURE_OPTIONS_HELP; }
