// Renders the temperature and logger dialogs to PNG files in the build
// folder, for a reviewer to look at; checks each picture.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QString>

#include "Screenshot.h"
#include "Tes-4817.h"
#include "dialog_fixture.h"
#include "records.h"
#include "ui.h"
#include "ui_test.h"


namespace {

class DialogPictures : public dlgtest::DialogRun {};

TEST_F(DialogPictures, TemperatureCompensationForEachSourceKind) {
  for (int sensor : {0, 1, 3}) {
    state::tempconf.sensor = sensor;
    ASSERT_EQ(ui::test::choose_menu(main_menubar, "TEMP_CONFIG"), 0);
    const int panel = ui::test::panel_named("TEMPCONF");
    ASSERT_GT(panel, 0);
    const std::string name = "temperature_dialog_source" + std::to_string(sensor);
    shoot(panel, name.c_str(), 300, 200);
    ui::test::commit(panel, "CANCEL");
  }
}

TEST_F(DialogPictures, DataLogger) {
  state::datalog.filter[state::datalog.active_block] = 4;
  ASSERT_EQ(ui::test::choose_menu(main_menubar, "LOG_CONFIG"), 0);
  const int panel = ui::test::panel_named("CONFIGLOG");
  ASSERT_GT(panel, 0);
  shoot(panel, "logger_dialog", 300, 200);
  ui::test::commit(panel, "CLOSE");
}

}  // namespace
