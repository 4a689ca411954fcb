#include "Session.h"

#include <QString>

#include "ui.h"

int tessaro = 0;
char curr_dir[CURR_DIR_SIZE];

bool require_session(int instr_id) {
  if (instr_id > 0) return true;
  ui::message_popup(QStringLiteral("Fehler-Meldung :"),
                    QString::fromUtf8("Keine Verbindung zum Tessaro Typ 4817.\n"
                                      "Bitte stellen Sie die Verbindung unter Einstellungen – "
                                      "Schnittstelle (GPIB oder RS232) her."));
  return false;
}

namespace {
SessionLostHandler lost_handler = nullptr;
}

void session_lost(int instr_id) {
  if (lost_handler) lost_handler(instr_id);
}

void set_session_lost_handler(SessionLostHandler handler) { lost_handler = handler; }

void report_session_lost(int instr_id, int status, const QString& what) {
  const QString text = QString::fromUtf8("Das Tessaro Typ 4817 antwortet nicht mehr (Status %1).\n").arg(status) + what +
                       QString::fromUtf8("\nBitte prüfen Sie Gerät und Kabel und stellen Sie die Verbindung unter "
                                         "Einstellungen – Schnittstelle wieder her.");
  session_lost(instr_id);
  ui::message_popup(QStringLiteral("Fehler-Meldung :"), text);
}
