// The menu commands of the device printer, access and memories dialogs:
// they open their panels, refuse without a session, and each panel renders.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QString>

#include "Screenshot.h"
#include "PrnConf.h"
#include "Tes-4817.h"
#include "dialog_fixture.h"
#include "ui.h"
#include "ui_test.h"

#ifndef TESSARO_SCREENSHOT_DIR
#error "TESSARO_SCREENSHOT_DIR names the folder for the pictures"
#endif

namespace {

using ui::test::Answer;

// One row per menu command: the menu item to choose, the panel constant it should open, whether
// that panel is modal, and the button that closes it again.
struct Command {
  const char* item;
  const char* panel;
  bool modal;   // waits for its own commit: answered by script
  const char* close;
};
// PRINT_CONFIG is the only modal entry, so the tests answer it through the script before choosing
// the menu. The other three panels are still open when choose_menu returns and are found with
// panel_named.
const Command kCommands[] = {
    {"PRINT_CONFIG", "DEVPRINTER", true, "CANCEL"},
    {"ACCESS_CONFIG", "ACCESS", false, "CANCEL"},
    {"MEMORY_RECALL", "MEMRECALL", false, "CLOSE"},
    {"MEMORY_SAVE", "MEMSAVE", false, "CLOSE"},
};

class DeviceDialogMenu : public dlgtest::DialogRun {};

TEST_F(DeviceDialogMenu, EachCommandOpensItsDialog) {
  for (const Command& c : kCommands) {
    QString opened;
    // A modal panel blocks inside choose_menu until its commit, so the answer has to be queued
    // first. The callback reads the constant name while the panel still exists.
    if (c.modal)
      ui::test::script().answer_next(
          Answer::commit(c.close, [&opened](int panel) { opened = ui::panel_constant_name(panel); }));
    ASSERT_EQ(ui::test::choose_menu(main_menubar, c.item), 0) << c.item;
    // A non-modal panel outlives the menu call. Committing its close button has to discard it,
    // which panel_exists then confirms.
    if (!c.modal) {
      const int panel = ui::test::panel_named(c.panel);
      ASSERT_GT(panel, 0) << c.item;
      opened = ui::panel_constant_name(panel);
      ui::test::commit(panel, c.close);
      EXPECT_FALSE(ui::panel_exists(panel)) << c.item;
    }
    EXPECT_EQ(opened, QString::fromLatin1(c.panel)) << c.item;
  }
  // Opening and closing the dialogs sends nothing to the meter and leaves no message behind.
  EXPECT_TRUE(sent().empty());
  EXPECT_TRUE(messages().empty());
}

TEST_F(DeviceDialogMenu, WithoutASessionEachCommandOnlyReports) {
  const int session = tessaro;
  // A zero session handle is what makes each command refuse. The saved handle is put back after
  // the loop.
  tessaro = 0;
  for (const Command& c : kCommands) {
    ui::test::clear_shown();
    // Each refused command shows exactly one error message, and this queued OK closes it.
    ui::test::script().answer_next(Answer::ok());
    ASSERT_EQ(ui::test::choose_menu(main_menubar, c.item), 0) << c.item;
    const auto shown = messages();
    ASSERT_EQ(shown.size(), 1u) << c.item;
    EXPECT_EQ(shown[0].first, QStringLiteral("Fehler-Meldung :")) << c.item;
    // panel_named returns -1 when no panel of that name is loaded, so no dialog opened.
    EXPECT_EQ(ui::test::panel_named(c.panel), -1) << c.item;
  }
  ui::test::script().answer_next(Answer::ok());
  // print_config called directly also refuses: it returns -1 and shows a message that needs its
  // own OK.
  EXPECT_EQ(print_config(), -1);
  tessaro = session;
  EXPECT_TRUE(sent().empty());
}

// Renders each panel as the operator sees it, for a reviewer to look at.
TEST_F(DeviceDialogMenu, Screenshots) {
  for (const Command& c : kCommands) {
    if (c.modal) {
      // The modal panel can only be photographed inside the commit callback, while the dialog
      // still waits.
      ui::test::script().answer_next(Answer::commit(c.close, [&](int panel) { shoot(panel, c.panel); }));
      ui::test::choose_menu(main_menubar, c.item);
      continue;
    }
    ui::test::choose_menu(main_menubar, c.item);
    const int panel = ui::test::panel_named(c.panel);
    ASSERT_GT(panel, 0) << c.item;
    shoot(panel, c.panel);
    ui::test::commit(panel, c.close);
  }
}

}  // namespace
