// Tests of configuration and backup files: a simulated meter in-process with
// a session to it over its pseudo-terminal, a temp folder of the test's own,
// the pacing pauses off and every popup answered by script.
#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

#include <csignal>
#include <sys/resource.h>

#include "SimFixture.h"
#include "UiTest.h"

class MeterFileTest : public UiTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Opens a session to `meter` on its own port number, closing the last one.
  int connect(SimFixture& meter);
  QString path(const char* name) const;
  std::string folder() const;   // the starting folder handed to the file popups

  static QByteArray records_image();
  static QByteArray file_bytes(const QString& path);
  // Files in the test's folder, to see that nothing was left behind.
  std::vector<QString> files() const;

  // Every progress label in turn, with the last maximum set while it stood.
  struct Step {
    std::string label;
    int maximum;
  };
  std::vector<Step> labels;
  std::string current_label;

  // Popups with this title, in order.
  static std::vector<ui::test::Shown> shown_titled(const QString& title);

  std::unique_ptr<SimFixture> meter;
  int session = 0;
  QTemporaryDir dir;

 private:
  int next_port_ = 1;
};

// While alive, no file of this process can grow beyond `bytes`: a write
// past it fails as on a full disc (the signal it raises is ignored).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = old_;
    limited.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limited);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, old_handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit old_{};
  void (*old_handler_)(int) = nullptr;
};
