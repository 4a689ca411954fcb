/*
 * Opens a pseudo-terminal, puts its slave in raw mode, makes the master non-blocking and points a
 * symlink at the slave, so a host program can open it by name. When any step of open() fails,
 * close() undoes the earlier steps. close() removes the link only while it still points at this
 * device.
 */
#include "PublishedPty.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tsim {

namespace {

std::string errno_text(const std::string& what) { return what + ": " + std::strerror(errno); }

// cfmakeraw turns off line editing, echo and character translation, so bytes pass through
// unchanged.
bool make_raw(int fd) {
  termios tio{};
  if (tcgetattr(fd, &tio) != 0) return false;
  cfmakeraw(&tio);
  cfsetispeed(&tio, B38400);
  cfsetospeed(&tio, B38400);
  return tcsetattr(fd, TCSANOW, &tio) == 0;
}

// Replaces a symlink left behind by an earlier run; never anything else.
bool publish_link(const std::string& target, const std::string& link, std::string* error) {
  struct stat st {};
  // lstat rather than stat, so a dangling link from an ended run is still recognised as a symlink
  // and replaced.
  if (lstat(link.c_str(), &st) == 0) {
    if (!S_ISLNK(st.st_mode)) {
      if (error) *error = link + " exists and is not a symlink";
      return false;
    }
    ::unlink(link.c_str());
  }
  if (::symlink(target.c_str(), link.c_str()) != 0) {
    if (error) *error = errno_text("cannot create symlink " + link);
    return false;
  }
  return true;
}

}  // namespace

bool PublishedPty::open(const std::string& link_path, std::string* error) {
  master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    if (error) *error = errno_text("cannot open a pseudo-terminal");
    close();
    return false;
  }
  char name[128];
  if (ptsname_r(master, name, sizeof name) != 0) {
    if (error) *error = errno_text("ptsname");
    close();
    return false;
  }
  device = name;
  slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0 || !make_raw(slave)) {
    if (error) *error = errno_text("cannot set up " + device);
    close();
    return false;
  }
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  if (!publish_link(device, link_path, error)) {
    close();
    return false;
  }
  // Set only after the link exists, so a failed open never makes close() remove a path this object
  // did not create.
  link = link_path;
  return true;
}

void PublishedPty::close() {
  if (!link.empty()) {
    // Only our own link: another simulator may have taken the path since.
    char target[256];
    // readlink does not terminate its text, so the comparison uses the returned length.
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n >= 0 && device == std::string(target, static_cast<size_t>(n))) ::unlink(link.c_str());
    link.clear();
  }
  if (slave >= 0) ::close(slave);
  if (master >= 0) ::close(master);
  slave = master = -1;
}

}  // namespace tsim
