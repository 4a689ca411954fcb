/*
 * Parses SCPI program messages and runs them against a MeterState. parse_message() splits a
 * message into a header and comma-separated arguments. dispatch() walks command_table() in order
 * and, after checking the argument count, runs the first entry whose header pattern matches.
 * Patterns accept the long or short form of each keyword case-insensitively, with optional
 * keywords in brackets and alternatives separated by '|'. Handlers get a Call holding the state,
 * the current time, the arguments and the Reply. They report problems through Call::error(), which
 * queues the error and marks the message rejected.
 */
#include "ScpiDispatch.h"

#include "Commands.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tsim {

// ---- parsing ----

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

bool same_text(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

struct Node {
  std::string_view word;  // long form as written in the pattern
  // For "STATus" this is 4, giving the short form "STAT"; for "*IDN" it is the whole word.
  size_t short_len;       // leading characters that are not lower-case letters
  bool optional;
};

bool node_matches(const Node& node, std::string_view part) {
  // Only the exact long or exact short form matches: "STATUS" and "stat" match STATus, "STATU"
  // does not.
  return same_text(node.word, part) || same_text(node.word.substr(0, node.short_len), part);
}

std::vector<Node> parse_pattern(std::string_view pattern) {
  std::vector<Node> nodes;
  size_t i = 0;
  while (i < pattern.size()) {
    bool optional = false;
    // A '[' makes the following keyword optional, and the colon inside it is skipped.
    // "STATus:OPERation[:EVENt]" yields STATus, OPERation and an optional EVENt.
    if (pattern[i] == '[') {
      optional = true;
      ++i;
    }
    if (i < pattern.size() && pattern[i] == ':') ++i;
    size_t end = i;
    while (end < pattern.size() && pattern[end] != ':' && pattern[end] != '[' &&
           pattern[end] != ']')
      ++end;
    std::string_view word = pattern.substr(i, end - i);
    size_t short_len = 0;
    while (short_len < word.size() && !std::islower(static_cast<unsigned char>(word[short_len])))
      ++short_len;
    nodes.push_back({word, short_len, optional});
    i = end;
    if (i < pattern.size() && pattern[i] == ']') ++i;
  }
  return nodes;
}

std::vector<std::string_view> split(std::string_view s, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    const size_t pos = s.find(separator, start);
    // Every call yields at least one part: an empty string gives one empty part, and "a::b" gives
    // "a", "" and "b".
    parts.push_back(s.substr(start, pos == std::string_view::npos ? s.npos : pos - start));
    if (pos == std::string_view::npos) return parts;
    start = pos + 1;
  }
}

bool match_nodes(const std::vector<Node>& nodes, size_t n,
                 const std::vector<std::string_view>& parts, size_t p) {
  // Once all pattern keywords are used, the pattern matches only if every header part is used too.
  if (n == nodes.size()) return p == parts.size();
  // An optional keyword is first tried as absent, then as present. "STAT:OPER" and
  // "STAT:OPER:EVEN" therefore both match STATus:OPERation[:EVENt].
  if (nodes[n].optional && match_nodes(nodes, n + 1, parts, p)) return true;
  return p < parts.size() && node_matches(nodes[n], parts[p]) &&
         match_nodes(nodes, n + 1, parts, p + 1);
}

bool alternative_matches(std::string_view pattern, std::string_view header) {
  const bool pattern_query = !pattern.empty() && pattern.back() == '?';
  const bool header_query = !header.empty() && header.back() == '?';
  // The query mark must agree, so "*IDN" never matches "*IDN?".
  if (pattern_query != header_query) return false;
  if (pattern_query) {
    pattern.remove_suffix(1);
    header.remove_suffix(1);
  }
  // One leading colon on the header is allowed, so ":STAT:PRES" matches like "STAT:PRES"; a header
  // of only ":" matches nothing.
  if (!header.empty() && header.front() == ':') header.remove_prefix(1);
  if (header.empty()) return false;
  return match_nodes(parse_pattern(pattern), 0, split(header, ':'), 0);
}

struct Message {
  std::string_view header;
  std::vector<std::string> args;
};

Message parse_message(std::string_view text) {
  text = trim(text);
  size_t end = 0;
  while (end < text.size() && !is_blank(text[end])) ++end;
  Message m{text.substr(0, end), {}};
  const std::string_view rest = trim(text.substr(end));
  // No text after the header means no arguments rather than one empty argument; "*SRE 1,,2" does
  // give an empty middle argument.
  if (rest.empty()) return m;
  for (std::string_view arg : split(rest, ',')) m.args.emplace_back(trim(arg));
  return m;
}

}  // namespace

