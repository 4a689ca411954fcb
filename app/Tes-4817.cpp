#include "Tes-4817.h"

#include <QCoreApplication>
#include <QDir>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "AccConf.h"
#include "Backup.h"
#include "ComConf.h"
#include "Connection.h"
#include "CompConf.h"
#include "ConfigFile.h"
#include "DataFolders.h"
#include "Dialogs.h"
#include "EXPORT.h"
#include "FilePaths.h"
#include "GLOB.h"
#include "LineWatch.h"
#include "MeterWait.h"
#include "MeasConf.h"
#include "MeasPanel.h"
#include "Memory.h"
#include "LogConf.h"
#include "NV4817.h"
#include "Pacing.h"
#include "PanelLink.h"
#include "PrnConf.h"
#include "Protocol.h"
#include "RemoteControl.h"
#include "SimLauncher.h"
#include "SiteSettings.h"
#include "StatusLine.h"
#include "TempConf.h"
#include "Upload.h"
#include "Transfer.h"
#include "TransferStop.h"
#include "desktop.h"
#include "gpib_layer.h"
#include "records.h"
#include "serial_layer.h"
#include "ui.h"


namespace {

const char kProgramDesignation[] = "Tessaro 4817 – Steuer- und Auswerteprogramm";
const char kQuitQuestion[] = "Wollen Sie das Programm beenden";

std::unique_ptr<SimLauncher> simulator;

// ---- menu ----------------------------------------------------------------

// A failed connection has given up the session: the panel says so too.
void menu_interface(int (*dialog)()) {
  if (dialog() == 1) {
    ui::set_busy(true);
    read_whole_device_state();
    ui::set_busy(false);
    check_new_version();
  }
  refresh_panel_after_whole_state();
}

void menu_gpib() { menu_interface(gpib_setup); }
void menu_rs232() { menu_interface(serial_setup); }

void menu_load_configuration() {
  load_configuration_and_transfer(tessaro, st_file_paths.config_path);
  // Whatever the answer: the panel shows the records and rebuilds its block list.
  refresh_panel_after_whole_state();
}

// Both read the memories by recalling them one by one and end with a read
// of the whole state.
void menu_make_backup() {
  MakeBackupFile(tessaro, st_file_paths.backup_path);
  refresh_panel_after_whole_state();
}

void menu_load_backup() {
  LoadBackupFile(tessaro, st_file_paths.backup_path);
  refresh_panel_after_whole_state();
}

// The readout's export uses the measured-value file's handle: a running
// store-to-file of the measurement panel ends first.
void menu_datalogger() {
  if (!require_session(tessaro)) return;
  if (measure_store_mode == 1) {
    close_export_file();
    measure_store_mode = 0;
    if (meas_panel_loaded) ui::set_int(meas_panel, MEAS_PANEL_STORE_SWITCH, 0);
  }
  upload_menue();
}

void menu_quit() {
  if (LG_ConfirmPopup("Frage :", kQuitQuestion) == 1) ui::quit_event_loop();
}

void show_info(const char* panel_id, int (*on_focus)(int, int, int, int, int)) {
  info_panel = ui::load_panel(0, panel_id);
  if (info_panel <= 0) return;
  ui::display_popup(info_panel);
  // A popup shown modally has the focus at once.
  on_focus(info_panel, 0, ui::EVENT_GOT_FOCUS, 0, 0);
}

void show_program_info() { show_info("PINFO", CB_PInfo); }
void show_device_info() { show_info("DINFO", CB_DInfo); }

// Opens the stored interface again after the line was lost, as at a start.
void connect_at_start();
void menu_reconnect() {
  if (tessaro > 0) return;
  // "Com.stp" holds the interface that last worked; a failed attempt in an
  // interface dialog since then has changed only the record in memory.
  load_com_setup();
  connect_at_start();
  refresh_panel_after_whole_state();
}

// Every command of the menu bar.
struct MenuCommand {
  const char* item;
  void (*action)();
};

const MenuCommand kMenuCommands[] = {
    {"PC_PRINTER", load_printer_setup},
    {"EXPORT_FORMAT", load_user_export_panel},
    {"FILE_PATHS", set_file_paths},
    {"GPIB", menu_gpib},
    {"RS232", menu_rs232},
    {"MEMORY_RECALL", [] { activate_memory(); }},
    {"MEMORY_SAVE", [] { save_memory(); }},
    {"MEAS_CONFIG", [] { measurement_config(); }},
    {"LOG_CONFIG", [] { log_config(); }},
    {"COMP_CONFIG", [] { compare_config(); }},
    {"TEMP_CONFIG", [] { temp_config(); }},
    {"ACCESS_CONFIG", [] { access_config(); }},
    {"PRINT_CONFIG", [] { print_config(); }},
    {"CONFIG_SAVE", [] { save_configuration_to_hard_disc(st_file_paths.config_path); }},
    {"CONFIG_LOAD", menu_load_configuration},
    {"BACKUP_MAKE", menu_make_backup},
    {"BACKUP_LOAD", menu_load_backup},
    {"QUIT", menu_quit},
    {"MEASURE", open_measure_panel},
    {"DATALOGGER", menu_datalogger},
    {"PROGRAM_INFO", show_program_info},
    {"DEVICE_INFO", show_device_info},
    {"PROTOCOL", open_protocol_window},
    {"RECONNECT", menu_reconnect},
    {"REMOTE", remote_control_dialog},
};

// ---- start-up --------------------------------------------------------------

void set_program_folder(const std::string& folder) {
  const QString dir = folder.empty() ? QCoreApplication::applicationDirPath()
                                     : QString::fromStdString(folder);
  std::snprintf(curr_dir, sizeof curr_dir, "%s",
                QDir::toNativeSeparators(dir).toLatin1().constData());
}

// The GPIB address and serial port the simulator serves are those "Com.stp"
// names, so that the stored settings reach it; without the file, the
// dialogs' starting values (address 0, the first port).
void start_simulator() {
  simulator = std::make_unique<SimLauncher>();
  const int address = state::com.gpib_address >= 0 && state::com.gpib_address <= 30
                          ? state::com.gpib_address
                          : 0;
  std::string error;
  if (!simulator->start(simulator_beside_program(), address, &error)) {
    simulator.reset();
    ui::message_popup("Fehler-Meldung :",
                      QString::fromUtf8("Der simulierte Tessaro Typ 4817 ließ sich nicht "
                                        "starten:\n") +
                          QString::fromStdString(error));
    return;
  }
  SimulatorRoute route;
  route.com_port = state::com.com_port >= 1 && state::com.com_port <= rs232::kPortCount
                       ? state::com.com_port
                       : 1;
  route.pty_link = simulator->pty_link();
  route.gpib_socket = simulator->gpib_socket();
  route.prologix_link = simulator->prologix_link();
  route.prologix_port = simulator->prologix_port();
  route_to_simulator(&route);
  apply_site_settings(site_settings);
}

bool load_main_window() {
  main_panel = ui::load_panel(0, "MAIN");
  if (main_panel <= 0) return false;
  load_upload_current_state_panel();
  main_menubar = ui::get_menubar(main_panel);
  ui::bind_menubar(main_menubar, CB_MainBar);
  // The word of the last finished transfer or file operation.
  set_status_line_sink([](const QString& text) {
    if (main_panel > 0) ui::set_status_line(main_panel, text);
  });
  mark_interface(-1);
  start_line_watch(main_panel);
  install_meter_wait();
  ui::display_panel(main_panel);
  return true;
}

// The line failed: the window shows that there is no session, and every
// command that needs the meter says so until the operator reconnects.
void on_session_lost(int instr_id) {
  if (instr_id <= 0 || instr_id != tessaro) return;
  nv4817_close(tessaro);
  tessaro = 0;
  mark_interface(-1);
  line_watch_session_lost();
}

void give_up_session(const char* why) {
  ui::message_popup("Fehler-Meldung :", QString::fromUtf8(why));
  on_session_lost(tessaro);
}

// Connects with "Com.stp"'s settings, identifies the meter and brings it to
// rest. A failure is reported and the program goes on without a session.
void connect_at_start() {
  ui::set_busy(true);
  const int status = state::com.interface == 0 ? connect_gpib() : connect_serial();
  Delay(0.05);
  ui::set_busy(false);
  if (status != 0) {
    tessaro = 0;
    show_connection_failure();
    return;
  }
  note_session_identification(buf);
  split_identification(buf);
  check_new_version();
  mark_interface(state::com.interface == 0 ? 0 : 1);

  nv4817_meas_stop(tessaro);
  Delay(0.05);
  switch (wait_until_idle(tessaro, IDLE_POLL_LIMIT)) {
    case IdleWait::Idle:
      break;
    case IdleWait::NoAnswer:
      give_up_session("Das Tessaro Typ 4817 antwortet nicht mehr.\n"
                      "Das Programm arbeitet ohne Verbindung zum Gerät weiter.");
      return;
    case IdleWait::StillMeasuring:
      give_up_session("Das Tessaro Typ 4817 beendet die laufende Messung nicht.\n"
                      "Das Programm arbeitet ohne Verbindung zum Gerät weiter.");
      return;
  }
  ui::set_busy(true);
  read_whole_device_state();
  ui::set_busy(false);
  if (tessaro == 0) return;   // the line failed during the read (reported)
  nv4817_send_scpi(tessaro, "HCOP:ABOR");
  Delay(0.05);
  state::print.state = 0;
}

// A text field of `device`. A record set loaded from a configuration file
// may fill a field without its terminator, so the field's size is the limit.
template <std::size_t N>
QString device_text(const char (&field)[N]) {
  return ui::from_latin1(field, N);
}

}  // namespace

