// The measurement panel: the live value, the measuring light, the class
// counters, the envelope report, the temperature, the logger block, the
// strip chart, statistics of the running measurement and the quick
// settings. It lives inside the main window while it is open.
#pragma once

#include <QString>

#include "MeasureCycle.h"
#include "PanelLink.h"   // measuring, MEAS_TIMER_INTERVAL

constexpr const char* MEAS_PANEL_ID = "MEASPANEL";

// The temperature changes slowly: its tick is longer than the measurement's
// (MEAS_TIMER_INTERVAL).
constexpr double TEMP_TIMER_INTERVAL = 1.0;
// Points the strip chart keeps and shows.
constexpr int STRIP_CHART_POINTS = 500;

extern int working_light_on;
extern int panel_just_loaded;
extern int err;                  // last driver status of a start or stop
extern int graphic_ctrl_loaded;  // 1 while the graph is shown
// 1 while the graph's vertical axis follows the data and the limits (the
// "Automatisch" tick); 0 while it keeps bounds of its own.
extern int graph_axis_auto;
extern measure_statistics meas_statistics;     // of the running measurement

// The value display's texts when it has no reading to show.
inline constexpr const char* VALUE_NO_READING = "Noch kein Messwert";
inline constexpr const char* VALUE_NO_CONNECTION = "Keine Verbindung zum Gerät";
// While the line of a running measurement is lost and tried again.
inline constexpr const char* VALUE_LINE_LOST = "Verbindung unterbrochen";

// True while a running measurement waits for its lost meter to come back.
bool measure_reconnecting();

// How the value display writes a reading: the unit of its text and the
// decimals after the point. The statistics follow it.
struct display_format {
  int decimals = 4;
  double factor = 1.0;   // ohms * factor = the number in `unit`
  const char* unit = "Ohm";
};
// From a display text such as "99.9985 Ohm"; false (and `out` left) for a
// text that is no value with a unit.
bool display_format_of(const char* text, display_format* out);
// `ohms` in the unit and decimals of `format`, `extra` decimals more, with
// the unit: "99.9951 Ohm".
QString format_ohms(double ohms, const display_format& format, int extra = 0);

// The measurement command of the main menu: opens the panel (with a session).
void open_measure_panel();
// Closes it as its close button does (stops, closes the measured-value file).
void close_measure_panel();
// Ends a measurement and collects its results.
void stop_measure(int panel);
// Shows (1) or hides (0) the graph and sets it up.
void set_graphic(int on);
// Receives the status of a failed start or stop; shows nothing.
void errorhandler(int status);

int CB_STARTorSTOP(int panel, int control, int event, int eventData1, int eventData2);
int CB_TimerInterrupt(int panel, int control, int event, int eventData1, int eventData2);
int CB_TempTimerInterrupt(int panel, int control, int event, int eventData1, int eventData2);
int CB_BasicConfig(int panel, int control, int event, int eventData1, int eventData2);
int CB_INTERACTIVE(int panel, int control, int event, int eventData1, int eventData2);

// Binds the panel's callbacks by name; start-up calls it once.
void register_measure_panel_callbacks();
// Back to the state of a fresh start (start-up and shutdown).
void reset_measure_panel_state();

// Internal to the panel's modules: the graph's handlers and a reading's plot.
void plot_reading(int panel, const measure_tick& tick);
// A new run starts a new trace.
void graph_new_run(int panel);
void set_axis_for_range(int panel, int range);
// The comparator was switched on or off: its limits on a shown chart at once.
void graph_limits_changed(int panel);
int graph_control_event(int panel, int control);   // 1 when `control` is one of the graph's
// Dims and enables controls by the display mode; LIMIT switches the
// comparator on (and sends that) when `send_comparator` is true.
void apply_display_mode(int panel, bool send_comparator);
// Shows or hides the temperature controls by the compensation's state and sensor.
void show_temperature_items(int panel);
