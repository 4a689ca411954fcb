// Base fixture for tests that show panels and popups: every test starts and
// ends with a clean user interface, and a scripted answer nobody asked for
// fails the test. The ui test main runs in test mode, offscreen.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QString>

#include <chrono>
#include <thread>
#include <vector>

#include "WaitUntil.h"
#include "ui_test.h"

// Misuse reported by the ui layer fails the running test (the default of the
// ui test main).
void install_gtest_ui_failure_handler();

class UiTest : public ::testing::Test {
 protected:
  void SetUp() override { ui::test::reset(); }
  void TearDown() override {
    EXPECT_EQ(ui::test::script().pending(), 0) << "scripted answers were never asked for";
    ui::test::reset();
  }
};

// Collects the ui layer's misuse reports instead of failing, for tests that
// expect one.
struct CaptureUiFailures {
  CaptureUiFailures() {
    ui::test::set_failure_handler([this](const QString& what) { messages.push_back(what); });
  }
  ~CaptureUiFailures() { install_gtest_ui_failure_handler(); }
  CaptureUiFailures(const CaptureUiFailures&) = delete;
  CaptureUiFailures& operator=(const CaptureUiFailures&) = delete;
  std::vector<QString> messages;
};

// Real waits and Qt dialogs instead of the script while alive. A test that
// uses it must end every wait itself (a guard timer), or it hangs.
struct RealDialogs {
  RealDialogs() { ui::test::set_test_mode(false); }
  ~RealDialogs() { ui::test::set_test_mode(true); }
  RealDialogs(const RealDialogs&) = delete;
  RealDialogs& operator=(const RealDialogs&) = delete;
};

// Lets the event loop run (sockets, timers, child processes) until
// `condition` holds; false when `deadline` passed first.
template <class Condition>
[[nodiscard]] bool events_until(Condition&& condition,
                                std::chrono::steady_clock::duration deadline = testwait::kDeadline) {
  return testwait::wait_until(
      condition,
      [] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      },
      deadline);
}