// ---- command line ----------------------------------------------------------

bool parse_run_options(int argc, char** argv, RunOptions& options, std::string* error) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--sim") {
      options.sim = true;
    } else if (arg == "--check-install") {
      options.check_install = true;
    } else if (arg == "--storage-root") {
      if (i + 1 >= argc) {
        if (error) *error = "--storage-root needs a folder";
        return false;
      }
      options.storage_root = argv[++i];
    } else {
      options.arguments.emplace_back(arg);
    }
  }
  return true;
}

int messedemo_requested(const std::vector<std::string>& arguments) {
  if (arguments.size() != 1) return 0;
  const std::string& arg = arguments[0];
  static const char kWord[] = "messedemo";
  if (arg.size() < 5) return 0;
  for (std::size_t i = 0; i < 5; ++i) {
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(arg[i])));
    if (c != kWord[i]) return 0;
  }
  return 1;
}

// ---- identity ----------------------------------------------------------------

void read_whole_device_state() { upload_current_state(tessaro, 1); }

// The interface mark (Connection.h) in the menu and the connection line.
static void mark_interface_in_window(int interface) {
  if (main_menubar <= 0) return;
  ui::set_menu_checked(main_menubar, "GPIB", interface == 0);
  ui::set_menu_checked(main_menubar, "RS232", interface == 1);
  // Getting the meter back is offered only while there is no session.
  ui::set_menu_dimmed(main_menubar, "RECONNECT", interface >= 0);
  if (main_panel <= 0) return;
  QString text = QString::fromUtf8("Keine Verbindung zum Gerät");
  if (interface >= 0) {
    text = (interface == 0 ? QStringLiteral("GPIB, Adresse %1").arg(state::com.gpib_address)
                           : QStringLiteral("RS-232, COM%1, %2 Baud")
                                 .arg(state::com.com_port)
                                 .arg(state::com.baud_rate)) +
           QStringLiteral(": ") + device_text(state::device.manufacturer) +
           QStringLiteral(" ") + device_text(state::device.model);
  }
  ui::set_text(main_panel, "CONNECTION", text);
  show_remote_status();
}

