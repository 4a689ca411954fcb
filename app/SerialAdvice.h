// Why a serial port could not be opened, said in German with what to do,
// and the serial devices present, for the RS-232 dialog and the CLI.
#pragma once

#include <QString>

#include <vector>

#include "serial_layer.h"

// The reason of `failure` with its fix; empty when there was none.
QString serial_open_advice(const rs232::OpenFailure& failure);
// The same for the latest failed open of the serial layer.
QString serial_open_advice();

struct PresentPort {
  QString path;    // "/dev/ttyUSB0"
  QString label;   // "/dev/ttyUSB0 – FT232R USB UART (0403:6001)"
};
// The serial devices the system knows of now, by path.
std::vector<PresentPort> present_serial_ports();

// The group that owns a device ("dialout"); empty when unknown.
QString device_group(const QString& path);
// Who holds a device open: "minicom (Prozess 1234)", from the lock file
// or the open files of the processes we may see; empty when unknown.
QString port_holder(const QString& path);
