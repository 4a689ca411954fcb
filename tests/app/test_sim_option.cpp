// `--sim`: the simulated meter as a child process of this run.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <functional>
#include <string>

#include <signal.h>
#include <unistd.h>

#include "EndSignals.h"
#include "Pacing.h"
#include "SimLauncher.h"
#include "SiteSettings.h"
#include "StandInGpib.h"
#include "UiTest.h"
#include "WaitUntil.h"
#include "WindowInput.h"
#include "app_fixture.h"
#include "records.h"
#include "serial_layer.h"
#include "ui.h"
#include "ui_end.h"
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

// The program as its own process, in a home, storage root and temp folder
// of its own, offscreen; `com` written as "Com.stp" unless null.
struct ProgramProcess {
  QTemporaryDir temp, home;
  QProcess program;

  bool start(const state::com_record* com, const QStringList& arguments) {
    if (!temp.isValid() || !home.isValid()) return false;
    const QString storage = home.filePath(QStringLiteral("storage"));
    if (!QDir().mkpath(storage)) return false;
    if (com) {
      QFile stored(storage + QStringLiteral("/Com.stp"));
      if (!stored.open(QIODevice::WriteOnly)) return false;
      if (stored.write(reinterpret_cast<const char*>(com), sizeof *com) != qint64(sizeof *com)) return false;
    }
    const QString runtime = home.filePath(QStringLiteral("runtime"));
    if (!QDir().mkpath(runtime)) return false;
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), temp.path());
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QCoreApplication::applicationDirPath() + QStringLiteral("/tessaro4817"),
                  arguments + QStringList{QStringLiteral("--storage-root"), storage});
    return program.waitForStarted();
  }

  // Waits (generously) until `there` holds; false when it never did.
  static bool wait_for(const std::function<bool()>& there) {
    return testwait::poll_until(there, std::chrono::milliseconds(20));
  }

  // The simulator serves once its socket is in its folder.
  bool simulator_serves() const {
    const QDir temp_dir(temp.path());
    for (const QString& name : temp_dir.entryList({QStringLiteral("tessaro4817-sim-*")}, QDir::Dirs))
      if (QFileInfo::exists(temp_dir.filePath(name) + QStringLiteral("/gpib.sock"))) return true;
    return false;
  }

  QStringList left_in_temp() const {
    return QDir(temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
  }

  // Signals the program; true when it ended (within a generous deadline).
  bool ends_on(int signal) {
    ::kill(static_cast<pid_t>(program.processId()), signal);
    const bool ended = program.waitForFinished(testwait::kDeadlineMs);
    if (!ended) program.kill();
    return ended;
  }
};

// A logout (SIGHUP, SIGTERM) or Ctrl-C ends the program as Beenden does:
// the simulator's folder goes with it. The program itself runs, with the
// simulator reached over GPIB and the temp folder a fresh one.
TEST(SimLauncherTest, EndSignalsLeaveNoFolderBehind) {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    state::com_record com{};   // GPIB, address 0
    com.print_color_mode = 2;
    com.print_x_resolution = com.print_y_resolution = 300;
    ProgramProcess run;
    ASSERT_TRUE(run.start(&com, {QStringLiteral("--sim")}));
    ASSERT_TRUE(ProgramProcess::wait_for([&] { return run.simulator_serves(); })) << "the simulator never came up";
    ASSERT_TRUE(run.ends_on(signal));
    EXPECT_EQ(run.program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.left_in_temp(), QStringList());
  }
}

