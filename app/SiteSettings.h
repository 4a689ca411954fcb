// Settings of this installation that "Com.stp" has no room for: the device
// path of each serial port number and the GPIB backend. Kept in
// "Tessaro4817.ini" in the storage root.
#pragma once

#include <string>

#include "serial_layer.h"

struct SiteSettings {
  // Device path of ports 1 to 16 (index 0 is port 1); empty: the default.
  std::string port_paths[rs232::kPortCount];
  // "none" (no GPIB board) or "sim" (the simulated meter's local socket).
  std::string gpib_backend = "none";
  std::string gpib_socket;
};

extern SiteSettings site_settings;

constexpr char SITE_SETTINGS_FILE[] = "Tessaro4817.ini";

// Reads the file in the storage root; a missing file gives the defaults.
void load_site_settings(SiteSettings& settings);
// 1 when written, -1 when not (no message: the caller decides).
int save_site_settings(const SiteSettings& settings);
// How GPIB is reached in this run, for the operator; empty without a board.
extern std::string active_gpib_link;

// Hands the port table and the GPIB backend to the driver's layers.
void apply_site_settings(const SiteSettings& settings);
