// What the configuration dialogs and the menu know of the measurement panel:
// whether it is open, its handle, and its refresh. The panel lives above
// them and installs its refresh here when it is built.
#pragma once

// 1 while the measurement panel is open; refresh it only then.
extern int meas_panel_loaded;
// 1 while a measurement runs on the panel.
extern int measuring;
// The panel's tick: one reading each. The measurement timer is slower than
// one reading's own pauses (0.05 s after the reading, 0.05 s more in
// automatic ranging with the graph).
constexpr double MEAS_TIMER_INTERVAL = 0.2;
// The panel's handle while it is open, else 0.
extern int meas_panel;
// Set to 1 to make the next refresh rebuild the panel's logger block list
// (and read the block's count).
extern int came_from_log_config;

// Controls of the measurement panel that dialogs set directly while it is
// open: the five class counters, shown as compare.counts[0] to [4].
inline constexpr const char* MEAS_PANEL_CLASS_COUNTERS[5] = {
    "CLASS_COUNT_0", "CLASS_COUNT_1", "CLASS_COUNT_2", "CLASS_COUNT_3", "CLASS_COUNT_4"};
// The device printer's run switch (0/1), set by the printer dialog's OK.
inline constexpr const char* MEAS_PANEL_PRINTER_SWITCH = "PRINTER";
// The switch that stores each value in the measured-value file (0/1); the
// logger readout switches it off, as it takes over the file, and the export
// when the file is not opened.
inline constexpr const char* MEAS_PANEL_STORE_SWITCH = "STORE";
// The logger size display ("size(count)"); a block chosen on the panel
// shows its size there.
inline constexpr const char* MEAS_PANEL_LOG_SIZE = "LOG_SIZE";

// Refreshes every control of the measurement panel from the records.
void UpdateMeasurePanel();
// Every change of the whole device state ends here: the panel, when open,
// shows the records as now read, its block list and count included.
void refresh_panel_after_whole_state();

// The panel's refresh; none installed: UpdateMeasurePanel does nothing.
using MeasurePanelRefresh = void (*)();
void set_measure_panel_refresh(MeasurePanelRefresh refresh);
