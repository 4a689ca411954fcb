/*
 * Holds the measurement panel's flags and forwards UpdateMeasurePanel to the refresh the panel
 * installed, if any.
 */
#include "PanelLink.h"

#include "Session.h"

int meas_panel_loaded = 0;
int measuring = 0;
int meas_panel = 0;
int came_from_log_config = 0;

namespace {
MeasurePanelRefresh installed_refresh = nullptr;
}

void UpdateMeasurePanel() {
  if (installed_refresh) installed_refresh();
}

void refresh_panel_after_whole_state() {
  if (!meas_panel_loaded) return;
  // With a session open, the next refresh also rebuilds the logger block list.
  if (tessaro > 0) came_from_log_config = 1;
  UpdateMeasurePanel();
}

void set_measure_panel_refresh(MeasurePanelRefresh refresh) { installed_refresh = refresh; }
