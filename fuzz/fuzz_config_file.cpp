// A configuration file through its loader and on to the meter: the image is
// loaded through the file popup as the operator would, then written to a
// meter that acknowledges everything, so every record field the file brings
// is formatted into commands.
#include "ConfigFile.h"
#include "FuzzSupport.h"
#include "Transfer.h"
#include "records.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::init_headless_program();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::RecordFileRun run(data, size, state::RECORD_SET_SIZE, "fuzz.cfg");
  if (!run.handle) return 0;
  if (load_configuration_from_hard_disc(fuzz::scratch_dir().c_str()) == 1) download_current_state(run.handle);
  return 0;
}
