// The program from start to quit against the simulated meter: the first-run
// choice, start-up with stored settings, a failed connection, switching the
// interface from the menu, and the information popups.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <algorithm>
#include <functional>
#include <memory>
#include <cstring>
#include <string>

#include "ComConf.h"
#include "FakeSerial.h"
#include "NV4817.h"
#include "FilePaths.h"
#include "GLOB.h"
#include "SimFixture.h"
#include "SiteSettings.h"
#include "app_fixture.h"
#include "records.h"
#include "serial_layer.h"
#include "ui.h"
#include "ui_test.h"

namespace {

using apptest::le16;
using apptest::le32;
using ui::test::Answer;

// The fixed connection-failure text; a failed open adds two newlines and the port's own reason
// after it (checked below), while a failed interface switch shows it alone.
const QString kNoConnection = QString::fromUtf8(
    "Keine Verbindung zum Tessaro Typ 4817.\n"
    "Fehler evtl. bei den Schnittstelleneinstellungen ?\n"
    "Datenübertragungskabel OK ?");

// An identity whose manufacturer and option fields are longer than the program's records hold, so
// the tests can check how they are cut.
tsim::SimOptions long_identity() {
  tsim::SimOptions o;
  o.identity = {"NORVANE MESSTECHNIK GMBH UND CO KG", "TESSARO 4817", "48170815", "V0497",
                "OPTION-GPIB-RS232-TEMP"};
  return o;
}

// Counts exact matches, so the message must carry its trailing newline as the simulator logged it,
// e.g. "*IDN?\n".
int count_of(const std::vector<std::string>& log, const std::string& message) {
  return static_cast<int>(std::count(log.begin(), log.end(), message));
}

// Each test gets its own simulator built with the long identity, reachable over its
// pseudo-terminal link or its GPIB socket.
class Startup : public apptest::ProgramRun {
 protected:
  SimFixture sim{long_identity()};
};

TEST_F(Startup, FirstStartOffersTheChoiceAndStoresTheChosenRs232Settings) {
  // The dialog's PORT index 2 becomes COM3 in the file and port_paths[2] in the site settings, so
  // index 2 is the third port in the list.
  route_serial(3, "/dev/nonexistent-before");   // replaced by the operator below
  ui::test::script()
      .answer_next(Answer::choose(QStringLiteral("Seriell (RS232)")))
      .answer_next(Answer::commit("OK", [&](int panel) {
        // The port and device path are set before the baud rate, all inside the committed dialog,
        // so they reach the file and the site settings together.
        ui::test::operate(panel, "PORT", 2);
        ui::test::operate(panel, "DEVICE_PATH", QString::fromStdString(sim.pty_link));
        ui::test::operate(panel, "BAUD", 19200);
      }));
  ASSERT_EQ(start_program(options()), 1);

  // Entry 0 is the interface question; the settings dialog answered by the second script step
  // follows it.
  const ui::test::Shown& choice = ui::test::shown().at(0);
  EXPECT_EQ(choice.kind, ui::test::Kind::Generic);
  EXPECT_EQ(choice.title, QStringLiteral("Schnittstellen Einstellungen"));
  EXPECT_EQ(choice.text, QString::fromUtf8("Bitte wählen Sie die Schnittstelle aus"));
  EXPECT_EQ(choice.buttons, (QStringList{"Seriell (RS232)", "GPIB    (488.2)", "Abbrechen"}));

  // The stored record is 56 bytes: two 16-bit fields, then 32-bit fields at 4 and 8, 24 zero bytes
  // up to 36, four 32-bit printer fields up to 52, and 4 zero bytes, e.g. 52 + 4 = 56.
  const QByteArray com = file_bytes(COM_SETUP_FILE);
  ASSERT_EQ(com.size(), 56);
  EXPECT_EQ(le16(com, 0), 1);        // RS-232
  EXPECT_EQ(le16(com, 2), 3);        // COM3
  EXPECT_EQ(le32(com, 4), 0);        // GPIB address untouched
  EXPECT_EQ(le32(com, 8), 19200);
  EXPECT_EQ(com.mid(12, 24), QByteArray(24, '\0'));
  EXPECT_EQ(le32(com, 36), 0);       // portrait
  EXPECT_EQ(le32(com, 40), 2);       // colour
  EXPECT_EQ(le32(com, 44), 300);
  EXPECT_EQ(le32(com, 48), 300);
  EXPECT_EQ(com.mid(52, 4), QByteArray(4, '\0'));

  // The typed device path is kept for the next start.
  SiteSettings stored;
  load_site_settings(stored);
  // Index 2 is the same zero-based port number the dialog was given, not the COM3 written to the
  // file.
  EXPECT_EQ(stored.port_paths[2], sim.pty_link);

  EXPECT_TRUE(checked("RS232"));
  EXPECT_FALSE(checked("GPIB"));
  // The serial number comes from the simulator's identity, so a value here shows the
  // identification reached the meter over the typed path.
  EXPECT_STREQ(state::device.serial_number, "48170815");
  EXPECT_EQ(state::device.new_version, 1);
  // The dialog identified the meter; start-up does not do it a second time.
  EXPECT_EQ(count_of(sim.sim->received(), "*IDN?\n"), 1);
  EXPECT_TRUE(QFileInfo(QDir(user_dir()).filePath("EXPORT")).isDir());
}

TEST_F(Startup, CancellingTheFirstRunChoiceEndsTheProgram) {
  ui::test::script().answer_next(Answer::escape());
  EXPECT_EQ(start_program(options()), -1);
  // The escaped question reports 3, and nothing after it runs: no main window and no settings
  // file.
  EXPECT_EQ(ui::test::shown().at(0).result, 3);
  EXPECT_EQ(main_panel, 0);
  EXPECT_TRUE(file_bytes(COM_SETUP_FILE).isEmpty());
  // The "EXPORT" folder goes into the user's data folder, never beside the
  // program, whose folder an installation keeps read-only.
  EXPECT_TRUE(QFileInfo(QDir(user_dir()).filePath("EXPORT")).isDir());
  // program_dir() is the folder beside the program, the place the existing comment rules out.
  EXPECT_FALSE(QFileInfo::exists(QDir(QString::fromStdString(program_dir())).filePath("EXPORT")));
}

TEST_F(Startup, StoredRs232SettingsConnectIdentifyAndBringTheMeterToRest) {
  write_com(com_for_serial(2, 38400));
  route_serial(2, sim.pty_link);
  ASSERT_EQ(start_program(options()), 1);

  EXPECT_TRUE(messages().empty());
  EXPECT_GT(tessaro, 0);
  EXPECT_TRUE(checked("RS232"));
  EXPECT_FALSE(checked("GPIB"));
  // Identity fields cut to what their field holds.
  EXPECT_EQ(std::string(state::device.manufacturer), std::string("NORVANE MESSTECHNIK GMBH UND ").substr(0, 29));
  EXPECT_STREQ(state::device.model, "TESSARO 4817");
  EXPECT_STREQ(state::device.firmware, "V0497");
  // "OPTION-GPIB-RS232" is the 17 characters kept; the device information popup below shows the
  // same text.
  EXPECT_EQ(std::string(state::device.extra_id), std::string("OPTION-GPIB-RS232-TEMP").substr(0, 17));
  EXPECT_EQ(state::device.new_version, 1);

  const std::vector<std::string> log = sim.sim->received();
  // Gives the index of the first matching message, or log.size() when it was never sent.
  const auto at = [&](const std::string& m) { return std::find(log.begin(), log.end(), m) - log.begin(); };
  // Because a missing message maps to log.size(), this check is what proves the state poll was
  // sent at all.
  ASSERT_LT(at("STAT:OPER?\n"), static_cast<long>(log.size()));
  // The required order is identification, then polling until the meter is at rest, then aborting
  // any print.
  EXPECT_LT(at("*IDN?\n"), at("STAT:OPER?\n"));
  EXPECT_LT(at("STAT:OPER?\n"), at("HCOP:ABOR\n"));
  EXPECT_EQ(state::print.state, 0);
}

TEST_F(Startup, StoredGpibSettingsConnectOverTheLink) {
  write_com(com_for_gpib(8));
  // Only the socket is routed; no serial path is set, so the connection can only be made over the
  // GPIB link.
  route_gpib(sim.gpib_socket);
  ASSERT_EQ(start_program(options()), 1);
  EXPECT_TRUE(messages().empty());
  EXPECT_TRUE(checked("GPIB"));
  EXPECT_FALSE(checked("RS232"));
  EXPECT_STREQ(state::device.serial_number, "48170815");
  // Exactly one print abort: start-up stops the printer once per connection.
  EXPECT_EQ(count_of(sim.sim->received(), "HCOP:ABOR\n"), 1);
}

TEST_F(Startup, AFailedConnectionIsReportedAndTheProgramStillRunsAndQuits) {
  write_com(com_for_serial(5, 38400));
  route_serial(5, root() + "/no-such-tty");
  ui::test::script().answer_next(Answer::ok());
  ASSERT_EQ(start_program(options()), 1);

  ASSERT_EQ(messages().size(), 1u);
  EXPECT_EQ(messages()[0].first, QStringLiteral("Fehler-Meldung :"));
  // The message, then why the port would not open.
  EXPECT_TRUE(messages()[0].second.startsWith(kNoConnection + QStringLiteral("\n\n")));
  EXPECT_TRUE(messages()[0].second.contains(
      QStringLiteral("Die Schnittstelle %1/no-such-tty ist nicht vorhanden").arg(QString::fromStdString(root()))));
  EXPECT_GT(main_panel, 0);
  EXPECT_FALSE(checked("RS232"));
  EXPECT_FALSE(checked("GPIB"));
  // The port never opened, so not one message reached the simulator.
  EXPECT_TRUE(sim.sim->received().empty());

  // The close button asks first; "Nein" keeps the program, the quit command ends it.
  ui::test::script().answer_next(Answer::no()).answer_next(Answer::yes());
  ui::test::close_request(main_panel);
  ASSERT_EQ(ui::test::choose_menu(main_menubar, "QUIT"), 0);
  const auto& shown = ui::test::shown();
  // Three entries: the connection error at 0, then the two quit questions at 1 and 2, which is why
  // the loop starts at 1.
  ASSERT_EQ(shown.size(), 3u);
  for (std::size_t i = 1; i < 3; ++i) {
    EXPECT_EQ(shown[i].title, QStringLiteral("Frage :"));
    EXPECT_EQ(shown[i].text, QStringLiteral("Wollen Sie das Programm beenden"));
  }
  ui::run_event_loop();   // returns at once: quit was requested
  end_program();
  EXPECT_EQ(main_panel, 0);
}

TEST_F(Startup, Rs232ThenGpibThenRs232WithoutRestart) {
  // Both links are routed up front so each switch below has a live simulator to reach.
  write_com(com_for_serial(2, 38400));
  route_serial(2, sim.pty_link);
  route_gpib(sim.gpib_socket);
  ASSERT_EQ(start_program(options()), 1);
  ASSERT_TRUE(checked("RS232"));

  // The GPIB dialog sets address 8 and commits; the file then shows interface 0 for GPIB and
  // address 8.
  ui::test::script().answer_next(
      Answer::commit("OK", [](int panel) { ui::test::operate(panel, "ADDRESS", 8); }));
  ASSERT_EQ(ui::test::choose_menu(main_menubar, "GPIB"), 0);
  EXPECT_TRUE(checked("GPIB"));
  EXPECT_FALSE(checked("RS232"));
  QByteArray com = file_bytes(COM_SETUP_FILE);
  EXPECT_EQ(le16(com, 0), 0);
  EXPECT_EQ(le32(com, 4), 8);

  // Committing the RS-232 dialog unchanged keeps COM2 and 38400 from the stored start-up settings.
  ui::test::script().answer_next(Answer::commit("OK"));
  ASSERT_EQ(ui::test::choose_menu(main_menubar, "RS232"), 0);
  EXPECT_TRUE(checked("RS232"));
  EXPECT_FALSE(checked("GPIB"));
  com = file_bytes(COM_SETUP_FILE);
  EXPECT_EQ(le16(com, 0), 1);
  EXPECT_EQ(le16(com, 2), 2);
  EXPECT_EQ(le32(com, 4), 8);   // the GPIB address stays for the next switch

  EXPECT_TRUE(messages().empty());
  // Three identifications: one at start-up and one for each of the two switches.
  EXPECT_EQ(count_of(sim.sim->received(), "*IDN?\n"), 3);
  char answer[NV4817_ANSWER_SIZE] = {};
  // A direct query on the current session returns 0, showing the last switch left a working RS-232
  // session.
  EXPECT_EQ(nv4817_receive_scpi(tessaro, "*IDN?", answer), 0);
}

struct CancelCase {
  const char* item;
  std::function<void(int panel)> edit;
};

TEST_F(Startup, CancelLeavesSettingsFileSessionAndMarksUnchanged) {
  write_com(com_for_serial(2, 38400));
  route_serial(2, sim.pty_link);
  route_gpib(sim.gpib_socket);
  ASSERT_EQ(start_program(options()), 1);
  const QByteArray file_before = file_bytes(COM_SETUP_FILE);
  const QByteArray settings_before = file_bytes(SITE_SETTINGS_FILE);
  // The in-memory record, file bytes, site settings, session and message count are all captured so
  // that cancelling can be checked against every one of them.
  const state::com_record com_before = state::com;
  const int session_before = tessaro;
  const std::size_t log_before = sim.sim->received().size();

  const CancelCase cases[] = {
      {"GPIB",
       [](int panel) {
         // Edits on both backends are made and then cancelled; address 21 and the host would
         // change the record and the site settings if they were kept.
         ui::test::operate(panel, "ADDRESS", 21);
         ui::test::operate(panel, "BACKEND", 2);
         ui::test::operate(panel, "PROLOGIX_HOST", QStringLiteral("192.0.2.10"));
       }},
      {"RS232",
       [](int panel) {
         // PORT index 6 is COM7 (as index 2 is COM3 above), so port_path(7) is what a kept edit
         // would have changed.
         ui::test::operate(panel, "PORT", 6);
         ui::test::operate(panel, "DEVICE_PATH", QStringLiteral("/dev/ttyUSB7"));
         ui::test::operate(panel, "BAUD", 1200);
       }},
  };
  for (const CancelCase& c : cases) {
    ui::test::script().answer_next(Answer::commit("CANCEL", c.edit));
    ASSERT_EQ(ui::test::choose_menu(main_menubar, c.item), 0) << c.item;
    // memcmp compares the whole record byte for byte, padding included, so any field the dialog
    // touched would show.
    EXPECT_EQ(std::memcmp(&state::com, &com_before, sizeof com_before), 0) << c.item;
    EXPECT_EQ(file_bytes(COM_SETUP_FILE), file_before) << c.item;
    EXPECT_EQ(file_bytes(SITE_SETTINGS_FILE), settings_before) << c.item;
    EXPECT_EQ(rs232::port_path(7), rs232::default_port_path(7)) << c.item;
    EXPECT_EQ(tessaro, session_before) << c.item;
    EXPECT_TRUE(checked("RS232")) << c.item;
    EXPECT_FALSE(checked("GPIB")) << c.item;
  }
  // Cancelling sends nothing to the meter; with no new connection there is no identification
  // either.
  EXPECT_EQ(sim.sim->received().size(), log_before);
  EXPECT_TRUE(messages().empty());
}

TEST_F(Startup, AFailedSwitchKeepsTheNewValuesInMemoryOnlyAndThePrinterDialogStoresThem) {
  write_com(com_for_serial(2, 38400));
  route_serial(2, sim.pty_link);
  ASSERT_EQ(start_program(options()), 1);
  const QByteArray file_before = file_bytes(COM_SETUP_FILE);

  // GPIB without a board: the connection fails.
  ui::test::script()
      .answer_next(Answer::commit("OK", [](int panel) { ui::test::operate(panel, "ADDRESS", 12); }))
      .answer_next(Answer::ok());
  ASSERT_EQ(ui::test::choose_menu(main_menubar, "GPIB"), 0);
  // The switch failure shows the fixed text alone, without the port reason a failed serial open
  // adds.
  EXPECT_EQ(messages().back().second, kNoConnection);
  EXPECT_EQ(file_bytes(COM_SETUP_FILE), file_before);
  // The old line is given up: the window shows no session, no check mark.
  EXPECT_EQ(tessaro, 0);
  EXPECT_FALSE(checked("RS232"));
  EXPECT_FALSE(checked("GPIB"));
  EXPECT_EQ(ui::get_text(main_panel, "CONNECTION"), QString::fromUtf8("Keine Verbindung zum Gerät"));
  // Interface 0 is GPIB (the file stores 0 for GPIB in the switch test above); the record keeps
  // the new interface and address though the file does not.
  EXPECT_EQ(state::com.interface, 0);
  EXPECT_EQ(state::com.gpib_address, 12);

  // The printer dialog opens without a session and shows the start-up printer values: portrait,
  // colour 2, 300 by 300.
  ASSERT_EQ(ui::test::choose_menu(main_menubar, "PC_PRINTER"), 0);
  ASSERT_GT(prn_panel, 0);
  EXPECT_EQ(ui::get_int(prn_panel, "ORIENTATION"), 0);
  EXPECT_EQ(ui::get_int(prn_panel, "COLOR_MODE"), 2);
  EXPECT_EQ(ui::get_int(prn_panel, "X_RESOLUTION"), 300);
  EXPECT_EQ(ui::get_int(prn_panel, "Y_RESOLUTION"), 300);
  const int panel = prn_panel;
  ui::test::operate(panel, "ORIENTATION", 1);
  ui::test::operate(panel, "COLOR_MODE", 1);
  ui::test::operate(panel, "X_RESOLUTION", 600);
  ui::test::operate(panel, "Y_RESOLUTION", 150);
  ui::test::commit(panel, "OK");
  EXPECT_FALSE(ui::panel_exists(panel));

  // Committing the printer dialog writes the whole in-memory record, so the failed GPIB choice
  // (interface 0, address 12) reaches the file along with the unchanged COM2 and 38400.
  const QByteArray com = file_bytes(COM_SETUP_FILE);
  ASSERT_EQ(com.size(), 56);
  EXPECT_EQ(le16(com, 0), 0);
  EXPECT_EQ(le32(com, 4), 12);
  EXPECT_EQ(le16(com, 2), 2);
  EXPECT_EQ(le32(com, 8), 38400);
  EXPECT_EQ(le32(com, 36), 1);
  EXPECT_EQ(le32(com, 40), 1);
  EXPECT_EQ(le32(com, 44), 600);
  EXPECT_EQ(le32(com, 48), 150);
}

TEST_F(Startup, InformationPopupsShowVersionAndIdentity) {
  write_com(com_for_serial(2, 38400));
  route_serial(2, sim.pty_link);
  ASSERT_EQ(start_program(options()), 1);

  ASSERT_EQ(ui::test::choose_menu(main_menubar, "PROGRAM_INFO"), 0);
  int panel = info_panel;
  ASSERT_GT(panel, 0);
  // The program version is fixed text; the designation is only checked to be filled.
  EXPECT_EQ(ui::get_text(panel, "VERSION"), QStringLiteral("V2012.1.0.0"));
  EXPECT_FALSE(ui::get_text(panel, "DESIGNATION").isEmpty());
  ui::test::commit(panel, "OK");
  EXPECT_FALSE(ui::panel_exists(panel));

  ASSERT_EQ(ui::test::choose_menu(main_menubar, "DEVICE_INFO"), 0);
  panel = info_panel;
  // The device popup takes these from the identity read at start-up; the extra id shows the
  // 17-character cut.
  EXPECT_EQ(ui::get_text(panel, "FIRMWARE"), QStringLiteral("V0497"));
  EXPECT_EQ(ui::get_text(panel, "SERIAL_NUMBER"), QStringLiteral("48170815"));
  EXPECT_EQ(ui::get_text(panel, "EXTRA_ID"), QStringLiteral("OPTION-GPIB-RS232"));
  ui::test::commit(panel, "OK");
  EXPECT_FALSE(ui::panel_exists(panel));
}

TEST_F(Startup, EveryMenuCommandIsAvailableAfterAConnection) {
  write_com(com_for_serial(2, 38400));
  route_serial(2, sim.pty_link);
  ASSERT_EQ(start_program(options()), 1);
  // Every command is listed by name; dimming any one of them after a good connection fails the
  // test and names the item.
  for (const char* item : {"PC_PRINTER", "EXPORT_FORMAT", "FILE_PATHS", "GPIB", "RS232", "QUIT", "PROGRAM_INFO",
                           "DEVICE_INFO", "CONFIG_SAVE", "CONFIG_LOAD", "BACKUP_MAKE", "BACKUP_LOAD",
                           "MEAS_CONFIG", "COMP_CONFIG", "MEMORY_RECALL", "MEMORY_SAVE", "ACCESS_CONFIG",
                           "PRINT_CONFIG", "LOG_CONFIG", "TEMP_CONFIG", "MEASURE", "DATALOGGER"})
    EXPECT_FALSE(ui::is_menu_dimmed(main_menubar, item)) << item;
}

// "Com.stp" that cannot take the settings: the PC printer dialog reports it,
// stays open with the new values in `com`, and Cancel still closes it.
struct UnwritableComCase {
  const char* name;
  std::function<bool(const QString& path)> block;
};

class PrinterDialog : public apptest::ProgramRun {};

TEST_F(PrinterDialog, ASettingsFileThatCannotBeWrittenKeepsTheDialogOpen) {
  const UnwritableComCase cases[] = {
      {"folder in its place", [](const QString& path) { return QDir().mkdir(path); }},
      {"full disk", [](const QString& path) { return QFile::link("/dev/full", path); }},
  };
  // The path where the dialog writes the record; each case blocks it before the dialog opens.
  const QString com_path = QDir(QString::fromStdString(root())).filePath(COM_SETUP_FILE);
  for (const UnwritableComCase& c : cases) {
    // A folder cannot be opened as a file; a link to /dev/full opens but every write to it fails
    // for lack of space.
    ASSERT_TRUE(c.block(com_path)) << c.name;
    ui::test::clear_shown();
    ui::test::script().answer_next(Answer::ok());
    // The dialog is opened directly, without start_program, so the only message is the write error
    // acknowledged by the scripted OK.
    load_printer_setup();
    const int panel = prn_panel;
    ASSERT_GT(panel, 0) << c.name;
    ui::test::operate(panel, "ORIENTATION", 1);
    ui::test::commit(panel, "OK");

    ASSERT_EQ(messages().size(), 1u) << c.name;
    EXPECT_EQ(messages()[0].first, QStringLiteral("Fehler-Meldung :")) << c.name;
    EXPECT_EQ(messages()[0].second, QString::fromUtf8("Kann Datei : Com.stp nicht öffnnen")) << c.name;
    EXPECT_TRUE(ui::panel_exists(panel)) << c.name;
    // The new orientation is already in the in-memory record although the write failed.
    EXPECT_EQ(state::com.print_orientation, 1) << c.name;

    ui::test::commit(panel, "CANCEL");
    EXPECT_FALSE(ui::panel_exists(panel)) << c.name;
    // Both removals run for each case; the one that does not match the blocker fails and changes
    // nothing.
    QDir().rmdir(com_path);
    QFile::remove(com_path);
    // Orientation is put back so the next case, and any later test, starts from portrait.
    state::com.print_orientation = 0;
  }
}

// A damaged "Com.stp" with choices the dialog does not offer: it shows the
// start-up settings instead (the ui layer reports no misuse).
TEST_F(PrinterDialog, ChoicesTheDialogDoesNotOfferShowTheStartUpSettings) {
  // Orientation 9 and colour mode -1 are both outside the choices the dialog offers.
  state::com.print_orientation = 9;
  state::com.print_color_mode = -1;
  load_printer_setup();
  const int panel = prn_panel;
  ASSERT_GT(panel, 0);
  // The dialog shows 0 and 2, the start-up values seen in the stored record, in place of the
  // out-of-range ones.
  EXPECT_EQ(ui::get_int(panel, "ORIENTATION"), 0);
  EXPECT_EQ(ui::get_int(panel, "COLOR_MODE"), 2);
  ui::test::commit(panel, "CANCEL");
  EXPECT_EQ(state::com.print_orientation, 9) << "Cancel keeps what was loaded";
  // Restores the start-up printer values in the shared record for the tests that follow.
  state::com.print_orientation = 0;
  state::com.print_color_mode = 2;
}

// A meter whose measuring bit never clears, on a recorded line (no time
// passes there, so the real bound is used).
class StuckMeter : public apptest::ProgramRun {
 protected:
  // The serial layer is switched to the fake backend, whose replies come from the scripted line;
  // every test here starts with an identity reply set.
  void SetUp() override {
    apptest::ProgramRun::SetUp();
    backend->set_responder(line.responder());
    rs232::set_backend(backend);
    line.on_query("*IDN?", {"NORVANE,TESSARO 4817,48170815,V0605,0"});
  }
  // Each state query sent counts as one poll of the meter.
  int polls() const {
    return count_of(line.messages(), "STAT:OPER?\n");
  }
  std::shared_ptr<fake::FakeSerialBackend> backend = std::make_shared<fake::FakeSerialBackend>();
  fake::FakeMeterLine line;
};

TEST_F(StuckMeter, TheStartUpWaitGivesUpReportsAndGoesOnWithoutASession) {
  // A single reply "16" repeats for every poll, so the meter never reports rest and the wait runs
  // to its limit.
  line.on_query("STAT:OPER?", {"16"});
  write_com(com_for_serial(1, 9600));
  ui::test::script().answer_next(Answer::ok());
  ASSERT_EQ(start_program(options()), 1);

  // The wait stops after exactly IDLE_POLL_LIMIT queries, and the session it opened is dropped.
  EXPECT_EQ(polls(), IDLE_POLL_LIMIT);
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_EQ(messages()[0].first, QStringLiteral("Fehler-Meldung :"));
  EXPECT_TRUE(messages()[0].second.startsWith(QStringLiteral("Das Tessaro Typ 4817 ")));
  EXPECT_EQ(tessaro, 0);
  EXPECT_GT(main_panel, 0);
  EXPECT_FALSE(checked("RS232"));
  // With no session left, the printer is never aborted.
  EXPECT_EQ(count_of(line.messages(), "HCOP:ABOR\n"), 0);
}

TEST_F(StuckMeter, AMeterComingToRestWithinTheBoundIsKept) {
  // Three busy replies then "0": the fourth poll finds the meter at rest, well within the limit.
  line.on_query("STAT:OPER?", {"16", "16", "16", "0"});
  write_com(com_for_serial(1, 9600));
  // This meter answers nothing but its state: the start-up read names what
  // it refused, and nothing speaks of a stuck meter.
  ui::test::script().answer_next(Answer::ok());
  ASSERT_EQ(start_program(options()), 1);
  EXPECT_EQ(polls(), 4);
  // The single message comes from the state read, which gets no answers beyond identity and state
  // here; the connection itself succeeded.
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_TRUE(messages()[0].second.startsWith(QString::fromUtf8("Das Gerät hat beim Lesen der Einstellungen")))
      << messages()[0].second.toStdString();
  EXPECT_GT(tessaro, 0);
  EXPECT_TRUE(checked("RS232"));
  // Start-up goes on as usual once rest is reached, aborting the printer once.
  EXPECT_EQ(count_of(line.messages(), "HCOP:ABOR\n"), 1);
}

}  // namespace
