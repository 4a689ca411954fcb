// The main window's menu bar: one callback for its commands, dimming that the
// operator cannot get past, check marks owned by the program.
#include <QAction>
#include <QMenu>

#include <tuple>
#include <vector>

#include "PanelTest.h"
#include "ui.h"

namespace {

using Chosen = std::tuple<int, int, void*, int>;   // menubar, item, data, panel

// Fixture that loads MAINWIN, takes its menu bar and binds one callback for all of its items. Each
// call is recorded as (menubar, item, data, panel).
class Menus : public PanelTest {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    panel = ui::load_panel(0, "MAINWIN");
    ASSERT_GT(panel, 0);
    bar = ui::get_menubar(panel);
    ASSERT_GT(bar, 0);
    // Only the address of `marker` matters: it is a distinct pointer that shows the callback data
    // comes back unchanged.
    ui::bind_menubar(bar, [this](int b, int item, void* data, int p) { chosen.emplace_back(b, item, data, p); }, &marker);
  }
  int panel = 0, bar = 0, marker = 0;
  std::vector<Chosen> chosen;
};

TEST_F(Menus, EveryCommandReachesTheMenuBarCallback) {
  for (const char* name : {"PRINTER_SETUP", "GPIB", "RS232", "MEASURE"}) {
    chosen.clear();
    EXPECT_EQ(ui::test::choose_menu(bar, name), 0) << name;
    // Each command gives exactly one callback call, carrying the bar, the item's id, &marker and
    // the panel.
    EXPECT_EQ(chosen, (std::vector<Chosen>{{bar, ui::menu_item(bar, name), &marker, panel}})) << name;
  }
  // Menus themselves are no commands.
  EXPECT_EQ(ui::test::choose_menu(bar, "MENU_INTERFACE"), -1);
}

TEST_F(Menus, DimmedItemOrMenuCannotBeChosen) {
  ui::set_menu_dimmed(bar, "GPIB", true);
  EXPECT_TRUE(ui::is_menu_dimmed(bar, "GPIB"));
  // A dimmed item: choose_menu returns -1 and no callback call is made, while RS232 still goes
  // through.
  EXPECT_EQ(ui::test::choose_menu(bar, "GPIB"), -1);
  EXPECT_EQ(ui::test::choose_menu(bar, "RS232"), 0);

  // Dimming a whole menu shuts every command below it, also in submenus.
  ui::set_menu_dimmed(bar, "GPIB", false);
  // The test expects RS232 and PRINTER_SETUP to lie under MENU_SETTINGS, so both are shut, while
  // MEASURE lies outside it.
  ui::set_menu_dimmed(bar, "MENU_SETTINGS", true);
  EXPECT_EQ(ui::test::choose_menu(bar, "RS232"), -1);
  EXPECT_EQ(ui::test::choose_menu(bar, "PRINTER_SETUP"), -1);
  EXPECT_EQ(ui::test::choose_menu(bar, "MEASURE"), 0);
  // Only the earlier RS232 and MEASURE reached the callback; the three refused choices added
  // nothing.
  EXPECT_EQ(chosen.size(), 2u);
}

TEST_F(Menus, CheckMarksChangeOnlyWhenTheProgramSetsThem) {
  ui::set_menu_checked(bar, "RS232", true);
  ui::set_menu_checked(bar, "GPIB", false);
  auto* gpib = qobject_cast<QAction*>(ui::test::object_of(panel, 0)->findChild<QAction*>("GPIB"));
  ASSERT_TRUE(gpib);
  // The trigger still reaches the callback once, but the check marks stay exactly as the program
  // set them.
  gpib->trigger();   // as a real click: Qt would toggle the mark
  EXPECT_FALSE(ui::is_menu_checked(bar, "GPIB"));
  EXPECT_FALSE(gpib->isChecked());
  EXPECT_TRUE(ui::is_menu_checked(bar, "RS232"));
  EXPECT_EQ(chosen.size(), 1u);
}

TEST_F(Menus, DimmedItemKeepsItsToolTip) {
  ui::set_menu_dimmed(bar, "PRINTER_SETUP", true);
  // The tooltip is set after dimming, and it must still be readable on the dimmed item.
  ui::set_menu_tooltip(bar, "PRINTER_SETUP", "Noch nicht verfügbar");
  EXPECT_EQ(ui::menu_tooltip(bar, "PRINTER_SETUP"), "Noch nicht verfügbar");
  auto* settings = ui::test::object_of(panel, 0)->findChild<QMenu*>("MENU_SETTINGS");
  ASSERT_TRUE(settings);
  // A QMenu hides its actions' tooltips unless toolTipsVisible is set, so the menu holding the
  // item must have it on.
  EXPECT_TRUE(settings->toolTipsVisible());
}

TEST_F(Menus, CallbackNamedInThePanelFileAndUnknownItems) {
  int quits = 0;
  // The callback is registered before the panel is loaded, so that the name given in the panel
  // file can be resolved at load.
  ui::register_menu_callback("CB_TestMenu", [&quits](int, int, void*, int) { ++quits; });
  const int p = ui::load_panel(0, "MAINWIN");
  EXPECT_EQ(ui::test::choose_menu(ui::get_menubar(p), "QUIT"), 0);
  EXPECT_EQ(quits, 1);

  // An unknown item name, and a panel that has no menu bar, each give a negative result and report
  // exactly one failure.
  CaptureUiFailures failures;
  EXPECT_LT(ui::menu_item(bar, "NO_SUCH_ITEM"), 0);
  EXPECT_LT(ui::get_menubar(ui::load_panel(0, "TESTDLG")), 0);
  EXPECT_EQ(failures.messages.size(), 2u);
}

}  // namespace
