// The measurement panel's refresh reaches the panel only through the seam.
#include <gtest/gtest.h>

#include "PanelLink.h"
#include "dialog_fixture.h"

namespace {

using dlgtest::DialogRun;

TEST_F(DialogRun, RefreshGoesToTheInstalledPanelOnly) {
  UpdateMeasurePanel();   // nothing installed: nothing happens
  pretend_measure_panel_open();
  UpdateMeasurePanel();
  EXPECT_EQ(refresh_count, 1);
}

}  // namespace
