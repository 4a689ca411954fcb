// Popups answered by the script and recorded as shown; the real button
// dialog keeps to its Enter and Escape buttons.
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <functional>

#include "UiTest.h"
#include "WindowInput.h"
#include "ui.h"
#include "ui_end.h"

namespace {

using ui::test::Answer;
using ui::test::Kind;

// Returns the active modal widget if there is one; otherwise it scans the top-level widgets for a
// visible modal one. Returns null when no dialog is up, and every caller then does nothing.
QWidget* open_dialog() {
  if (QWidget* w = QApplication::activeModalWidget()) return w;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->isModal()) return w;
  return nullptr;
}

class Popups : public UiTest {
 protected:
  // Shortcuts for the fixture. last() takes back() of the shown list, so call it only after at
  // least one popup has been recorded.
  ui::test::Script& script() { return ui::test::script(); }
  const ui::test::Shown& last() { return ui::test::shown().back(); }
};

TEST_F(Popups, MessageAndConfirmAreRecordedWithTheirAnswers) {
  // The answers are used up in order, one per popup: ok answers the message, yes makes the first
  // confirm return 1, and escape makes the second return 0.
  script().answer_next(Answer::ok()).answer_next(Answer::yes()).answer_next(Answer::escape());
  ui::message_popup("Fehler-Meldung :", "Keine Verbindung zum Tessaro Typ 4817.");
  EXPECT_EQ(ui::confirm_popup("Frage :", "Wirklich?"), 1);
  EXPECT_EQ(ui::confirm_popup("Frage :", "Wirklich?"), 0);

  const auto& shown = ui::test::shown();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].kind, Kind::Message);
  EXPECT_EQ(shown[0].title, "Fehler-Meldung :");
  EXPECT_EQ(shown[0].text, "Keine Verbindung zum Tessaro Typ 4817.");
  EXPECT_EQ(shown[1].kind, Kind::Confirm);
  EXPECT_EQ(shown[1].result, 1);
  EXPECT_EQ(shown[2].result, 0);
}

// Buttons are numbered from 1: "Seriell (RS232)" is 1, "GPIB    (488.2)" is 2 and "Abbrechen" is
// 3. The enter and escape arguments name the button that each key chooses. For example, "Enter on
// another button" passes enter 2, so Enter returns 2. A label matches only as written, with its
// four spaces.
TEST_F(Popups, GenericMessageMapsKeysToTheGivenButtons) {
  struct Case {
    const char* what;
    int enter, escape;
    Answer answer;
    int expected;
  } cases[] = {
      {"button by number", 0, 3, Answer::choose(2), 2},
      {"button by label", 0, 3, Answer::choose(QString("GPIB    (488.2)")), 2},
      {"Escape", 0, 3, Answer::escape(), 3},
      {"Enter", 1, 3, Answer::enter(), 1},
      {"Enter on another button", 2, 0, Answer::enter(), 2},
  };
  // Each case answers exactly one popup, so after the loop last() is the popup of the final case.
  for (const Case& c : cases) {
    script().answer_next(c.answer);
    const int got = ui::generic_message_popup("Schnittstellen Einstellungen", "Bitte wählen Sie die Schnittstelle aus",
                                              "Seriell (RS232)", "GPIB    (488.2)", "Abbrechen", 1, c.enter, c.escape);
    EXPECT_EQ(got, c.expected) << c.what;
  }
  EXPECT_EQ(last().buttons, (QStringList{"Seriell (RS232)", "GPIB    (488.2)", "Abbrechen"}));
}

