// `--sim`: the simulated meter as a child process of this run.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <signal.h>

#include <chrono>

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

// A logout (SIGHUP, SIGTERM) or Ctrl-C ends the program as Beenden does:
// the simulator's folder goes with it. The program itself runs, with the
// simulator reached over GPIB and the temp folder a fresh one.
TEST(SimLauncherTest, EndSignalsLeaveNoFolderBehind) {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    QTemporaryDir temp, home;
    ASSERT_TRUE(temp.isValid() && home.isValid());
    const QString storage = home.filePath(QStringLiteral("storage"));
    ASSERT_TRUE(QDir().mkpath(storage));
    state::com_record com{};   // GPIB, address 0
    com.print_color_mode = 2;
    com.print_x_resolution = com.print_y_resolution = 300;
    QFile stored(storage + QStringLiteral("/Com.stp"));
    ASSERT_TRUE(stored.open(QIODevice::WriteOnly));
    ASSERT_EQ(stored.write(reinterpret_cast<const char*>(&com), sizeof com), qint64(sizeof com));
    stored.close();
    const QString runtime = home.filePath(QStringLiteral("runtime"));
    ASSERT_TRUE(QDir().mkpath(runtime));
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), temp.path());
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QCoreApplication::applicationDirPath() + QStringLiteral("/tessaro4817"),
                  {"--sim", "--storage-root", storage});
    ASSERT_TRUE(program.waitForStarted());

    // The simulator serves once its socket is in the folder.
    const QDir temp_dir(temp.path());
    QString folder;
    const bool serving = testwait::poll_until(
        [&] {
          for (const QString& name : temp_dir.entryList({QStringLiteral("tessaro4817-sim-*")}, QDir::Dirs))
            if (QFileInfo::exists(temp_dir.filePath(name) + QStringLiteral("/gpib.sock"))) folder = name;
          return !folder.isEmpty();
        },
        std::chrono::milliseconds(50));
    ASSERT_TRUE(serving) << "the simulator never came up";

    ::kill(static_cast<pid_t>(program.processId()), signal);
    const bool ended = program.waitForFinished(testwait::kDeadlineMs);
    if (!ended) program.kill();
    ASSERT_TRUE(ended);
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(temp_dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
  }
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
