/*
 * Holds the shared answer buffer and the meter's identity. split_identification fills the device
 * record from an identification answer, and note_session_identification remembers the answer a
 * session opened with: a changed serial number makes the meter copy be forgotten.
 * check_new_version derives device.new_version from the firmware text. mark_interface passes marks
 * to whatever callback set_interface_marker registered. wait_until_idle polls the operation status
 * and leaves the last value in status_register.
 */
#include "Connection.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "MeterCopy.h"
#include "NV4817.h"
#include "Pacing.h"
#include "records.h"

char buf[BUF_SIZE];

namespace {

// The two characters of `text` at `index` read as atoi reads them; 0 when
// the text ends before.
int two_digit_number(const char* text, std::size_t size, std::size_t index) {
  // strnlen keeps the read inside `size` even when the field lacks a terminator; near the end
  // substr may yield one digit, e.g. "7" reads as 7.
  const std::string_view whole(text, strnlen(text, size));
  if (index >= whole.size()) return 0;
  return std::atoi(std::string(whole.substr(index, 2)).c_str());
}

void (*interface_marker)(int) = nullptr;

char opened_identification[NV4817_ANSWER_SIZE] = "";

// The serial number field of an identification answer, as it stands.
std::string_view serial_field(std::string_view answer) {
  // Skips two commas, so "A,4817,12345,1.0" yields "12345"; fewer than two commas give an empty
  // field.
  for (int field = 0; field < 2; ++field) {
    const std::size_t comma = answer.find(',');
    if (comma == std::string_view::npos) return {};
    answer.remove_prefix(comma + 1);
  }
  return answer.substr(0, answer.find(','));
}

}  // namespace

// ---- identity ----------------------------------------------------------------

void split_identification(const char* answer) {
  char* fields[] = {state::device.manufacturer, state::device.model,
                    state::device.serial_number, state::device.firmware,
                    state::device.extra_id};
  const std::size_t sizes[] = {sizeof state::device.manufacturer, sizeof state::device.model,
                               sizeof state::device.serial_number,
                               sizeof state::device.firmware, sizeof state::device.extra_id};
  // Stops at the first field without a following comma, so a three-field answer leaves firmware
  // and extra_id untouched.
  std::string_view rest = answer ? answer : "";
  for (std::size_t f = 0; f < 5; ++f) {
    const std::size_t comma = rest.find(',');
    state::set_record_text(fields[f], sizes[f], rest.substr(0, comma));
    if (comma == std::string_view::npos) return;
    rest.remove_prefix(comma + 1);
  }
}

void note_session_identification(const char* answer) {
  // Cut to one below the buffer size so the terminator written below always fits.
  const std::string_view now = answer ? std::string_view(answer, strnlen(answer, NV4817_ANSWER_SIZE - 1)) : "";
  // The first session compares against the empty initial text, so any answer with a serial field
  // forgets the copy.
  if (!answer || serial_field(now) != serial_field(opened_identification)) state::meter_copy_forget();
  now.copy(opened_identification, now.size());
  opened_identification[now.size()] = '\0';
}

const char* session_identification() { return opened_identification; }

void check_new_version() {
  const char* fw = state::device.firmware;
  const std::size_t size = sizeof state::device.firmware;
  // Characters 3 and 4 decide; 97 defers to characters 1 and 2, e.g. "x0497" gives 4, a new
  // version.
  const int year = two_digit_number(fw, size, 3);
  if (year == 97) {
    state::device.new_version = two_digit_number(fw, size, 1) >= 4 ? 1 : 0;
    return;
  }
  // Any year above 97, or below 50 such as 05, counts as new.
  state::device.new_version = (year > 97 || year < 50) ? 1 : 0;
}

void mark_interface(int interface) {
  if (interface_marker) interface_marker(interface);
}

void set_interface_marker(void (*marker)(int interface)) { interface_marker = marker; }

int status_register = 0;

IdleWait wait_until_idle(int session, int poll_limit, int* line_status) {
  char answer[NV4817_ANSWER_SIZE];
  for (int poll = 0; poll < poll_limit; ++poll) {
    answer[0] = '\0';
    const int status = nv4817_receive_scpi(session, "STAT:OPER?", answer);
    // A failed transfer means the driver has waited its whole time-out: the
    // meter is gone. A refusal (NAK, EOT) leaves the answer empty, read as 0.
    if (status == NV4817_ERR_WRITE || status == NV4817_ERR_READ) {
      if (line_status) *line_status = status;
      return IdleWait::NoAnswer;
    }
    status_register = static_cast<int>(std::strtol(answer, nullptr, 10));
    Delay(0.01);
    // Returns at the first poll with the measuring bits clear; status_register keeps that last
    // reading.
    if ((status_register & MEASURING_MASK) == 0) return IdleWait::Idle;
  }
  return IdleWait::StillMeasuring;
}
