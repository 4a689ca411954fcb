// A backup file: the image of 32 record sets, each read into the records,
// and one of them (chosen by the input) written into a meter that
// acknowledges every command and answers no query, as the loader writes
// each memory. For a sample of the inputs the whole way: the file through
// the file popup and the loader, memory by memory.
#include <cstddef>
#include <vector>

#include "Backup.h"
#include "FuzzSupport.h"
#include "NV4817.h"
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
  // The first byte as the whole run takes it, and which memory goes to the meter.
  const int memory = (data[0] >> 2) % BACKUP_MEMORIES;
  std::vector<uint8_t> image(data + 1, data + size);
  image.resize(BACKUP_FILE_SIZE, 0);
  for (int n = 0; n < BACKUP_MEMORIES; ++n)
    state::read_record_set(image.data() + static_cast<std::size_t>(n) * state::RECORD_SET_SIZE,
                           state::RECORD_SET_SIZE);
  auto serial = std::make_shared<fake::FakeSerialBackend>();
  fake::FakeMeterLine line;
  const int handle = fuzz::open_serial_session(serial, line);
  if (!handle) std::abort();
  state::read_record_set(image.data() + static_cast<std::size_t>(memory) * state::RECORD_SET_SIZE,
                         state::RECORD_SET_SIZE);
  if (RestoreBackup(handle, memory) == 0) nv4817_set_config_memory(handle, memory);
  fuzz::forget_sessions();
  return 0;
}
