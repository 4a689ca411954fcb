// "Com.stp" through the program's reading of it and on to what the program
// does with it: the connection over the stored interface (to fake lines);
// for a sample of the inputs also the file itself, its loader, and the
// RS-232, GPIB and PC printer dialogs showing the stored values.
#include <cstdlib>
#include <memory>
#include <string>

#include "ComConf.h"
#include "FilePaths.h"
#include "FuzzSupport.h"
#include "NV4817.h"
#include "Session.h"
#include "Tes-4817.h"
#include "gpib_layer.h"
#include "records.h"
#include "serial_layer.h"
#include "ui.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::init_headless_program();
  register_app_callbacks();
  const std::string root = fuzz::scratch_dir() + "/root";
  CreateDirFromPath(root.c_str());
  set_storage_root(root);
  return 0;
}

namespace {

void show_the_dialogs(const uint8_t* data, size_t size) {
  fuzz::write_file(storage_file(COM_SETUP_FILE), data, size);
  state::com = state::com_record{};
  if (load_com_setup() != 1) std::abort();
  serial_setup();
  gpib_setup();
  load_printer_setup();
  if (prn_panel > 0) CB_PrinterCancel(prn_panel, 0, ui::EVENT_COMMIT, 0, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  state::com = state::com_record{};
  com_setup_from_image(reinterpret_cast<const char*>(data), size);

  auto serial = std::make_shared<fake::FakeSerialBackend>();
  fake::FakeMeterLine line;
  auto bus = std::make_shared<fake::FakeGpibBackend>();
  fuzz::forget_sessions();
  rs232::set_backend(serial);
  for (int port = 1; port <= rs232::kPortCount; ++port) rs232::set_port_path(port, "fake");
  serial->set_responder(line.responder());
  line.on_query("*IDN?", {"NORVANE,TESSARO 4817,48170815,V0605,0"});
  gpib::set_backend(bus);
  bus->on_query("*IDN?", {"NORVANE,TESSARO 4817,48170815,V0605,0"});

  if ((state::com.interface == 0 ? connect_gpib() : connect_serial()) == 0) split_identification(buf);
  if (fuzz::sampled(data, size)) show_the_dialogs(data, size);

  fuzz::forget_sessions();
  tessaro = 0;
  return 0;
}
