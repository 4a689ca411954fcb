// A configuration file through its loader and on to the meter: the image is
// loaded through the file popup as the operator would, then written to a
// meter that acknowledges everything, so every record field the file brings
// is formatted into commands.
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "ConfigFile.h"
#include "FuzzSupport.h"
#include "Transfer.h"
#include "records.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::init_headless_program();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte: whether the logger settings are written too, and
  // whether the image keeps the length it has (to reach the length check)
  // or is filled up to a record set.
  const uint8_t flags = data[0];
  std::vector<uint8_t> image(data + 1, data + size);
  if (!(flags & 2)) image.resize(state::RECORD_SET_SIZE, 0);
  const std::string path = fuzz::scratch_dir() + "/fuzz.cfg";
  fuzz::write_file(path, image.data(), image.size());

  auto serial = std::make_shared<fake::FakeSerialBackend>();
  fake::FakeMeterLine line;
  const int handle = fuzz::open_serial_session(serial, line);
  if (!handle) std::abort();
  state::clear_records();
  fuzz::popups().file = path;
  fuzz::popups().with_logger = flags & 1;
  if (load_configuration_from_hard_disc(fuzz::scratch_dir().c_str()) == 1)
    download_current_state(handle);
  fuzz::forget_sessions();
  return 0;
}
