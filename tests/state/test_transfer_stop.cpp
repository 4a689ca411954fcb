// Stopping a long transfer with the progress window's "Abbrechen" (a real
// click), in the middle: nothing goes to the meter after the stop but what
// ends the work cleanly, a backup writes no file, a write or restore says
// what it wrote and offers to read the meter back. The overall line runs to
// 32 of 32, and finished work leaves its word for the status line.
#include <gtest/gtest.h>

#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Backup.h"
#include "ConfigFile.h"
#include "StatusLine.h"
#include "Transfer.h"
#include "WindowInput.h"
#include "file_fixture.h"
#include "records.h"

using ui::test::Answer;

namespace {

const char kRead[] = "\xDC" "bertragen der geladenen Einstellungen";

std::vector<std::string> messages(tsim::Simulator& sim) {
  std::vector<std::string> out;
  for (std::string m : sim.received()) {
    while (!m.empty() && (m.back() == '\n' || m.back() == '\r')) m.pop_back();
    out.push_back(m);
  }
  return out;
}

bool has(const std::vector<std::string>& log, const std::string& message) {
  return std::find(log.begin(), log.end(), message) != log.end();
}

class TransferStopTest : public MeterFileTest {
 protected:
  void SetUp() override {
    MeterFileTest::SetUp();
    ASSERT_GT(load_upload_current_state_panel(), 0);
    set_progress_listener([this](const char* label, int value, int) {
      // The operator can press it only while the window is up.
      if (pressed || label != stop_label || value != stop_at || !ui::panel_visible(upload_current_state_panel)) return;
      pressed = true;
      auto* cancel = qobject_cast<QWidget*>(ui::test::object_of(upload_current_state_panel, "CANCEL"));
      ASSERT_NE(cancel, nullptr);
      // A real click, given to the window: the transfer takes it when it
      // next looks at its events, under its input hold. It looks with each
      // frame, at the latest 0.3 s after the last: the meter is that slow at
      // this step, so the click is taken here.
      QTimer::singleShot(0, cancel, [this, cancel] {
        received_at_press = meter->sim->received().size();
        clicked = true;
        wininput::click(cancel);
      });
      std::this_thread::sleep_for(std::chrono::milliseconds(320));
    });
  }
  // The operator presses "Abbrechen" when `label` stands at step `at`.
  void stop_when(const std::string& label, int at) {
    stop_label = label;
    stop_at = at;
  }
  // The messages the meter received after the press.
  std::vector<std::string> after_press() {
    const auto log = messages(*meter->sim);
    return {log.begin() + static_cast<std::ptrdiff_t>(std::min(received_at_press, log.size())), log.end()};
  }
  QString read_back_question() {
    for (const auto& s : ui::test::shown())
      if (s.text.contains(QString::fromUtf8("aus dem Gerät gelesen")))
        return s.text;
    return QString();
  }