bool header_matches(std::string_view pattern, std::string_view header) {
  for (std::string_view alternative : split(pattern, '|')) {
    if (alternative_matches(alternative, header)) return true;
  }
  return false;
}

// Only the header decides: "*IDN?" is a query, while "*SRE 16" and an empty message are not.
bool is_query(std::string_view message) {
  const std::string_view header = parse_message(message).header;
  return !header.empty() && header.back() == '?';
}

// ---- calls ----

void Call::answer(std::string text) {
  reply.has_answer = true;
  reply.answer = std::move(text);
}

void Call::error(int code, const char* text) {
  // Each call queues another error, and nothing here sets accepted back to true.
  meter.status.push_error(code, text);
  reply.accepted = false;  // a rejected message: the RS-232 link answers NAK
}

bool Call::integer_arg(size_t index, long min, long max, long& value) {
  // An index past the arguments queues -109, as dispatch does for too few arguments.
  if (index >= args.size()) {
    error(-109, "Missing parameter");
    return false;
  }
  const char* text = args[index].c_str();
  char* end = nullptr;
  // strtod accepts any decimal form, so "1e1" is 10 and "254.6" rounds to 255. For 0..255,
  // "255.5", "nan", "inf", "" and "12V" all give -222.
  const double number = std::strtod(text, &end);
  // Decimal numeric data may carry a fraction; the meter rounds it.
  if (end == text || *end != '\0' || !std::isfinite(number) ||
      number < static_cast<double>(min) - 0.5 || number >= static_cast<double>(max) + 0.5) {
    error(-222, "Data out of range");
    return false;
  }
  value = std::lround(number);
  return true;
}

// ---- handlers ----

namespace {

void answer_number(Call& c, long value) { c.answer(std::to_string(value)); }

void identify(Call& c) {
  const Identity& id = c.meter.identity;
  c.answer(id.manufacturer + ',' + id.model + ',' + id.serial_number + ',' + id.firmware + ',' +
           id.extra);
}

void reset(Call& c) { c.meter.reset_settings(); }
void clear_status(Call& c) { c.meter.status.clear(); }
void operation_complete(Call& c) { c.meter.status.raise_standard_event(kEsrOperationComplete); }
void operation_complete_query(Call& c) { c.answer("1"); }
void wait_to_continue(Call&) {}  // every command completes at once
void self_test(Call& c) { c.answer("0"); }

void set_service_request_enable(Call& c) {
  long v;
  // The request-service bit is cleared from the stored value, so it can never be enabled.
  if (c.integer_arg(0, 0, 255, v)) c.meter.status.service_request_enable = v & ~kStbRequestService;
}
void service_request_enable(Call& c) { answer_number(c, c.meter.status.service_request_enable); }

void set_event_status_enable(Call& c) {
  long v;
  if (c.integer_arg(0, 0, 255, v)) c.meter.status.standard_event_enable = static_cast<uint8_t>(v);
}
void event_status_enable(Call& c) { answer_number(c, c.meter.status.standard_event_enable); }
void event_status(Call& c) { answer_number(c, c.meter.status.read_standard_event()); }
void status_byte(Call& c) { answer_number(c, c.meter.status.status_byte()); }

// Bit 15 of a SCPI register is always 0.
void set_operation_enable(Call& c) {
  long v;
  // "STAT:OPER:ENAB 65535" stores 32767.
  if (c.integer_arg(0, 0, 65535, v)) c.meter.status.operation_enable = v & 0x7FFF;
}
void operation_enable(Call& c) { answer_number(c, c.meter.status.operation_enable); }
void operation_event(Call& c) { answer_number(c, c.meter.status.read_operation_event()); }
void operation_condition(Call& c) { answer_number(c, c.meter.status.operation_condition()); }

void set_questionable_enable(Call& c) {
  long v;
  if (c.integer_arg(0, 0, 65535, v)) c.meter.status.questionable_enable = v & 0x7FFF;
}
void questionable_enable(Call& c) { answer_number(c, c.meter.status.questionable_enable); }
void questionable_event(Call& c) { answer_number(c, c.meter.status.read_questionable_event()); }
void questionable_condition(Call& c) {
  answer_number(c, c.meter.status.questionable_condition());
}
void resistance_event(Call& c) {
  char text[8];
  // Upper-case hexadecimal without a prefix: a register value of 26 answers "1A".
  std::snprintf(text, sizeof text, "%X", c.meter.status.read_resistance_event());
  c.answer(text);
}
void status_preset(Call& c) { c.meter.status.preset_enables(); }

void next_error(Call& c) {
  const QueuedError e = c.meter.status.pop_error();
  // The answer is the code, a comma and the text in double quotes, for example -113,"Undefined
  // header".
  c.answer(std::to_string(e.code) + ",\"" + e.text + '"');
}

void start_measuring(Call& c) { c.meter.start_measuring(c.now); }
void abort_measuring(Call& c) { c.meter.abort_measuring(); }
void fetch_value(Call& c) {
  c.answer(c.meter.fetch_value());
  // Marks the reply as a measured value, which Rs232Server counts in its DeliveryLog.
  c.reply.reading = true;
}

}  // namespace

