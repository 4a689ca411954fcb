// Renders the temperature and logger dialogs to PNG files in the build
// folder, for a reviewer to look at; checks each picture.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QString>

#include "Tes-4817.h"
#include "dialog_fixture.h"
#include "records.h"
#include "ui.h"
#include "ui_test.h"

#ifndef TESSARO_SCREENSHOT_DIR
#error "TESSARO_SCREENSHOT_DIR names the folder for the pictures"
#endif

namespace {

class DialogPictures : public dlgtest::DialogRun {
 protected:
  void shoot(int panel, const char* name) {
    ui::process_events();   // the layout follows the shown and hidden groups
    QDir().mkpath(QStringLiteral(TESSARO_SCREENSHOT_DIR));
    const QString path = QDir(QStringLiteral(TESSARO_SCREENSHOT_DIR)).filePath(QString(name) + ".png");
    ASSERT_EQ(ui::render_png(panel, 0, path), 0) << name;
    const QImage image(path);
    ASSERT_FALSE(image.isNull()) << name;
    EXPECT_GT(image.width(), 300) << name;
    EXPECT_GT(image.height(), 200) << name;
  }
};

TEST_F(DialogPictures, TemperatureCompensationForEachSourceKind) {
  for (int sensor : {0, 1, 3}) {
    state::tempconf.sensor = sensor;
    ASSERT_EQ(ui::test::choose_menu(main_menubar, "TEMP_CONFIG"), 0);
    const int panel = ui::test::panel_named("TEMPCONF");
    ASSERT_GT(panel, 0);
    const std::string name = "temperature_dialog_source" + std::to_string(sensor);
    shoot(panel, name.c_str());
    ui::test::commit(panel, "CANCEL");
  }
}

TEST_F(DialogPictures, DataLogger) {
  state::datalog.filter[state::datalog.active_block] = 4;
  ASSERT_EQ(ui::test::choose_menu(main_menubar, "LOG_CONFIG"), 0);
  const int panel = ui::test::panel_named("CONFIGLOG");
  ASSERT_GT(panel, 0);
  shoot(panel, "logger_dialog");
  ui::test::commit(panel, "CLOSE");
}

}  // namespace
