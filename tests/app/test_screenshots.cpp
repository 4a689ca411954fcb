// Renders the main window and every dialog of the program shell to PNG
// files in the build folder, for a reviewer to look at; checks each picture.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QString>

#include "ComConf.h"
#include "FilePaths.h"
#include "Screenshot.h"
#include "SimFixture.h"
#include "app_fixture.h"
#include "ui.h"
#include "ui_test.h"

namespace {

using ui::test::Answer;

// Each picture goes to the build's screenshot folder. SetUp makes that folder before any test
// shoots, and the simulated meter is a member, so the serial and GPIB routes to it stay valid for
// the whole test.
class Screenshots : public apptest::ProgramRun {
 protected:
  void SetUp() override {
    apptest::ProgramRun::SetUp();
    // mkpath creates any missing parent folders and also succeeds when the folder already exists.
    QDir().mkpath(QStringLiteral(TESSARO_SCREENSHOT_DIR));
  }
  SimFixture sim;
};

TEST_F(Screenshots, MainWindowAndEveryDialog) {
  write_com(com_for_serial(2, 38400));
  route_serial(2, sim.pty_link);
  route_gpib(sim.gpib_socket);
  // The program has to come up with the simulated meter reached on serial port 2 at 38400 baud and
  // over GPIB before anything can be shot.
  ASSERT_EQ(start_program(options()), 1);
  shoot(main_panel, "main_window");

  for (const char* item : {"RS232", "GPIB"}) {
    // Unlike the later dialogs, these two are shot by a scripted answer queued before the menu is
    // chosen; that answer photographs the panel it is given and then commits CANCEL.
    ui::test::script().answer_next(Answer::commit("CANCEL", [this, item](int panel) {
      // The first letter is enough to tell the items apart: only "RS232" starts with 'R'.
      shoot(panel, item[0] == 'R' ? "serial_dialog" : "gpib_dialog");
    }));
    ASSERT_EQ(ui::test::choose_menu(main_menubar, item), 0);
  }

  ui::test::choose_menu(main_menubar, "PC_PRINTER");
  shoot(prn_panel, "printer_dialog");
  ui::test::commit(prn_panel, "CANCEL");

  ui::test::choose_menu(main_menubar, "FILE_PATHS");
  shoot(dirs_panel, "storage_paths_dialog");
  ui::test::commit(dirs_panel, "CANCEL");

  ui::test::choose_menu(main_menubar, "PROGRAM_INFO");
  shoot(info_panel, "program_information");
  ui::test::commit(info_panel, "OK");

  // The same info panel shows the device information once OK has closed the program information.
  ui::test::choose_menu(main_menubar, "DEVICE_INFO");
  shoot(info_panel, "device_information");
  ui::test::commit(info_panel, "OK");
}

}  // namespace
