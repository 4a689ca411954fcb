// The export panel from the choice of the type to the written file, and the
// export format dialog for "user.for"; pictures of both.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QImage>
#include <QListWidget>
#include <QTest>

#include "Screenshot.h"
#include "StatusLine.h"
#include "WindowInput.h"
#include "export_fixture.h"
#include "ui.h"
#include "ui_test.h"
#include "workbook_cells.h"


namespace {

using exporttest::ExportRun;
using exporttest::l1;
using ui::test::Answer;

class ExportPanel : public ExportRun {
 protected:
  void SetUp() override {
    ExportRun::SetUp();
    // Each line of the type list pairs a shown name with its format file, and the list ends at
    // <ende>; list row 0 is therefore csv_de.for and row 1 csv_en.for, and the tests below find
    // the workbook at row 2, right after these.
    write(format_file("export.exp"), "Tabelle_Deutsch csv_de.for\r\nTabelle_Englisch csv_en.for\r\n<ende>\r\n");
    // The third and fourth arguments are the decimal and the column separator, as the dialog test
    // with ".txt", '.', '\t' reads them back; so csv_de writes 0,99 with ';' between cells, and
    // csv_en writes 12.345 with ','.
    write_format("csv_de.for", ".csv", ',', ';');
    write_format("csv_en.for", ".csv", '.', ',');
    // Both folders must exist, because the file selection opens in them: the popup text is the
    // folder joined with the wildcard of the format's extension.
    ASSERT_TRUE(QDir(path("")).mkpath(QStringLiteral("mess")));
    ASSERT_TRUE(QDir(path("")).mkpath(QStringLiteral("logger")));
    // The folder paths go into the fixture's own buffers first and are handed on from there,
    // measured values to mess and logger readouts to logger.
    state::set_record_text(measval_folder_, path("mess").toStdString());
    state::set_record_text(logger_folder_, path("logger").toStdString());
    set_export_folders(measval_folder_, logger_folder_);
    // The measurement panel with its store switch on.
    meas_panel = ui::load_panel(0, "MEASSTORE");
    ASSERT_GT(meas_panel, 0);
    meas_panel_loaded = 1;
    // The store switch starts on, so the failure cases can show that every early way out turns it
    // off again.
    ui::set_int(meas_panel, MEAS_PANEL_STORE_SWITCH, 1);
  }

  // The operator picks type `row` and commits it with `control`.
  static Answer pick(int row, const char* control = "OK") {
    // The row is set before the commit, so the panel reads the chosen type when `control` fires;
    // passing "TYPE_LIST" as the control commits the list entry itself instead of OK.
    return Answer::commit(control, [row](int panel) { ui::set_index(panel, "TYPE_LIST", row); });
  }
  // Returns the first record of that kind in the order shown, or nullptr when none was shown, so
  // tests can tell "no message" from an empty one.
  const ui::test::Shown* shown_kind(ui::test::Kind kind) const {
    for (const auto& s : ui::test::shown())
      if (s.kind == kind) return &s;
    return nullptr;
  }
  bool store_switch() const { return ui::get_int(meas_panel, MEAS_PANEL_STORE_SWITCH) == 1; }
  // The operator clicks type `row` in the list, then OK, through the
  // dialog's window as the pointer does.
  static Answer pick_by_hand(int row) {
    // Unlike pick, this goes through real input: the item is scrolled into view first so its
    // visual rect lies inside the viewport, then that rect's centre is mapped from viewport to
    // window coordinates, because QTest::mouseClick on a QWindow takes window coordinates.
    return Answer::input([row](int panel) {
      auto* list = qobject_cast<QListWidget*>(ui::test::object_of(panel, "TYPE_LIST"));
      ASSERT_NE(list, nullptr);
      ASSERT_LT(row, list->count());
      QWidget* window = list->window();
      // mouseClick needs the native window, which only exists once the dialog's window is shown.
      ASSERT_NE(window->windowHandle(), nullptr);
      list->scrollToItem(list->item(row));
      const QPoint at = list->viewport()->mapTo(window, list->visualItemRect(list->item(row)).center());
      QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, at);
      // Checks that the click itself selected the row before OK is pressed, so a miss fails here
      // and not later as a wrong file.
      ASSERT_EQ(list->currentRow(), row);
      wininput::click(panel, "OK");
    });
  }

