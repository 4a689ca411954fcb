/*
 * Watches the stored serial interface on each tick of the main window's timer, but only while
 * nothing else is using the meter. When a held session's device disappears, the session is given
 * up and the meter's serial number is kept. When the device appears again, reopening is tried at
 * growing intervals, and only a meter with that serial is accepted. Its settings are then restored
 * and the main panel refreshed. All of this state lives in `watch` between ticks.
 */
#include "LineWatch.h"

#include <QString>

#include <chrono>
#include <string>

#include "ComConf.h"
#include "MeasPanel.h"
#include "NV4817.h"
#include "PanelLink.h"
#include "Reconnect.h"
#include "Session.h"
#include "StatusLine.h"
#include "Connection.h"
#include "records.h"
#include "ui.h"

namespace {

using Clock = std::chrono::steady_clock;

struct watch_state {
  // Starts true, so a device that is already present on the first tick does not count as a fresh
  // arrival.
  bool device_was_present = true;
  std::string lost_serial;    // the meter whose session was given up; empty: none awaited
  bool trying = false;        // the device is back: attempts at growing intervals
  int attempts = 0;
  Clock::time_point next_attempt;
};
watch_state watch;

// Never in the middle of other work with the meter: a dialog, a transfer's
// progress window, a running measurement.
bool may_act() { return measuring == 0 && !measure_reconnecting() && !ui::modal_active() && !ui::is_busy(); }

QString port_text() { return QStringLiteral("COM%1").arg(state::com.com_port); }

void note(const std::string& text) { nv4817_trace_note(text.c_str()); }

void device_gone() {
  watch.lost_serial = held_meter_serial();
  note("Gerät an COM" + std::to_string(state::com.com_port) + " entfernt: Verbindung aufgegeben");
  session_lost(tessaro);
  say_status_line(QString::fromUtf8("Verbindung unterbrochen: %1 ist nicht mehr vorhanden").arg(port_text()));
}

// `next_attempt` is set before the result is looked at, so after any outcome the next try waits
// reconnect_pause(attempts) seconds, given as a double and converted to the clock's duration.
void attempt() {
  const reopen_result found = reopen_meter(open_stored_interface, watch.lost_serial);
  ++watch.attempts;
  watch.next_attempt =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(reconnect_pause(watch.attempts)));
  // No meter answered: `trying` stays set and the next due tick tries again.
  if (found.kind == reopen_result::NoMeter) return;
  if (found.kind == reopen_result::OtherMeter) {
    // Not this program's meter: left alone until the device goes and comes again.
    watch.trying = false;
    note("Anderes Gerät an COM" + std::to_string(state::com.com_port) + " (Seriennummer " + found.found_serial +
         "), erwartet " + watch.lost_serial + ": nicht verwendet");
    say_status_line(QString::fromUtf8("An %1 antwortet ein anderes Gerät (Seriennummer %2); es wird nicht verwendet")
                        .arg(port_text(), QString::fromStdString(found.found_serial)));
    return;
  }
  tessaro = found.handle;
  const restore_result restored = restore_lost_settings(tessaro);
  // Restoring failed: the handle is dropped again while `trying` stays true, so the retries go on.
  if (restored.status != 0) {
    session_lost(tessaro);   // gone again; the next attempt follows
    return;
  }
  watch.trying = false;
  // With no serial awaited, the watch stays idle until the next loss.
  watch.lost_serial.clear();
  mark_interface(1);
  note("Verbindung wiederhergestellt, " + std::to_string(restored.rewritten) + " Einstellungsbereiche neu gesetzt");
  say_status_line(QString::fromUtf8("Verbindung wiederhergestellt: %1").arg(port_text()));
  refresh_panel_after_whole_state();
}

}  // namespace

void start_line_watch(int main_panel) {
  watch = watch_state{};
  ui::new_timer(main_panel, "LINE_WATCH", LINE_WATCH_INTERVAL, CB_LineWatch, true);
}

void line_watch_session_lost() {
  const std::string serial = held_meter_serial();
  // An empty serial never overwrites one that is already awaited.
  if (!serial.empty()) watch.lost_serial = serial;
}

void reset_line_watch() { watch = watch_state{}; }

int CB_LineWatch(int, int, int event, int, int) {
  if (event != ui::EVENT_TIMER_TICK || state::com.interface != 1 || !may_act()) return 0;
  const bool present = stored_device_present();
  if (tessaro > 0) {
    if (!present) device_gone();
  } else if (!watch.lost_serial.empty() && present) {
    // Retries start only when the device goes from absent to present. For example: lost, absent
    // for some ticks, then present again gives an attempt on that same tick, because
    // `next_attempt` is now. A rejected other meter is therefore left alone until the device is
    // unplugged and plugged in again.
    if (!watch.device_was_present) {
      watch.trying = true;
      watch.attempts = 0;
      watch.next_attempt = Clock::now();
    }
    if (watch.trying && Clock::now() >= watch.next_attempt) attempt();
  }
  // Kept for the next tick, which needs it to detect the absent-to-present change.
  watch.device_was_present = present;
  return 0;
}
