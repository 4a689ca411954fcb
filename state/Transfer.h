// The whole device state between the meter and the records: reading every
// configuration area into the records, writing the records back, and the
// progress popup both show. The backup of the settings memories reuses the
// pieces below, which is why they are public.
//
// A refusal of the meter leaves the transfer going: a query it refuses is
// asked once more, and refused again leaves its fields as they were; a
// refused command is not sent again and leaves the meter's setting. Each
// refusal is noted with its area and message, and the transfer ends saying
// so (TRANSFER_REFUSED). A failure of the line itself (time-out, closed
// line) ends the transfer at once: it is reported, the session is given
// up, and the caller learns it from the result.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

// The pacing of the transfers: after each per-block, per-label and
// per-coefficient operation, and after each per-area operation. They go
// through Delay(), so tests can shorten them with set_pacing_scale().
constexpr double TRANSFER_SHORT_DELAY = 0.01;
constexpr double TRANSFER_LONG_DELAY = 0.05;

// Progress maximum of a transfer with and without the logger blocks and
// labels. A full read takes one step more than its maximum (32 blocks, 33
// labels, 25 areas); the slide simply stays full for the last one.
constexpr int TRANSFER_FULL_MAXIMUM = 89;
constexpr int TRANSFER_PARTIAL_MAXIMUM = 25;

// Average seconds of one memory-label query (pause included) divided by 15;
// measured by every full read, used by the logger readout's time estimate.
extern double pc_speed_factor;

// ---- the whole state ---------------------------------------------------------

// Reads the meter's state into the records. mode 1: full read, including the
// 32 logger blocks, the 33 memory labels and a new pc_speed_factor; any other
// mode leaves those alone. Shows the progress popup while it runs; the caller
// sets the busy cursor. Returns 0, or the status of a failed line (-1
// without a session), reported; TRANSFER_STOPPED when the operator stopped
// it (what was read is kept, the status line says so); TRANSFER_REFUSED
// when the meter refused a query twice (named in a message; the rest was
// read).
int upload_current_state(int instr_id, int mode);

// Writes the records to the meter. Asks first whether the logger blocks and
// memory labels are to be written too (which clears the logger); on "Nein"
// they are read back from the meter instead. Returns 0, or the status of a
// failed line (-1 without a session), reported; TRANSFER_STOPPED when the
// operator stopped it (after saying what was written and offering to read
// the meter back); TRANSFER_REFUSED when the meter refused a message
// (after naming it, saying that the meter holds a mix and offering to read
// it back).
int download_current_state(int instr_id);

// ---- pieces, for the backup of the settings memories ---------------------------
// Each returns false once the line has failed (see begin_transfer); the
// meter's refusals are collected (transfer_refusals).

// Total logger memory, the 32 block settings with the free memory left, the
// 33 memory labels; one progress step per block and per label. With
// `measure_speed` the label reads are timed into pc_speed_factor.
bool read_logger_blocks_and_labels(int instr_id, bool measure_speed);
// Every other area, from the active logger block to the access locks, with
// the limit texts and the envelope texts; 25 progress steps.
bool read_device_areas(int instr_id);

// Clears each logger block and sets its size, name and filter, then the 33
// memory labels; one progress step per block and per label.
bool write_logger_blocks_and_labels(int instr_id);
// Every other area, from the active logger block to the access locks (never
// the printer's run state); 23 progress steps.
bool write_device_areas(int instr_id);

// The whole state, with or without the logger blocks and labels: progress
// maximum TRANSFER_PARTIAL_MAXIMUM without them (the caller sets it with).
// Without them a write reads the meter's blocks and labels into the
// records, so the records agree with the meter.
bool read_whole_state(int instr_id, bool with_logger);
bool write_whole_state(int instr_id, bool with_logger);

// The question before a write: 1 when the logger blocks and labels are to
// be written, else 0.
int ask_write_logger_settings();

// ---- a failed line -----------------------------------------------------------