  // Fixed-size, zero-filled buffers that hold the two folder paths for the whole test.
  char measval_folder_[260] = {}, logger_folder_[260] = {};
};

TEST_F(ExportPanel, MeasuredValueFileStartsWithItsHeadAndStaysOpen) {
  // Store mode 1 makes the export start a run of measured values, which stays open for values,
  // rather than a logger readout written at once.
  measure_store_mode = 1;
  const QString target = path("mess/serie.csv");
  ui::test::script()
      .answer_next(pick(0))
      .answer_next(Answer::path(target))
      .answer_next(Answer::type_text(QString::fromUtf8("Prüfling 3")));
  show_export_panel();
  const auto* file_popup = shown_kind(ui::test::Kind::FileSelect);
  ASSERT_NE(file_popup, nullptr);
  EXPECT_EQ(file_popup->title, QStringLiteral("Daten exportieren"));
  EXPECT_EQ(file_popup->text, QDir(path("mess")).filePath(QStringLiteral("*.csv")));
  const auto* prompt = shown_kind(ui::test::Kind::Prompt);
  ASSERT_NE(prompt, nullptr);
  EXPECT_EQ(prompt->title, QStringLiteral("Eingabe Kommentar"));
  EXPECT_EQ(prompt->text, QStringLiteral("Geben Sie bitte den Kommentar ein"));
  EXPECT_STREQ(ascii_exp.format_file, "csv_de.for");
  EXPECT_STREQ(remark_text, l1("Prüfling 3").constData());
  EXPECT_EQ(measure_store_mode, 1);
  EXPECT_TRUE(store_switch());
  // The export panel is gone once the file is open, while the store switch and mode stay on.
  EXPECT_EQ(ui::test::panel_named("ASCIIEXPORT"), -1);

  // A return of 1 means the value went into the open file; the shown text "0.99 Ohm, IO" is split
  // into value, unit and comparator status.
  ASSERT_EQ(export_measure_value("0.99 Ohm, IO"), 1);
  close_export_file();
  // The csv_de format turns 0.99 into 0,99 and puts " ; " between cells; the head, the comment
  // line, a blank line and the column titles come before the first value row.
  EXPECT_EQ(read(target), "norvane Tessaro Typ 4817 : ; 15.01.2013 ;\r\nKommentar : ; " + l1("Prüfling 3") +
                              " ;\r\n\r\nUhrzeit ; Wert ; Einheit ; Komparator Status ;\r\n"
                              "16:18:17 ; 0,99 ; Ohm ; IO ;\r\n");
  // The status word appears only after closing and counts the values written, here one.
  EXPECT_EQ(status_line_text(), QStringLiteral("Messwerte gespeichert: %1 (1 Wert)").arg(target));
}

TEST_F(ExportPanel, LoggerFileIsWrittenAndClosedAtOnce) {
  add_record("12.345 mOhm", "15.01.13", "16:18:17:00");
  // Selects the logger readout that the export writes; the test only depends on the single record
  // added above.
  dl_readout = {0, 1, 1, 1, 0};
  const QString target = path("logger/block.csv");
  ui::test::script()
      .answer_next(pick(1, "TYPE_LIST"))   // a committed list entry exports as well
      .answer_next(Answer::path(target))
      .answer_next(Answer::type_text(QStringLiteral("Block 0")));
  show_export_panel();
  const auto* file_popup = shown_kind(ui::test::Kind::FileSelect);
  ASSERT_NE(file_popup, nullptr);
  EXPECT_EQ(file_popup->text, QDir(path("logger")).filePath(QStringLiteral("*.csv")));
  // The csv_en format keeps 12.345 with its point and separates cells with " , "; the first column
  // counts the records from 1.
  EXPECT_EQ(read(target), "norvane Tessaro Typ 4817 : , 15.01.2013 ,\r\nDatalogger: , \"0, \" ,\r\n"
                          "Kommentar : , Block 0 ,\r\n\r\n" + l1("Zähler") + " , Wert , Einheit ,\r\n" +
                          "1 , 12.345 , mOhm , \r\n");
  // Closed: nothing more goes into it.
  EXPECT_EQ(export_measure_value("1.0 Ohm"), -1);
}

