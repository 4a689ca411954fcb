// Measurement acquisition: start, stop, fetching each new value (service
// request over GPIB, polling over RS-232) and the status registers.
#include <chrono>
#include <cstring>

#include "NV4817.h"
#include "gpib_layer.h"
#include "nv4817_area_support.h"

namespace {

const char kStart[] = "IN";
const char kAbort[] = "AB";
const char kAskOperation[] = "S:O:C?";
const char kAskQuestionable[] = ":STAT:QUES?";
const char kAskQuestionableFres[] = ":STAT:QUES:FRES?";
const char kAskStandardEvent[] = "*ESR?";
const char kAskSystemError[] = ":SYSTEM:ERROR?";
const char kFetch[] = "FE?";
const char kOverRange[] = ">>>";

// Status bytes of a serial poll that the wait for a value acts on.
constexpr int kQuestionableRequest = 72;  // service request + questionable summary
constexpr int kBothSummaries = 200;       // + operation summary
constexpr int kOperationRequest = 192;    // service request + operation summary
constexpr int kEmptyStatusByte = 0;
constexpr int kExecutionError = 16;  // standard event status bit

// A meter whose error queue never empties must not hold the caller for
// ever: the queue of the meter holds far fewer entries than this.
constexpr int kSystemErrorMaxReads = 100;

// Service requests one value read acts on at most; a value takes one or two.
constexpr int kMaxPollsPerRead = 100;
// The bound of a value read on a session that waits without a time-out.
constexpr double kUnlimitedReadBoundSeconds = 10.0;

using namespace nv4817_area;

// Where a read operation puts the value: either the whole answer text, or
// its number and unit word.
struct Reading {
  double* value = nullptr;
  char* unit = nullptr;
  char* text = nullptr;

  void blank() const {
    if (text)
      text[0] = '\0';
    else
      *value = 0.0;
  }
  void deliver(const char* answer) const {
    if (text) {
      nv4817_copy_text(text, NV4817_ANSWER_SIZE, answer);
      return;
    }
    const int length = leading_number_length(answer);
    if (length == 0) return;
    leading_real(answer, value);
    const char* word = answer + length;
    while (*word == ' ' || *word == '\t') ++word;
    if (*word) first_word(word, unit, NV4817_ANSWER_SIZE);
  }
};

// Reads the questionable registers after the meter has flagged a condition:
// a FRES code blanks the reading and is returned.
int questionable_condition(int instr_id, const Reading& reading) {
  char answer[NV4817_BUFFER_SIZE];
  int status;
  if ((status = query(instr_id, answer, kAskOperation)) ||
      (status = query(instr_id, answer, kAskQuestionable)))
    return status;
  int reg = 0;
  const int code = nv4817_read_quest_fres_reg(instr_id, &reg);
  if (code >= NV4817_FRES_TEMP_COMP && code <= NV4817_FRES_MEAS_U_OVER) reading.blank();
  return code;
}

int fetch(int instr_id, const Reading& reading) {
  char answer[NV4817_BUFFER_SIZE];
  int status;
  if ((status = query(instr_id, answer, kFetch))) return status;
  reading.deliver(answer);
  return 0;
}

// A failure of the wait itself: the meter did not come with a value.
int line_failure(int code) {
  nv4817_trace_failure(code);
  line_failed = 1;
  return fail(code);
}

// GPIB: the meter raises a service request for a new value or a condition.
// A meter that keeps requesting service without ever flagging a value (a
// garbled answer, a stuck register) must not hold the caller: the wait ends
// after the session's time-out, or after kMaxPollsPerRead requests, like a
// meter that does not answer.
int read_gpib(int instr_id, const Reading& reading) {
  const int device = nv4817_gpib_device_of(instr_id);
  const double timeout = gpib::device_timeout_seconds(device);
  const auto deadline =
      std::chrono::steady_clock::now() +
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(
          std::chrono::duration<double>(timeout > 0 ? timeout : kUnlimitedReadBoundSeconds));
  char answer[NV4817_BUFFER_SIZE];
  int flags = 0;
  for (int polls = 0; !(flags & VALUE_AVAILABLE_MASK); ++polls) {
    if (polls >= kMaxPollsPerRead || (polls > 0 && std::chrono::steady_clock::now() >= deadline))
      return line_failure(NV4817_ERR_WAIT_SRQ);
    if (gpib::ibwait(device, gpib::TIMO | gpib::RQS) & (gpib::ERR | gpib::TIMO))
      return line_failure(NV4817_ERR_WAIT_SRQ);
    char status_byte = 0;
    if (gpib::ibrsp(device, &status_byte) & gpib::ERR) return line_failure(NV4817_ERR_SPOLL);
    nv4817_trace_poll(static_cast<unsigned char>(status_byte));
    switch (static_cast<unsigned char>(status_byte)) {
      case kQuestionableRequest:
      case kBothSummaries:
        return questionable_condition(instr_id, reading);
      case kOperationRequest: {
        const int status = query(instr_id, answer, kAskOperation);
        if (status) return status;
        nv4817_leading_int(answer, &flags);
        break;
      }
      case kEmptyStatusByte:
        // An empty request while the meter is not measuring will never be
        // followed by a value.
        if (!(flags & MEASURING_MASK)) return NV4817_ERR_EMPTY_SRQ;
        break;
      default:
        break;
    }
  }
  return fetch(instr_id, reading);
}

// RS-232: one look at the operation condition per call, no waiting.
int read_rs232(int instr_id, const Reading& reading) {
  char answer[NV4817_BUFFER_SIZE];
  int status;
  if ((status = query(instr_id, answer, kAskOperation))) return status;
  int flags = 0;
  nv4817_leading_int(answer, &flags);
  if (!(flags & VALUE_AVAILABLE_MASK)) return NV4817_NO_NEW_VALUE;
  // A lost value answer is not reported: the next call simply tries again.
  // last_status keeps the transfer's code for a caller who wants to know.
  if (query(instr_id, answer, kFetch)) return 0;
  if (std::strstr(answer, kOverRange)) {
    reading.blank();
    int reg = 0;
    const int code = nv4817_read_quest_fres_reg(instr_id, &reg);
    return code ? code : NV4817_OVER_RANGE;
  }
  reading.deliver(answer);
  return 0;
}

int read_value(int instr_id, const Reading& reading) {
  if (begin(instr_id)) return last_status;
  return transport == NV4817_GPIB ? read_gpib(instr_id, reading) : read_rs232(instr_id, reading);
}

int read_decimal_register(int instr_id, const char* query_text, int* value) {
  if (begin(instr_id)) return last_status;
  char answer[NV4817_BUFFER_SIZE];
  const int status = query(instr_id, answer, query_text);
  if (status) return status;
  nv4817_leading_int(answer, value);
  return 0;
}

}  // namespace

