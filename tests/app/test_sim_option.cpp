// `--sim`: the simulated meter as a child process of this run.
#include <gtest/gtest.h>

#include <QFileInfo>

#include "SimLauncher.h"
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

TEST_F(SimOption, FirstStartWithTheDialogsStartingValuesReachesTheSimulator) {
  ui::test::script()
      .answer_next(ui::test::Answer::choose(QStringLiteral("GPIB    (488.2)")))
      .answer_next(ui::test::Answer::commit("OK"));
  ASSERT_EQ(start_program(sim_options()), 1);
  EXPECT_TRUE(checked("GPIB"));
  EXPECT_EQ(file_bytes("Com.stp").size(), 56);
}

}  // namespace
