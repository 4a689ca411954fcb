// A pseudo-terminal whose slave is published at a symlink path, as a serial
// device a program on the host can open by name. The master side is ours,
// non-blocking; the slave is held open so the master never sees a hang-up
// while the host closes and reopens the device.
#pragma once

#include <string>

namespace tsim {

struct PublishedPty {
  int master = -1;
  int slave = -1;
  std::string device;   // the slave device
  std::string link;     // where it is published

  bool open(const std::string& link_path, std::string* error);
  void close();   // removes the symlink if it is still ours
};

}  // namespace tsim