// After the types of "export.exp" the panel offers the workbook, for the
// logger readout and for a run of measured values.
TEST_F(ExportPanel, TheWorkbookFollowsTheFormats) {
  add_record("12.345 mOhm", "15.01.2013", "16:18:17:00");
  dl_readout = {0, 1, 1, 0, 0};
  const QString logger = path("logger/block.xlsx");
  QString label;
  ui::test::script()
      .answer_next(Answer::commit("OK", [&](int panel) {
        // The label is read inside the dialog, since the panel is gone once show_export_panel
        // returns.
        label = ui::item_label(panel, "TYPE_LIST", 2);
        ui::set_index(panel, "TYPE_LIST", 2);
      }))
      .answer_next(Answer::path(logger))
      .answer_next(Answer::type_text(QStringLiteral("Block 0")));
  show_export_panel();
  EXPECT_EQ(label, QStringLiteral("Excel-Arbeitsmappe (.xlsx)"));
  const auto* file_popup = shown_kind(ui::test::Kind::FileSelect);
  ASSERT_NE(file_popup, nullptr);
  EXPECT_EQ(file_popup->text, QDir(path("logger")).filePath(QStringLiteral("*.xlsx")));
  // An .xlsx workbook is a zip archive, and a zip archive starts with the bytes "PK".
  EXPECT_TRUE(read(logger).startsWith("PK")) << "a zip container";

  measure_store_mode = 1;
  const QString run = path("mess/lauf.xlsx");
  // Clearing the shown records keeps the first export's popups from satisfying the checks of the
  // second.
  ui::test::clear_shown();
  ui::test::script().answer_next(pick(2)).answer_next(Answer::path(run)).answer_next(Answer::type_text("Serie"));
  show_export_panel();
  EXPECT_EQ(measure_store_mode, 1);
  ASSERT_EQ(export_measure_value("0.99 Ohm, IO"), 1);
  // While a run is open its values go to a text file named after the target plus ".txt"; the
  // workbook itself is written only when the run closes, and the text file is then removed.
  EXPECT_TRUE(QFileInfo::exists(run + ".txt"));
  EXPECT_FALSE(QFileInfo::exists(run));
  close_export_file();   // the store switch off
  EXPECT_TRUE(read(run).startsWith("PK"));
  EXPECT_FALSE(QFileInfo::exists(run + ".txt"));
  EXPECT_EQ(shown_kind(ui::test::Kind::Message), nullptr);
}

