// Settings of this installation that "Com.stp" has no room for: the device
// path of each serial port number and the GPIB backend with its parameters.
// Kept in "Tessaro4817.ini" in the storage root.
#pragma once

#include <string>

#include "serial_layer.h"

// The values of `gpib/backend`.
constexpr char GPIB_NONE[] = "none";                // no GPIB board
constexpr char GPIB_SIM[] = "sim";                  // the simulated meter's local socket
constexpr char GPIB_LINUX[] = "linux-gpib";         // a linux-gpib board
constexpr char GPIB_PROLOGIX_USB[] = "prologix-usb";   // a Prologix-compatible GPIB-USB adapter
constexpr char GPIB_PROLOGIX_TCP[] = "prologix-tcp";   // a Prologix-compatible GPIB-Ethernet adapter

struct SiteSettings {
  // Device path of ports 1 to 16 (index 0 is port 1); empty: the default.
  std::string port_paths[rs232::kPortCount];
  std::string gpib_backend = GPIB_NONE;
  std::string gpib_socket;       // sim: the socket
  int gpib_board = 0;            // linux-gpib: the board index (minor number)
  std::string prologix_device;   // prologix-usb: the serial device
  std::string prologix_host;     // prologix-tcp: HOST or HOST:PORT (1234 by default)
};

extern SiteSettings site_settings;

constexpr char SITE_SETTINGS_FILE[] = "Tessaro4817.ini";

// Reads the file in the storage root; a missing file gives the defaults.
void load_site_settings(SiteSettings& settings);
// 1 when written, -1 when not (no message: the caller decides).
int save_site_settings(const SiteSettings& settings);
// How GPIB is reached in this run, for the operator; empty without a board.
extern std::string active_gpib_link;

// The simulated meter of this run (--sim): while one is set, the serial
// port `com_port` and every GPIB backend reach it instead of hardware.
struct SimulatorRoute {
  int com_port = 1;
  std::string pty_link, gpib_socket, prologix_link;
  int prologix_port = 0;
};
void route_to_simulator(const SimulatorRoute* route);   // nullptr: no simulator

// Hands the port table and the GPIB backend to the driver's layers.
void apply_site_settings(const SiteSettings& settings);
// Why GPIB cannot be reached (German, for the operator): the chosen backend
// could not be set up, or it said why it failed last; empty when unknown.
std::string gpib_problem();
