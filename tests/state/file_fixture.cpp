/*
 * Each meter-file test starts against a fresh simulated meter, with pacing scaled to zero and the
 * records cleared, and opens a session over the simulator's pseudo-terminal. Progress reports are
 * collected into labels, and TearDown undoes the set-up in reverse.
 */
#include "file_fixture.h"

#include <QDir>
#include <QFile>

#include "NV4817.h"
#include "Pacing.h"
#include "Transfer.h"
#include "records.h"
#include "serial_layer.h"

void MeterFileTest::SetUp() {
  UiTest::SetUp();
  set_pacing_scale(0);
  state::clear_records();
  rs232::set_backend(nullptr);
  meter = std::make_unique<SimFixture>();
  session = connect(*meter);
  set_progress_listener([this](const char* label, int, int maximum) {
    // A new entry starts only when the label changes, and every call overwrites its maximum, so
    // calls A/10, A/12, B/5 leave {A,12}, {B,5}.
    if (current_label != label) labels.push_back({label, maximum});
    current_label = label;
    labels.back().maximum = maximum;
  });
}

void MeterFileTest::TearDown() {
  set_progress_listener({});
  nv4817_close(session);
  session = 0;
  meter.reset();
  rs232::reset_port_table();
  set_pacing_scale(1);
  UiTest::TearDown();
}

int MeterFileTest::connect(SimFixture& sim) {
  if (session > 0) nv4817_close(session);
  // Each connection takes a fresh port number, mapped to this simulator's link.
  const int port = next_port_++;
  rs232::set_port_path(port, sim.pty_link);
  char id[NV4817_ANSWER_SIZE] = {};
  int handle = 0;
  EXPECT_EQ(nv4817_init_serial(port, 38400, 2.0, id, 0, &handle), 0);
  session = handle;
  return handle;
}

QString MeterFileTest::path(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }

std::string MeterFileTest::folder() const { return dir.path().toStdString(); }

QByteArray MeterFileTest::records_image() {
  // Zero-filled to the record set size before the records are written into it.
  QByteArray image(static_cast<qsizetype>(state::RECORD_SET_SIZE), '\0');
  state::write_record_set(image.data(), state::RECORD_SET_SIZE);
  return image;
}

QByteArray MeterFileTest::file_bytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

std::vector<QString> MeterFileTest::files() const {
  std::vector<QString> names;
  // Hidden files are listed too, so a leftover dotfile counts as left behind.
  for (const QString& n : QDir(dir.path()).entryList(QDir::Files | QDir::Hidden)) names.push_back(n);
  return names;
}

std::vector<ui::test::Shown> MeterFileTest::shown_titled(const QString& title) {
  std::vector<ui::test::Shown> out;
  for (const ui::test::Shown& s : ui::test::shown())
    if (s.title == title) out.push_back(s);
  return out;
}
