/*
 * Picks registered operations one at a time from the fuzz input, fills each parameter according to
 * its kind, and invokes the operation on the session. Each text output gets a zeroed declared area
 * followed by canary bytes up to the end of the argument buffer. Afterwards a changed canary or a
 * missing terminator aborts the process. The loop ends after max_calls calls or once the input is
 * used up.
 */
#include "DriverCalls.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "NV4817.h"
#include "NV4817_registry.h"

namespace fuzz {

namespace {

// Filler behind each declared output size; a write past that size shows up as a changed byte
// unless it writes this same value.
constexpr unsigned char kCanary = 0xA5;

void fill_input(const nv4817_param& param, nv4817_arg& arg, FuzzedDataProvider& input) {
  switch (param.kind) {
    case nv4817_kind::integer:
      // Mostly values near the valid ranges, sometimes anything.
      arg.i = input.ConsumeBool() ? input.ConsumeIntegral<int>() : input.ConsumeIntegralInRange(-2, 40);
      break;
    case nv4817_kind::real:
      arg.d = input.ConsumeFloatingPoint<double>();
      break;
    case nv4817_kind::text_in: {
      // Lengths reach 8 past NV4817_BUFFER_SIZE, so over-long text also gets to nv4817_copy_text.
      const std::string text = input.ConsumeRandomLengthString(NV4817_BUFFER_SIZE + 8);
      nv4817_copy_text(arg.text, sizeof arg.text, text.c_str());
      break;
    }
    case nv4817_kind::text_out:
      // Relies on param.size being no larger than arg.text.
      std::memset(arg.text, 0, static_cast<size_t>(param.size));
      std::memset(arg.text + param.size, kCanary, sizeof arg.text - static_cast<size_t>(param.size));
      break;
    default:
      break;
  }
}

void check_output(const nv4817_operation& op, const nv4817_param& param, const nv4817_arg& arg) {
  if (param.kind != nv4817_kind::text_out) return;
  const auto* text = reinterpret_cast<const unsigned char*>(arg.text);
  for (size_t i = static_cast<size_t>(param.size); i < sizeof arg.text; ++i) {
    if (text[i] != kCanary) {
      std::fprintf(stderr, "%s wrote %s beyond its %d bytes\n", op.name, param.name, param.size);
      std::abort();
    }
  }
  // The terminator must lie within the declared size, not merely somewhere in the buffer.
  if (!std::memchr(text, 0, static_cast<size_t>(param.size))) {
    std::fprintf(stderr, "%s left %s without a terminator\n", op.name, param.name);
    std::abort();
  }
}

}  // namespace

void call_driver_operations(int handle, FuzzedDataProvider& input, int max_calls) {
  const auto operations = nv4817_operations();
  for (int call = 0; call < max_calls && input.remaining_bytes() > 0; ++call) {
    const nv4817_operation& op =
        operations[input.ConsumeIntegralInRange<size_t>(0, operations.size() - 1)];
    std::vector<nv4817_arg> args(op.params.size());
    for (size_t p = 0; p < op.params.size(); ++p) fill_input(op.params[p], args[p], input);
    op.invoke(handle, args.data());
    for (size_t p = 0; p < op.params.size(); ++p) check_output(op, op.params[p], args[p]);
  }
}

}  // namespace fuzz
