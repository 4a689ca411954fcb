// tessaro-cli over each kind of GPIB adapter, against the simulator: the
// emulated Prologix adapter as a USB device and on Ethernet, and a
// linux-gpib board through the stand-in library.
#include <gtest/gtest.h>

#include <string>

#include "SimFixture.h"
#include "Simulator.h"
#include "StandInGpib.h"
#include "cli_run.h"
#include "cli_sim.h"
#include "records.h"

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(CliAdapters, IdentifyAndReadTheWholeStateOverEachAdapter) {
  SimFixture f({}, true);
  StandInLibrary library(FAKE_LIBGPIB, f.gpib_socket);
  const auto adapters = gpib_adapters(f);
  const tsim::Identity& id = f.sim->options().identity;
  for (const auto& a : adapters) {
    SCOPED_TRACE(a.name);
    const std::string over = a.option + " --address 8 --timeout 2 ";
    CliRun r = run_program(f.dir, TESSARO_CLI, over + "scpi '*IDN?'");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, id.manufacturer + "," + id.model + "," + id.serial_number + "," + id.firmware + "," +
                         id.extra + "\n");

    const std::string file = f.dir + "/" + a.name + ".cfg";
    r = run_program(f.dir, TESSARO_CLI_UNPACED, over + "state read " + quote(file));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "geladenen Einstellungen 89/89")) << r.err;
    const std::string bytes = read_file(file);
    ASSERT_EQ(state::read_record_set(bytes.data(), bytes.size()), 0);
    EXPECT_STREQ(state::memory.label[5], "MEM_05");
  }
}

// An adapter or board that cannot be had: a message that says why on
// stderr, and a failed run.
TEST(CliAdapters, AnAdapterThatCannotBeHadSaysWhy) {
  SimFixture f;
  const struct {
    const char* library;
    std::string option;
    const char* says;
  } cases[] = {
      {"/nonexistent/libgpib.so.0", "--gpib-board 0", "/nonexistent/libgpib.so.0 von linux-gpib ist nicht installiert"},
      {FAKE_LIBGPIB, "--gpib-board 2", "Karte 2"},
      {FAKE_LIBGPIB, "--gpib-prologix-tcp 127.0.0.1:1", "lehnt die Verbindung ab"},
      {FAKE_LIBGPIB, "--gpib-prologix-tcp no-such-host.invalid", "nicht bekannt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    StandInLibrary library(c.library, f.gpib_socket);
    const CliRun r = run_program(f.dir, TESSARO_CLI, c.option + " --timeout 1 scpi '*IDN?'");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(contains(r.err, c.says)) << r.err;
  }
}

}  // namespace
