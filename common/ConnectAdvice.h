// How the operator connects (again): the last sentence of the messages
// that there is no session or that the line was lost (Session.h). The
// window names its interface menu; the command-line tool, which connects
// anew at every call, names its options.
#pragma once

#include <QString>

struct ConnectAdvice {
  QString connect;     // after "Keine Verbindung zum Tessaro Typ 4817."
  QString reconnect;   // after the lost line's status and what was going on
};
void set_connect_advice(const ConnectAdvice& advice);