// ---- start-up and shutdown -----------------------------------------------------

int setup() {
  const int choice = ui::generic_message_popup(
      QString::fromUtf8("Schnittstellen Einstellungen"),
      QString::fromUtf8("Bitte wählen Sie die Schnittstelle aus"),
      QStringLiteral("Seriell (RS232)"), QStringLiteral("GPIB    (488.2)"),
      QStringLiteral("Abbrechen"), 1, 0, 3);
  int result = 1;
  if (choice == 1 || choice == 2) {
    menu_interface(choice == 1 ? serial_setup : gpib_setup);
  } else {
    ui::discard_panel(main_panel);
    main_panel = 0;
    main_menubar = 0;
    result = -1;
  }
  // In the user's data folder: an installed program's own folder is read-only.
  QDir().mkpath(QDir(user_data_folder()).filePath(QStringLiteral("EXPORT")));
  return result;
}

int start_program(const RunOptions& options) {
  reset_measure_panel_state();
  messedemo_4817_start = messedemo_requested(options.arguments);
  set_storage_root(options.storage_root);
  register_app_callbacks();
  set_session_lost_handler(on_session_lost);
  set_interface_marker(mark_interface_in_window);
  LoadFilePathsFromFile(&st_file_paths);
  set_export_folders(st_file_paths.measval_path, st_file_paths.datalogger_path);
  load_site_settings(site_settings);
  apply_site_settings(site_settings);

  state::com.print_orientation = 0;
  state::com.print_color_mode = 2;
  state::com.print_x_resolution = 300;
  state::com.print_y_resolution = 300;
  set_program_folder(options.program_dir);

  if (!load_main_window()) {
    std::fprintf(stderr, "tessaro4817: the main window cannot be loaded\n");
    return -1;
  }

  const int have_com = load_com_setup();
  if (options.sim) start_simulator();
  if (have_com != 1) return setup() == 1 ? 1 : -1;
  connect_at_start();
  start_remote_control();
  return 1;
}