  std::string stop_label = "(none)";
  int stop_at = 0;
  bool pressed = false;
  bool clicked = false;
  std::size_t received_at_press = 0;
};

// Each long transfer stopped in its middle: what the meter got after the
// press, the files, the words for the operator.
TEST_F(TransferStopTest, StopInTheMiddleKeepsEachGuarantee) {
  struct Case {
    const char* what;
    std::string label;
    int at;
    std::function<int()> run;
    int result;
    std::vector<std::string> after;   // exactly what the meter received after the press
    std::vector<const char*> said;    // in the read-back question; empty: none asked
  };
  const QString bak = path("alt.bak");
  const Case cases[] = {
      {"backup", "Lese Ger\xE4teeinstellung Nr. 5", 10,
       [&] {
         ui::test::script().answer_next(Answer::choose(QStringLiteral("Ja"))).answer_next(Answer::path(bak));
         ui::test::script().answer_next(Answer::no());
         return MakeBackupFile(session, folder().c_str());
       },
       -1, {"*RCL 0"}, {"Gerätespeicher 5 abgebrochen", "wurde nicht geschrieben", "wieder mit Gerätespeicher 0"}},
      {"whole-state read", kRead, 40, [&] { return upload_current_state(session, 1); }, TRANSFER_STOPPED, {}, {}},
      {"whole-state write", kRead, 6,
       [&] {
         ui::test::script().answer_next(Answer::yes()).answer_next(Answer::no());
         return download_current_state(session);
       },
       TRANSFER_STOPPED, {}, {"Bereits geschrieben: Datenlogger-Block 0 bis 5.", "Mischung"}},
      {"restore", "Schreibe Ger\xE4teeinstellung Nr. 3", 60,
       [&] {
         ui::test::script().answer_next(Answer::choose(QStringLiteral("Ja"))).answer_next(Answer::path(bak));
         ui::test::script().answer_next(Answer::no());
         return LoadBackupFile(session, folder().c_str());
       },
       -1, {}, {"Gerätespeicher 0 bis 2 wurden beschrieben", "3 bis 31 haben ihre alten", "Mischung"}},
      // Its blocks and labels read back (65 steps), then the areas of set 3.
      {"restore, in the areas of a set", "Schreibe Ger\xE4teeinstellung Nr. 3", 70,
       [&] {
         ui::test::script().answer_next(Answer::choose(QStringLiteral("Ja"))).answer_next(Answer::path(bak));
         ui::test::script().answer_next(Answer::no());
         return LoadBackupFile(session, folder().c_str());
       },
       -1, {}, {"Gerätespeicher 0 bis 2 wurden beschrieben",
                "Aus Satz 3 wurden bereits in das Gerät geschrieben, aber nicht in Gerätespeicher 3 gespeichert: "
                "Datenlogger, Komparator, Hüllkurve."}},
  };
  // A whole backup to restore from, and to see that a stopped one keeps it.
  ui::test::script().answer_next(Answer::choose(QStringLiteral("Ja"))).answer_next(Answer::path(bak));
  ASSERT_EQ(MakeBackupFile(session, folder().c_str()), 1);
  const QByteArray old_backup = file_bytes(bak);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ui::test::clear_shown();
    meter->sim->clear_received();
    pressed = clicked = false;
    stop_when(c.label, c.at);
    EXPECT_EQ(c.run(), c.result);
    ASSERT_TRUE(clicked);
    EXPECT_TRUE(transfer_stopped());
    EXPECT_EQ(after_press(), c.after);
    EXPECT_FALSE(ui::panel_visible(upload_current_state_panel));
    const QString question = read_back_question();
    EXPECT_EQ(question.isEmpty(), c.said.empty()) << question.toStdString();
    for (const char* words : c.said) EXPECT_TRUE(question.contains(QString::fromUtf8(words))) << question.toStdString();
    EXPECT_EQ(file_bytes(bak), old_backup);
    EXPECT_EQ(files(), std::vector<QString>{QStringLiteral("alt.bak")});
    EXPECT_EQ(ui::test::script().pending(), 0);
  }

  // What the stopped write and restore left: the blocks and memories before
  // the stop, none after.
  const auto log = messages(*meter->sim);
  EXPECT_TRUE(has(log, "*SAV 2"));
  EXPECT_FALSE(has(log, "*SAV 3"));
}

TEST_F(TransferStopTest, BackupShowsItsOverallProgressToTheLastMemoryAndLeavesItsWord) {
  std::vector<std::pair<int, int>> overall;   // (parts done, units), as they change
  std::vector<QString> lines;
  set_progress_listener([&](const char*, int, int) {
    const std::pair<int, int> now{overall_value(), overall_units()};
    if (overall.empty() || overall.back() != now) overall.push_back(now);
    const QString line = overall_text();
    if (lines.empty() || lines.back().section(QStringLiteral(" \u2013 "), 0, 0) != line.section(QStringLiteral(" \u2013 "), 0, 0))
      lines.push_back(line);
  });
  ui::test::script().answer_next(Answer::choose(QStringLiteral("Ja"))).answer_next(Answer::path(path("neu.bak")));
  ASSERT_EQ(MakeBackupFile(session, folder().c_str()), 1);

  ASSERT_FALSE(overall.empty());
  EXPECT_EQ(overall.front(), std::make_pair(0, 32));
  EXPECT_EQ(overall.back(), std::make_pair(32, 32));
  for (std::size_t i = 1; i < overall.size(); ++i) EXPECT_GE(overall[i].first, overall[i - 1].first);
  EXPECT_TRUE(lines.front().startsWith(QString::fromUtf8("Gerätespeicher 1 von 32 \u2013 noch etwa ")))
      << lines.front().toStdString();
  EXPECT_TRUE(lines.back().startsWith(QString::fromUtf8("Gerätespeicher 32 von 32 \u2013 noch etwa ")))
      << lines.back().toStdString();
  EXPECT_TRUE(overall_text().isEmpty()) << "the line goes with the job";

  const QString word = status_line_text();
  EXPECT_TRUE(word.startsWith(QString::fromUtf8("Sicherung gespeichert: %1 (32 Gerätespeicher, ").arg(path("neu.bak"))))
      << word.toStdString();
  EXPECT_TRUE(word.endsWith(QStringLiteral(" s)"))) << word.toStdString();
}

}  // namespace