// Here the popup has only "Ja" and "Nein", since the third caption is empty. enter 0 means no
// button answers Enter, and escape 2 means Escape chooses "Nein".
TEST_F(Popups, GenericMessageRefusesKeysAndButtonsItDoesNotHave) {
  struct Case {
    const char* what;
    Answer answer;
  } cases[] = {
      {"Enter without an Enter button", Answer::enter()},
      {"a third button of two", Answer::choose(3)},
      {"an unknown label", Answer::choose(QString("Vielleicht"))},
      {"text for a button popup", Answer::type_text("Ja")},
  };
  for (const Case& c : cases) {
    // This is made inside the loop, so each case counts only its own failures. Each refused answer
    // must give exactly one failure, and then the popup returns the Escape button.
    CaptureUiFailures failures;
    script().answer_next(c.answer);
    // What the operator could do instead: Escape, which means "Nein" here.
    EXPECT_EQ(ui::generic_message_popup("Frage :", "Weiter?", "Ja", "Nein", "", 1, 0, 2), 2) << c.what;
    EXPECT_EQ(failures.messages.size(), 1u) << c.what;
  }
}

// No answer is queued and no responder is set. The popup returns 0 at once, as if cancelled, and
// records one failure that quotes the popup's text.
TEST_F(Popups, UnansweredPopupFailsTheTestInsteadOfWaiting) {
  CaptureUiFailures failures;
  EXPECT_EQ(ui::confirm_popup("Frage :", "Wollen Sie das Programm beenden"), 0);
  ASSERT_EQ(failures.messages.size(), 1u);
  EXPECT_TRUE(failures.messages[0].contains("Wollen Sie das Programm beenden"));
}

TEST_F(Popups, ResponderAnswersWhenTheQueueIsEmpty) {
  // The responder is asked only when the queue is empty. Returning nullopt counts as no answer, so
  // the message popup after it fails once.
  script().set_responder([](const ui::test::Shown& s) -> std::optional<Answer> {
    if (s.title == "Frage :") return Answer::yes();
    return std::nullopt;
  });
  EXPECT_EQ(ui::confirm_popup("Frage :", "a"), 1);
  CaptureUiFailures failures;
  ui::message_popup("Meldung :", "b");
  EXPECT_EQ(failures.messages.size(), 1u);
}

// Typed text is cut to max characters. With max 10, "Messung Nr. 12" becomes its first ten
// characters, "Messung Nr". Escape gives "", and so does Enter with nothing typed. The recorded
// answer must equal the returned one.
TEST_F(Popups, PromptCutsTheAnswerAndEscapeEmptiesIt) {
  struct Case {
    Answer answer;
    int max;
    QString expected;
  } cases[] = {
      {Answer::type_text("Messung Nr. 12"), 10, "Messung Nr"},
      {Answer::type_text("kurz"), 10, "kurz"},
      {Answer::escape(), 10, ""},
      {Answer::enter(), 10, ""},
  };
  for (const Case& c : cases) {
    script().answer_next(c.answer);
    EXPECT_EQ(ui::prompt_popup("Bemerkung", "Text eingeben:", c.max), c.expected);
    EXPECT_EQ(last().answer, c.expected);
  }
  EXPECT_EQ(last().kind, Kind::Prompt);
  EXPECT_EQ(last().text, "Text eingeben:");
}