void end_program() {
  stop_remote_control();
  close_protocol_window();
  if (measure_store_mode == 1) close_export_file();
  reset_measure_panel_state();
  reset_line_watch();
  if (main_panel > 0) ui::discard_panel(main_panel);
  main_panel = 0;
  main_menubar = 0;
  nv4817_close(tessaro);
  tessaro = 0;
  note_session_identification(nullptr);
  // The simulator's link goes with it; the next run sets up its own.
  simulator.reset();
  route_to_simulator(nullptr);
  rs232::reset_port_table();
  gpib::set_backend(nullptr);
  set_session_lost_handler(nullptr);
  // A run that a signal ended is over; the next one in this process may stop its own transfers again.
  transfer_stop::end_for_good();
}

// ---- callbacks -------------------------------------------------------------------

void CB_MainBar(int menubar, int item, void*, int) {
  const std::string name = ui::menu_item_name(menubar, item);
  for (const MenuCommand& command : kMenuCommands) {
    if (name == command.item) command.action();
  }
}

int CB_Main(int, int, int event, int, int) {
  if (event == ui::EVENT_CLOSE) menu_quit();
  return 0;
}

int CB_PInfo(int panel, int, int event, int, int) {
  if (event != ui::EVENT_GOT_FOCUS) return 0;
  ui::set_text(panel, "DESIGNATION", QString::fromUtf8(kProgramDesignation));
  ui::set_text(panel, "VERSION", QString::fromLatin1(PROGRAM_VERSION));
  return 0;
}

int CB_PInfoOk(int panel, int, int event, int, int) {
  if (event != ui::EVENT_COMMIT) return 0;
  ui::discard_panel(panel);
  if (panel == info_panel) info_panel = 0;
  return 0;
}

int CB_DInfo(int panel, int, int event, int, int) {
  if (event != ui::EVENT_GOT_FOCUS) return 0;
  ui::set_text(panel, "FIRMWARE", device_text(state::device.firmware));
  ui::set_text(panel, "SERIAL_NUMBER", device_text(state::device.serial_number));
  ui::set_text(panel, "EXTRA_ID", device_text(state::device.extra_id));
  return 0;
}

int CB_DInfoOk(int panel, int control, int event, int eventData1, int eventData2) {
  return CB_PInfoOk(panel, control, event, eventData1, eventData2);
}

void register_app_callbacks() {
  static const struct {
    const char* name;
    int (*callback)(int, int, int, int, int);
  } kCallbacks[] = {
      {"CB_Main", CB_Main},
      {"CB_PInfo", CB_PInfo},
      {"CB_PInfoOk", CB_PInfoOk},
      {"CB_DInfo", CB_DInfo},
      {"CB_DInfoOk", CB_DInfoOk},
      {"CB_PrinterOk", CB_PrinterOk},
      {"CB_PrinterCancel", CB_PrinterCancel},
      {"CB_DIRS_PanelBtnOK", CB_DIRS_PanelBtnOK},
      {"CB_DIRS_PanelBtnCancel", CB_DIRS_PanelBtnCancel},
      {"CB_SelectBackupFilePath", CB_SelectBackupFilePath},
      {"CB_SelectConfigFilePath", CB_SelectConfigFilePath},
      {"CB_SelectMeasValFilePath", CB_SelectMeasValFilePath},
      {"CB_SelectDataLoggerFilePath", CB_SelectDataLoggerFilePath},
      {"CB_SelectBackUpFileDefPath", CB_SelectBackUpFileDefPath},
      {"CB_SelectConfigFileDefPath", CB_SelectConfigFileDefPath},
      {"CB_SelectMeasValFileDefPath", CB_SelectMeasValFileDefPath},
      {"CB_SelectDataLoggerFileDefPath", CB_SelectDataLoggerFileDefPath},
  };
  for (const auto& entry : kCallbacks) ui::register_callback(entry.name, entry.callback);
  register_dialog_callbacks();
  register_measure_panel_callbacks();
  register_remote_callbacks();
}
