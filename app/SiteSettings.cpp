/*
 * Stores this installation's settings in an INI file and hands them to the serial and GPIB layers.
 * load and save map each field to a key. apply_site_settings first passes the settings through
 * routed: while route_to_simulator has set a route, the chosen serial port and the GPIB links
 * point at the simulator. It then sets the port table and replaces the GPIB backend.
 * gpib_backend_for writes active_gpib_link and setup_problem during each apply, so gpib_problem
 * reports on the latest apply.
 */
#include "SiteSettings.h"

#include <QSettings>
#include <QString>

#include <cstdlib>
#include <memory>
#include <optional>

#include "FilePaths.h"
#include "gpib_layer.h"
#include "gpib_linux_backend.h"
#include "gpib_prologix_backend.h"
#include "gpib_sim_backend.h"

SiteSettings site_settings;
std::string active_gpib_link;

namespace {

std::optional<SimulatorRoute> simulator_route;
std::string setup_problem;   // why the chosen GPIB backend could not be set up

QString settings_path() { return QString::fromLatin1(storage_file(SITE_SETTINGS_FILE)); }

// Port 3 becomes "serial/port3".
QString port_key(int port) { return QStringLiteral("serial/port%1").arg(port); }

QString text_of(const std::string& s) { return QString::fromStdString(s); }

// The settings as this run uses them: with a simulator, every link leads to it.
SiteSettings routed(SiteSettings s) {
  if (!simulator_route) return s;
  const SimulatorRoute& r = *simulator_route;
  // com_port counts from 1, so it must lie in 1..kPortCount for this index to stay in the array.
  s.port_paths[r.com_port - 1] = r.pty_link;
  s.gpib_socket = r.gpib_socket;
  s.prologix_device = r.prologix_link;
  s.prologix_host = "127.0.0.1:" + std::to_string(r.prologix_port);
  // A board cannot reach the simulator; a stand-in library finds its link here.
  if (s.gpib_backend == GPIB_LINUX) setenv("TESSARO_SIM_GPIB_SOCKET", r.gpib_socket.c_str(), 1);
  else if (s.gpib_backend != GPIB_PROLOGIX_USB && s.gpib_backend != GPIB_PROLOGIX_TCP)
    s.gpib_backend = GPIB_SIM;
  return s;
}

// The backend the settings choose, and how the operator is told about it.
std::shared_ptr<gpib::Backend> gpib_backend_for(const SiteSettings& s, std::string& link) {
  // Each branch except the board's needs its parameter non-empty; board index 0 is valid. An empty
  // socket, device or host, like an unknown backend value, falls through to no backend and an
  // empty link.
  if (s.gpib_backend == GPIB_SIM && !s.gpib_socket.empty()) {
    link = "Simulator: " + s.gpib_socket;
    return std::make_shared<gpib::SimLinkGpibBackend>(s.gpib_socket);
  }
  if (s.gpib_backend == GPIB_LINUX) {
    link = "linux-gpib, Karte " + std::to_string(s.gpib_board);
    // load may return null and fill setup_problem. apply_site_settings then clears the link this
    // branch has just set.
    return gpib::LinuxGpibBackend::load(s.gpib_board, setup_problem);
  }
  if (s.gpib_backend == GPIB_PROLOGIX_USB && !s.prologix_device.empty()) {
    link = "Prologix GPIB-USB: " + s.prologix_device;
    return gpib::PrologixBackend::usb(s.prologix_device);
  }
  if (s.gpib_backend == GPIB_PROLOGIX_TCP && !s.prologix_host.empty()) {
    link = "Prologix GPIB-Ethernet: " + s.prologix_host;
    return gpib::PrologixBackend::tcp_at(s.prologix_host);
  }
  link.clear();
  return nullptr;
}

}  // namespace

void load_site_settings(SiteSettings& settings) {
  // The settings are reset first, so keys missing from the file leave the defaults. A missing
  // gpib/backend reads as "none".
  settings = SiteSettings{};
  QSettings file(settings_path(), QSettings::IniFormat);
  for (int port = 1; port <= rs232::kPortCount; ++port)
    settings.port_paths[port - 1] = file.value(port_key(port)).toString().toStdString();
  settings.gpib_backend = file.value("gpib/backend", GPIB_NONE).toString().toStdString();
  settings.gpib_socket = file.value("gpib/socket").toString().toStdString();
  settings.gpib_board = file.value("gpib/board", 0).toInt();
  settings.prologix_device = file.value("gpib/prologix-device").toString().toStdString();
  settings.prologix_host = file.value("gpib/prologix-host").toString().toStdString();
}

int save_site_settings(const SiteSettings& settings) {
  // The storage root is created first, so the file can be written even on a first run.
  CreateDirFromPath(storage_root().c_str());
  QSettings file(settings_path(), QSettings::IniFormat);
  for (int port = 1; port <= rs232::kPortCount; ++port) {
    const std::string& path = settings.port_paths[port - 1];
    // Empty paths are removed rather than stored, so the file lists only the ports that have their
    // own path.
    if (path.empty()) file.remove(port_key(port));
    else file.setValue(port_key(port), text_of(path));
  }
  file.setValue("gpib/backend", text_of(settings.gpib_backend));
  file.setValue("gpib/socket", text_of(settings.gpib_socket));
  file.setValue("gpib/board", settings.gpib_board);
  file.setValue("gpib/prologix-device", text_of(settings.prologix_device));
  file.setValue("gpib/prologix-host", text_of(settings.prologix_host));
  file.sync();
  // sync writes the file now, so status() reports a failed write here instead of losing it
  // silently.
  return file.status() == QSettings::NoError ? 1 : -1;
}

void route_to_simulator(const SimulatorRoute* route) {
  if (route) simulator_route = *route;
  else simulator_route.reset();
}

void apply_site_settings(const SiteSettings& chosen) {
  const SiteSettings settings = routed(chosen);
  for (int port = 1; port <= rs232::kPortCount; ++port)
    rs232::set_port_path(port, settings.port_paths[port - 1]);
  // Cleared before the new backend is built, so a problem from an earlier apply is not reported
  // again.
  setup_problem.clear();
  // The old backend goes first: an adapter holds its serial device open.
  gpib::set_backend(nullptr);
  auto backend = gpib_backend_for(settings, active_gpib_link);
  gpib::set_backend(backend);
  if (!backend) active_gpib_link.clear();
}

std::string gpib_problem() {
  // A failed setup takes precedence over the backend's own last problem.
  if (!setup_problem.empty()) return setup_problem;
  const auto backend = gpib::backend();
  return backend ? backend->problem() : std::string();
}
