// The meter's answers to the logger block reads ("DV?" with date and time,
// "DA?" with values only) as the readout splits them into its records, then
// the display forms and the year widening the list shows. Records are
// exactly as many as asked for, so a write past them is caught.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "LoggerData.h"
#include "Upload.h"
#include "ValueFormat.h"

namespace {

void check_terminated(const dl_record& r) {
  if (!std::memchr(r.date, 0, sizeof r.date) || !std::memchr(r.time, 0, sizeof r.time) ||
      !std::memchr(r.value, 0, sizeof r.value))
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const int count = input.ConsumeIntegralInRange(1, 20);
  const int date_width = input.ConsumeBool() ? 10 : 8;
  const bool values_only = input.ConsumeBool();
  const std::string answer = input.ConsumeRemainingBytesAsString();

  auto records = std::make_unique<dl_record[]>(static_cast<size_t>(count));
  std::memset(records.get(), 0, sizeof(dl_record) * static_cast<size_t>(count));
  const int filled = values_only ? split_values_answer(answer.c_str(), records.get(), count)
                                 : split_records_answer(answer.c_str(), records.get(), count, date_width);
  if (filled < 0 || filled > count) std::abort();
  for (int k = 0; k < count; ++k) {
    check_terminated(records[k]);
    format_for_display(records[k].value);
    widen_year(records[k].date, sizeof records[k].date);
    check_terminated(records[k]);
  }
  return 0;
}
