// The program's SCPI server ("Fernsteuerung"): its settings in the
// program's ini file (off by default), its dialog, its status line, and the
// measurement's turn to serve remote messages between two ticks.
#pragma once

#include <string>

#include "ScpiServer.h"

struct RemoteSettings {
  bool enabled = false;
  int port = SCPI_DEFAULT_PORT;
  std::string listen = "127.0.0.1";
  std::string allow;               // addresses and subnets, comma-separated
  bool allow_calibration = false;
};

// Kept in "Tessaro4817.ini" in the storage root, group "remote".
void load_remote_settings(RemoteSettings& settings);
int save_remote_settings(const RemoteSettings& settings);   // 1 written, -1 not

// Start-up: starts the server when the settings switch it on (a failure is
// shown). Shutdown: stops it, closing every client.
void start_remote_control();
void stop_remote_control();
// The running server, nullptr when off.
ScpiServer* remote_server();
// The status line again (the session came or went).
void show_remote_status();

// The menu command "Fernsteuerung (SCPI-Server)...".
void remote_control_dialog();
int CB_RemoteOk(int panel, int control, int event, int eventData1, int eventData2);
int CB_RemoteCancel(int panel, int control, int event, int eventData1, int eventData2);
void register_remote_callbacks();

// The measurement's tick holds the meter; when the tick ends, the remote
// messages waiting for it are served (a small share of the interval). Put
// one of these at the top of the tick.
void serve_remote_between_ticks();
struct RemoteTurnAfterTick {
  RemoteTurnAfterTick() = default;
  RemoteTurnAfterTick(const RemoteTurnAfterTick&) = delete;
  RemoteTurnAfterTick& operator=(const RemoteTurnAfterTick&) = delete;
  ~RemoteTurnAfterTick() { serve_remote_between_ticks(); }
};