// When saving with restrict_ext true, the pattern's extension is added if it is missing. Both
// "*.cfg" and ".bak" give a suffix this way. An existing ".CFG" is kept as typed. When loading, a
// path with another extension is refused: it returns "" and records one failure. Cancel also
// returns "", but records no failure.
TEST_F(Popups, FileSelectionKeepsToItsExtension) {
  struct Case {
    const char* pattern;
    ui::FileSelectMode mode;
    bool restrict_ext;
    Answer answer;
    QString expected;
    bool refused;
  } cases[] = {
      {"*.cfg", ui::FILE_SAVE, true, Answer::path("/d/messung"), "/d/messung.cfg", false},
      {"*.cfg", ui::FILE_SAVE, true, Answer::path("/d/messung.CFG"), "/d/messung.CFG", false},
      {".bak", ui::FILE_SAVE, true, Answer::path("/d/sicherung"), "/d/sicherung.bak", false},
      {"*.cfg", ui::FILE_LOAD, true, Answer::path("/d/a.cfg"), "/d/a.cfg", false},
      {"*.cfg", ui::FILE_LOAD, true, Answer::path("/d/a.txt"), "", true},
      {"*.cfg", ui::FILE_LOAD, false, Answer::path("/d/a.txt"), "/d/a.txt", false},
      {"*.cfg", ui::FILE_LOAD, true, Answer::cancel(), "", false},
  };
  for (const Case& c : cases) {
    CaptureUiFailures failures;
    script().answer_next(c.answer);
    EXPECT_EQ(ui::file_select_popup("/d", c.pattern, "Konfiguration", c.mode, c.restrict_ext, true), c.expected)
        << c.pattern << " " << c.answer.text.toStdString();
    EXPECT_EQ(failures.messages.size(), c.refused ? 1u : 0u);
  }
  EXPECT_EQ(last().kind, Kind::FileSelect);
  EXPECT_EQ(last().title, "Konfiguration");
  EXPECT_EQ(last().text, "/d/*.cfg");
}

// A path answer returns that path, and cancel returns "".
TEST_F(Popups, FolderSelection) {
  script().answer_next(Answer::path("/daten/Config")).answer_next(Answer::cancel());
  EXPECT_EQ(ui::dir_select_popup("/daten", "Bitte Verzeichnispfad auswählen...", true, true), "/daten/Config");
  EXPECT_EQ(ui::dir_select_popup("/daten", "Bitte Verzeichnispfad auswählen...", true, true), "");
  EXPECT_EQ(last().title, "Bitte Verzeichnispfad auswählen...");

  CaptureUiFailures failures;
  script().answer_next(Answer::cancel());
  // This folder popup passes false as its third argument, and cancelling it counts as one failure,
  // which the last case in TheProgramsEnd… reads as a popup that cannot be cancelled.
  ui::dir_select_popup("/daten", "Ordner", false, true);
  EXPECT_EQ(failures.messages.size(), 1u);
}

// The real dialog, driven by keys: each case presses one key, and a guard
// presses the first button should the key choose nothing.
TEST_F(Popups, RealButtonDialogHonoursEnterAndEscapeButtons) {
  // With enter or escape set to 0, that key picks nothing. The fallback then clicks the first
  // button, "Eins", which is why those cases expect 1.
  struct Case {
    const char* what;
    int enter, escape;
    Qt::Key key;
    int expected;
  } cases[] = {
      {"Escape chooses its button", 0, 3, Qt::Key_Escape, 3},
      {"Enter chooses its button, not the focus", 2, 3, Qt::Key_Return, 2},
      {"Enter without a button does nothing", 0, 3, Qt::Key_Return, 1},
      {"Escape without a button does nothing", 1, 0, Qt::Key_Escape, 1},
  };
  RealDialogs real;
  auto press_first_button = [] {
    if (QWidget* dlg = open_dialog())
      if (auto* b = dlg->findChild<QAbstractButton*>()) b->click();
  };
  for (const Case& c : cases) {
    // The popup blocks in its own event loop, so a zero timer queued before it runs only once that
    // loop is spinning.
    QTimer::singleShot(0, [key = c.key, press_first_button] {
      QWidget* dlg = open_dialog();
      if (!dlg) return;
      // The key is sent to the dialog's window, so it travels the same path as a real key press.
      QTest::keyClick(dlg->windowHandle(), key);
      // Still open: the key chose nothing. Bound to this dialog, so that it
      // cannot reach the next one.
      QTimer::singleShot(0, dlg, [dlg] {
        if (auto* b = dlg->findChild<QAbstractButton*>()) b->click();
      });
    });
    QTimer guard;   // the dialog never came up or ignored everything
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, press_first_button);
    // The guard is started before the blocking call. It is destroyed at the end of each iteration,
    // so it cannot fire during the next case.
    guard.start(testwait::kDeadlineMs);
    const int got = ui::generic_message_popup("Titel", "Text", "Eins", "Zwei", "Drei", 1, c.enter, c.escape);
    EXPECT_EQ(got, c.expected) << c.what;
  }
}