// The operator's comment stays as typed where the file holds any character
// (the workbook) and takes stand-ins where Latin-1 must hold it; every
// export ends with a word in the status bar: the file and its values.
TEST_F(ExportPanel, TheCommentAsTypedInTheWorkbookWithStandInsInTextAndAWordAtTheEnd) {
  const QString typed = QString::fromUtf8("Prüfling 100 Ω ≤ 2 kΩ");
  // Latin-1 cannot hold Ω or ≤, so the text formats get "Ohm" and "<=" in their place, while ü,
  // which Latin-1 has, stays.
  const QByteArray latin1 = l1("Prüfling 100 Ohm <= 2 kOhm");
  add_record("12.345 mOhm", "15.01.13", "16:18:17:00");
  dl_readout = {0, 1, 1, 1, 0};

  const QString text = path("logger/block.csv");
  ui::test::script().answer_next(pick_by_hand(0)).answer_next(Answer::path(text)).answer_next(Answer::type_text(typed));
  show_export_panel();
  // Row 0 is csv_de, hence the ';' around the comment.
  EXPECT_TRUE(read(text).contains("Kommentar : ; " + latin1 + " ;\r\n")) << read(text).constData();
  EXPECT_EQ(status_line_text(), QStringLiteral("Export gespeichert: %1 (1 Wert)").arg(text));

  const QString book = path("logger/block.xlsx");
  ui::test::script().answer_next(pick_by_hand(2)).answer_next(Answer::path(book)).answer_next(Answer::type_text(typed));
  show_export_panel();
  const auto logger_cells = workbook_cells(book);
  // count() guards at(), which throws for a missing key; a missing cell then compares as "" and
  // fails the check instead of aborting the test.
  EXPECT_EQ(logger_cells.count("Statistik!B4") ? logger_cells.at("Statistik!B4") : "", "s " + typed.toStdString());
  EXPECT_EQ(status_line_text(), QStringLiteral("Export gespeichert: %1 (1 Wert)").arg(book));

  // A run stored as a workbook: its text record beside it holds Latin-1.
  measure_store_mode = 1;
  const QString run = path("mess/lauf.xlsx");
  ui::test::script().answer_next(pick_by_hand(2)).answer_next(Answer::path(run)).answer_next(Answer::type_text(typed));
  show_export_panel();
  ASSERT_EQ(measure_store_mode, 1);
  // Two forms of the comment are kept: remark_typed as typed for the workbook, remark_text in
  // Latin-1 for the text record.
  EXPECT_EQ(remark_typed, typed);
  EXPECT_EQ(QByteArray(remark_text), latin1);
  // An over-range reading is accepted as a value like any other, which is why the status line
  // below counts 2 values.
  for (const char* shown : {"0.99 Ohm, IO", ">>> Over Range"}) ASSERT_EQ(export_measure_value(shown), 1) << shown;
  // The text record beside a workbook run uses a tab between cells.
  EXPECT_TRUE(read(run + ".txt").contains("Kommentar : \t " + latin1 + " \t\r\n")) << read(run + ".txt").constData();
  close_export_file();   // the store switch off
  const auto run_cells = workbook_cells(run);
  EXPECT_EQ(run_cells.count("Statistik!B3") ? run_cells.at("Statistik!B3") : "", "s " + typed.toStdString());
  EXPECT_EQ(status_line_text(), QStringLiteral("Messwerte gespeichert: %1 (2 Werte)").arg(run));
  EXPECT_EQ(shown_kind(ui::test::Kind::Message), nullptr);
}

// Every way out before the file is open ends the storing of measured values.
TEST_F(ExportPanel, CancelledOrFailedExportsLeaveNothingOpen) {
  // A pipe at a .csv path, so the selected file exists but cannot be opened as an export file,
  // which produces the open error below.
  ASSERT_TRUE(make_pipe(path("pipe.csv")));
  struct Case {
    const char* name;
    std::vector<Answer> answers;
    QString message;
  };
  const std::vector<Case> cases = {
      {"cancel", {Answer::commit("CANCEL")}, {}},
      {"no file", {pick(0), Answer::cancel()}, {}},
      {"pipe", {pick(0), Answer::path(path("pipe.csv")), Answer::type_text("x"), Answer::ok()},
       QString::fromUtf8("Kann Datei : %1 nicht öffnnen").arg(path("pipe.csv"))},
      {"format missing", {pick(1), Answer::ok()}, QString::fromUtf8("Kann Datei : csv_en.for nicht öffnnen")},
  };
  for (const Case& c : cases) {
    // The format file is removed only before this case, and it runs last, so the earlier cases
    // that pick row 0 still see both formats.
    if (std::string(c.name) == "format missing") QFile::remove(format_file("csv_en.for"));
    // Switch and mode are put back on before every case, so each case has to turn them off by
    // itself.
    ui::set_int(meas_panel, MEAS_PANEL_STORE_SWITCH, 1);
    measure_store_mode = 1;
    ui::test::clear_shown();
    // Answers are queued in the order the dialogs ask; the failing cases end with ok() to dismiss
    // their error message.
    for (const Answer& a : c.answers) ui::test::script().answer_next(a);
    show_export_panel();
    EXPECT_EQ(measure_store_mode, 0) << c.name;
    EXPECT_FALSE(store_switch()) << c.name;
    EXPECT_EQ(ui::test::panel_named("ASCIIEXPORT"), -1) << c.name;
    // -1 proves no file was left open for values.
    EXPECT_EQ(export_measure_value("1.0 Ohm"), -1) << c.name;
    const auto* message = shown_kind(ui::test::Kind::Message);
    EXPECT_EQ(message ? message->text : QString(), c.message) << c.name;
  }
}

