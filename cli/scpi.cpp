// scpi, idn, driver: messages to the meter and driver operations by name.
#include <cstdio>
#include <string>
#include <vector>

#include "NV4817.h"
#include "NV4817_registry.h"
#include "ScpiServer.h"
#include "commands.h"
#include "terminal.h"

namespace cli {

int cmd_scpi(Session& session, const std::vector<std::string>& args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "scpi needs exactly one text\n");
    return 2;
  }
  const std::string& text = args[0];
  // A query by its header: "DAT:STATE:NAME? 3" asks as much as "*IDN?".
  if (scpi_is_query(text)) {
    char answer[NV4817_ANSWER_SIZE] = {};
    const int status = nv4817_receive_scpi(session.handle, text.c_str(), answer);
    if (status == 0) print_line(answer);
    return report(status);
  }
  return report(nv4817_send_scpi(session.handle, text.c_str()));
}

int cmd_idn(Session& session, const std::vector<std::string>&) {
  print_line(session.identification);
  return 0;
}

// Inputs come from the command line in call order; outputs are printed as
// name=value lines after the status.
int cmd_driver(Session& session, const std::vector<std::string>& args) {
  if (args.empty()) {
    std::fprintf(stderr, "driver needs an operation name (see: tessaro-cli --list)\n");
    return 2;
  }
  const nv4817_operation* op = nv4817_find_operation(args[0].c_str());
  if (!op) {
    std::fprintf(stderr, "unknown operation %s\n", args[0].c_str());
    return 2;
  }
  std::vector<nv4817_arg> values(op->params.size());
  size_t next = 1;
  for (size_t p = 0; p < op->params.size(); ++p) {
    const nv4817_param& param = op->params[p];
    const bool input = param.kind == nv4817_kind::integer || param.kind == nv4817_kind::real ||
                       param.kind == nv4817_kind::text_in;
    if (!input) continue;
    if (next >= args.size()) {
      std::fprintf(stderr, "%s: missing %s\n", op->name, param.name);
      return 2;
    }
    const char* text = args[next++].c_str();
    bool ok = true;
    if (param.kind == nv4817_kind::integer) ok = parse_int(text, values[p].i);
    else if (param.kind == nv4817_kind::real) ok = parse_double(text, values[p].d);
    else nv4817_copy_text(values[p].text, sizeof values[p].text, text);
    if (!ok) {
      std::fprintf(stderr, "%s: %s is not a number: %s\n", op->name, param.name, text);
      return 2;
    }
  }
  if (next != args.size()) {
    std::fprintf(stderr, "%s: too many arguments\n", op->name);
    return 2;
  }
  const int status = op->invoke(session.handle, values.data());
  std::printf("status=%d\n", status);
  for (size_t p = 0; p < op->params.size(); ++p) {
    const nv4817_param& param = op->params[p];
    if (param.kind == nv4817_kind::int_out) std::printf("%s=%d\n", param.name, values[p].i);
    if (param.kind == nv4817_kind::real_out) std::printf("%s=%.10g\n", param.name, values[p].d);
    if (param.kind == nv4817_kind::text_out)
      std::printf("%s=%s\n", param.name, terminal_text(values[p].text).c_str());
  }
  return report(status);
}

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