// Each button of a popup has an Alt+letter of its own that chooses it; the
// captions read, and are named, as given.
TEST_F(Popups, RealButtonDialogButtonsHaveLetters) {
  // Alt+s must choose button 1, Alt+g button 2 and Alt+a button 3.
  const struct {
    char letter;
    int expected;
  } cases[] = {{'s', 1}, {'g', 2}, {'a', 3}};
  RealDialogs real;
  QStringList names;
  for (const auto& c : cases) {
    // names is cleared on every run, so it holds only the accessible names of the dialog now open.
    QTimer::singleShot(0, [letter = c.letter, &names] {
      QWidget* dlg = open_dialog();
      if (!dlg) return;
      names.clear();
      for (auto* b : dlg->findChildren<QAbstractButton*>()) names << b->accessibleName();
      dlg->activateWindow();
      // The Alt letter is sent only once the window is active. If it never becomes active, the key
      // is skipped and the guard ends the dialog with 0, which fails the expectation.
      if (!QTest::qWaitForWindowActive(dlg, testwait::kDeadlineMs)) return;
      // The button clicks itself a moment later, as it shows the press.
      QTest::keyClick(dlg->windowHandle(), letter, Qt::AltModifier);
    });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] {
      // done(0) returns 0 from the popup, a value no case expects, so a dialog that hangs fails
      // instead of blocking.
      if (QWidget* dlg = open_dialog()) static_cast<QDialog*>(dlg)->done(0);
    });
    guard.start(testwait::kDeadlineMs);
    const int got = ui::generic_message_popup(QString::fromUtf8("Schnittstellen Einstellungen"),
                                              QString::fromUtf8("Bitte wählen Sie die Schnittstelle aus"),
                                              "Seriell (RS232)", "GPIB    (488.2)", "Abbrechen", 1, 0, 3);
    EXPECT_EQ(got, c.expected) << c.letter;
    EXPECT_EQ(names, (QStringList{"Seriell (RS232)", "GPIB    (488.2)", "Abbrechen"}));
  }
  EXPECT_EQ(last().buttons, (QStringList{"Seriell (RS232)", "GPIB    (488.2)", "Abbrechen"}));
}

// "Abbrechen" leaves the prompt without an answer, whatever was typed; "OK"
// takes the typed text.
TEST_F(Popups, RealPromptOffersAbbrechen) {
  RealDialogs real;
  // In each round "NEU" is typed and then the button with that accessible name is clicked. "OK"
  // returns the text, and "Abbrechen" returns "".
  for (const char* button : {"Abbrechen", "OK"}) {
    QTimer::singleShot(0, [button] {
      QWidget* dlg = open_dialog();
      if (!dlg) return;
      wininput::type(dlg->findChild<QLineEdit*>(), QStringLiteral("NEU"));
      for (auto* b : dlg->findChildren<QAbstractButton*>())
        if (b->accessibleName() == QString::fromLatin1(button)) wininput::click(b);
    });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] {
      // reject() stands for "no answer", so a round that is stuck fails on the expected "NEU" for
      // "OK".
      if (QWidget* dlg = open_dialog()) static_cast<QDialog*>(dlg)->reject();
    });
    guard.start(testwait::kDeadlineMs);
    const QString answer = ui::prompt_popup("Beschriftung ändern", "Name?", 10, true);
    EXPECT_EQ(answer, QString::fromLatin1(button) == "OK" ? "NEU" : "") << button;
  }
  EXPECT_EQ(last().buttons, (QStringList{"OK", "Abbrechen"}));
}

