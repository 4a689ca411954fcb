/*
 * Connects the program's progress, popups and status words to the terminal for the command-line
 * tool. show_progress_on_terminal redraws one stderr line per label using carriage returns.
 * progress_line, shared with end_progress_line, records whether that line is still open, so that
 * messages, questions and status words start on a fresh line. answer_popups_from switches the UI
 * to test mode and answers popups from the given file and logger choice.
 * stop_transfers_on_interrupt installs the Ctrl-C handling with a silence bound taken from
 * line_baud.
 */
#include "headless.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>
#include <optional>
#include <string>

#include "DataFolders.h"
#include "Session.h"
#include "StatusLine.h"
#include "Transfer.h"
#include "cli_stop.h"
#include "terminal.h"
#include "ui_test.h"

namespace cli {

namespace {

// The progress label last shown on the terminal; empty before the first.
std::string progress_line;

}  // namespace

void show_progress_on_terminal() {
  set_progress_listener([](const char* label, int value, int maximum) {
    // A new label first ends the previous label's line; the very first label does not print a
    // newline.
    if (progress_line != label && !progress_line.empty()) std::fputc('\n', stderr);
    progress_line = label;
    // A full read takes a step more than its maximum; the count stays full.
    std::fprintf(stderr, "\r%s %d/%d", QString::fromLatin1(label).toLocal8Bit().constData(),
                 value < maximum ? value : maximum, maximum);
    const QString overall = overall_text();
    // "\033[K" erases the rest of the line, so a shorter text leaves no characters behind from a
    // longer one.
    if (!overall.isEmpty()) std::fprintf(stderr, "  %s\033[K", overall.toLocal8Bit().constData());
    std::fflush(stderr);
  });
}

void end_progress_line() {
  if (!progress_line.empty()) std::fputc('\n', stderr);
  progress_line.clear();
}

void answer_popups_from(const PopupAnswers& given) {
  using ui::test::Answer;
  using ui::test::Kind;
  ui::test::set_test_mode(true);
  ui::test::set_failure_handler(
      [](const QString& what) { std::fprintf(stderr, "%s\n", what.toLocal8Bit().constData()); });
  // The responder keeps its own copy of `given`; any popup kind not listed below gets no scripted
  // answer.
  ui::test::script().set_responder([given](const ui::test::Shown& shown) -> std::optional<Answer> {
    switch (shown.kind) {
      case Kind::FileSelect:
        // Every file popup gets the same path; with `{}` given, as logger read passes, that path
        // is empty.
        return Answer::path(given.file);
      case Kind::Message:
        // Messages are written to stderr and acknowledged, so the program's code runs on without
        // waiting.
        end_progress_line();
        std::fprintf(stderr, "%s %s\n", local_terminal_text(shown.title).c_str(),
                     popup_terminal_text(shown.text).c_str());
        return Answer::ok();
      case Kind::Confirm:
      case Kind::Generic: {
        // After Ctrl-C the tool ends: it says what happened and reads nothing back.
        if (shown.text.contains(QString::fromUtf8("aus dem Gerät gelesen werden"))) {
          end_progress_line();
          for (const QString& line : shown.text.section(QStringLiteral("\n\n"), 0, 0).split(QLatin1Char('\n')))
            std::fprintf(stderr, "%s\n", local_terminal_text(line).c_str());
          return Answer::choose(QStringLiteral("Nein"));
        }
        // The write's logger question is the one that clears the logger.
        const bool logger_question = shown.text.contains(QStringLiteral("Datalogger"));
        // For example, with with_logger false the logger question is answered "Nein" and every
        // other question "Ja".
        const bool yes = !logger_question || given.with_logger;
        return Answer::choose(yes ? QStringLiteral("Ja") : QStringLiteral("Nein"));
      }
      default:
        return std::nullopt;
    }
  });
}

void set_program_folder_beside_tool() {
  // snprintf cuts the path to fit curr_dir and always ends it with a NUL; toLatin1 turns
  // characters outside Latin-1 into '?'.
  std::snprintf(curr_dir, sizeof curr_dir, "%s",
                QDir::toNativeSeparators(QCoreApplication::applicationDirPath()).toLatin1().constData());
}

// It stays 0 unless set, and 0 gives a silence bound of 2000 ms.
int line_baud = 0;

void stop_transfers_on_interrupt() {
  // line_baud is read here, when this is called, so it must be set first.
  cli_stop::catch_for_transfer(cli_stop::silence_bound_ms(line_baud));
  set_status_line_sink([](const QString& word) {
    end_progress_line();
    std::fprintf(stderr, "%s\n", popup_terminal_text(word).c_str());
  });
}

}  // namespace cli
