#include "ComConf.h"

#include <QFile>
#include <QFileInfo>
#include <QString>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Connection.h"
#include "FilePaths.h"
#include "NV4817.h"
#include "Pacing.h"
#include "Session.h"
#include "SerialAdvice.h"
#include "SiteSettings.h"
#include "latin1.h"
#include "records.h"
#include "serial_layer.h"
#include "ui.h"

using namespace state::literals;

int prn_panel = 0;

namespace {

const char kNoConnection[] =
    "Keine Verbindung zum Tessaro Typ 4817.\n"
    "Fehler evtl. bei den Schnittstelleneinstellungen ?\n"
    "Datenübertragungskabel OK ?";

const int kBaudRates[] = {1200, 2400, 4800, 9600, 19200, 38400};
constexpr int kDefaultBaud = 9600;

QString com_file_path() { return QString::fromLatin1(storage_file(COM_SETUP_FILE)); }

// ---- RS-232 dialog: the port table as the operator edits it ----------------

struct PortTable {
  std::array<std::string, rs232::kPortCount> shown;   // as the dialog opened
  std::array<std::string, rs232::kPortCount> edited;  // as the operator left them
  int selected = 0;                                   // port number minus 1
};

PortTable port_table;

QString port_label(int index) {
  return QStringLiteral("COM%1   %2")
      .arg(index + 1)
      .arg(QString::fromStdString(port_table.edited[index]));
}

// The path field always shows the selected port's device; changing the
// port keeps what was typed for the one left.
int on_port_changed(int panel, int, int event, int, int) {
  if (event != ui::EVENT_VAL_CHANGED && event != ui::EVENT_COMMIT) return 0;
  const int index = ui::get_int(panel, "PORT");
  if (index < 0 || index >= rs232::kPortCount) return 0;
  port_table.selected = index;
  ui::set_text(panel, "DEVICE_PATH", QString::fromStdString(port_table.edited[index]));
  return 0;
}

int on_path_changed(int panel, int, int event, int, int) {
  if (event != ui::EVENT_VAL_CHANGED && event != ui::EVENT_COMMIT) return 0;
  const int index = port_table.selected;
  port_table.edited[index] = ui::get_text(panel, "DEVICE_PATH").trimmed().toStdString();
  ui::replace_item(panel, "PORT", index, port_label(index), index);
  return 0;
}

// The devices present, so the operator picks one instead of guessing; the
// first entry stands for "none chosen".
void fill_present_devices(int panel) {
  ui::clear_items(panel, "PRESENT");
  const std::vector<PresentPort> ports = present_serial_ports();
  ui::insert_item(panel, "PRESENT", -1,
                  ports.empty() ? QString::fromUtf8("(keine gefunden)")
                                : QString::fromUtf8("(%1 gefunden – bitte wählen)").arg(ports.size()),
                  QString());
  for (const PresentPort& p : ports) ui::insert_item(panel, "PRESENT", -1, p.label, p.path);
  ui::set_index(panel, "PRESENT", 0);
}

int on_present_chosen(int panel, int, int event, int, int) {
  if (event != ui::EVENT_COMMIT) return 0;
  const int index = ui::get_index(panel, "PRESENT");
  if (index <= 0) return 0;
  const QString label = ui::item_label(panel, "PRESENT", index);
  ui::set_text(panel, "DEVICE_PATH", label.section(QString::fromUtf8(" – "), 0, 0).section(QLatin1Char(' '), 0, 0));
  return on_path_changed(panel, 0, ui::EVENT_COMMIT, 0, 0);
}

void fill_serial_dialog(int panel) {
  for (int i = 0; i < rs232::kPortCount; ++i) {
    port_table.shown[i] = rs232::port_path(i + 1);
    port_table.edited[i] = port_table.shown[i];
  }
  ui::clear_items(panel, "PORT");
  for (int i = 0; i < rs232::kPortCount; ++i) ui::insert_item(panel, "PORT", -1, port_label(i), i);
  ui::clear_items(panel, "BAUD");
  for (const int rate : kBaudRates) ui::insert_item(panel, "BAUD", -1, QString::number(rate), rate);

  const int port = state::com.com_port >= 1 && state::com.com_port <= rs232::kPortCount
                       ? state::com.com_port
                       : 1;
  ui::set_int(panel, "PORT", port - 1);
  port_table.selected = port - 1;
  ui::set_text(panel, "DEVICE_PATH", QString::fromStdString(port_table.edited[port - 1]));
  const int baud = ui::index_of_value(panel, "BAUD", state::com.baud_rate) >= 0
                       ? state::com.baud_rate
                       : kDefaultBaud;
  ui::set_int(panel, "BAUD", baud);
  ui::bind(panel, "PORT", on_port_changed);
  ui::bind(panel, "DEVICE_PATH", on_path_changed);
  fill_present_devices(panel);
  ui::bind(panel, "PRESENT", on_present_chosen);
}

// Typed device paths take effect with OK and are kept in the settings file;
// an untouched entry (such as the simulator's link of this run) is not.
void apply_typed_paths(int panel) {
  on_path_changed(panel, 0, ui::EVENT_COMMIT, 0, 0);
  bool changed = false;
  for (int i = 0; i < rs232::kPortCount; ++i) {
    if (port_table.edited[i] == port_table.shown[i]) continue;
    changed = true;
    rs232::set_port_path(i + 1, port_table.edited[i]);
    site_settings.port_paths[i] =
        port_table.edited[i] == rs232::default_port_path(i + 1) ? "" : port_table.edited[i];
  }
  if (changed) save_site_settings(site_settings);
}

// ---- GPIB dialog: the backend as the operator chooses it ---------------------

struct GpibChoice {
  const char* backend;
  const char* label;
  const char* field;   // the one parameter it takes
};

const GpibChoice kGpibChoices[] = {
    {GPIB_LINUX, "linux-gpib-Karte", "BOARD"},
    {GPIB_PROLOGIX_USB, "Prologix GPIB-USB", "PROLOGIX_DEVICE"},
    {GPIB_PROLOGIX_TCP, "Prologix GPIB-Ethernet", "PROLOGIX_HOST"},
    {GPIB_SIM, "Simulator (lokaler Socket)", "SOCKET"},
};
constexpr int kGpibChoiceCount = static_cast<int>(std::size(kGpibChoices));

// Without a stored choice ("none") the dialog offers a board first.
int gpib_choice_of(const std::string& backend) {
  for (int i = 0; i < kGpibChoiceCount; ++i)
    if (backend == kGpibChoices[i].backend) return i;
  return 0;
}

// Only the chosen backend's parameter can be edited.
int on_backend_changed(int panel, int, int event, int, int) {
  if (event != ui::EVENT_VAL_CHANGED && event != ui::EVENT_COMMIT) return 0;
  const int chosen = ui::get_int(panel, "BACKEND");
  for (int i = 0; i < kGpibChoiceCount; ++i) ui::set_dimmed(panel, kGpibChoices[i].field, i != chosen);
  return 0;
}

QString qtext(const std::string& s) { return QString::fromStdString(s); }
std::string field_text(int panel, const char* field) {
  return ui::get_text(panel, field).trimmed().toStdString();
}

void fill_gpib_dialog(int panel) {
  ui::set_min_max(panel, "ADDRESS", 0, 30);
  ui::set_int(panel, "ADDRESS", state::com.gpib_address);
  ui::clear_items(panel, "BACKEND");
  for (int i = 0; i < kGpibChoiceCount; ++i)
    ui::insert_item(panel, "BACKEND", -1, QString::fromUtf8(kGpibChoices[i].label), i);
  ui::set_int(panel, "BACKEND", gpib_choice_of(site_settings.gpib_backend));
  ui::set_int(panel, "BOARD", site_settings.gpib_board);
  ui::set_text(panel, "PROLOGIX_DEVICE", qtext(site_settings.prologix_device));
  ui::set_text(panel, "PROLOGIX_HOST", qtext(site_settings.prologix_host));
  ui::set_text(panel, "SOCKET", qtext(site_settings.gpib_socket));
  ui::set_text(panel, "LINK",
               active_gpib_link.empty() ? QString::fromUtf8("keine GPIB-Schnittstelle eingerichtet")
                                        : qtext(active_gpib_link));
  ui::bind(panel, "BACKEND", on_backend_changed);
  on_backend_changed(panel, 0, ui::EVENT_COMMIT, 0, 0);
}

// The GPIB part of the settings as the dialog shows it.
SiteSettings gpib_choice_in(int panel) {
  SiteSettings s = site_settings;
  const int chosen = ui::get_int(panel, "BACKEND");
  s.gpib_backend = kGpibChoices[chosen >= 0 && chosen < kGpibChoiceCount ? chosen : 0].backend;
  s.gpib_board = ui::get_int(panel, "BOARD");
  s.prologix_device = field_text(panel, "PROLOGIX_DEVICE");
  s.prologix_host = field_text(panel, "PROLOGIX_HOST");
  s.gpib_socket = field_text(panel, "SOCKET");
  return s;
}

bool same_gpib_choice(const SiteSettings& a, const SiteSettings& b) {
  return a.gpib_backend == b.gpib_backend && a.gpib_board == b.gpib_board &&
         a.prologix_device == b.prologix_device && a.prologix_host == b.prologix_host &&
         a.gpib_socket == b.gpib_socket;
}

// A changed choice takes effect with OK and is kept in the settings file;
// an untouched one (also "none", shown as the first choice) is not.
void apply_gpib_choice(int panel, const SiteSettings& shown) {
  const SiteSettings chosen = gpib_choice_in(panel);
  if (same_gpib_choice(chosen, shown)) return;
  site_settings = chosen;
  save_site_settings(site_settings);
  apply_site_settings(site_settings);
}

// What both dialogs do after a successful connection; true when "Com.stp"
// was written and the dialog may close.
bool connected(int interface) {
  note_session_identification(buf);
  split_identification(buf);
  mark_interface(interface);
  return save_com_setup() == 1;
}

}  // namespace

