/*
 * Runs the "Protokoll" window. While the window is open, the driver's trace callback collect()
 * queues each line in a bounded deque, and a timer on the panel calls flush() each interval to
 * append all queued lines to the log in one batch, unless the window is paused. The command line
 * sends its trimmed text to the meter over the held session, as a query or as a plain command
 * depending on whether the first word ends in '?', and shows the answer or the failure in words.
 * The window's handle and the queue are file-scoped, and closing detaches the trace before the
 * panel is discarded.
 */
#include "Protocol.h"

#include <QFile>
#include <QRegularExpression>

#include <deque>
#include <string>

#include "FilePaths.h"
#include "NV4817.h"
#include "PanelLink.h"
#include "Session.h"
#include "ui.h"

namespace {

// The window's handle, 0 while closed; flush, opening, closing and protocol_set_measuring test it
// before touching any control.
int panel = 0;
// Set from the PAUSE toggle; while true, flush leaves lines queued (still bounded), and the PAUSE
// commit that turns it off flushes them at once.
bool paused = false;
// Trace lines not yet shown: the timer hands them to the window in one
// batch. Bounded like the window, so a long pause costs no more.
std::deque<std::string> pending;

// The trace callback: it only queues. Dropping the oldest entry past PROTOCOL_MAX_LINES keeps the
// newest 10000, so the 10001st line pushes out the first.
void collect(const char* line) {
  pending.emplace_back(line);
  if (pending.size() > static_cast<std::size_t>(PROTOCOL_MAX_LINES)) pending.pop_front();
}

// Joins the queued lines with '\n' and no trailing one, so the log gets a single append per timer
// tick instead of one per line.
void flush() {
  if (panel <= 0 || paused || pending.empty()) return;
  std::string batch;
  for (const std::string& line : pending) {
    if (!batch.empty()) batch += '\n';
    batch += line;
  }
  pending.clear();
  // The trace escapes every byte outside printable ASCII.
  ui::append_log_lines(panel, "LOG", QString::fromLatin1(batch));
}

void show_result(const QString& text) { ui::set_text(panel, "RESULT", text); }

void send_command_line() {
  // A line that is empty after trimming sends nothing and changes no message.
  const QString text = ui::get_text(panel, "COMMAND").trimmed();
  if (text.isEmpty()) return;
  // The line is dimmed while measuring; this guards a commit already on its way.
  if (measuring == 1) {
    show_result(QString::fromUtf8("Während einer Messung können keine Befehle gesendet werden."));
    return;
  }
  // When require_session refuses, the command is dropped here.
  if (!require_session(tessaro)) return;
  const std::string message = ui::to_latin1(text);
  int status = 0;
  // A query by its header: "DAT:STATE:NAME? 3" asks as much as "*IDN?".
  if (text.left(text.indexOf(QRegularExpression(QStringLiteral("\\s")))).endsWith(QLatin1Char('?'))) {
    char answer[NV4817_ANSWER_SIZE] = {};
    status = nv4817_receive_scpi(tessaro, message.c_str(), answer);
    if (status == 0) show_result(QStringLiteral("Antwort: ") + ui::from_latin1(answer));
  } else {
    status = nv4817_send_scpi(tessaro, message.c_str());
    if (status == 0) show_result(QStringLiteral("Befehl gesendet."));
  }
  // A non-zero status from either branch replaces the result line with its words and number.
  if (status != 0) show_result(transfer_status_text(status));
  // Shows this command's trace lines at once instead of at the next tick.
  flush();
}

void save_log() {
  const QString path = ui::file_select_popup(QString::fromLatin1(st_file_paths.measval_path),
                                             QStringLiteral("*.txt"),
                                             QStringLiteral("Protokoll speichern"), ui::FILE_SAVE,
                                             true, true);
  if (path.isEmpty()) return;
  // Flushes first so that lines still queued are part of the saved file.
  flush();
  QFile file(path);
  QString text = ui::get_text(panel, "LOG");
  // Gives the file a final line end after the last log line.
  if (!text.isEmpty()) text += QLatin1Char('\n');
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    ui::message_popup(QStringLiteral("Fehler-Meldung :"),
                      QString::fromUtf8("Kann Datei : %1 nicht öffnnen").arg(path));
    return;
  }
  // A full disk shows only when the buffered bytes are handed over.
  const QByteArray bytes = text.toLatin1();
  // Counts as written only when every byte was accepted and the flush succeeded; an error raised
  // by close() is caught afterwards through file.error().
  const bool written = file.write(bytes) == bytes.size() && file.flush();
  file.close();
  if (written && file.error() == QFileDevice::NoError) return;
  const QString failed = QString::fromUtf8("Die Datei : %1 konnte nicht vollständig geschrieben werden.").arg(path);
  show_result(failed);
  ui::message_popup(QStringLiteral("Fehler-Meldung :"), failed);
}

