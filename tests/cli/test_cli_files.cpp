// The files of tessaro-cli's whole-state commands: a damaged configuration
// or backup is refused before anything of it reaches the meter (exit 1),
// and a target that is not a regular file is never written.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cli_sim.h"

namespace {

CliRun run(const SimFixture& f, const std::string& args) {
  return run_program(f.dir, TESSARO_CLI_UNPACED, "--device " + quote(f.pty_link) + " " + args);
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Uses lstat, so the path itself is checked without following links; a FIFO, a directory or a
// dangling link all count as existing.
bool exists(const std::string& path) {
  struct stat s;
  return ::lstat(path.c_str(), &s) == 0;
}

TEST(CliFiles, ADamagedFileIsRefusedWithItsFieldAndNothingIsSent) {
  SimFixture f;
  // What connecting alone sends: a file that cannot be opened.
  CliRun r = run(f, "state write " + quote(f.dir + "/missing.cfg"));
  ASSERT_EQ(r.exit_code, 1) << r.err;
  // A run that fails only to open its file records what connecting alone sends; every damaged case
  // below must leave exactly this message list, so any extra message means part of the file
  // reached the meter.
  const std::vector<std::string> connecting = messages(f);

  const struct {
    const char* command;
    const char* file;
    std::size_t size;
    const char* fault;
  } cases[] = {
      {"state write", "damaged.cfg", 3900, "Messeinstellungen, Mittelungsart -1"},
      {"state write --with-logger", "damaged.cfg", 3900, "Messeinstellungen, Mittelungsart -1"},
      {"restore", "damaged.bak", 124800, "Gerätespeicher 0, Messeinstellungen, Mittelungsart -1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const std::string file = f.dir + "/" + c.file;
    // Writes c.size bytes of 0xFF. The configuration cases use 3900 bytes and the backup case
    // 124800; the expected fault text names the field that is refused.
    std::ofstream(file, std::ios::binary) << std::string(c.size, '\xFF');
    // Cleared before each run, so messages(f) holds only what this run sent.
    f.sim->clear_received();
    r = run(f, std::string(c.command) + " " + quote(file));
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_TRUE(contains(r.err, file + " ist beschädigt: " + c.fault)) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(messages(f), connecting);
  }
}

TEST(CliFiles, ATargetThatIsNoRegularFileIsRefused) {
  SimFixture f;
  const std::string pipe = f.dir + "/pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const std::string folder = f.dir + "/folder.cfg";
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  const std::string box = f.dir + "/box";
  ASSERT_EQ(::mkdir(box.c_str(), 0700), 0);
  // If /dev/full.cfg already existed before the run, its absence cannot be asserted, so not_made
  // is left empty and the check is skipped.
  const bool full_cfg_before = exists("/dev/full.cfg");
  const struct {
    // not_made is a path the command must not create in place of the refused target, such as pipe
    // + ".cfg"; an empty value skips that check.
    std::string command, target, not_made;
  } cases[] = {
      {"state read", pipe, pipe + ".cfg"},
      {"state read", folder, ""},
      {"backup", box, box + ".bak"},
      {"state read", "/dev/full", full_cfg_before ? "" : "/dev/full.cfg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.target);
    const CliRun r = run(f, c.command + " " + quote(c.target));
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_TRUE(contains(r.err, "Kann Datei : " + c.target + " nicht öffnnen")) << r.err;
    if (!c.not_made.empty()) {
      EXPECT_FALSE(exists(c.not_made));
    }
  }
  // The refused directory target must still be a directory after the runs.
  struct stat s;
  ASSERT_EQ(::stat(folder.c_str(), &s), 0);
  EXPECT_TRUE(S_ISDIR(s.st_mode));
}

}  // namespace
