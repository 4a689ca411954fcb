// A backup file: the image of 32 record sets, each read into the records as
// the loader reads it. For a sample of the inputs the whole way: the file
// through the file popup and the loader, into a meter that acknowledges
// every command and answers no query, memory by memory. (How a record set
// becomes commands is the configuration file's target's at every input.)
#include <cstddef>
#include <vector>

#include "Backup.h"
#include "FuzzSupport.h"
#include "records.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::init_headless_program();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if (fuzz::sampled(data, size)) {
    fuzz::RecordFileRun run(data, size, BACKUP_FILE_SIZE, "fuzz.bak");
    if (run.handle) LoadBackupFile(run.handle, fuzz::scratch_dir().c_str());
    return 0;
  }
  std::vector<uint8_t> image(data + 1, data + size);
  image.resize(BACKUP_FILE_SIZE, 0);
  for (int n = 0; n < BACKUP_MEMORIES; ++n)
    state::read_record_set(image.data() + static_cast<std::size_t>(n) * state::RECORD_SET_SIZE,
                           state::RECORD_SET_SIZE);
  return 0;
}