namespace {

// Entries are tried in this order and the first match wins, so a header that two entries accept
// runs the earlier one.
std::vector<CommandSpec> core_commands() {
  return {
      // IEEE 488.2 common commands.
      {"*IDN?", 0, identify},
      {"*RST", 0, reset},
      {"*CLS", 0, clear_status},
      {"*OPC", 0, operation_complete},
      {"*OPC?", 0, operation_complete_query},
      {"*WAI", 0, wait_to_continue},
      {"*TST?", 0, self_test},
      {"*SRE", 1, set_service_request_enable},
      {"*SRE?", 0, service_request_enable},
      {"*ESE", 1, set_event_status_enable},
      {"*ESE?", 0, event_status_enable},
      {"*ESR?", 0, event_status},
      {"*STB?", 0, status_byte},
      // Status subsystem.
      {"STATus:OPERation[:EVENt]?", 0, operation_event},
      {"STATus:OPERation:CONDition?|S:O:C?", 0, operation_condition},
      {"STATus:OPERation:ENABle", 1, set_operation_enable},
      {"STATus:OPERation:ENABle?", 0, operation_enable},
      {"STATus:QUEStionable[:EVENt]?", 0, questionable_event},
      {"STATus:QUEStionable:CONDition?", 0, questionable_condition},
      {"STATus:QUEStionable:ENABle", 1, set_questionable_enable},
      {"STATus:QUEStionable:ENABle?", 0, questionable_enable},
      {"STATus:QUEStionable:FRESistance[:EVENt]?", 0, resistance_event},
      {"STATus:PRESet", 0, status_preset},
      {"SYSTem:ERRor[:NEXT]?", 0, next_error},
      // Measurement.
      {"IN", 0, start_measuring},
      {"AB", 0, abort_measuring},
      {"FE?", 0, fetch_value},
  };
}

}  // namespace

const std::vector<CommandSpec>& command_table() {
  // Built once, on the first call: the core commands come first, then each area's commands in the
  // order listed. C++11 makes the initialisation of a function-local static thread-safe.
  static const std::vector<CommandSpec> table = [] {
    std::vector<CommandSpec> all = core_commands();
    for (auto area : {measurement_commands, comparator_commands, temperature_commands,
                      calibration_commands, logger_commands, system_commands}) {
      std::vector<CommandSpec> more = area();
      all.insert(all.end(), more.begin(), more.end());
    }
    return all;
  }();
  return table;
}

Reply dispatch(MeterState& meter, std::string_view text,
               std::chrono::steady_clock::time_point now) {
  Message message = parse_message(text);
  if (message.header.empty()) return {};  // an empty message is legal and does nothing
  for (const CommandSpec& entry : command_table()) {
    if (!header_matches(entry.headers, message.header)) continue;
    // The arguments are moved into the Call; message is not used again because this iteration
    // always returns.
    Call call{meter, now, std::move(message.args), {}};
    const int given = static_cast<int>(call.args.size());
    // A negative argument count in the table leaves the count to the handler.
    if (entry.args >= 0 && given < entry.args) {
      call.error(-109, "Missing parameter");
    } else if (entry.args >= 0 && given > entry.args) {
      call.error(-108, "Parameter not allowed");
    } else {
      entry.handler(call);
    }
    return call.reply;
  }
  // No entry matched: error -113 is queued and the message is rejected.
  meter.status.push_error(-113, "Undefined header");
  Reply rejected;
  rejected.accepted = false;
  return rejected;
}

}  // namespace tsim
