// Shared pieces of the fuzz targets: a driver session over the recording
// fakes, the headless user interface with every popup answered, and a temp
// folder that is the only place a target may create folders in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "FakeGpib.h"
#include "FakeSerial.h"

namespace fuzz {

// Opens an RS-232 session on port 1 over `serial`, whose meter answers the
// identification through `line`; the handle, or 0 when that failed.
int open_serial_session(const std::shared_ptr<fake::FakeSerialBackend>& serial,
                        fake::FakeMeterLine& line);
// The same over GPIB at address 8.
int open_gpib_session(const std::shared_ptr<fake::FakeGpibBackend>& bus);
// Closes every port and device and forgets the sessions.
void forget_sessions();

// A record file (configuration or backup) made from a fuzz input, with a
// session to a meter that acknowledges every command: the first byte says
// whether the logger settings are written too (bit 0) and whether the image
// keeps its own length (bit 1, to reach the length check) instead of being
// filled with zeros to `full_size`, so that small inputs reach the loader.
// The file is `name` in the scratch folder and the file popups answer with
// it; the records start cleared. handle is 0 when the input is empty.
struct RecordFileRun {
  RecordFileRun(const uint8_t* data, size_t size, size_t full_size, const char* name);
  ~RecordFileRun();
  std::shared_ptr<fake::FakeSerialBackend> serial = std::make_shared<fake::FakeSerialBackend>();
  fake::FakeMeterLine line;
  int handle = 0;
};

// A session to a meter that acknowledges every command, for one input;
// handle is 0 when it could not be opened.
struct MeterRun {
  MeterRun();
  ~MeterRun();
  std::shared_ptr<fake::FakeSerialBackend> serial = std::make_shared<fake::FakeSerialBackend>();
  fake::FakeMeterLine line;
  int handle = 0;
};

// A record file's image as RecordFileRun makes it (the first byte the
// flags, the rest filled with zeros to `full_size`), for the inputs that
// skip the file.
std::vector<char> record_image(const uint8_t* data, size_t size, size_t full_size);

// An offscreen application in ui test mode, the pacing pauses off. Every
// file popup is answered with `file` (set per input), the question whether
// the logger settings are written too with `with_logger`, every other
// question with yes, every message with OK, a dialog with its CANCEL button;
// anything else aborts, as a harness fault.
struct Popups {
  std::string file;
  bool with_logger = false;
};
Popups& popups();
void init_headless_program();

// True for about one input in `one_in`, the same inputs every time: the
// slow way through files and dialogs is taken for these only, so the
// parsers behind it see thousands of inputs a second.
bool sampled(const uint8_t* data, size_t size, unsigned one_in = 1024);

// A folder of this process; folders may be created only below it (the
// guard refuses mkdir anywhere else, so a path read from an input cannot
// make folders elsewhere on the machine).
const std::string& scratch_dir();
bool below_scratch(const char* path);
void write_file(const std::string& path, const uint8_t* data, size_t size);

}  // namespace fuzz
