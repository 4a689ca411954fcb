/*
 * Connects the program to its SCPI server. It reads and writes the server's settings in the site
 * ini file under the group "remote", builds the server from them, shows its status line on the
 * main panel and runs the settings dialog. start_with is the one path that (re)starts the server,
 * used both at start-up and by the dialog's OK button. The server hands back to the program its
 * current session, who holds the meter, and what to do on a dead line. File-static state holds the
 * running server and the one open dialog.
 */
#include "RemoteControl.h"

#include <QSettings>

#include <cstdio>
#include <memory>

#include "FilePaths.h"
#include "NV4817.h"
#include "PanelLink.h"
#include "Session.h"
#include "SiteSettings.h"
#include "Window.h"
#include "ui.h"

namespace {

// Null while remote control is off; replacing it destroys the old server, which stops it and
// closes its clients.
std::unique_ptr<ScpiServer> server;
// The open settings dialog's panel, or 0 when none is open; it keeps the dialog from opening
// twice.
int remote_panel = 0;

QString settings_path() { return QString::fromLatin1(storage_file(SITE_SETTINGS_FILE)); }

// Busy is checked before measuring, so a dialog or transfer during a measurement reports Busy, not
// Measuring.
MeterOwner program_owner() {
  // A transfer (busy cursor, progress popup) or a dialog holds the meter.
  if (ui::is_busy() || ui::modal_active()) return MeterOwner::Busy;
  if (measuring) return MeterOwner::Measuring;
  return MeterOwner::Free;
}

}  // namespace

void show_remote_status() {
  // Before the main window exists there is no status line to write.
  if (main_panel <= 0) return;
  ui::set_text(main_panel, "REMOTE_STATUS", server ? server->status_text() : QString());
}