int nv4817_meas_start(int instr_id) {
  if (begin(instr_id)) return last_status;
  return send(instr_id, kStart);
}

int nv4817_meas_stop(int instr_id) {
  if (begin(instr_id)) return last_status;
  int status;
  if ((status = send(instr_id, kAbort))) return status;
  if (transport != NV4817_GPIB) return 0;
  char answer[NV4817_BUFFER_SIZE];
  if ((status = query(instr_id, answer, kAskOperation)) ||
      (status = query(instr_id, answer, kAskQuestionable)))
    return status;
  // The poll clears a request for service left from the measurement.
  char status_byte = 0;
  if (gpib::ibrsp(nv4817_gpib_device_of(instr_id), &status_byte) & gpib::ERR)
    return fail(gpib::iberr);
  return 0;
}

int nv4817_meas_read(int instr_id, double* value, char* unit) {
  return read_value(instr_id, Reading{value, unit, nullptr});
}

int nv4817_meas_read_string(int instr_id, char* text) {
  return read_value(instr_id, Reading{nullptr, nullptr, text});
}

int nv4817_spoll(int instr_id, int* status_byte) {
  char byte = 0;
  if (gpib::ibrsp(nv4817_gpib_device_of(instr_id), &byte) & gpib::ERR)
    return fail(NV4817_ERR_SPOLL);
  *status_byte = static_cast<unsigned char>(byte);
  return 0;
}

int nv4817_read_oper_event_reg(int instr_id, int* value) {
  return read_decimal_register(instr_id, kAskOperation, value);
}

int nv4817_read_quest_reg(int instr_id, int* value) {
  return read_decimal_register(instr_id, kAskQuestionable, value);
}

int nv4817_read_std_event_reg(int instr_id, int* value) {
  return read_decimal_register(instr_id, kAskStandardEvent, value);
}

int nv4817_read_quest_fres_reg(int instr_id, int* value) {
  if (begin(instr_id)) return last_status;
  char answer[NV4817_BUFFER_SIZE];
  const int status = query(instr_id, answer, kAskQuestionableFres);
  if (status) return status;
  int reg = 0;
  if (!nv4817_leading_hex(answer, &reg)) return 0;
  *value = reg;
  // Only the highest condition is reported: 310 for bit 7 down to 317 for bit 0.
  for (int bit = 7; bit >= 0; --bit)
    if (reg & (1 << bit)) return fail(NV4817_FRES_TEMP_COMP + (7 - bit));
  return 0;
}

int nv4817_system_error(int instr_id) {
  if (begin(instr_id)) return last_status;
  char answer[NV4817_BUFFER_SIZE];
  int first = 0;
  for (int reads = 0; reads < kSystemErrorMaxReads; ++reads) {
    const int status = query(instr_id, answer, kAskSystemError);
    if (status) return status;
    int number = 0;  // an answer without a number ends the queue like 0
    nv4817_leading_int(answer, &number);
    if (number == 0) break;
    if (first == 0) first = number;
  }
  return first;
}

int nv4817_get_exe_error(int instr_id) {
  if (begin(instr_id)) return last_status;
  char answer[NV4817_BUFFER_SIZE];
  const int status = query(instr_id, answer, kAskStandardEvent);
  if (status) return status;
  int events = 0;
  nv4817_leading_int(answer, &events);
  return (events & kExecutionError) ? nv4817_system_error(instr_id) : 0;
}
