// IEEE 488.2 / SCPI status model of the meter: operation and questionable
// registers, the resistance sub-register, the standard event register, the
// error queue, and the status byte with its service request.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <utility>

namespace tsim {

// Status byte bits.
constexpr uint8_t kStbQuestionable = 8;
constexpr uint8_t kStbEventSummary = 32;
constexpr uint8_t kStbRequestService = 64;
constexpr uint8_t kStbOperation = 128;

// Operation condition bits.
constexpr uint16_t kOperMeasuring = 16;
constexpr uint16_t kOperValueAvailable = 256;

// Questionable bit that summarises the resistance (FRES) sub-register.
constexpr uint16_t kQuesResistance = 512;

// Standard event status bits.
constexpr uint8_t kEsrOperationComplete = 1;
constexpr uint8_t kEsrExecutionError = 16;

struct QueuedError {
  int code = 0;
  std::string text;
};

class StatusModel {
 public:
  static constexpr size_t kErrorQueueSize = 20;

  // Operation register: condition bits; rising edges latch event bits.
  void set_operation(uint16_t bits);
  void clear_operation(uint16_t bits);
  uint16_t operation_condition() const { return oper_condition_; }
  uint16_t operation_event() const { return oper_event_; }
  uint16_t read_operation_event();  // reading clears it
  uint16_t operation_enable = 0;

  // Questionable register; its resistance bit follows the FRES sub-register.
  void raise_resistance(uint8_t bits);
  uint16_t questionable_condition() const;
  uint16_t questionable_event() const { return ques_event_; }
  uint16_t read_questionable_event();
  uint8_t resistance_event() const { return fres_event_; }
  uint8_t read_resistance_event();
  uint16_t questionable_enable = 0;

  // Standard event status register.
  void raise_standard_event(uint8_t bits);
  uint8_t standard_event() const { return esr_; }
  uint8_t read_standard_event();
  uint8_t standard_event_enable = 0;

  uint8_t service_request_enable = 0;

  // Error queue: first in, first out; a full queue keeps "Queue overflow" last.
  void push_error(int code, std::string text);
  QueuedError pop_error();  // 0, "No error" when empty
  const std::deque<QueuedError>& errors() const { return errors_; }

  // Status byte with the master summary (bit 6) as "*STB?" reads it.
  uint8_t status_byte() const;
  bool service_requested() const { return rqs_; }
  // Status byte as a serial poll reads it; clears the pending request.
  uint8_t serial_poll();

  void clear();           // "*CLS": events and error queue
  void preset_enables();  // "STAT:PRES"

  // Called after every change: a new reason for service (an enabled event
  // latched, or the summary rising) asserts the request, a vanished one drops it.
  void update_request();

 private:
  uint8_t summary_bits() const;
  void latch_operation(uint16_t bits);
  void latch_questionable(uint16_t bits);

  uint16_t oper_condition_ = 0;
  uint16_t oper_event_ = 0;
  uint16_t ques_event_ = 0;
  uint8_t fres_event_ = 0;
  uint8_t esr_ = 0;
  std::deque<QueuedError> errors_;
  uint8_t new_reasons_ = 0;  // status byte bits with a new event since the last update
  bool summary_was_set_ = false;
  bool rqs_ = false;
};

}  // namespace tsim
