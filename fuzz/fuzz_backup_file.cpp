// A backup file through its loader: the image of 32 record sets is loaded
// through the file popup and written into a meter that acknowledges every
// command and answers no query, memory by memory.
#include <cstdlib>
#include <memory>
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
  // The first byte as in the configuration target; a short input is the
  // start of the file, the rest zeros, so that inputs stay small.
  const uint8_t flags = data[0];
  std::vector<uint8_t> image(data + 1, data + size);
  if (!(flags & 2)) image.resize(BACKUP_FILE_SIZE, 0);
  const std::string path = fuzz::scratch_dir() + "/fuzz.bak";
  fuzz::write_file(path, image.data(), image.size());

  auto serial = std::make_shared<fake::FakeSerialBackend>();
  fake::FakeMeterLine line;
  const int handle = fuzz::open_serial_session(serial, line);
  if (!handle) std::abort();
  state::clear_records();
  fuzz::popups().file = path;
  fuzz::popups().with_logger = flags & 1;
  LoadBackupFile(handle, fuzz::scratch_dir().c_str());
  fuzz::forget_sessions();
  return 0;
}