// ---- connecting ---------------------------------------------------------------

// A failed connection leaves the program without a session: the old line
// is not the one the operator asked for, and must not pass for it.
namespace {
constexpr double kSerialTimeout = 10.0;   // seconds
constexpr int kGpibTimeout = 13;          // the GPIB time-out code of 10 s
}  // namespace

int connect_serial() {
  nv4817_close(tessaro);
  tessaro = 0;
  Delay(0.05);
  state::com.interface = 1;
  return nv4817_init_serial(state::com.com_port, state::com.baud_rate, kSerialTimeout, buf, 0, &tessaro);
}

int connect_gpib() {
  // The driver reuses the session of an address that is open already; any
  // other line is given up, so one session stands for the meter.
  int id = 0;
  const int status = nv4817_init_gpib(state::com.gpib_address, kGpibTimeout, 0, buf, &id);
  state::com.interface = 0;
  if (tessaro > 0 && tessaro != id) nv4817_close(tessaro);
  tessaro = status == 0 ? id : 0;
  return status;
}

int open_stored_interface(char* identification, int* handle) {
  *handle = 0;
  return state::com.interface == 0
             ? nv4817_init_gpib(state::com.gpib_address, kGpibTimeout, 0, identification, handle)
             : nv4817_init_serial(state::com.com_port, state::com.baud_rate, kSerialTimeout, identification, 0,
                                  handle);
}