// ---- export format dialog --------------------------------------------------------------

class UserFormat : public ExportRun {
 protected:
  // Each separator list entry is found by its character value with index_of_value rather than by
  // position, so the test holds whatever order the dialog lists them in.
  static Answer ok_with(const char* extension, char column, char decimal) {
    return Answer::commit("OK", [=](int panel) {
      ui::set_text(panel, "EXTENSION", QString::fromLatin1(extension));
      ui::set_index(panel, "COLUMN_SEPARATOR", ui::index_of_value(panel, "COLUMN_SEPARATOR", column));
      ui::set_index(panel, "DECIMAL_SEPARATOR", ui::index_of_value(panel, "DECIMAL_SEPARATOR", decimal));
    });
  }
};

TEST_F(UserFormat, SavedValuesComeBackAndMaxLinesStays) {
  // The fifth argument is the maximum number of lines; the dialog has no field for it, yet the
  // saved file keeps 777.
  write_format("user.for", ".txt", '.', '\t', 777);
  int panel = -1;
  ui::test::script().answer_next(Answer::commit("OK", [&](int p) {
    panel = p;
    EXPECT_EQ(ui::get_text(p, "EXTENSION"), QStringLiteral(".txt"));
    EXPECT_EQ(ui::get_int(p, "COLUMN_SEPARATOR"), '\t');
    EXPECT_EQ(ui::get_int(p, "DECIMAL_SEPARATOR"), '.');
    ui::set_text(p, "EXTENSION", QStringLiteral(".dat"));
    ui::set_index(p, "COLUMN_SEPARATOR", ui::index_of_value(p, "COLUMN_SEPARATOR", ';'));
    ui::set_index(p, "DECIMAL_SEPARATOR", ui::index_of_value(p, "DECIMAL_SEPARATOR", ','));
  }));
  const QByteArray delivered = read(format_file("user.for"));
  load_user_export_panel();
  // Committing OK closes the dialog and discards its panel.
  EXPECT_FALSE(ui::panel_exists(panel));
  // Saved into the user's data folder; the delivered one stays as it was.
  EXPECT_EQ(read(user_format_file("user.for")),
            "777 \t\t   Max Anzahl der Zeilen\r\n.dat        Datei Extension\r\n,         Dezimal Trenner\r\n"
            ";         SpaltenTrenner");
  EXPECT_EQ(read(format_file("user.for")), delivered);
  // Resetting the struct makes every checked field come from the saved file rather than from
  // earlier state.
  ascii_exp = {};
  state::set_record_text(ascii_exp.format_file, "user.for");
  ASSERT_EQ(load_export_para(), 1);
  EXPECT_STREQ(ascii_exp.extension, ".dat");
  EXPECT_EQ(ascii_exp.column_separator, ';');
  EXPECT_EQ(ascii_exp.decimal_separator, ',');
  EXPECT_EQ(ascii_exp.max_lines, 777);
  // A valid commit shows no message at all.
  EXPECT_TRUE(ui::test::shown().empty());
}

