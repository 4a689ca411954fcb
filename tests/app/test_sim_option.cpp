// `--sim`: the simulated meter as a child process of this run.
#include <gtest/gtest.h>

#include <QFileInfo>

#include "SimLauncher.h"
#include "SiteSettings.h"
#include "StandInGpib.h"
#include "app_fixture.h"
#include "serial_layer.h"
#include "ui.h"
#include "ui_test.h"

namespace {

bool exists(const std::string& path) { return QFileInfo::exists(QString::fromStdString(path)); }

TEST(SimLauncherTest, ServesBothLinksUntilStopped) {
  SimLauncher launcher;
  std::string error;
  ASSERT_TRUE(launcher.start(simulator_beside_program(), 8, &error)) << error;
  EXPECT_TRUE(launcher.running());
  EXPECT_TRUE(exists(launcher.pty_link()));
  EXPECT_TRUE(exists(launcher.gpib_socket()));
  launcher.stop();
  EXPECT_FALSE(launcher.running());
  EXPECT_FALSE(exists(launcher.pty_link()));
}

TEST(SimLauncherTest, AMissingProgramIsAnError) {
  SimLauncher launcher;
  std::string error;
  EXPECT_FALSE(launcher.start(simulator_beside_program() + "-missing", 8, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(launcher.running());
}

class SimOption : public apptest::ProgramRun {
 protected:
  RunOptions sim_options() const {
    RunOptions o = options();
    o.sim = true;
    return o;
  }
};

TEST_F(SimOption, StoredRs232PortIsRoutedToTheSimulator) {
  write_com(com_for_serial(4, 9600));
  ASSERT_EQ(start_program(sim_options()), 1);
  EXPECT_TRUE(messages().empty());
  EXPECT_TRUE(checked("RS232"));
  EXPECT_STREQ(state::device.model, "TESSARO 4817");
  const std::string link = rs232::port_path(4);
  EXPECT_TRUE(exists(link));
  end_program();
  EXPECT_FALSE(exists(link));
}

TEST_F(SimOption, StoredGpibAddressIsServedByTheSimulator) {
  write_com(com_for_gpib(5));
  ASSERT_EQ(start_program(sim_options()), 1);
  EXPECT_TRUE(messages().empty());
  EXPECT_TRUE(checked("GPIB"));
  EXPECT_STREQ(state::device.manufacturer, "NORVANE");
}

// The stored backend keeps its kind and reaches the simulator in place of
// the hardware: the emulated adapter's pseudo-terminal or port, or, for a
// board, the stand-in library over the simulator's link.
TEST_F(SimOption, EveryGpibBackendReachesTheSimulator) {
  StandInLibrary library(FAKE_LIBGPIB, "");
  const struct {
    const char* backend;
    const char* link;
  } cases[] = {
      {GPIB_PROLOGIX_USB, "Prologix GPIB-USB: /"},
      {GPIB_PROLOGIX_TCP, "Prologix GPIB-Ethernet: 127.0.0.1:"},
      {GPIB_LINUX, "linux-gpib, Karte 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.backend);
    SiteSettings s;
    s.gpib_backend = c.backend;
    s.prologix_device = "/dev/ttyUSB0";
    s.prologix_host = "192.0.2.10";
    ASSERT_EQ(save_site_settings(s), 1);
    write_com(com_for_gpib(5));
    ASSERT_EQ(start_program(sim_options()), 1);
    EXPECT_TRUE(messages().empty());
    EXPECT_TRUE(checked("GPIB"));
    EXPECT_STREQ(state::device.manufacturer, "NORVANE");
    EXPECT_EQ(active_gpib_link.rfind(c.link, 0), 0u) << active_gpib_link;
    EXPECT_EQ(active_gpib_link.find("ttyUSB0"), std::string::npos);
    end_program();
  }
}

TEST_F(SimOption, FirstStartWithTheDialogsStartingValuesReachesTheSimulator) {
  ui::test::script()
      .answer_next(ui::test::Answer::choose(QStringLiteral("GPIB    (488.2)")))
      .answer_next(ui::test::Answer::commit("OK"));
  ASSERT_EQ(start_program(sim_options()), 1);
  EXPECT_TRUE(checked("GPIB"));
  EXPECT_EQ(file_bytes("Com.stp").size(), 56);
}

}  // namespace
