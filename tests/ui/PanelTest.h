// Fixture for the tests of the ui layer: the test panels name the callbacks
// CB_TestOk and CB_TestMenu, which must be registered before they load.
#pragma once

#include "UiTest.h"
#include "ui.h"

class PanelTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    ui::register_callback("CB_TestOk", [](int, int, int, int, int) { return 0; });
    ui::register_menu_callback("CB_TestMenu", [](int, int, void*, int) {});
  }
};
