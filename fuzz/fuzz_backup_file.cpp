// A backup file through its loader: the image of 32 record sets is loaded
// through the file popup and written into a meter that acknowledges every
// command and answers no query, memory by memory.
#include "Backup.h"
#include "FuzzSupport.h"
#include "records.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::init_headless_program();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::RecordFileRun run(data, size, BACKUP_FILE_SIZE, "fuzz.bak");
  if (run.handle) LoadBackupFile(run.handle, fuzz::scratch_dir().c_str());
  return 0;
}