namespace {

void show_status() { show_remote_status(); }

void log_line(const QString& text) {
  // Latin-1 because the driver's trace takes a plain char string; characters outside Latin-1
  // become '?'.
  const QByteArray latin1 = text.toLatin1();
  nv4817_trace_note(latin1.constData());
  std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

// Starts (or restarts) the server with `s`; false with the reason.
// Settings that fail their checks leave the running server as it is.
bool start_with(const RemoteSettings& s, QString* error) {
  // Switching off needs no checks and always succeeds: the server is dropped and the status line
  // cleared.
  if (!s.enabled) {
    server.reset();
    show_status();
    return true;
  }
  ScpiServerOptions options;
  options.listen = QHostAddress(QString::fromStdString(s.listen));
  // QHostAddress takes only literal addresses, so a host name such as "localhost" is rejected
  // here.
  if (options.listen.isNull()) {
    *error = QStringLiteral("Die Adresse \"%1\" ist keine IP-Adresse.").arg(QString::fromStdString(s.listen));
    return false;
  }
  QString bad;
  if (!parse_scpi_allow_list(QString::fromStdString(s.allow), options.allow, &bad)) {
    *error = QStringLiteral("\"%1\" in der Liste erlaubter Clients ist keine Adresse.").arg(bad);
    return false;
  }
  options.port = static_cast<quint16>(s.port);
  options.allow_calibration = s.allow_calibration;
  // All checks run before the reset below, so a rejected setting leaves the old server listening.
  if (!ScpiServer::check(options, error)) return false;
  server.reset();   // gives the port back before the new one listens
  show_status();
  ScpiMeter meter;
  // The lambda reads the global session at each call, so the server always uses the session that
  // is current then, not the one at start.
  meter.session = [] { return tessaro; };
  meter.owner = program_owner;
  // The line is dead: the program gives up its session, as after a failed
  // transfer, and the operator reconnects through the menu.
  meter.lost = [] { session_lost(tessaro); };
  auto fresh = std::make_unique<ScpiServer>(meter, log_line);
  // Set before start, so the status change that start reports already reaches the status line.
  fresh->set_on_change(show_status);
  // By now the old server is gone: a failed listen leaves remote control off, and the status line
  // already shows that.
  if (!fresh->start(options, error)) return false;
  server = std::move(fresh);
  show_status();
  return true;
}

QString text_of(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

void load_remote_settings(RemoteSettings& s) {
  // Resets to defaults first, so keys missing from the file keep the default values.
  s = RemoteSettings{};
  QSettings file(settings_path(), QSettings::IniFormat);
  s.enabled = file.value("remote/enabled", false).toBool();
  s.port = file.value("remote/port", SCPI_DEFAULT_PORT).toInt();
  // A stored port outside 1..65535, e.g. 70000 or 0, falls back to the default port.
  if (s.port < 1 || s.port > 65535) s.port = SCPI_DEFAULT_PORT;
  s.listen = file.value("remote/listen", "127.0.0.1").toString().toStdString();
  s.allow = file.value("remote/allow").toString().toStdString();
  s.allow_calibration = file.value("remote/allow-calibration", false).toBool();
}

int save_remote_settings(const RemoteSettings& s) {
  CreateDirFromPath(storage_root().c_str());
  QSettings file(settings_path(), QSettings::IniFormat);
  file.setValue("remote/enabled", s.enabled);
  file.setValue("remote/port", s.port);
  file.setValue("remote/listen", text_of(s.listen));
  file.setValue("remote/allow", text_of(s.allow));
  file.setValue("remote/allow-calibration", s.allow_calibration);
  file.sync();
  // The result comes from the status after sync, so a file that could not be written returns -1.
  return file.status() == QSettings::NoError ? 1 : -1;
}

void start_remote_control() {
  RemoteSettings s;
  load_remote_settings(s);
  QString error;
  if (!start_with(s, &error))
    ui::message_popup("Fehler-Meldung :", QStringLiteral("Fernsteuerung (SCPI-Server) aus:\n") + error);
}

void stop_remote_control() {
  server.reset();
  // The open dialog goes with the server, so no dialog outlives it.
  if (remote_panel > 0) ui::discard_panel(remote_panel);
  remote_panel = 0;
}

ScpiServer* remote_server() { return server.get(); }

void serve_remote_between_ticks() {
  // Gives the server a quarter of the measurement interval in milliseconds, e.g. 250 ms for an
  // interval of 1.0.
  if (server) server->serve_between_ticks(static_cast<int>(MEAS_TIMER_INTERVAL * 1000 / 4));
}

void remote_control_dialog() {
  // A second menu call while the dialog is open does nothing.
  if (remote_panel > 0) return;
  remote_panel = ui::load_panel(0, "REMOTE");
  if (remote_panel <= 0) return;
  ui::set_close_control(remote_panel, "CANCEL");
  ui::set_panel_sizable(remote_panel, false, false, false);
  RemoteSettings s;
  load_remote_settings(s);
  ui::set_int(remote_panel, "ENABLED", s.enabled ? 1 : 0);
  ui::set_int(remote_panel, "PORT", s.port);
  ui::set_text(remote_panel, "LISTEN", text_of(s.listen));
  ui::set_text(remote_panel, "ALLOW", text_of(s.allow));
  ui::set_int(remote_panel, "ALLOW_CAL", s.allow_calibration ? 1 : 0);
  ui::display_popup(remote_panel);
}

int CB_RemoteOk(int panel, int, int event, int, int) {
  if (event != ui::EVENT_COMMIT) return 0;
  RemoteSettings s;
  s.enabled = ui::get_int(panel, "ENABLED") != 0;
  s.port = ui::get_int(panel, "PORT");
  s.listen = ui::get_text(panel, "LISTEN").trimmed().toStdString();
  // A blank address field means loopback, the same default as the ini file.
  if (s.listen.empty()) s.listen = "127.0.0.1";
  s.allow = ui::get_text(panel, "ALLOW").trimmed().toStdString();
  s.allow_calibration = ui::get_int(panel, "ALLOW_CAL") != 0;
  // The dialog stays open on a setting the server cannot take.
  QString error;
  // The server is restarted before saving, so the file only receives settings the server accepted.
  // If the save then fails, the server already runs with the new settings.
  if (!start_with(s, &error)) {
    ui::message_popup("Fehler-Meldung :", error);
    return 0;
  }
  if (save_remote_settings(s) != 1) {
    ui::message_popup("Fehler-Meldung :",
                      QStringLiteral("Kann Datei : %1 nicht öffnnen").arg(settings_path()));
    return 0;
  }
  ui::discard_panel(panel);
  // Only clears the tracked dialog when the committed panel is that dialog.
  if (panel == remote_panel) remote_panel = 0;
  return 0;
}

int CB_RemoteCancel(int panel, int, int event, int, int) {
  if (event != ui::EVENT_COMMIT) return 0;
  ui::discard_panel(panel);
  // Closing the dialog leaves the server as it is.
  if (panel == remote_panel) remote_panel = 0;
  return 0;
}

void register_remote_callbacks() {
  ui::register_callback("CB_RemoteOk", CB_RemoteOk);
  ui::register_callback("CB_RemoteCancel", CB_RemoteCancel);
}
