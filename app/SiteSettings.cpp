#include "SiteSettings.h"

#include <QSettings>
#include <QString>

#include <memory>

#include "FilePaths.h"
#include "gpib_layer.h"
#include "gpib_sim_backend.h"

SiteSettings site_settings;
std::string active_gpib_link;

namespace {

QString settings_path() { return QString::fromLatin1(storage_file(SITE_SETTINGS_FILE)); }

QString port_key(int port) { return QStringLiteral("serial/port%1").arg(port); }

}  // namespace

void load_site_settings(SiteSettings& settings) {
  settings = SiteSettings{};
  QSettings file(settings_path(), QSettings::IniFormat);
  for (int port = 1; port <= rs232::kPortCount; ++port)
    settings.port_paths[port - 1] = file.value(port_key(port)).toString().toStdString();
  settings.gpib_backend = file.value("gpib/backend", "none").toString().toStdString();
  settings.gpib_socket = file.value("gpib/socket").toString().toStdString();
}

int save_site_settings(const SiteSettings& settings) {
  CreateDirFromPath(storage_root().c_str());
  QSettings file(settings_path(), QSettings::IniFormat);
  for (int port = 1; port <= rs232::kPortCount; ++port) {
    const std::string& path = settings.port_paths[port - 1];
    if (path.empty()) file.remove(port_key(port));
    else file.setValue(port_key(port), QString::fromStdString(path));
  }
  file.setValue("gpib/backend", QString::fromStdString(settings.gpib_backend));
  file.setValue("gpib/socket", QString::fromStdString(settings.gpib_socket));
  file.sync();
  return file.status() == QSettings::NoError ? 1 : -1;
}

void apply_site_settings(const SiteSettings& settings) {
  for (int port = 1; port <= rs232::kPortCount; ++port)
    rs232::set_port_path(port, settings.port_paths[port - 1]);
  if (settings.gpib_backend == "sim" && !settings.gpib_socket.empty()) {
    gpib::set_backend(std::make_shared<gpib::SimLinkGpibBackend>(settings.gpib_socket));
    active_gpib_link = "Simulator: " + settings.gpib_socket;
    return;
  }
  gpib::set_backend(nullptr);
  active_gpib_link.clear();
}