// Qt's own file dialog speaks German inside the German program; the
// picture is kept beside the other renders for a reviewer.
TEST_F(Popups, FileDialogReadsGerman) {
  // Without the translations, none of the German checks below can pass, so the test stops here.
  ASSERT_TRUE(ui::load_german_translations()) << "Qt's German translations are installed";
  RealDialogs real;
  QStringList texts;
  QTimer::singleShot(0, [&texts] {
    QWidget* dlg = open_dialog();
    if (!dlg) return;
    // Mnemonic ampersands are removed, so "&Speichern" compares as "Speichern".
    for (auto* b : dlg->findChildren<QAbstractButton*>()) texts << b->text().remove(QLatin1Char('&'));
    for (auto* l : dlg->findChildren<QLabel*>()) texts << l->text().remove(QLatin1Char('&'));
    QDir().mkpath(QStringLiteral(TESSARO_SCREENSHOT_DIR));
    // mkpath runs first because saving into a directory that does not exist fails.
    dlg->grab().save(QDir(QStringLiteral(TESSARO_SCREENSHOT_DIR)).filePath(QStringLiteral("file_dialog.png")));
    // The reject is queued on the dialog, so it runs after this lambda returns. If the dialog is
    // destroyed before then, the call is dropped.
    QTimer::singleShot(0, dlg, [dlg] { static_cast<QDialog*>(dlg)->reject(); });
  });
  // The dialog is rejected, so no file is chosen and the result is empty.
  EXPECT_TRUE(ui::file_select_popup(QDir::tempPath(), QStringLiteral("*.cfg"), QStringLiteral("Speichern der Konfiguration"),
                                    ui::FILE_SAVE, true, true)
                  .isEmpty());
  EXPECT_TRUE(texts.contains(QStringLiteral("Abbrechen"))) << texts.join(QLatin1Char('|')).toStdString();
  EXPECT_TRUE(texts.contains(QStringLiteral("Speichern"))) << texts.join(QLatin1Char('|')).toStdString();
  EXPECT_FALSE(texts.contains(QStringLiteral("Cancel")));
  EXPECT_FALSE(texts.contains(QStringLiteral("File name:")));
}

