/*
 * Sets up the fuzz targets' program without a screen. It provides a scratch folder made once per
 * process, sessions against a fake serial meter or a fake GPIB bus that both answer the
 * identification query, and scripted answers to every popup. RecordFileRun and MeterRun open a
 * serial session when built and forget every session when destroyed. forget_sessions closes all
 * serial ports, the GPIB devices and the driver's session table, so each run starts fresh after
 * the backends are swapped. The mkdir override keeps folder creation inside the scratch folder.
 */
#include "FuzzSupport.h"

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <optional>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "NV4817.h"
#include "Pacing.h"
#include "gpib_layer.h"
#include "nv4817_internal.h"
#include "records.h"
#include "serial_layer.h"
#include "ui.h"
#include "ui_test.h"

namespace fuzz {

namespace {

// mkdtemp replaces the XXXXXX in place; without the folder nothing else can run, so failure
// aborts.
std::string make_scratch() {
  const char* tmp = std::getenv("TMPDIR");
  std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/tessaro-fuzz-XXXXXX";
  const char* made = mkdtemp(tmpl.data());
  if (!made) std::abort();
  return made;
}

}  // namespace

// The separator check rejects a sibling sharing the prefix: under root /tmp/a, /tmp/ab fails while
// /tmp/a/b passes.
bool below_scratch(const char* path) {
  const std::string& root = scratch_dir();
  if (!path || std::strncmp(path, root.c_str(), root.size()) != 0) return false;
  // No way back out of it.
  return std::strstr(path, "/..") == nullptr && (path[root.size()] == '/' || path[root.size()] == '\0');
}

// Deterministic, so the same input is always sampled the same way; one_in 1 selects every input.
bool sampled(const uint8_t* data, size_t size, unsigned one_in) {
  std::uint32_t hash = 2166136261u;  // FNV-1a
  for (size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 16777619u;
  return hash % one_in == 0;
}

const std::string& scratch_dir() {
  static const std::string dir = make_scratch();
  return dir;
}

// Aborts rather than let a run go on with a missing or partial file.
void write_file(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (size && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
}

void forget_sessions() {
  for (int port = 1; port <= rs232::kPortCount; ++port) rs232::CloseCom(port);
  gpib::CloseInstrDevs("nv4817");
  nv4817_forget_sessions();
}

// The session uses port 1, mapped to the fake backend's path, and gives 0 if initialisation fails.
int open_serial_session(const std::shared_ptr<fake::FakeSerialBackend>& serial,
                        fake::FakeMeterLine& line) {
  forget_sessions();
  rs232::set_backend(serial);
  rs232::set_port_path(1, "fake");
  serial->set_responder(line.responder());
  line.on_query("*IDN?", {"NORVANE,TESSARO 4817,48170815,V0605,0"});
  char id[NV4817_ANSWER_SIZE] = {};
  int handle = 0;
  return nv4817_init_serial(1, 38400, 1.0, id, 0, &handle) == 0 ? handle : 0;
}

// data[0] holds flags. Bit value 2 keeps the image at the length given; otherwise it is padded or
// cut to full_size. Bit value 1 answers Datalogger confirmations with yes.
RecordFileRun::RecordFileRun(const uint8_t* data, size_t size, size_t full_size, const char* name) {
  if (size == 0) return;
  const uint8_t flags = data[0];
  std::vector<uint8_t> image(data + 1, data + size);
  if (!(flags & 2)) image.resize(full_size, 0);
  const std::string path = scratch_dir() + "/" + name;
  write_file(path, image.data(), image.size());
  handle = open_serial_session(serial, line);
  if (!handle) std::abort();
  state::clear_records();
  // What was shown for the inputs before is of no use, and would only grow.
  ui::test::clear_shown();
  popups().file = path;
  popups().with_logger = flags & 1;
}

RecordFileRun::~RecordFileRun() { forget_sessions(); }

MeterRun::MeterRun() {
  handle = open_serial_session(serial, line);
  if (!handle) std::abort();
}

MeterRun::~MeterRun() { forget_sessions(); }

// The first byte is skipped as in RecordFileRun, and at most full_size bytes are copied; a
// one-byte input gives an all-zero image.
std::vector<char> record_image(const uint8_t* data, size_t size, size_t full_size) {
  std::vector<char> image(full_size, '\0');
  if (size > 1) std::memcpy(image.data(), data + 1, std::min(size - 1, full_size));
  return image;
}

int open_gpib_session(const std::shared_ptr<fake::FakeGpibBackend>& bus) {
  forget_sessions();
  gpib::set_backend(bus);
  bus->on_query("*IDN?", {"NORVANE,TESSARO 4817,48170815,V0605,0"});
  char id[NV4817_ANSWER_SIZE] = {};
  int handle = 0;
  return nv4817_init_gpib(8, 13, 0, id, &handle) == 0 ? handle : 0;
}

Popups& popups() {
  static Popups p;
  return p;
}

// Runs once per process. The environment must be set before ui::init, and the runtime folder lies
// below scratch so the mkdir override lets it be made.
void init_headless_program() {
  static bool done = false;
  if (done) return;
  done = true;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  const std::string runtime = scratch_dir() + "/runtime";
  ::mkdir(runtime.c_str(), 0700);
  // Also tells Qt to use that folder as its runtime directory.
  qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime));
  static int argc = 1;
  static char name[] = "fuzz";
  static char* argv[] = {name, nullptr};
  ui::init(argc, argv);
  ui::test::set_test_mode(true);
  // A pacing scale of 0 is passed to set_pacing_scale.
  set_pacing_scale(0);
  ui::test::set_failure_handler([](const QString& what) {
    std::fprintf(stderr, "unexpected popup: %s\n", what.toLocal8Bit().constData());
    std::abort();
  });
  using ui::test::Answer;
  using ui::test::Kind;
  ui::test::script().set_responder([](const ui::test::Shown& shown) -> std::optional<Answer> {
    switch (shown.kind) {
      case Kind::FileSelect:
        return Answer::path(QString::fromStdString(popups().file));
      case Kind::Message:
        return Answer::ok();
      case Kind::Confirm:
      case Kind::Generic: {
        // A write the fake meter refused offers to read the meter back: that
        // read is no work of a file's, and it would take most of the time.
        if (shown.text.contains(QString::fromUtf8("aus dem Gerät gelesen werden")))
          return Answer::choose(QStringLiteral("Nein"));
        // Only a text that mentions Datalogger, with the logger flag unset, gets the Nein answer.
        const bool yes = !shown.text.contains(QStringLiteral("Datalogger")) || popups().with_logger;
        return Answer::choose(yes ? QStringLiteral("Ja") : QStringLiteral("Nein"));
      }
      case Kind::Panel:
        // Panels are committed with CANCEL rather than filled in.
        return Answer::commit(QStringLiteral("CANCEL"));
      default:
        return std::nullopt;
    }
  });
}

}  // namespace fuzz

// Folders are made only below the scratch folder: Qt's mkdir resolves to
// this one in a fuzz program.
extern "C" int mkdir(const char* path, mode_t mode) {
  using Real = int (*)(const char*, mode_t);
  // RTLD_NEXT finds the next mkdir definition after this one, looked up once.
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "mkdir"));
  // Paths outside the scratch folder fail the way a refused mkdir does: -1 with errno EACCES.
  if (!fuzz::below_scratch(path)) {
    errno = EACCES;
    return -1;
  }
  return real(path, mode);
}
