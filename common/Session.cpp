/*
 * Keeps the session handle and the connection advice the operator is shown when there is no
 * session or the line fails. require_session gates each command, and report_session_lost gives the
 * session to the installed lost handler before telling the operator.
 */
#include "Session.h"

#include <QString>

#include "ConnectAdvice.h"
#include "ui.h"

int tessaro = 0;
char curr_dir[CURR_DIR_SIZE];

namespace {

ConnectAdvice& advice() {
  // Built on first use with the default connect and reconnect texts; set_connect_advice assigns
  // over it.
  static ConnectAdvice a{QString::fromUtf8("Bitte stellen Sie die Verbindung unter Einstellungen – "
                                           "Schnittstelle (GPIB oder RS232) her."),
                         QString::fromUtf8("Bitte prüfen Sie Gerät und Kabel und stellen Sie die Verbindung unter "
                                           "Einstellungen – Schnittstelle wieder her.")};
  return a;
}

SessionLostHandler lost_handler = nullptr;

}  // namespace

void set_connect_advice(const ConnectAdvice& given) { advice() = given; }

bool require_session(int instr_id) {
  // Any positive handle counts as a session; 0 and negatives get the popup and false.
  if (instr_id > 0) return true;
  ui::message_popup(QStringLiteral("Fehler-Meldung :"),
                    QString::fromUtf8("Keine Verbindung zum Tessaro Typ 4817.\n") + advice().connect);
  return false;
}

void session_lost(int instr_id) {
  if (lost_handler) lost_handler(instr_id);
}

void set_session_lost_handler(SessionLostHandler handler) { lost_handler = handler; }

void report_session_lost(int instr_id, int status, const QString& what) {
  const QString text = QString::fromUtf8("Das Tessaro Typ 4817 antwortet nicht mehr (Status %1).\n").arg(status) + what +
                       QLatin1Char('\n') + advice().reconnect;
  // The handler runs before the popup is shown.
  session_lost(instr_id);
  ui::message_popup(QStringLiteral("Fehler-Meldung :"), text);
}
