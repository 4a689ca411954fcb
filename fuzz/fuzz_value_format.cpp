// Value texts of the meter as the measurement panel shows them:
// format_for_display on a buffer of any size (terminated or filled to its
// end), the display text of a reading in each display mode, and the status
// texts.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "ValueFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const size_t capacity = input.ConsumeIntegralInRange<size_t>(1, READING_SIZE);
  const int display_mode = input.ConsumeIntegralInRange(-1, 3);
  const int status = input.ConsumeIntegralInRange(295, 320);
  const std::string text = input.ConsumeRemainingBytesAsString();

  // Exactly `capacity` bytes, so that a write past the end is caught.
  auto buffer = std::make_unique<char[]>(capacity);
  const size_t n = std::min(text.size(), capacity);
  std::memcpy(buffer.get(), text.data(), n);
  if (n < capacity) buffer[n] = '\0';
  format_for_display(buffer.get(), capacity);
  if (!std::memchr(buffer.get(), 0, capacity)) std::abort();

  const std::string reading = text.substr(0, std::min(text.find('\0'), READING_SIZE - 1));
  const reading_display shown = display_of_reading(reading.c_str(), display_mode);
  if (!std::memchr(shown.text, 0, sizeof shown.text)) std::abort();

  auto status_text = std::make_unique<char[]>(capacity);
  std::memcpy(status_text.get(), buffer.get(), capacity);
  reading_status_text(status, status_text.get(), capacity);
  if (!std::memchr(status_text.get(), 0, capacity)) std::abort();

  range_scale scale{};
  range_scale_of(display_mode * 3, status % 9 - 1, &scale);
  return 0;
}