// The program's end without the operator (a signal): whatever modal windows
// are open, nested ones too, close as cancelled and the loops that wait on
// them return; a popup after it gives that answer at once, unshown.
TEST_F(Popups, TheProgramsEndClosesEveryModalWindowAsCancelled) {
  RealDialogs real;
  // Counts the visible modal top-level windows; each bool adds 0 or 1.
  auto modal_windows = [] {
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) n += w->isVisible() && w->isModal();
    return n;
  };
  // Loads "TESTDLG", sets CANCEL as the control that closes it, and shows it as a popup.
  auto waiting_panel = [] {
    const int p = ui::load_panel(0, "TESTDLG");
    ui::set_close_control(p, "CANCEL");
    ui::display_popup(p);
    return p;
  };
  // Turns a wait_commit result into text: "CANCEL" for the close control, or else the number, so
  // -1 reads "-1".
  auto waited = [](int p, int control) {
    return control == ui::control_id(p, "CANCEL") ? QStringLiteral("CANCEL") : QString::number(control);
  };
  const struct Case {
    const char* what;
    int modal;          // windows open when the end comes
    bool main_loop;     // the end also quits the main loop, as a signal does
    std::function<QString()> open;
    QString expected;
  } cases[] = {
      {"a question: its Escape button", 1, false,
       [] { return QString::number(ui::generic_message_popup("Frage", "Text", "Ja", "Nein", "Abbrechen", 1, 1, 3)); },
       "3"},
      {"a popup without an Escape button: its last", 1, false,
       [] { return QString::number(ui::generic_message_popup("Frage", "Text", "Eins", "Zwei", "Drei", 1, 0, 0)); },
       "3"},
      {"a prompt: no answer", 1, false, [] { return ui::prompt_popup("Name", "Name?", 10, true); }, ""},
      {"a file selection: no file", 1, false,
       [] { return ui::file_select_popup(QDir::tempPath(), "*.cfg", "Laden", ui::FILE_LOAD, true, false); }, ""},
      {"a folder selection that cannot be cancelled: none", 1, false,
       [] { return ui::dir_select_popup(QDir::tempPath(), "Ordner", false, false); }, ""},
      {"a dialog waiting for a commit: its close control, then the end of the wait", 1, false,
       [&] {
         const int p = waiting_panel();
         const QString first = waited(p, ui::wait_commit(p));
         // Once the end has come, a second wait returns -1 at once.
         const QString second = waited(p, ui::wait_commit(p));
         ui::discard_panel(p);
         return first + QLatin1Char(' ') + second;
       },
       "CANCEL -1"},
      {"a popup over a waiting dialog: both", 2, false,
       [&] {
         const int p = waiting_panel();
         QString inner;
         // The inner popup opens from inside the outer wait, so two modal windows are up. Its only
         // button, "OK", is both its Enter and its Escape button, so it returns 1.
         QTimer::singleShot(0, [&inner] {
           inner = QString::number(ui::generic_message_popup("Fehler-Meldung :", "Text", "OK", "", "", 1, 1, 1));
         });
         const QString outer = waited(p, ui::wait_commit(p));
         ui::discard_panel(p);
         return inner + QLatin1Char(' ') + outer;
       },
       "1 CANCEL"},
      {"a dialog on the main loop's callbacks: closed by its close control", 1, true,
       [&] {
         const int p = ui::load_panel(0, "TESTDLG");
         ui::set_close_control(p, "CANCEL");
         // The commit handler discards the panel, so "closed" shows that the end committed the
         // close control.
         ui::bind(p, "CANCEL", [](int panel, int, int event, int, int) {
           if (event == ui::EVENT_COMMIT) ui::discard_panel(panel);
           return 0;
         });
         ui::display_popup(p);
         // Returns only when the loop is quit. In this case, that is done by the end timer.
         ui::run_event_loop();
         return ui::panel_exists(p) ? QStringLiteral("open") : QStringLiteral("closed");
       },
       "closed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The end comes once the windows are up; the guard closes them should
    // it not work, so the test fails instead of hanging.
    QTimer end;
    // Checks every 10 ms until c.modal windows are visible. It then stops itself, so the cancel
    // happens exactly once.
    QObject::connect(&end, &QTimer::timeout, [&] {
      if (modal_windows() < c.modal) return;
      end.stop();
      ui::cancel_modal_windows();
      if (c.main_loop) ui::quit_event_loop();
    });
    end.start(10);
    bool guard_fired = false;
    QTimer guard;
    guard.setSingleShot(true);
    // After 30 s, the guard closes every visible dialog with 0 and quits the loop, so a hang
    // becomes a failure through guard_fired.
    QObject::connect(&guard, &QTimer::timeout, [&] {
      guard_fired = true;
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* dlg = qobject_cast<QDialog*>(w); dlg && dlg->isVisible()) dlg->done(0);
      ui::quit_event_loop();
    });
    guard.start(30000);
    // open() blocks in nested loops until the end cancels them.
    EXPECT_EQ(c.open(), c.expected);
    EXPECT_FALSE(guard_fired);
    EXPECT_TRUE(ui::modal_windows_cancelled());
    // Afterwards a question is answered at once, as by Escape, and shows nothing.
    EXPECT_EQ(ui::confirm_popup("Frage :", "Wirklich?"), 0);
    EXPECT_EQ(modal_windows(), 0);
    EXPECT_FALSE(guard_fired);
    // The reset clears the cancelled state, so the next case starts with popups that show again.
    ui::test::reset();
    EXPECT_FALSE(ui::modal_windows_cancelled());
  }
}

}  // namespace
