// The GPIB dialog chooses how the bus is reached: a linux-gpib board, a
// Prologix-compatible adapter on USB or on Ethernet, or the simulator's
// link. The choice lives in "Tessaro4817.ini"; "Com.stp" keeps its 56 bytes.
#include <gtest/gtest.h>

#include <QSettings>
#include <QStringList>

#include <functional>
#include <string>

#include "ComConf.h"
#include "NV4817.h"
#include "SimFixture.h"
#include "Simulator.h"
#include "SiteSettings.h"
#include "StandInGpib.h"
#include "app_fixture.h"
#include "records.h"
#include "ui.h"
#include "ui_test.h"

namespace {

using ui::test::Answer;

// Fixture for the GPIB dialog. The bus choice is read back from the site settings ini under
// root().
class GpibDialog : public apptest::ProgramRun {
 protected:
  // A new QSettings on each call reads the file as it is on disk at that moment.
  QString ini_value(const char* key) const {
    return QSettings(QString::fromStdString(root() + "/" + SITE_SETTINGS_FILE), QSettings::IniFormat)
        .value(key)
        .toString();
  }
  // Stores a backend before the program starts, so the start connects through it. Saving must
  // return 1.
  void choose_backend(const char* backend) {
    SiteSettings s;
    load_site_settings(s);
    s.gpib_backend = backend;
    ASSERT_EQ(save_site_settings(s), 1);
  }

  SimFixture sim{{}, true};
  StandInLibrary library{FAKE_LIBGPIB, sim.gpib_socket};
};

TEST_F(GpibDialog, OffersEachBackendAndConnectsThroughTheChosenOne) {
  write_com(com_for_gpib(8));
  route_gpib(sim.gpib_socket);
  ASSERT_EQ(start_program(options()), 1);
  ASSERT_TRUE(checked("GPIB"));
  const QByteArray com_before = file_bytes(COM_SETUP_FILE);

  const QString host = QStringLiteral("127.0.0.1:%1").arg(sim.prologix_port);
  const QString device = QString::fromStdString(sim.prologix_link);
  // For each case: how the dialog is edited, which ini key must hold which value, and the link
  // text expected afterwards.
  const struct {
    const char* backend;
    std::function<void(int panel)> edit;
    const char* key;   // the parameter in the settings file
    QString value;
    std::string link;  // what the dialog shows next time
  } cases[] = {
      {GPIB_PROLOGIX_USB,
       [&](int panel) {
         ui::test::operate(panel, "BACKEND", 1);
         ui::test::operate(panel, "PROLOGIX_DEVICE", device);
       },
       "gpib/prologix-device", device, "Prologix GPIB-USB: " + sim.prologix_link},
      {GPIB_PROLOGIX_TCP,
       [&](int panel) {
         ui::test::operate(panel, "BACKEND", 2);
         ui::test::operate(panel, "PROLOGIX_HOST", host);
       },
       "gpib/prologix-host", host, "Prologix GPIB-Ethernet: " + host.toStdString()},
      {GPIB_LINUX,
       [](int panel) {
         ui::test::operate(panel, "BACKEND", 0);
         ui::test::operate(panel, "BOARD", 0);
       },
       "gpib/board", QStringLiteral("0"), "linux-gpib, Karte 0"},
  };
  QStringList offered;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.backend);
    // The count before the connect shows whether this connect added adapter commands.
    const std::size_t adapter_commands = sim.sim->adapter_commands().size();
    // The callback runs on the open dialog before OK is committed. offered is refilled each time,
    // so the final check sees the list of the last dialog.
    ui::test::script().answer_next(Answer::commit("OK", [&](int panel) {
      offered.clear();
      for (int i = 0; i < ui::item_count(panel, "BACKEND"); ++i) offered << ui::item_label(panel, "BACKEND", i);
      c.edit(panel);
      // Only the chosen backend's parameter can be edited.
      EXPECT_EQ(ui::is_dimmed(panel, "PROLOGIX_HOST"), std::string(c.backend) != GPIB_PROLOGIX_TCP);
      EXPECT_EQ(ui::is_dimmed(panel, "BOARD"), std::string(c.backend) != GPIB_LINUX);
    }));
    ASSERT_EQ(ui::test::choose_menu(main_menubar, "GPIB"), 0);
    EXPECT_TRUE(messages().empty()) << messages().back().second.toStdString();
    EXPECT_TRUE(checked("GPIB"));
    EXPECT_GT(tessaro, 0);
    EXPECT_EQ(ini_value("gpib/backend"), QString::fromLatin1(c.backend));
    EXPECT_EQ(ini_value(c.key), c.value);
    EXPECT_EQ(active_gpib_link, c.link);
    // The adapter carried the identification, or the board did.
    const bool through_adapter = std::string(c.backend) != GPIB_LINUX;
    EXPECT_EQ(sim.sim->adapter_commands().size() > adapter_commands, through_adapter);
    // Choosing a backend must leave the communication setup file byte for byte unchanged.
    EXPECT_EQ(file_bytes(COM_SETUP_FILE), com_before);
  }
  EXPECT_EQ(offered, (QStringList{"linux-gpib-Karte", "Prologix GPIB-USB", "Prologix GPIB-Ethernet",
                                  "Simulator (lokaler Socket)"}));
  // After the last case the session runs through the board, and a query must still be answered.
  char answer[NV4817_ANSWER_SIZE] = {};
  EXPECT_EQ(nv4817_receive_scpi(tessaro, "*SRE?", answer), 0);
  EXPECT_STREQ(answer, "136");
}

// The library path does not exist. The start must still succeed, give exactly one error message,
// leave no session, uncheck GPIB and show no connection.
TEST_F(GpibDialog, ABoardWithoutItsLibraryIsReportedAndTheProgramRunsOn) {
  StandInLibrary missing("/nonexistent/libgpib.so.0", "");
  write_com(com_for_gpib(8));
  choose_backend(GPIB_LINUX);
  ui::test::script().answer_next(Answer::ok());
  ASSERT_EQ(start_program(options()), 1);
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_EQ(messages()[0].first, QStringLiteral("Fehler-Meldung :"));
  EXPECT_TRUE(messages()[0].second.startsWith(QString::fromUtf8("Keine Verbindung zum Tessaro Typ 4817.")));
  EXPECT_TRUE(messages()[0].second.contains(
      QStringLiteral("/nonexistent/libgpib.so.0 von linux-gpib ist nicht installiert")))
      << messages()[0].second.toStdString();
  EXPECT_EQ(tessaro, 0);
  EXPECT_FALSE(checked("GPIB"));
  EXPECT_EQ(ui::get_text(main_panel, "CONNECTION"), QString::fromUtf8("Keine Verbindung zum Gerät"));
}

}  // namespace