// Acts only on commits; a commit on COMMAND (the line itself) sends just as the SEND button does.
int on_control(int p, int control, int event, int, int) {
  if (event != ui::EVENT_COMMIT) return 0;
  if (ui::is_control(p, control, "SEND") || ui::is_control(p, control, "COMMAND")) {
    send_command_line();
  } else if (ui::is_control(p, control, "PAUSE")) {
    paused = ui::get_int(p, "PAUSE") == 1;
    flush();
  } else if (ui::is_control(p, control, "CLEAR")) {
    // The queue is emptied too; otherwise the next tick would put the cleared lines back.
    pending.clear();
    ui::set_text(p, "LOG", QString());
  } else if (ui::is_control(p, control, "SAVE")) {
    save_log();
  } else if (ui::is_control(p, control, "CLOSE")) {
    close_protocol_window();
  }
  return 0;
}

int on_panel(int, int, int event, int, int) {
  if (event == ui::EVENT_CLOSE) close_protocol_window();
  return 0;
}

int on_timer(int, int, int event, int, int) {
  if (event == ui::EVENT_TIMER_TICK) flush();
  return 0;
}

}  // namespace

// A second call only raises the open window. If loading fails, the handle stays 0 and nothing is
// bound.
void open_protocol_window() {
  if (panel > 0) {
    ui::display_panel(panel);
    return;
  }
  panel = ui::load_panel(0, PROTOCOL_PANEL_ID);
  if (panel <= 0) {
    panel = 0;
    return;
  }
  // A new window starts unpaused with an empty queue.
  paused = false;
  pending.clear();
  ui::set_log_max_lines(panel, "LOG", PROTOCOL_MAX_LINES);
  for (const char* control : {"SEND", "COMMAND", "PAUSE", "CLEAR", "SAVE", "CLOSE"})
    ui::bind(panel, control, on_control);
  ui::bind_panel(panel, on_panel);
  ui::new_timer(panel, "FLUSH_TIMER", PROTOCOL_FLUSH_INTERVAL, on_timer);
  // Dims the command line at once when a measurement is already running.
  protocol_set_measuring(measuring == 1);
  nv4817_set_trace(collect);
  ui::display_panel(panel);
}

void close_protocol_window() {
  if (panel <= 0) return;
  // The trace is detached first, so collect stops filling the queue before the panel goes away.
  nv4817_set_trace({});
  pending.clear();
  // The handle is set to 0 before the panel is discarded, so any close that arrives during the
  // discard finds the window closed and returns.
  const int closing = panel;
  panel = 0;
  ui::discard_panel(closing);
}

int protocol_panel() { return panel; }

void protocol_set_measuring(bool on) {
  if (panel <= 0) return;
  for (const char* control : {"COMMAND", "SEND", "COMMAND_LABEL"}) ui::set_dimmed(panel, control, on);
  show_result(on ? QString::fromUtf8("Während einer Messung ist die Befehlszeile gesperrt.") : QString());
}

QString transfer_status_text(int status) {
  QString words;
  switch (status) {
    case NV4817_ERR_WRITE: words = QString::fromUtf8("Senden an das Gerät fehlgeschlagen"); break;
    case NV4817_ERR_READ: words = QString::fromUtf8("Keine Antwort vom Gerät"); break;
    case NV4817_ERR_NAK: words = QString::fromUtf8("Das Gerät hat die Nachricht abgewiesen (NAK)"); break;
    case NV4817_ERR_EOT: words = QString::fromUtf8("Das Gerät hat keine Antwort bereit (EOT)"); break;
    case NV4817_ERR_GPIB_NOT_OPEN: words = QString::fromUtf8("Die GPIB-Verbindung ist nicht geöffnet"); break;
    case NV4817_ERR_NO_FREE_SESSION: words = QString::fromUtf8("Keine freie Sitzung für das Gerät"); break;
    case NV4817_ERR_DEVICE_CLEAR: words = QString::fromUtf8("Das Gerät lässt sich nicht zurücksetzen"); break;
    case NV4817_ERR_GPIB_ADDRESS: words = QString::fromUtf8("Ungültige GPIB-Adresse"); break;
    case NV4817_ERR_WAIT_SRQ: words = QString::fromUtf8("Das Gerät meldet keine Antwort bereit"); break;
    case NV4817_ERR_BAD_ANSWER: words = QString::fromUtf8("Die Antwort des Geräts ist unbrauchbar"); break;
    case NV4817_ERR_LIMITS_NOT_ACK: words = QString::fromUtf8("Das Gerät hat die Grenzwerte nicht bestätigt"); break;
    case -1: words = QString::fromUtf8("Keine gültige Verbindung"); break;
    default: words = QString::fromUtf8("Übertragung fehlgeschlagen"); break;
  }
  // Every text, the default one included, ends with the status number in parentheses.
  return words + QStringLiteral(" (Status %1)").arg(status);
}