bool stored_device_present() {
  if (state::com.interface == 0) return true;
  const std::string path = rs232::port_path(state::com.com_port);
  return !path.empty() && QFileInfo::exists(QString::fromLocal8Bit(path.c_str()));
}

void show_connection_failure() {
  QString text = QString::fromUtf8(kNoConnection);
  // The serial layer knows why the port would not open, the GPIB backend
  // why its board or adapter cannot be reached.
  const QString advice = state::com.interface != 0 ? serial_open_advice()
                                                   : QString::fromStdString(gpib_problem());
  if (!advice.isEmpty()) text += QStringLiteral("\n\n") + advice;
  ui::message_popup(QStringLiteral("Fehler-Meldung :"), text);
}

// ---- dialogs ---------------------------------------------------------------------

// Shows an interface dialog until Cancel, or until OK has connected and the
// settings are stored. `apply` takes the dialog's values and connects; a
// failed connection is reported and ends the dialog with -1.
template <typename Apply>
int run_interface_dialog(int panel, int interface, Apply apply) {
  ui::set_close_control(panel, "CANCEL");
  ui::display_popup(panel);
  int result = -1;
  for (;;) {
    const int control = ui::wait_commit(panel);
    if (control < 0 || ui::is_control(panel, control, "CANCEL")) {
      result = -1;
      break;
    }
    if (!ui::is_control(panel, control, "OK")) continue;
    if (apply() != 0) {
      mark_interface(-1);
      show_connection_failure();
      result = -1;
      break;
    }
    result = 1;
    if (connected(interface)) break;
  }
  ui::discard_panel(panel);
  return result;
}

