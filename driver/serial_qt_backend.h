// The shipped serial backend: QSerialPort in blocking mode, so it works on
// the UI thread and in programs without a Qt event loop. Qt stays inside the
// .cpp; the serial layer includes this header as plain C++.
#pragma once

#include "serial_layer.h"

namespace rs232 {

class QtSerialBackend : public Backend {
 public:
  // Opens /dev/ttyS*, /dev/ttyUSB*, /dev/ttyACM* or a pseudo-terminal, also
  // through a symlink. QSerialPort locks the device, so a second open of the
  // same device fails with kErrOpenFailed, as does a missing one.
  std::unique_ptr<Channel> open(const std::string& device, const LineSettings& settings,
                                int& error) override;
};

}  // namespace rs232
