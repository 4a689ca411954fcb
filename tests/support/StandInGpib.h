// The stand-in for linux-gpib's libgpib.so.0 (fake_libgpib.cpp) put in
// place of the real library for the life of this object, through the
// linux-gpib backend's test seam; it reaches the simulator's GPIB link at
// `socket` (none when empty). Child processes inherit both settings.
#pragma once

#include <stdlib.h>

#include <string>

#include "gpib_linux_backend.h"

constexpr char STAND_IN_SOCKET_VARIABLE[] = "TESSARO_SIM_GPIB_SOCKET";

struct StandInLibrary {
  StandInLibrary(const char* library, const std::string& socket) {
    setenv(gpib::LinuxGpibBackend::kLibraryOverride, library, 1);
    if (socket.empty()) unsetenv(STAND_IN_SOCKET_VARIABLE);
    else setenv(STAND_IN_SOCKET_VARIABLE, socket.c_str(), 1);
  }
  ~StandInLibrary() {
    unsetenv(gpib::LinuxGpibBackend::kLibraryOverride);
    unsetenv(STAND_IN_SOCKET_VARIABLE);
  }
  StandInLibrary(const StandInLibrary&) = delete;
  StandInLibrary& operator=(const StandInLibrary&) = delete;
};
