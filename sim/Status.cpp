/*
 * Models the meter's status registers. Event bits are latched by the set and raise calls, which
 * also note in new_reasons_ each status-byte summary that gained an enabled event.
 * update_request() turns the current summary bits and those new reasons into the service request
 * flag, which serial_poll() reports and clears. Reading any event register returns it and clears
 * it. Each pushed error also raises the execution-error bit of the standard event register.
 */
#include "Status.h"

namespace tsim {

void StatusModel::latch_operation(uint16_t bits) {
  oper_event_ |= bits;
  // Only a latched bit that is also enabled counts as a new reason for the summary.
  if (bits & operation_enable) new_reasons_ |= kStbOperation;
}

void StatusModel::latch_questionable(uint16_t bits) {
  ques_event_ |= bits;
  if (bits & questionable_enable) new_reasons_ |= kStbQuestionable;
}

void StatusModel::set_operation(uint16_t bits) {
  // Only bits not already in the condition are rising edges: with condition 16,
  // set_operation(16|256) latches just 256.
  const uint16_t rising = bits & ~oper_condition_;
  oper_condition_ |= bits;
  if (rising) latch_operation(rising);
}

void StatusModel::clear_operation(uint16_t bits) { oper_condition_ &= ~bits; }

uint16_t StatusModel::read_operation_event() {
  const uint16_t value = oper_event_;
  oper_event_ = 0;
  return value;
}

void StatusModel::raise_resistance(uint8_t bits) {
  // A call with no bits neither latches nor marks a reason.
  if (!bits) return;
  fres_event_ |= bits;
  // Every new resistance fault is a new reason, even while the summary bit
  // still holds an older one.
  latch_questionable(kQuesResistance);
}

uint16_t StatusModel::questionable_condition() const {
  // No separate condition register is kept: the bit stays set while any resistance event bit is
  // unread.
  return fres_event_ ? kQuesResistance : 0;
}

uint16_t StatusModel::read_questionable_event() {
  const uint16_t value = ques_event_;
  ques_event_ = 0;
  return value;
}

uint8_t StatusModel::read_resistance_event() {
  const uint8_t value = fres_event_;
  fres_event_ = 0;
  return value;
}

void StatusModel::raise_standard_event(uint8_t bits) {
  esr_ |= bits;
  if (bits & standard_event_enable) new_reasons_ |= kStbEventSummary;
}

uint8_t StatusModel::read_standard_event() {
  const uint8_t value = esr_;
  esr_ = 0;
  return value;
}

void StatusModel::push_error(int code, std::string text) {
  raise_standard_event(kEsrExecutionError);
  // At 20 entries the last one is overwritten with -350 and the new error is dropped, though the
  // event bit is still raised.
  if (errors_.size() >= kErrorQueueSize) {
    errors_.back() = {-350, "Queue overflow"};
    return;
  }
  errors_.push_back({code, std::move(text)});
}

QueuedError StatusModel::pop_error() {
  if (errors_.empty()) return {0, "No error"};
  QueuedError e = std::move(errors_.front());
  errors_.pop_front();
  return e;
}

uint8_t StatusModel::summary_bits() const {
  uint8_t stb = 0;
  if (ques_event_ & questionable_enable) stb |= kStbQuestionable;
  if (esr_ & standard_event_enable) stb |= kStbEventSummary;
  if (oper_event_ & operation_enable) stb |= kStbOperation;
  return stb;
}

uint8_t StatusModel::status_byte() const {
  const uint8_t stb = summary_bits();
  // Bit 6 of the enable mask is ignored; for example, stb 32 with enable 32 gives 96.
  const bool mss = (stb & service_request_enable & ~kStbRequestService) != 0;
  return stb | (mss ? kStbRequestService : 0);
}

uint8_t StatusModel::serial_poll() {
  // A serial poll reports the latched request flag, not the live summary, then clears it.
  const uint8_t stb = summary_bits() | (rqs_ ? kStbRequestService : 0);
  rqs_ = false;
  return stb;
}

void StatusModel::update_request() {
  const uint8_t enabled = service_request_enable & ~kStbRequestService;
  const bool summary = (summary_bits() & enabled) != 0;
  if (!summary) {
    rqs_ = false;
  } else if (!summary_was_set_ || (new_reasons_ & enabled)) {
    rqs_ = true;
  }
  summary_was_set_ = summary;
  new_reasons_ = 0;
}

// Conditions, enable masks and the request flag are kept; the next update_request() drops the
// request because the summary is now empty.
void StatusModel::clear() {
  oper_event_ = 0;
  ques_event_ = 0;
  fres_event_ = 0;
  esr_ = 0;
  errors_.clear();
}

void StatusModel::preset_enables() {
  // The standard event and service request enables stay as they are.
  operation_enable = 0;
  questionable_enable = 0;
}

}  // namespace tsim