// Statuses of a failure of the line itself: time-out, closed line, no device.
bool transport_failure(int status);
// Starts a transfer with a working line and no refusals: the pieces above
// go on until a failure of the line, whose status transfer_failure() then
// gives (0 before).
void begin_transfer();
int transfer_failure();
// One step of a transfer: false when its status is a failure of the line
// (which it notes) or the line failed before. The meter's own refusals
// (NAK, EOT, odd answers) go on; the transfer's pieces note them.
bool transfer_step(int status);
// Tells the operator where the transfer stood when the line failed, with
// `consequence` (such as what was not written), gives up the session and
// returns the failure's status.
int end_transfer_lost(int instr_id, const QString& consequence);

// ---- refused by the meter -------------------------------------------------------

// The result of a transfer that went to its end with refusals of the meter.
constexpr int TRANSFER_REFUSED = 341;
struct TransferRefusal {
  QString area;      // as the transfer names its areas: "Komparator", "Datenlogger-Block 3"
  int memory;        // the settings memory of a backup or restore, -1 outside one
  QString message;   // the message refused, empty when none was sent
  int status;
};
// Notes a refusal of the last message (status: what the driver gave) under
// `area` (empty: the area written now, named when it is done).
void note_refusal(const QString& area, int status);
// The memory the following refusals belong to (-1: none); begin_transfer
// sets none.
void set_refusal_memory(int n);
// The refusals since begin_transfer, in order.
const std::vector<TransferRefusal>& transfer_refusals();
bool transfer_refused();
// One line for each (the first few, then how many more): memory, area,
// message and what the meter did.
QString refusals_text();
// A write that met refusals in words: `head`, the refusals and that the
// meter now holds a mix.
QString refused_write_text(const QString& head);

// ---- stopped by the operator ---------------------------------------------------
// The progress popup's "Abbrechen" (and Ctrl-C in the command-line tool)
// asks for a stop (TransferStop.h). A read takes it before its next message,
// a write between two areas (each block, label and coefficient is one), so
// the meter is never left in the middle of a message or an area.

// The result of a transfer the operator stopped.
constexpr int TRANSFER_STOPPED = 340;
// True once the running transfer has taken the operator's stop.
bool transfer_stopped();
// A point between two messages: false when the operator asked for a stop
// (now taken) or the line failed before.
bool transfer_safe_point();
// The areas a write had finished when it stopped, in the order written.
QStringList written_areas();
// The areas written are counted from here (each memory of a restore).
void begin_written_areas();
// A stopped write in words: `head`, the areas already written and that the
// meter now holds a mix (or that nothing was written yet).
QString stopped_write_text(const QString& head);
// Seconds a whole-state transfer takes by its pauses and messages, before
// any is measured.
double transfer_planned_seconds(bool with_logger);
// The question after a stop that left the meter or the records half done:
// `what` says what happened; "Ja" reads the whole state from the meter, so
// the program shows what the meter holds. 1 when it was read.
int offer_read_back(int instr_id, const QString& what);

// ---- the whole of a long job ---------------------------------------------------
// Shown under the popup's own progress: "Gerätespeicher 5 von 32" with the
// time left. A job of `units` parts (a backup: 32 memories) or a single
// transfer (units 0: only the time left). The estimate starts from the
// pacing (`planned_per_unit`, and `tail` seconds after the last part) and
// follows the parts' measured duration once there is one.
void overall_begin(const QString& unit, int units, double planned_per_unit, double tail = 0.0);
// Working on part n (0 first); n == units: every part done.
void overall_part(int n);
void overall_end();
// What the overall line shows now; empty outside a job.
QString overall_text();
int overall_value();   // parts done
int overall_units();   // 0 for a single transfer

// ---- the progress popup ------------------------------------------------------

// Handle of the progress panel, 0 until load_upload_current_state_panel().
extern int upload_current_state_panel;

// Loads the panel once (top-level, not shown); returns its handle, or a
// negative status when it cannot be loaded. Without a loaded panel the
// progress functions below only inform the listener.
int load_upload_current_state_panel();

// Label text in Latin-1, as the records hold texts.
void progress_set_label(const char* text);
void progress_set_maximum(int maximum);
void progress_set_value(int value);
void progress_advance();
// Shows the panel as a modal popup / removes it. Both redraw at once.
void progress_show();
void progress_remove();

// What the operator sees, for a terminal line (the CLI) or a test: called on
// every change of label, maximum or value, with the label in Latin-1.
using ProgressListener = std::function<void(const char* label, int value, int maximum)>;
void set_progress_listener(ProgressListener listener);   // empty = none