int serial_setup() {
  const int panel = ui::load_panel(0, "SERIAL");
  if (panel <= 0) return -1;
  fill_serial_dialog(panel);
  return run_interface_dialog(panel, 1, [panel] {
    state::com.com_port = static_cast<std::int16_t>(ui::get_int(panel, "PORT") + 1);
    state::com.baud_rate = ui::get_int(panel, "BAUD");
    apply_typed_paths(panel);
    return connect_serial();
  });
}

int gpib_setup() {
  const int panel = ui::load_panel(0, "GPIB");
  if (panel <= 0) return -1;
  fill_gpib_dialog(panel);
  const SiteSettings shown = gpib_choice_in(panel);
  return run_interface_dialog(panel, 0, [panel, shown] {
    state::com.gpib_address = ui::get_int(panel, "ADDRESS");
    apply_gpib_choice(panel, shown);
    return connect_gpib();
  });
}

// ---- "Com.stp" -----------------------------------------------------------------

int save_com_setup() {
  std::snprintf(buf, sizeof buf, "Kann Datei : %s nicht öffnnen"_latin1, COM_SETUP_FILE);
  CreateDirFromPath(storage_root().c_str());
  QFile file(com_file_path());
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    ui::message_popup(QStringLiteral("Fehler-Meldung :"), ui::from_latin1(buf));
    return -1;
  }
  // A full disk shows only when the bytes leave the buffer; a settings file
  // that was not written whole must not pass for a stored one.
  const bool written =
      file.write(reinterpret_cast<const char*>(&state::com), sizeof state::com) ==
          static_cast<qint64>(sizeof state::com) &&
      file.flush();
  file.close();
  if (!written) {
    ui::message_popup(QStringLiteral("Fehler-Meldung :"), ui::from_latin1(buf));
    return -1;
  }
  return 1;
}

void com_setup_from_image(const char* data, std::size_t size) {
  // A short file fills what it has; the rest keeps its start-up values.
  std::memcpy(&state::com, data, std::min(size, sizeof state::com));
}

int load_com_setup() {
  QFile file(com_file_path());
  if (!file.open(QIODevice::ReadOnly)) return -1;
  const QByteArray image = file.read(sizeof state::com);
  file.close();
  com_setup_from_image(image.constData(), static_cast<std::size_t>(image.size()));
  return 1;
}

// ---- PC printer dialog ------------------------------------------------------------

void load_printer_setup() {
  prn_panel = ui::load_panel(0, "PRINTER");
  if (prn_panel <= 0) return;
  ui::set_close_control(prn_panel, "CANCEL");
  ui::display_popup(prn_panel);
  // A damaged "Com.stp" may hold a choice the dialog does not offer: it
  // shows the start-up setting instead (the resolutions clamp to their range).
  const auto offered = [](const char* ring, int value, int fallback) {
    return ui::index_of_value(prn_panel, ring, value) >= 0 ? value : fallback;
  };
  ui::set_int(prn_panel, "ORIENTATION", offered("ORIENTATION", state::com.print_orientation, 0));
  ui::set_int(prn_panel, "COLOR_MODE", offered("COLOR_MODE", state::com.print_color_mode, 2));
  ui::set_int(prn_panel, "X_RESOLUTION", state::com.print_x_resolution);
  ui::set_int(prn_panel, "Y_RESOLUTION", state::com.print_y_resolution);
}

int CB_PrinterOk(int panel, int, int event, int, int) {
  if (event != ui::EVENT_COMMIT) return 0;
  state::com.print_orientation = ui::get_int(panel, "ORIENTATION");
  state::com.print_color_mode = ui::get_int(panel, "COLOR_MODE");
  state::com.print_x_resolution = ui::get_int(panel, "X_RESOLUTION");
  state::com.print_y_resolution = ui::get_int(panel, "Y_RESOLUTION");
  if (save_com_setup() != 1) return 0;
  ui::discard_panel(panel);
  if (panel == prn_panel) prn_panel = 0;
  return 0;
}

int CB_PrinterCancel(int panel, int, int event, int, int) {
  if (event != ui::EVENT_COMMIT) return 0;
  ui::discard_panel(panel);
  if (panel == prn_panel) prn_panel = 0;
  return 0;
}