// The first start's question waits for the operator; a signal ends the
// program all the same, with or without the simulator, and with the exit
// status of "Beenden".
TEST(SimLauncherTest, ASignalEndsTheFirstStartQuestionAsBeendenDoes) {
  for (const bool sim : {true, false}) {
    SCOPED_TRACE(sim ? "--sim" : "without --sim");
    ProgramProcess run;
    ASSERT_TRUE(run.start(nullptr, sim ? QStringList{QStringLiteral("--sim")} : QStringList{}));
    // The signals are caught before the storage folders are made, and the
    // question follows them.
    const QString paths = run.home.filePath(QStringLiteral("storage/paths.stp"));
    ASSERT_TRUE(ProgramProcess::wait_for([&] {
      return QFileInfo(paths).size() > 0 && (!sim || run.simulator_serves());
    })) << "the program never got to its question";
    ASSERT_TRUE(run.ends_on(SIGTERM));
    EXPECT_EQ(run.program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.program.exitCode(), 0);
    EXPECT_EQ(run.left_in_temp(), QStringList());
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

// The program ends on a signal as "Beenden" does, whatever modal dialog is
// open: here the program runs in this process, with the real dialogs, and
// the signal comes once the dialog is up.
class EndBySignal : public SimOption {
 protected:
  void SetUp() override {
    SimOption::SetUp();
    ASSERT_TRUE(temp_.isValid());
    saved_tmpdir_ = qgetenv("TMPDIR");
    qputenv("TMPDIR", temp_.path().toLocal8Bit());   // the simulator's folder goes here
    // One signal per dialog: a second one would end this process at once.
    QObject::connect(&poll_, &QTimer::timeout, [this] {
      QWidget* dialog = QApplication::activeModalWidget();
      if (!dialog) return;
      poll_.stop();
      dialog_title_ = dialog->windowTitle();
      ::kill(::getpid(), SIGTERM);
    });
    guard_.setSingleShot(true);
    QObject::connect(&guard_, &QTimer::timeout, [this] {
      guard_fired_ = true;
      ui::cancel_modal_windows();
      ui::quit_event_loop();
    });
  }
  void TearDown() override {
    end_program();
    qputenv("TMPDIR", saved_tmpdir_);
    SimOption::TearDown();
  }

  // Sends SIGTERM to this process once a modal window is up, and notes its
  // title; the guard closes every dialog should the signal not end them.
  void signal_when_a_dialog_is_up() {
    poll_.start(20);
    guard_.start(60000);
  }

  QStringList left_in_temp() const {
    return QDir(temp_.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
  }

  QTemporaryDir temp_;
  QByteArray saved_tmpdir_;
  QTimer poll_, guard_;
  QString dialog_title_;
  bool guard_fired_ = false;
};

TEST_F(EndBySignal, TheFirstStartQuestionClosesAsCancelled) {
  for (const bool sim : {true, false}) {
    SCOPED_TRACE(sim ? "--sim" : "without --sim");
    EndSignals end_signals;
    RealDialogs real;
    signal_when_a_dialog_is_up();
    EXPECT_EQ(start_program(sim ? sim_options() : options()), -1);
    ui::run_event_loop();   // returns at once: the signal asked the loop to end
    EXPECT_FALSE(guard_fired_);
    EXPECT_EQ(dialog_title_, QStringLiteral("Schnittstellen Einstellungen"));
    EXPECT_TRUE(end_signals.received());
    end_program();
    EXPECT_EQ(left_in_temp(), QStringList());
    guard_.stop();
    dialog_title_.clear();
    ui::test::reset();
  }
}

TEST_F(EndBySignal, ASettingsDialogClosesAsCancelledAndTheRunEnds) {
  write_com(com_for_gpib(5));
  ASSERT_EQ(start_program(sim_options()), 1);
  auto* window = qobject_cast<QMainWindow*>(ui::test::object_of(main_panel, 0));
  ASSERT_NE(window, nullptr);
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  const std::string letters = wininput::menu_letters(window->menuBar(), QStringLiteral("MEAS_CONFIG"));
  ASSERT_GE(letters.size(), 2u);
  const double range_before = state::measurement_configuration.range;

  EndSignals end_signals;
  RealDialogs real;
  // The operator opens the dialog by its keys; the dialog's own loop runs
  // inside the key's handling, so the main loop below holds it.
  QTimer::singleShot(0, window, [window, letters] { wininput::type_menu_letters(window, letters); });
  signal_when_a_dialog_is_up();
  ui::run_event_loop();
  EXPECT_FALSE(guard_fired_);
  EXPECT_FALSE(dialog_title_.isEmpty()) << "the dialog never came up";
  EXPECT_TRUE(end_signals.received());
  EXPECT_EQ(ui::test::panel_named("CONFIGMEAS"), -1);   // closed, as by Abbrechen
  EXPECT_EQ(state::measurement_configuration.range, range_before);
  end_program();
  EXPECT_EQ(left_in_temp(), QStringList());
}

// A transfer under way (here the whole-state read of the start, at the real
// pace, its progress window the modal one) stops at its next point between
// two messages, as by its "Abbrechen", and the run ends.
TEST_F(EndBySignal, AWholeStateReadUnderWayStopsBetweenTwoMessages) {
  write_com(com_for_gpib(5));
  set_pacing_scale(1.0);
  EndSignals end_signals;
  signal_when_a_dialog_is_up();
  EXPECT_EQ(start_program(sim_options()), 1);
  ui::run_event_loop();   // returns at once: the signal asked the loop to end
  EXPECT_FALSE(guard_fired_);
  EXPECT_TRUE(end_signals.received());
  EXPECT_TRUE(ui::status_line(main_panel).startsWith(QString::fromUtf8("Lesen der Einstellungen abgebrochen bei Schritt")))
      << ui::status_line(main_panel).toStdString();
  end_program();
  EXPECT_EQ(left_in_temp(), QStringList());
}

}  // namespace
