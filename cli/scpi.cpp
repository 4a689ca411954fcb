// scpi, idn, driver: messages to the meter and driver operations by name.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "NV4817.h"
#include "NV4817_registry.h"
#include "ScpiServer.h"
#include "commands.h"
#include "terminal.h"

namespace cli {

namespace {

// A message the meter refused is most often misspelt.
int report_message(int status) {
  // The status is reported first; the hint follows only for a NAK, and the exit code stays the one
  // report returned.
  const int code = report(status);
  if (status == NV4817_ERR_NAK)
    std::fprintf(stderr, "check the message's spelling and parameters against the meter's command list\n");
  return code;
}

int scpi(Session& session, const std::string& text) {
  // A query by its header: "DAT:STATE:NAME? 3" asks as much as "*IDN?".
  if (scpi_is_query(text)) {
    // Zero-filled, so the buffer is already a terminated string before the driver writes the
    // answer into it.
    char answer[NV4817_ANSWER_SIZE] = {};
    const int status = nv4817_receive_scpi(session.handle, text.c_str(), answer);
    // A failed query prints no answer line, but its status still goes through report_message, so a
    // refused query also gets the spelling hint.
    if (status == 0) print_line(answer);
    return report_message(status);
  }
  // Any text that scpi_is_query does not take for a query is sent as a command, and no answer is
  // read.
  return report_message(nv4817_send_scpi(session.handle, text.c_str()));
}

// Inputs come from the command line in call order; outputs are printed as
// name=value lines after the status.
int driver(Session& session, const std::vector<std::string>& args) {
  if (args.empty()) {
    std::fprintf(stderr, "driver needs an operation name (see: tessaro-cli --list)\n");
    return 2;
  }
  const nv4817_operation* op = nv4817_find_operation(args[0].c_str());
  if (!op) {
    std::fprintf(stderr, "unknown operation %s\n", args[0].c_str());
    return 2;
  }
  // One slot for each parameter, inputs and outputs alike, so values[p] lines up with
  // op->params[p] when invoke reads inputs and writes outputs.
  std::vector<nv4817_arg> values(op->params.size());
  // args[0] is the name, so inputs start at args[1]. For example, with parameters (integer a,
  // int_out b, real c) and args "op 3 2.5": a=3, b is skipped, c=2.5, and next ends at 3, equal to
  // args.size().
  size_t next = 1;
  for (size_t p = 0; p < op->params.size(); ++p) {
    const nv4817_param& param = op->params[p];
    const bool input = param.kind == nv4817_kind::integer || param.kind == nv4817_kind::real ||
                       param.kind == nv4817_kind::text_in;
    // Output parameters take no word from the command line.
    if (!input) continue;
    if (next >= args.size()) {
      std::fprintf(stderr, "%s: missing %s\n", op->name, param.name);
      return 2;
    }
    const char* text = args[next++].c_str();
    bool ok = true;
    // Text inputs are copied without any check, so ok stays true for them.
    if (param.kind == nv4817_kind::integer) ok = parse_int(text, values[p].i);
    else if (param.kind == nv4817_kind::real) ok = parse_double(text, values[p].d);
    else nv4817_copy_text(values[p].text, sizeof values[p].text, text);
    if (!ok) {
      std::fprintf(stderr, "%s: %s is not a number: %s\n", op->name, param.name, text);
      return 2;
    }
  }
  // Leftover words are refused before the operation runs, so a miscounted call never reaches the
  // meter.
  if (next != args.size()) {
    std::fprintf(stderr, "%s: too many arguments\n", op->name);
    return 2;
  }
  const int status = op->invoke(session.handle, values.data());
  // status= is printed on failure too, and the output lines still follow it.
  std::printf("status=%d\n", status);
  for (size_t p = 0; p < op->params.size(); ++p) {
    const nv4817_param& param = op->params[p];
    if (param.kind == nv4817_kind::int_out) std::printf("%s=%d\n", param.name, values[p].i);
    if (param.kind == nv4817_kind::real_out) std::printf("%s=%.10g\n", param.name, values[p].d);
    if (param.kind == nv4817_kind::text_out)
      std::printf("%s=%s\n", param.name, terminal_text(values[p].text).c_str());
  }
  // The exit code comes from report, after every output line has been printed.
  return report(status);
}

}  // namespace

Invocation define_scpi(CLI::App& parser) {
  describe_command(parser, "scpi TEXT", "send a command, or a query (ending in ?) and print its answer");
  // Shared, so the lambdas below keep the collected texts after this function returns.
  auto texts = std::make_shared<std::vector<std::string>>();
  parser.add_option("TEXT", *texts, "the message; a query's first word ends in ?")->type_name("");
  // A text that looks like an option is sent as it is.
  parser.allow_extras();
  // Joins the positional text with the words allow_extras left unparsed. The parser is captured by
  // reference and must outlive the invocation.
  auto given = [&parser, texts] {
    std::vector<std::string> all = *texts;
    for (const std::string& extra : parser.remaining()) all.push_back(extra);
    return all;
  };
  Invocation invocation;
  // Exactly one word in all: a message with spaces must be quoted as one argument.
  invocation.fits = [given] { return given().size() == 1; };
  invocation.misuse = [](const std::vector<std::string>&) {
    std::fprintf(stderr, "scpi needs exactly one text\n");
    return 2;
  };
  invocation.run = [given](Session& session) { return scpi(session, given().front()); };
  return invocation;
}

Invocation define_idn(CLI::App& parser) {
  describe_command(parser, "idn", "print the identification read when connecting");
  parser.allow_extras();   // anything after it is not looked at
  Invocation invocation;
  // Prints the identification the session already holds; nothing is sent to the meter.
  invocation.run = [](Session& session) {
    print_line(session.identification);
    return 0;
  };
  return invocation;
}

Invocation define_driver(CLI::App& parser) {
  describe_command(parser, "driver NAME ARGS",
                   "call a driver operation with its inputs; prints status= and outputs");
  parser.footer("NAME is an operation of --list, ARGS its inputs in call order.");
  // The operation and its inputs as they stand, a negative number too;
  // the operation's own table checks them.
  parser.prefix_command();
  Invocation invocation;
  // At run time, remaining() holds the name and its inputs, which prefix_command left unparsed.
  invocation.run = [&parser](Session& session) { return driver(session, parser.remaining()); };
  return invocation;
}

// Prints one line per operation: its name, then its parameters in call order, with outputs in
// brackets.
void list_operations() {
  for (const nv4817_operation& op : nv4817_operations()) {
    std::printf("%s", op.name);
    for (const nv4817_param& param : op.params) {
      const bool output = param.kind == nv4817_kind::int_out ||
                          param.kind == nv4817_kind::real_out ||
                          param.kind == nv4817_kind::text_out;
      std::printf(output ? " [%s]" : " %s", param.name);
    }
    std::printf("\n");
  }
}
}  // namespace cli
