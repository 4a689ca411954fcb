/*
 * Runs each program test in its own three temporary folders (storage root, program folder, user's
 * data folder) and resets the program's globals and serial/GPIB driver state before and after it.
 * The helpers then feed that run: write_com writes the communication setup file, route_serial and
 * route_gpib point the site settings at a device or socket, and com_for_serial/com_for_gpib build
 * the records written there. messages and checked read back what the operator saw, and le16/le32
 * decode file images.
 */
#include "app_fixture.h"

#include <QFile>
#include <QFileInfo>

#include <cstring>

#include "ComConf.h"
#include "DataFolders.h"
#include "FilePaths.h"
#include "Pacing.h"
#include "SiteSettings.h"
#include "gpib_layer.h"
#include "nv4817_internal.h"
#include "serial_layer.h"
#include "ui.h"
#include "ui_test.h"

namespace apptest {

namespace {

// Called from both SetUp and TearDown, so no port, nv4817 session or backend outlives a test;
// ports and devices are closed before the backends and port table are cleared.
void forget_driver_state() {
  for (int port = 1; port <= rs232::kPortCount; ++port) rs232::CloseCom(port);
  gpib::CloseInstrDevs("nv4817");
  nv4817_forget_sessions();
  rs232::set_backend(nullptr);
  rs232::reset_port_table();
  gpib::set_backend(nullptr);
}

}  // namespace

void ProgramRun::SetUp() {
  UiTest::SetUp();
  // A folder that could not be created stops SetUp here, before any global points into it.
  ASSERT_TRUE(storage_.isValid());
  ASSERT_TRUE(program_.isValid());
  ASSERT_TRUE(user_.isValid());
  set_user_data_folder(user_dir());
  state::clear_records();
  st_file_paths = {};
  site_settings = {};
  tessaro = 0;
  forget_driver_state();
  set_pacing_scale(0.0);
  set_storage_root(root());
  register_app_callbacks();   // as start-up does, for dialogs opened without it
}

void ProgramRun::TearDown() {
  // The program is ended before its drivers are dropped and before the storage root is cleared.
  end_program();
  forget_driver_state();
  set_storage_root("");
  set_user_data_folder({});
  UiTest::TearDown();
}

RunOptions ProgramRun::options() const {
  RunOptions o;
  o.storage_root = root();
  o.program_dir = program_dir();
  return o;
}

std::string ProgramRun::root() const { return storage_.path().toStdString(); }
std::string ProgramRun::program_dir() const { return program_.path().toStdString(); }
// Not there yet, as on a first start.
QString ProgramRun::user_dir() const { return user_.filePath(QStringLiteral("norvane/tessaro4817")); }

QByteArray ProgramRun::file_bytes(const char* name) const {
  QFile file(storage_.filePath(name));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

bool ProgramRun::exists(const std::string& path) const {
  return QFileInfo::exists(QString::fromStdString(path));
}

void ProgramRun::write_com(const state::com_record& record) {
  QFile file(storage_.filePath(COM_SETUP_FILE));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // The record's in-memory bytes become the file image as they are, padding included.
  file.write(reinterpret_cast<const char*>(&record), sizeof record);
}

void ProgramRun::route_serial(int port, const std::string& device) {
  SiteSettings settings;
  load_site_settings(settings);
  // Ports count from 1: port 2 writes port_paths[1].
  settings.port_paths[port - 1] = device;
  ASSERT_EQ(save_site_settings(settings), 1);
}

void ProgramRun::route_gpib(const std::string& socket) {
  SiteSettings settings;
  load_site_settings(settings);
  settings.gpib_backend = "sim";
  settings.gpib_socket = socket;
  ASSERT_EQ(save_site_settings(settings), 1);
}

state::com_record ProgramRun::com_for_serial(int port, int baud) {
  state::com_record c{};
  c.interface = 1;
  c.com_port = static_cast<std::int16_t>(port);
  c.baud_rate = baud;
  c.print_color_mode = 2;
  c.print_x_resolution = 300;
  c.print_y_resolution = 300;
  return c;
}

state::com_record ProgramRun::com_for_gpib(int address) {
  // Starts from the serial record so the print fields match, then switches the interface to GPIB.
  state::com_record c = com_for_serial(1, 9600);
  c.interface = 0;
  c.gpib_address = address;
  return c;
}

std::vector<std::pair<QString, QString>> ProgramRun::messages() const {
  std::vector<std::pair<QString, QString>> out;
  for (const ui::test::Shown& s : ui::test::shown()) out.emplace_back(s.title, s.text);
  return out;
}

bool ProgramRun::checked(const char* item) const {
  return ui::is_menu_checked(main_menubar, item);
}

int le16(const QByteArray& bytes, int offset) {
  // The int16 cast gives the sign: bytes FF FF give -1, bytes 34 12 give 4660.
  return static_cast<std::int16_t>(static_cast<unsigned char>(bytes[offset]) |
                                   static_cast<unsigned char>(bytes[offset + 1]) << 8);
}

int le32(const QByteArray& bytes, int offset) {
  std::uint32_t v = 0;
  // Builds from the highest byte down: bytes 01 00 00 80 give 0x80000001, a negative int.
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes[offset + i]);
  return static_cast<std::int32_t>(v);
}

}  // namespace apptest
