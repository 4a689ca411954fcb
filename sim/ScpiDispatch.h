// Program-message parsing and the meter's command table. Adding a command is
// one table entry in ScpiDispatch.cpp plus its handler, which works on the
// MeterState it is given.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "MeterState.h"

namespace tsim {

struct Reply {
  bool accepted = true;     // false: the message queued an error (the RS-232 link answers NAK)
  bool has_answer = false;  // a query produced an answer
  std::string answer;       // without line end
  bool reading = false;     // the answer is a measured value ("FE?")
};

// One message being executed.
struct Call {
  MeterState& meter;
  std::chrono::steady_clock::time_point now;
  std::vector<std::string> args;
  Reply reply;

  void answer(std::string text);
  void error(int code, const char* text);
  // Argument `index` as an integer within [min, max]; otherwise queues
  // -222 "Data out of range" and returns false.
  bool integer_arg(size_t index, long min, long max, long& value);
};

using Handler = void (*)(Call&);

// `headers` spells the header in SCPI mnemonics: upper-case letters give the
// short form, the whole word the long form, "[:NODE]" is optional, a trailing
// '?' makes it a query and '|' separates alternative spellings.
struct CommandSpec {
  const char* headers;
  int args;  // exact argument count; -1 leaves the check to the handler
  Handler handler;
};

const std::vector<CommandSpec>& command_table();

// Whether a received header (leading ':' optional, any letter case) fits `pattern`.
bool header_matches(std::string_view pattern, std::string_view header);
bool is_query(std::string_view message);

// Executes one message on the meter (the caller holds the meter's lock).
Reply dispatch(MeterState& meter, std::string_view message,
               std::chrono::steady_clock::time_point now);

}  // namespace tsim
