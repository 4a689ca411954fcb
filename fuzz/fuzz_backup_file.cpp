// A backup file as the loader judges it: a damaged image is refused before
// any set reaches the records; one that passes is read set by set into the
// records, and the set the first byte names is written to a meter that
// acknowledges every command, as a restore writes it. For a sample of the
// inputs the whole way: the file through the file popup and the loader,
// into that meter, memory by memory.
#include <QString>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "Backup.h"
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
  // The sample is chosen by the head of the input: hashing all 125 kB of
  // every input would cost more than judging it.
  if (fuzz::sampled(data, std::min<size_t>(size, 256))) {
    fuzz::RecordFileRun run(data, size, BACKUP_FILE_SIZE, "fuzz.bak");
    if (run.handle) LoadBackupFile(run.handle, fuzz::scratch_dir().c_str());
    return 0;
  }
  // A whole image is judged where it lies; a short one is filled first.
  std::vector<char> filled;
  const char* image = reinterpret_cast<const char*>(data + 1);
  if (size - 1 < BACKUP_FILE_SIZE) {
    filled = fuzz::record_image(data, size, BACKUP_FILE_SIZE);
    image = filled.data();
  }
  if (!backup_fault(image).isEmpty()) return 0;
  const int written = data[0] % BACKUP_MEMORIES;
  for (int n = 0; n < BACKUP_MEMORIES; ++n) {
    state::read_record_set(image + static_cast<std::size_t>(n) * state::RECORD_SET_SIZE,
                           state::RECORD_SET_SIZE);
    if (n != written) continue;
    fuzz::MeterRun meter;
    begin_transfer();
    write_device_areas(meter.handle);
  }
  return 0;
}
