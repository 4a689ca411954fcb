/*
 * Provides two dialogs over the meter's settings memories: recall a memory, and save the current
 * settings into one. Both show one list of state::MEMORY_COUNT entries built from
 * state::memory.label. open_dialog checks the session, loads and shows the panel, fills the list
 * and returns; the callbacks then do the work. Activating recalls the memory, closes the dialog,
 * uploads the meter's resulting state and refreshes the measurement panel. Saving refuses the
 * last, default memory, and a right click in the save dialog renames a memory and shows the label
 * the meter reports back.
 */
#include "Memory.h"

#include <QString>

#include "GLOB.h"
#include "MeterCopy.h"
#include "NV4817.h"
#include "Pacing.h"
#include "PanelLink.h"
#include "Session.h"
#include "Transfer.h"
#include "records.h"
#include "ui.h"

namespace {

// The last memory is the default one: it is listed as "Default," and save() refuses to write it.
constexpr int kDefaultMemory = state::MEMORY_COUNT - 1;
const char kList[] = "MEMORY_LIST";
const QString kTitleNotice = QStringLiteral("Meldung :");
const QString kTitleError = QStringLiteral("Fehler-Meldung :");

QString entry_label(int n) {
  // The label field is read with its own size as the bound.
  const QString label = ui::from_latin1(state::memory.label[n], sizeof state::memory.label[n]);
  if (n == kDefaultMemory) return QStringLiteral("Default,") + label;
  // Memory 3 labelled "ABC" gives "3,ABC"; change_mem_label strips the text up to the first comma.
  return QStringLiteral("%1,%2").arg(n).arg(label);
}

void fill_list(int panel) {
  ui::clear_items(panel, kList);
  for (int n = 0; n < state::MEMORY_COUNT; ++n) ui::insert_item(panel, kList, -1, entry_label(n), n);
  const int selected = state::memory.selected;
  // A stored selection outside the list falls back to entry 0.
  ui::set_int(panel, kList, selected >= 0 && selected < state::MEMORY_COUNT ? selected : 0);
}

// The list's value, stored as the chosen memory; -1 when nothing is chosen.
int take_selection(int panel, int control) {
  // An index below 0 means no entry is chosen. The value is bounded too, because it indexes
  // state::memory.label.
  if (ui::get_index(panel, control) < 0) return -1;
  const int n = ui::get_int(panel, control);
  if (n < 0 || n >= state::MEMORY_COUNT) return -1;
  state::memory.selected = n;
  return n;
}

int open_dialog(const char* ident, bool fixed_size) {
  if (!require_session(tessaro)) return -1;
  const int panel = ui::load_panel(0, ident);
  if (panel <= 0) return -1;
  if (fixed_size) ui::set_panel_sizable(panel, false, false, false);
  ui::set_close_control(panel, "CLOSE");
  ui::display_popup(panel);
  fill_list(panel);
  return 0;
}

void activate(int panel) {
  const int n = take_selection(panel, ui::control_id(panel, kList));
  if (n < 0) return;
  const int status = state::recall_memory(tessaro, n);
  // The label is read before discard_panel, because it cannot be read from the panel afterwards.
  const QString label = ui::item_label(panel, kList, n);
  ui::discard_panel(panel);
  // A recall that never reached the meter changed nothing: no state to read
  // back, and no success to announce.
  if (status != 0) {
    ui::message_popup(kTitleError, QStringLiteral("Die Einstellungen vom Block '%1' konnten nicht "
                                                  "aktiviert werden (Status %2)")
                                       .arg(label)
                                       .arg(status));
    return;
  }
  ui::set_busy(true);
  // A nonzero result means the upload lost the line or was refused.
  const int lost = upload_current_state(tessaro, 0);
  ui::set_busy(false);
  if (meas_panel_loaded) {
    came_from_log_config = 1;   // the recalled settings bring their own logger block
    UpdateMeasurePanel();
  }
  // A lost line or a refusal has been reported by the transfer itself.
  if (lost != 0) return;
  ui::message_popup(kTitleNotice,
                    QStringLiteral("Die Einstellungen vom Block '%1' sind aktiviert").arg(label));
}

void save(int panel) {
  const int n = take_selection(panel, ui::control_id(panel, kList));
  if (n < 0) return;
  // After take_selection's bound check, only the default memory meets this test.
  if (n >= kDefaultMemory) {
    ui::message_popup(kTitleNotice, QStringLiteral("Der Default Block kann nicht verändert werden"));
    return;
  }
  const int status = nv4817_set_config_memory(tessaro, n);
  const QString label = ui::item_label(panel, kList, n);
  if (status != 0) {
    ui::message_popup(kTitleError, QStringLiteral("Die aktuellen Einstellungen konnten nicht im "
                                                  "Block '%1' gespeichert werden (Status %2)")
                                       .arg(label)
                                       .arg(status));
    return;
  }
  ui::message_popup(kTitleNotice,
                    QStringLiteral("Die aktuellen Einstellungen sind im Block '%1' gespeichert").arg(label));
}

}  // namespace

int activate_memory() { return open_dialog("MEMRECALL", true); }

int save_memory() { return open_dialog("MEMSAVE", false); }

int CB_DeviceSettingsActivate(int panel, int control, int event, int, int) {
  if (event != ui::EVENT_COMMIT) return 0;
  if (ui::is_control(panel, control, "ACTIVATE")) activate(panel);
  else if (ui::is_control(panel, control, "CLOSE")) ui::discard_panel(panel);
  return 0;
}

int CB_DeviceSettingsSave(int panel, int control, int event, int, int) {
  if (event == ui::EVENT_RIGHT_CLICK && ui::is_control(panel, control, kList)) {
    change_mem_label(panel, control);
  } else if (event == ui::EVENT_COMMIT) {
    if (ui::is_control(panel, control, "SAVE")) save(panel);
    else if (ui::is_control(panel, control, "CLOSE")) ui::discard_panel(panel);
  }
  return 0;
}

void change_mem_label(int panel, int control) {
  const int n = take_selection(panel, control);
  if (n < 0) return;
  const QString entry = ui::item_label(panel, control, n);
  // "Default,ABC" gives "ABC"; an entry with no comma gives the whole entry, since indexOf returns
  // -1.
  const QString current = entry.mid(entry.indexOf(QLatin1Char(',')) + 1);
  const QString answer = ui::prompt_popup(
      QStringLiteral("Beschriftung ändern"),
      QStringLiteral("Der aktuelle Name von diesem Block ist : \n\n%1\n\nÄndern Sie diesen Namen "
                     "indem Sie das neue Text eingeben\nBitte keine Leerzeichen eingegeben.\n\n"
                     "Drücken Sie <ESC> zum Abbruch.")
          .arg(current),
      NV4817_LABEL_MAX, true);

  // The buffer has one byte over the meter's label length for the terminator. The name is empty
  // after removing spaces when nothing usable was entered, and then nothing is sent.
  char name[NV4817_LABEL_MAX + 1];
  ui::to_latin1(answer, name, sizeof name);
  str_kill_space(name);
  if (name[0] == '\0') return;

  nv4817_set_config_memory_label(tessaro, n, name);
  // A short pause before the label is read back.
  Delay(0.05);
  // The record and the list hold what the meter made of the name.
  nv4817_get_config_memory_label(tessaro, n, state::memory.label[n]);
  // The entry keeps value n, so the list's values still match the memory numbers.
  ui::replace_item(panel, control, n, entry_label(n), n);
}
