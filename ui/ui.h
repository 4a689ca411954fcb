// The user-interface layer: panels, controls, menus, callbacks, timers, popups,
// printing. Everything above it speaks in panel handles, control names and
// integer events; only this layer's sources include Qt Widgets headers.
//
// Panels are Qt Designer .ui files, one per panel, loaded at run time by
// identifier: "<ID>.ui" from the folders given to add_panel_path(), then from
// the resource ":/panels/<ID>.ui". The identifier is the panel's constant
// name. Controls are the panel's named widgets (object name = control name);
// each gets an integer id on load, unique within the process.
//
// Callbacks can be bound in code (bind) or in the .ui file: a dynamic string
// property "callback" on a control, on the panel's root widget or on a menu
// action names a function registered with register_callback().
// A text field commits when the operator leaves it changed; with the dynamic
// bool property "commit_on_enter" (a command line) only on Enter.
//
// Texts cross this layer as QString (sources are UTF-8); records hold Latin-1
// bytes, converted with from_latin1()/to_latin1() at this boundary only.
#pragma once

#include <QString>

#include <cstddef>
#include <functional>
#include <string>

namespace ui {

// ---- events ---------------------------------------------------------------

enum Event {
  EVENT_NONE = 0,
  EVENT_COMMIT,         // button pressed, value entered (Enter/arrow/choice)
  EVENT_VAL_CHANGED,    // value changed by the operator (before the commit)
  EVENT_LEFT_CLICK,     // eventData1 = y, eventData2 = x (control pixels)
  EVENT_RIGHT_CLICK,    // as above; in a list the entry under the pointer is
                        // selected first (EVENT_VAL_CHANGED), and a right
                        // click beside every entry raises nothing
  EVENT_GOT_FOCUS,      // control got keyboard focus; panel: window activated
  EVENT_LOST_FOCUS,
  EVENT_CLOSE,          // panel callbacks only: the window's close request
  EVENT_TIMER_TICK,     // timer controls
};

// Control or panel callback: (panel, control, event, eventData1, eventData2).
// A panel callback gets control 0. The result is kept for the caller of
// test::commit() and friends; the layer itself ignores it.
using CtrlCallback = std::function<int(int panel, int control, int event, int eventData1, int eventData2)>;
// Menu callback: (menubar, item, callbackData, panel).
using MenuCallback = std::function<void(int menubar, int item, void* callbackData, int panel)>;

// A control given either by its id or by its name (object name in the .ui).
struct Ctrl {
  Ctrl(int id_) : id(id_) {}
  Ctrl(const char* name_) : name(name_ ? name_ : "") {}
  Ctrl(const std::string& name_) : name(name_) {}
  int id = 0;
  std::string name;
};

// ---- application ----------------------------------------------------------

// Creates the application object once (argc/argv must outlive it). Harmless
// when one exists already.
void init(int& argc, char** argv);
// Qt's German translations for its own dialogs and buttons (init loads
// them); false when they are not installed.
bool load_german_translations();
void run_event_loop();      // until quit_event_loop()
void quit_event_loop();     // also valid before run_event_loop(): it then returns at once
void process_draw_events(); // redraw pending windows during a long operation (no input handled)
void process_events();      // all pending events, input included
void set_busy(bool on);     // busy cursor on/off (not nested)
bool is_busy();
// A modal window (a dialog, a popup, a progress panel) is open.
bool modal_active();

// ---- long work ----------------------------------------------------------------

// For a long job that blocks the event loop: lets the pending events
// through, but of the operator's input only what goes to `ctrl` of `panel`
// (its stop button); closing that window is refused. Events that arrive
// while a question popup of the job waits are not held back.
int process_events_for(int panel, Ctrl ctrl);
// ---- while the program waits on the meter ------------------------------------

// Serves the window once during a wait on the meter (the driver's waits call
// it between their slices): it draws and takes input, but callbacks and menu
// commands run in order once the wait is over; timers and sockets wait too,
// and no context menu opens.
void serve_window_during_wait();
bool serving_window_during_wait();
// The control that ends the work under way (a progress window's
// "Abbrechen", the run's stop). Used during a wait, its `take` runs at once
// (it must not talk to the meter) and the operator's end is noted; `only`:
// no other input is taken meanwhile. Setting or clearing forgets that note.
void set_wait_stop(int panel, Ctrl ctrl, void (*take)(), bool only);
void clear_wait_stop(int panel, Ctrl ctrl);
// The operator used a stop, or closed a window, during a wait.
bool wait_end_asked();
// Callbacks of input taken during a wait that have not run yet.
bool callbacks_deferred();
// Runs `call` after them, once no wait serves the window any more.
void call_when_waits_are_over(std::function<void()> call);

// The main window's status line (a QMainWindow panel): a word kept until
// the next one.
int set_status_line(int panel, const QString& text);
QString status_line(int panel);

// ---- panels ---------------------------------------------------------------

void add_panel_path(const QString& folder);   // searched before the resources
// Loads panel `id`; parent 0 = top-level window, else embedded into the parent
// panel: into the parent's widget named `id` when there is one, otherwise
// appended to the parent's layout. Returns the handle (> 0) or a negative status.
int load_panel(int parent, const char* id);
int display_panel(int panel);                 // show (non-modal)
int display_popup(int panel);                 // show application-modal; returns at once
int remove_popup(int panel);                  // hide a popup shown by display_popup
int hide_panel(int panel);
int discard_panel(int panel);                 // the handle is invalid afterwards
// Grows the window that shows `panel` so the panel is seen whole, as far as
// the screen's available area allows; a panel inside another's window
// scrolls in the height that remains. Never shrinks the window.
int fit_window(int panel);
bool panel_exists(int panel);
bool panel_visible(int panel);
QString panel_constant_name(int panel);       // its identifier, e.g. "CONFIGLOG"
int set_panel_title(int panel, const QString& title);
QString panel_title(int panel);
// Window decorations; configuration dialogs switch all three off.
int set_panel_sizable(int panel, bool can_minimize, bool can_maximize, bool resizable);
// The control a window close request (close button, Escape in a dialog) also
// commits, after the panel callback got EVENT_CLOSE; typically Cancel. Without
// one a close request only reaches the panel callback, and the window stays.
int set_close_control(int panel, Ctrl ctrl);

// Waits in its own loop for the next commit event of `panel` (its callback, if
// any, runs first) and returns the committing control's id; negative when the
// panel went away. In test mode the next scripted step answers it.
int wait_commit(int panel);

// ---- callbacks ------------------------------------------------------------

int bind(int panel, Ctrl ctrl, CtrlCallback cb);
int bind_panel(int panel, CtrlCallback cb);
void register_callback(const char* name, CtrlCallback cb);      // for "callback" properties
void register_menu_callback(const char* name, MenuCallback cb);

// ---- controls -------------------------------------------------------------

int control_id(int panel, const char* name);   // negative when there is none
std::string control_name(int panel, int control);
bool is_control(int panel, int control, const char* name);   // control == control_id(panel, name)

// Values. Numeric fields, sliders, check boxes (0/1), rings and lists (value
// of the selected item), text fields and labels (parsed/printed as numbers).
int get_int(int panel, Ctrl ctrl);
double get_double(int panel, Ctrl ctrl);
QString get_text(int panel, Ctrl ctrl);        // rings/lists: label of the selected item
int set_int(int panel, Ctrl ctrl, int value);  // setting a value never raises an event
// A real numeric field shows the value rounded to its decimals (and within
// its range), but keeps it whole: until the operator changes the field,
// get_double() gives back exactly the value set.
int set_double(int panel, Ctrl ctrl, double value);
int set_text(int panel, Ctrl ctrl, const QString& text);

int set_dimmed(int panel, Ctrl ctrl, bool dimmed);
bool is_dimmed(int panel, Ctrl ctrl);
int set_visible(int panel, Ctrl ctrl, bool visible);
bool is_visible(int panel, Ctrl ctrl);          // its own flag, whether or not the panel is shown
int set_display_only(int panel, Ctrl ctrl, bool display_only);   // shows a value, cannot be operated
bool is_display_only(int panel, Ctrl ctrl);
// Caption: button/check box text, group box title, label text, else the
// QLabel whose buddy is the control.
int set_label(int panel, Ctrl ctrl, const QString& label);
QString label(int panel, Ctrl ctrl);
int set_min_max(int panel, Ctrl ctrl, double min, double max);   // numeric fields, sliders
int set_precision(int panel, Ctrl ctrl, int digits);            // real numeric fields
int set_max_length(int panel, Ctrl ctrl, int chars);            // text fields
int set_active_control(int panel, Ctrl ctrl);                   // keyboard focus
bool has_focus(int panel, Ctrl ctrl);                           // the control (or a part of it) has it
// A multi-line text box (QPlainTextEdit) as a running log: keeps at most
// `max_lines` lines (0: no limit), dropping the oldest; appending adds the
// lines of `lines` (separated by '\n') at the end.
int set_log_max_lines(int panel, Ctrl ctrl, int max_lines);
int append_log_lines(int panel, Ctrl ctrl, const QString& lines);

// Rings (combo boxes) and lists. An item has a label and a value (int, real or
// text); items from the .ui without a value have their index as value.
// A list label may hold column stops: ESC 'p' <pixels> <l|c|r>, e.g.
// "\033p20c": the following text is drawn in the column starting at that pixel,
// left-, centre- or right-aligned up to the next stop. index -1 = append.
int insert_item(int panel, Ctrl ctrl, int index, const QString& label, int value);
int insert_item(int panel, Ctrl ctrl, int index, const QString& label, double value);
int insert_item(int panel, Ctrl ctrl, int index, const QString& label, const QString& value);
int replace_item(int panel, Ctrl ctrl, int index, const QString& label, int value);
int replace_item(int panel, Ctrl ctrl, int index, const QString& label, double value);
int replace_item(int panel, Ctrl ctrl, int index, const QString& label, const QString& value);
int delete_item(int panel, Ctrl ctrl, int index);
int clear_items(int panel, Ctrl ctrl);
int item_count(int panel, Ctrl ctrl);
QString item_label(int panel, Ctrl ctrl, int index);    // as inserted, column stops included
int item_value_int(int panel, Ctrl ctrl, int index);
int get_index(int panel, Ctrl ctrl);                    // selected item, -1 for none
int set_index(int panel, Ctrl ctrl, int index);
int index_of_value(int panel, Ctrl ctrl, int value);    // -1 when no item has it
QString strip_column_stops(const QString& label);       // a tab for each stop after text

// ---- timers ---------------------------------------------------------------

// A timer control of the panel, named like any control (bind() works on it).
// It starts disabled when `enabled` is false.
int new_timer(int panel, const char* name, double interval_s, CtrlCallback cb, bool enabled = true);
int set_timer_interval(int panel, Ctrl timer, double interval_s);
int set_timer_enabled(int panel, Ctrl timer, bool enabled);
bool timer_enabled(int panel, Ctrl timer);
int reset_timer(int panel, Ctrl timer);   // restart the interval from now

// ---- menu bar -------------------------------------------------------------

int get_menubar(int panel);               // the panel's QMenuBar as a handle; negative when none
int menu_item(int menubar, const char* name);   // action or submenu by object name
std::string menu_item_name(int menubar, int item);
int bind_menu(int menubar, Ctrl item, MenuCallback cb, void* callbackData = nullptr);
int bind_menubar(int menubar, MenuCallback cb, void* callbackData = nullptr);  // every command item
int set_menu_dimmed(int menubar, Ctrl item, bool dimmed);
bool is_menu_dimmed(int menubar, Ctrl item);
int set_menu_checked(int menubar, Ctrl item, bool checked);
bool is_menu_checked(int menubar, Ctrl item);
int set_menu_tooltip(int menubar, Ctrl item, const QString& tip);   // shown also while dimmed
QString menu_tooltip(int menubar, Ctrl item);

// ---- popups ---------------------------------------------------------------

void message_popup(const QString& title, const QString& text);
int confirm_popup(const QString& title, const QString& text);     // 1 yes, 0 no
// Answer of at most max_chars characters; Escape gives an empty answer, and
// so does the "Abbrechen" button that `cancel_button` adds beside "OK".
QString prompt_popup(const QString& title, const QString& message, int max_chars,
                     bool cancel_button = false);
// Up to three buttons (empty label = no button). focus_button is 1..3; Enter
// and Escape choose enter_button / escape_button (0 = the key does nothing).
// Returns the chosen button 1..3.
int generic_message_popup(const QString& title, const QString& text,
                          const QString& button1, const QString& button2, const QString& button3,
                          int focus_button, int enter_button, int escape_button);

enum FileSelectMode { FILE_LOAD, FILE_SAVE };
// pattern like "*.cfg" (".cfg" is read the same). restrict_ext: only that
// extension may be chosen (a saved name without it gets it appended).
// Returns the chosen path, empty when nothing was chosen.
QString file_select_popup(const QString& folder, const QString& pattern, const QString& title,
                          FileSelectMode mode, bool restrict_ext, bool allow_mkdir);
QString dir_select_popup(const QString& folder, const QString& title,
                         bool allow_cancel, bool allow_mkdir);   // empty on cancel

// ---- graphs -------------------------------------------------------------------

// A graph control is a widget of class "GraphControl" in the .ui file (a
// custom widget extending QWidget, header "graph.h"), named like any
// control. It plots arrays against their index, straight lines and texts.
// The operator zooms with the mouse (drag a rectangle, turn the wheel),
// goes back to the whole view by double click or from the context menu
// (right button), and saves the graph as PNG or PDF from the context menu.
// print_control() prints it like any control.

// Colours as 0xRRGGBB.
constexpr int rgb(int r, int g, int b) { return (r & 255) << 16 | (g & 255) << 8 | (b & 255); }
constexpr int COLOUR_BLACK = rgb(0, 0, 0);
constexpr int COLOUR_RED = rgb(255, 0, 0);
constexpr int COLOUR_GREEN = rgb(0, 255, 0);
constexpr int COLOUR_BLUE = rgb(0, 0, 255);
constexpr int COLOUR_MAGENTA = rgb(255, 0, 255);

enum GraphAxis { AXIS_X = 0, AXIS_Y = 1 };
struct GraphRange {
  double x_min = 0.0, x_max = 1.0, y_min = 0.0, y_max = 1.0;
};

// values[i] at x = i, as one solid curve of `line_width` pixels; returns the
// plot's handle (> 0), negative on failure. The values are copied.
int plot_y(int panel, Ctrl ctrl, const float* values, int count, int colour, int line_width = 1);
int plot_y(int panel, Ctrl ctrl, const double* values, int count, int colour, int line_width = 1);
int plot_line(int panel, Ctrl ctrl, double x1, double y1, double x2, double y2, int colour);
// Text in the application font on a transparent background, starting at
// (x, y) and standing on that height.
int plot_text(int panel, Ctrl ctrl, double x, double y, const QString& text, int colour);
int delete_graph_plots(int panel, Ctrl ctrl, int plot = -1);   // -1: all plots
int set_graph_caption(int panel, Ctrl ctrl, const QString& caption);
QString graph_caption(int panel, Ctrl ctrl);
int set_axis_caption(int panel, Ctrl ctrl, GraphAxis axis, const QString& caption);
QString axis_caption(int panel, Ctrl ctrl, GraphAxis axis);
// Manual scaling of one axis; set_axis_auto() follows the data again.
int set_axis_range(int panel, Ctrl ctrl, GraphAxis axis, double min, double max);
int set_axis_auto(int panel, Ctrl ctrl, GraphAxis axis);
// The ranges shown now; zooming as with the mouse; back to the whole view.
GraphRange graph_view(int panel, Ctrl ctrl);
int zoom_graph(int panel, Ctrl ctrl, const GraphRange& range);
int reset_graph_zoom(int panel, Ctrl ctrl);
// The graph as a picture: "*.png" or "*.pdf" by the path's suffix; 0 on success.
int save_graph(int panel, Ctrl ctrl, const QString& path);

// ---- strip chart ---------------------------------------------------------------

// A graph control also serves as a strip chart: traces that gain one point
// each per call. Only the newest `points_shown` points are kept, in a ring,
// so a point costs the same however long the chart has run; the x axis
// counts the points since the chart was cleared and scrolls with them.
// Redraws are coalesced as for every plot (at most 20 a second).
struct StripTrace {
  int colour = COLOUR_BLACK;
  int line_width = 1;
  bool x_markers = false;   // a small x at each point
  bool dashed = false;      // a level such as a limit: dashed, and drawn on to the right edge
  QString label;            // drawn at the trace's right end when not empty
};
constexpr int STRIP_TRACES_MAX = 8;
// Sets the traces (count and styles, at most STRIP_TRACES_MAX); points already
// plotted stay for the traces that remain.
int set_strip_chart_traces(int panel, Ctrl ctrl, const StripTrace* traces, int count);
// How many points are kept and shown; clears the chart.
int set_strip_chart_points(int panel, Ctrl ctrl, int points_shown);
// One point for each of the first `count` traces (at most the trace count);
// a value that is no number leaves a gap in its trace.
int plot_strip_chart(int panel, Ctrl ctrl, const double* values, int count);
int clear_strip_chart(int panel, Ctrl ctrl);

// ---- printing and pictures --------------------------------------------------

enum PrintAttr {
  PRINT_AREA_HEIGHT,   // -1: the whole height of the paper
  PRINT_AREA_WIDTH,    // 0: in proportion to the height
  PRINT_X_RESOLUTION,  // dots per inch
  PRINT_Y_RESOLUTION,
  PRINT_ORIENTATION,   // 0 portrait, 1 landscape
  PRINT_COLOR_MODE,    // 0 black and white, 1 grey scale, 2 colour
};
int set_print_attr(PrintAttr attr, int value);
int print_attr(PrintAttr attr);
// Where print_control() writes instead of a printer: a PDF file (empty =
// the printer chosen in the print dialog).
void set_print_output_file(const QString& pdf_path);
// Prints a control (ctrl 0 = the whole panel) with the print attributes after
// the print dialog; returns 0 when printed, 1 when cancelled, negative on failure.
int print_control(int panel, Ctrl ctrl);
// Renders a panel (ctrl 0) or one control to a PNG file; 0 on success.
int render_png(int panel, Ctrl ctrl, const QString& path);

// ---- Latin-1 boundary --------------------------------------------------------

QString from_latin1(const char* text);                      // NUL-terminated; null = empty
QString from_latin1(const char* field, std::size_t size);   // a fixed field, NUL optional
// Writes at most size-1 bytes and a NUL into `field`. Characters outside
// Latin-1 become '?', control characters a blank. Returns the bytes written.
std::size_t to_latin1(const QString& text, char* field, std::size_t size);
std::string to_latin1(const QString& text);
// Characters Latin-1 cannot hold replaced by a readable stand-in ("Ohm" for
// an ohm sign, "-" for dashes, plain quotes); the rest as they are. For texts
// that go into Latin-1 files, before to_latin1().
QString with_latin1_stand_ins(const QString& text);
// A text of the meter's: UTF-8 when its bytes are valid UTF-8 with at least
// one character beyond ASCII (a name set from a UTF-8 terminal), Latin-1
// otherwise.
QString from_meter_text(const char* field, std::size_t size);

}  // namespace ui