TEST_F(UserFormat, BadExtensionsAreRefusedAndTheDialogStays) {
  write_format("user.for", ".txt", ',', ';', 5);
  const QByteArray before = read(format_file("user.for"));
  // The refused set covers two letters, no dot, four letters, a space and an empty entry, against
  // the dot-plus-three forms like ".dat" that pass.
  for (const char* extension : {".tx", "txt", ".text", ". tx", ""}) {
    ui::test::clear_shown();
    // OK with the bad extension shows the error, ok() dismisses it, and the dialog is still open,
    // so only CANCEL ends it; saving nothing is checked below.
    ui::test::script()
        .answer_next(ok_with(extension, ',', '.'))
        .answer_next(Answer::ok())
        .answer_next(Answer::commit("CANCEL"));
    load_user_export_panel();
    // Exactly one record: the error, and no second dialog or message.
    ASSERT_EQ(ui::test::shown().size(), 1u) << extension;
    EXPECT_EQ(ui::test::shown()[0].title, QStringLiteral("Fehler-Meldung :"));
    EXPECT_EQ(ui::test::shown()[0].text, QString::fromUtf8("Unzulässige Dateierweiterung.Beispiel : <.txt>"));
    EXPECT_EQ(read(format_file("user.for")), before) << extension;
    EXPECT_FALSE(QFileInfo::exists(user_format_file("user.for"))) << extension;
  }
}

// "1,5" in a comma-separated file would be two cells.
TEST_F(UserFormat, TheSameCharacterCannotSeparateDecimalsAndColumns) {
  write_format("user.for", ".txt", ',', ';', 5);
  const QByteArray before = read(format_file("user.for"));
  ui::test::script()
      .answer_next(ok_with(".csv", ',', ','))
      .answer_next(Answer::ok())
      .answer_next(Answer::commit("CANCEL"));
  load_user_export_panel();
  ASSERT_EQ(ui::test::shown().size(), 1u);
  EXPECT_EQ(ui::test::shown()[0].title, QStringLiteral("Fehler-Meldung :"));
  EXPECT_EQ(ui::test::shown()[0].text, QString::fromUtf8("Dezimal Trenner und SpaltenTrenner müssen verschieden sein."));
  EXPECT_FALSE(QFileInfo::exists(user_format_file("user.for")));
  EXPECT_EQ(read(format_file("user.for")), before);
}

// A separator the dialog does not list is offered as it stands in the file.
TEST_F(UserFormat, AnUnlistedSeparatorIsKept) {
  // '#' is not among the dialog's entries; committing unchanged must still save it.
  write_format("user.for", ".txt", ',', '#', 5);
  ui::test::script().answer_next(Answer::commit("OK"));
  load_user_export_panel();
  ascii_exp = {};
  state::set_record_text(ascii_exp.format_file, "user.for");
  ASSERT_EQ(load_export_para(), 1);
  EXPECT_EQ(ascii_exp.column_separator, '#');
  EXPECT_EQ(ascii_exp.decimal_separator, ',');
}

// ---- pictures -------------------------------------------------------------------------------

TEST_F(ExportPanel, Pictures) {
  // Four types this time, with bare '\n' line ends, which the list reads as well as "\r\n".
  write(format_file("export.exp"),
        "Tabelle_Deutsch csv_de.for\nTabelle_Englisch csv_en.for\nText_Tabulator tab.for\nBenutzer_Format user.for\n<ende>\n");
  // The picture is taken inside the answer, while the panel is still shown, at the given width and
  // height, and CANCEL then closes it.
  ui::test::script().answer_next(Answer::commit("CANCEL", [](int panel) { shoot(panel, "export_panel", 250, 120); }));
  show_export_panel();
  write_format("user.for", ".csv", ',', ';');
  ui::test::script().answer_next(Answer::commit("CANCEL", [](int panel) { shoot(panel, "export_format_dialog", 250, 120); }));
  load_user_export_panel();
}

}  // namespace
