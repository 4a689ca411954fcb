// A configuration file as the loader judges it, and on to the meter: a
// damaged image is refused before it reaches the records (the check runs
// first, so thousands of damaged files a second meet it); one that passes
// goes into the records and is written to a meter that acknowledges
// everything, so every field it brings is formatted into commands. For a
// sample of the inputs the operator's whole way: the file through the file
// popup and the loader with its length check, refusal and question.
#include <QString>

#include "ConfigFile.h"
#include "FuzzSupport.h"
#include "RecordCheck.h"
#include "Transfer.h"
#include "records.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::init_headless_program();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if (fuzz::sampled(data, size, 256)) {
    fuzz::RecordFileRun run(data, size, state::RECORD_SET_SIZE, "fuzz.cfg");
    if (load_configuration_from_hard_disc(fuzz::scratch_dir().c_str()) == 1) download_current_state(run.handle);
    return 0;
  }
  const std::vector<char> image = fuzz::record_image(data, size, state::RECORD_SET_SIZE);
  if (!record_set_fault(image.data()).isEmpty()) return 0;
  fuzz::MeterRun meter;
  state::read_record_set(image.data(), image.size());
  // The pieces of the write, without its question and progress popup.
  begin_transfer();
  if (data[0] & 1) write_logger_blocks_and_labels(meter.handle);
  write_device_areas(meter.handle);
  return 0;
}
