// The export files byte for byte, the export formats and the list of export
// types, including malformed and unusual files.
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <QDateTime>
#include <QProcess>

#include <cerrno>
#include <csignal>
#include <map>
#include <string>
#include <ostream>
#include <cstring>
#include <vector>

#include "RecordFile.h"
#include "export_fixture.h"
#include "workbook_cells.h"
#include "ui_test.h"

namespace {

using exporttest::ExportRun;
using exporttest::l1;

// The title line: the fixed clock's date 15.01.2013 between ";" columns, which starts every file
// written with use_semicolon_comma.
const QByteArray kTitleLine = "norvane Tessaro Typ 4817 : ; 15.01.2013 ;\r\n";
// The column line of a measured-value file, after the head and before the first value.
const QByteArray kColumnLine = "Uhrzeit ; Wert ; Einheit ; Komparator Status ;\r\n";

// ---- measured-value file ----------------------------------------------------------

struct HeadCase {
  const char* name;
  int comparator;
  int limits;
  QByteArray limit_lines;
};
// Lets gtest print a case by its name instead of its bytes.
void PrintTo(const HeadCase& c, std::ostream* os) { *os << c.name; }


class MeasuredValueHead : public ExportRun, public ::testing::WithParamInterface<HeadCase> {};

// Order: open the file, write the head, publish, then store the value. For measured-value files,
// publish_export_file takes true.
TEST_P(MeasuredValueHead, IsWrittenLineByLine) {
  const HeadCase& c = GetParam();
  use_semicolon_comma();
  auto& cmp = state::compare;
  cmp.state = c.comparator;
  cmp.limit_count = c.limits;
  // A limit text that fills its whole field, without a terminator.
  std::memcpy(cmp.limit_text[0], "R>123456789012345678", 20);
  state::set_record_text(cmp.limit_text[1], "R>2.5 Ohm");
  state::set_record_text(cmp.limit_text[2], "R<1.5 Ohm");
  state::set_record_text(cmp.limit_text[3], "R<0.75 Ohm");
  const QString file = path("messung.csv");
  ASSERT_EQ(open_export_file(file), 1);
  ASSERT_EQ(export_header("Probe 7"), 1);
  ASSERT_EQ(publish_export_file(true), 1);
  ASSERT_EQ(export_measure_value("12.345 mOhm, IO"), 1);
  close_export_file();
  EXPECT_EQ(read(file),
            kTitleLine + "Kommentar : ; Probe 7 ;\r\n\r\n" + c.limit_lines + kColumnLine +
                "16:18:17 ; 12,345 ; mOhm ; IO ;\r\n");
}

// With two limits, only limit texts 1 and 2 appear. With four, they appear in the order 3, 2, 1, 0
// as <<, <, >, >>. In each, the leading two characters are dropped and the point becomes a comma.
// With the comparator off, no limit lines are written even with a limit count of 4.
INSTANTIATE_TEST_SUITE_P(
    Comparator, MeasuredValueHead,
    ::testing::Values(HeadCase{"Off", 0, 4, ""},
                      HeadCase{"TwoLimits", 1, 2,
                               "Anzahl der Komparatorgrenzen : ; 2 ;\r\n"
                               "Grenzwert < : ; 1,5 Ohm ;\r\nGrenzwert > : ; 2,5 Ohm ;\r\n"},
                      HeadCase{"FourLimits", 1, 4,
                               "Anzahl der Komparatorgrenzen : ; 4 ;\r\n"
                               "Grenzwert << : ; 0,75 Ohm ;\r\nGrenzwert < : ; 1,5 Ohm ;\r\n"
                               "Grenzwert > : ; 2,5 Ohm ;\r\nGrenzwert >> : ; 123456789012345678 ;\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// With an empty comment and the comparator off, the head has four lines: title, comment, blank
// line and column line.
TEST_F(ExportRun, HeadWithTheComparatorOffHasFourLines) {
  use_semicolon_comma();
  const QString file = path("messung.csv");
  ASSERT_EQ(open_export_file(file), 1);
  ASSERT_EQ(export_header(""), 1);
  ASSERT_EQ(publish_export_file(true), 1);
  close_export_file();
  const QByteArray bytes = read(file);
  EXPECT_EQ(bytes.count("\r\n"), 4);
  // Equal counts of "\r\n" and '\n' mean every line ends in CR LF; no bare LF is written.
  EXPECT_EQ(bytes.count('\n'), 4);
}

// A value text as shown on the meter, and the exact line the export must write for it.
struct ValueCase {
  const char* text;
  QByteArray line;
};

// Per these cases, a shown text is split into value, unit and comparator status, with the point
// turned into a comma; a missing status is an empty cell. Both "OVERLOAD" and "-1.2 REF, XX" are
// written as the overload word, with unit and status empty.
TEST_F(ExportRun, MeasuredValueLines) {
  use_semicolon_comma();
  const std::vector<ValueCase> cases = {
      {"12.345 mOhm, IO", "16:18:17 ; 12,345 ; mOhm ; IO ;\r\n"},
      {"1.00000 kOhm", "16:18:17 ; 1,00000 ; kOhm ;  ;\r\n"},
      // An overload: no value, no unit, no status.
      {"OVERLOAD", "16:18:17 ; " + l1("Übersteuert   ") + " ;  ;  ;\r\n"},
      {"-1.2 REF, XX", "16:18:17 ; " + l1("Übersteuert   ") + " ;  ;  ;\r\n"},
  };
  // Each case reopens the same file name, so the file holds only that case's line.
  for (const ValueCase& c : cases) {
    const QString file = path("wert.csv");
    ASSERT_EQ(open_export_file(file), 1);
    ASSERT_EQ(publish_export_file(true), 1);
    ASSERT_EQ(export_measure_value(c.text), 1) << c.text;
    close_export_file();
    EXPECT_EQ(read(file), c.line) << c.text;
  }
  // Nothing open: nothing is stored, and the caller hears of it.
  EXPECT_EQ(export_measure_value("12.345 mOhm, IO"), -1);
}

// export_text returns -1 when the write cannot happen: on a stream opened read-only, and on a null
// stream.
TEST_F(ExportRun, AWriteThatFailsIsReported) {
  const QString file = path("nur_lesen.csv");
  write(file, "x");
  std::FILE* read_only = std::fopen(QFile::encodeName(file).constData(), "rb");
  ASSERT_NE(read_only, nullptr);
  EXPECT_EQ(export_text(read_only, "Zeile\n"), -1);
  std::fclose(read_only);
  EXPECT_EQ(export_text(nullptr, "Zeile\n"), -1);
}

// The program (or the machine) stops in the middle of a run: every value
// stored before is in the file.
TEST_F(ExportRun, MeasuredValuesSurviveAKilledProgram) {
  use_semicolon_comma();
  const QString file = path("absturz.csv");
  // EXPECT_EXIT runs the block in a child process; exit codes 1 and 2 mark a failed step, so it is
  // never mistaken for the kill. SIGKILL gives the child no chance to flush, so 25 lines in the
  // file show each value reached the file as it was stored.
  EXPECT_EXIT(
      {
        if (open_export_file(file) != 1 || export_header("Lauf") != 1 || publish_export_file(true) != 1)
          std::_Exit(1);
        for (int i = 0; i < 25; ++i)
          if (export_measure_value("12.345 mOhm, IO") != 1) std::_Exit(2);
        std::raise(SIGKILL);
      },
      ::testing::KilledBySignal(SIGKILL), "");
  const QByteArray bytes = read(file);
  EXPECT_TRUE(bytes.startsWith(kTitleLine));
  EXPECT_EQ(bytes.count("16:18:17 ; 12,345 ; mOhm ; IO ;\r\n"), 25);
  // The file ends on a complete line, with no partial value after it.
  EXPECT_TRUE(bytes.endsWith("IO ;\r\n"));
}

// ---- logger file ---------------------------------------------------------------------

class LoggerFile : public ExportRun {
 protected:
  // Two records and a readout of block 3, counters 5 to 6. state::upload and datalog.active_block
  // are set to other values, so the expected files show that the export takes block and range from
  // dl_readout.
  void SetUp() override {
    ExportRun::SetUp();
    use_semicolon_comma();
    auto& log = state::datalog;
    log.active_block = 3;
    state::set_record_text(log.block_name[3], "Serie A");
    // Statistics texts from an earlier readout.
    state::set_record_text(log.stat_minimum, "12.001 mOhm");
    state::set_record_text(log.stat_maximum, "12.5 mOhm");
    state::set_record_text(log.stat_average, "12.2 mOhm");
    state::set_record_text(log.stat_deviation, "0.1 mOhm");
    add_record("12.345 mOhm", "15.01.13", "16:18:17:00");
    add_record("1.5 kOhm", "15.01.2013", "16:18:18:50");
    // What the readout read; the dialog's fields (state::upload) may differ.
    dl_readout = {3, 5, 6, 0, 0};
    state::upload = {0, 1, 1, 1, 20};
    log.active_block = 7;
  }
  // Order for logger files: open, write the datalogger export, then publish with false, unlike the
  // measured-value files.
  QByteArray written() {
    const QString file = path("logger.csv");
    EXPECT_EQ(open_export_file(file), 1);
    EXPECT_EQ(export_datalogger("Charge 12"), 1);
    EXPECT_EQ(publish_export_file(false), 1);
    return read(file);
  }
  const QByteArray head = kTitleLine + "Datalogger: ; 3, Serie A ;\r\n";
  const QByteArray comment = "Kommentar : ; Charge 12 ;\r\n\r\n";
};

// Without values_only, the date and time columns follow. Counters start at the readout's first
// number, 5, and dates are written as stored, "15.01.13" and "15.01.2013" alike.
TEST_F(LoggerFile, WithDateAndTimeAndNoStatistics) {
  EXPECT_EQ(written(), head + comment + l1("Zähler") + " ; Wert ; Einheit ; Datum ; Uhrzeit ;\r\n" +
                           "5 ; 12,345 ; mOhm ; 15.01.13 ; 16:18:17:00 ;\r\n" +
                           "6 ; 1,5 ; kOhm ; 15.01.2013 ; 16:18:18:50 ;\r\n");
}

// values_only drops date and time. with_statistics puts the four stored statistics texts before
// the comment, with commas for points; a value line ends with its separator and a blank.
TEST_F(LoggerFile, ValuesOnlyWithStatistics) {
  dl_readout.values_only = 1;
  dl_readout.with_statistics = 1;
  state::upload.values_only = 0;
  state::upload.with_statistics = 0;
  EXPECT_EQ(written(), head +
                           "Statistik : ; Minimum ; 12,001 mOhm ;\r\n; Maximum ; 12,5 mOhm ;\r\n"
                           "; Mittelwert ; 12,2 mOhm ;\r\n; Std.Abweichung ; 0,1 mOhm ;\r\n" +
                           comment + l1("Zähler") + " ; Wert ; Einheit ;\r\n" + "5 ; 12,345 ; mOhm ; \r\n" +
                           "6 ; 1,5 ; kOhm ; \r\n");
}

// to = 500 reaches past the two stored records; the export stops after the last one, counter 6.
TEST_F(LoggerFile, ARangeLongerThanTheReadoutStopsAtItsEnd) {
  dl_readout.values_only = 1;
  dl_readout.to = 500;
  const QByteArray bytes = written();
  EXPECT_TRUE(bytes.endsWith("6 ; 1,5 ; kOhm ; \r\n"));
  EXPECT_FALSE(bytes.contains("7 ;"));
}

// export_datalogger_file loads the named format itself, so this file has "," columns and "."
// decimals. It reports failure through its return value and the error text, without popups.
TEST_F(LoggerFile, HeadlessExportForTheCommandLine) {
  dl_readout.values_only = 1;
  write_format("csv_en.for", ".csv", '.', ',');
  const QString target = path("cli.csv");
  QString error;
  ASSERT_EQ(export_datalogger_file("csv_en.for", target, "Charge 12", &error), 1) << error.toStdString();
  // The block's "3, Serie A" holds the comma that separates the columns: quoted.
  EXPECT_EQ(read(target), "norvane Tessaro Typ 4817 : , 15.01.2013 ,\r\nDatalogger: , \"3, Serie A\" ,\r\n"
                          "Kommentar : , Charge 12 ,\r\n\r\n" + l1("Zähler") + " , Wert , Einheit ,\r\n" +
                          "5 , 12.345 , mOhm , \r\n6 , 1.5 , kOhm , \r\n");
  // Three failures, each giving -1 and an error text: a missing format, a named pipe as target,
  // and a target in a missing folder.
  ASSERT_TRUE(make_pipe(path("pipe.csv")));
  const struct {
    const char* format;
    QString target;
  } failures[] = {{"fehlt.for", path("x.csv")}, {"csv_en.for", path("pipe.csv")}, {"csv_en.for", path("no/such/dir.csv")}};
  for (const auto& f : failures) {
    error.clear();
    EXPECT_EQ(export_datalogger_file(f.format, f.target, "", &error), -1) << f.format;
    EXPECT_FALSE(error.isEmpty());
  }
  // With the buffers freed there is nothing to export, which also gives -1.
  free_logger_buffers();
  EXPECT_EQ(export_datalogger_file("csv_en.for", target, "", &error), -1);
  EXPECT_TRUE(ui::test::shown().empty()) << "the command line shows no popup";
}

// A full disk: the export fails, says so, and the file it was to replace
// stays as it was, with nothing left beside it.
TEST_F(LoggerFile, AnExportThatDoesNotFitLeavesTheOldFile) {
  // A 64 KiB tmpfs is filled with a 48 KiB file. Mounting needs privileges, so the test skips
  // where it fails.
  const QString disk = path("klein");
  ASSERT_TRUE(QDir().mkpath(disk));
  if (::mount("tmpfs", QFile::encodeName(disk).constData(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
  // The destructor unmounts on every way out, including a failed ASSERT; MNT_DETACH keeps files
  // still open from blocking it.
  struct Unmount {
    QString at;
    ~Unmount() { ::umount2(QFile::encodeName(at).constData(), MNT_DETACH); }
  } unmount{disk};
  const QString old_file = QDir(disk).filePath("alt.csv");
  write(old_file, "ALT\r\n");
  write(QDir(disk).filePath("fuelle"), QByteArray(48 * 1024, 'x'));
  // About 2000 lines of some 45 bytes each need about 90 KB, far more than the roughly 16 KiB
  // left.
  for (int i = 0; i < 2000; ++i) add_record("12.345 mOhm", "15.01.13", "16:18:17:00");
  dl_readout.from = 1;
  dl_readout.to = 2002;
  write_format("csv_de.for", ".csv", ',', ';');
  QString error;
  EXPECT_EQ(export_datalogger_file("csv_de.for", old_file, "", &error), -1);
  EXPECT_FALSE(error.isEmpty());
  EXPECT_EQ(read(old_file), "ALT\r\n");
  // Only alt.csv and fuelle remain, so no temporary file is left beside them.
  EXPECT_EQ(QDir(disk).entryList(QDir::Files | QDir::Hidden).size(), 2) << QDir(disk).entryList(QDir::Files | QDir::Hidden).join(' ').toStdString();
}

// Text fields that hold the column separator, a quote or a line end stay in
// one cell (RFC 4180); a block name the meter holds in UTF-8 is written as
// the Latin-1 it stands for.
TEST_F(LoggerFile, TextFieldsThatWouldSplitAreQuoted) {
  // The block cell is "3, " plus the name, so it holds a comma: it is quoted with "," columns but
  // not with ";". The comment "a;b,c" holds both separators and is quoted in either case. Quotes
  // inside a cell are doubled, and the UTF-8 "Prüfung" becomes the Latin-1 byte 0xFC, while a
  // Latin-1 name stays as it is.
  const struct {
    const char* what;
    char column, decimal;
    const char* block_name;   // as the meter holds it
    const char* comment;      // Latin-1
    QByteArray block_cell, comment_cell;
  } cases[] = {
      {"comma columns", ',', '.', "BLOCK_00", "a;b,c", "\"3, BLOCK_00\"", "\"a;b,c\""},
      {"semicolon columns", ';', ',', "BLOCK_00", "a;b,c", "3, BLOCK_00", "\"a;b,c\""},
      {"quotes", ';', ',', "Pr\xC3\xBC" "fung", "sagt \"ja\"", "3, Pr\xFC" "fung", "\"sagt \"\"ja\"\"\""},
      // A comment is one line of the head: its line end becomes a blank.
      {"line end", '\t', '.', "Pr\xFC" "fung", "eins\nzwei", "3, Pr\xFC" "fung", "eins zwei"},
  };
  for (const auto& c : cases) {
    ascii_exp.column_separator = c.column;
    ascii_exp.decimal_separator = c.decimal;
    state::set_record_text(state::datalog.block_name[3], c.block_name);
    const QString file = path("quoted.csv");
    ASSERT_EQ(open_export_file(file), 1);
    ASSERT_EQ(export_datalogger(c.comment), 1);
    ASSERT_EQ(publish_export_file(false), 1);
    const QByteArray S(1, c.column);
    const QByteArray bytes = read(file);
    EXPECT_TRUE(bytes.contains("Datalogger: " + S + " " + c.block_cell + " " + S + "\r\n")) << c.what << "\n" << bytes.constData();
    EXPECT_TRUE(bytes.contains("Kommentar : " + S + " " + c.comment_cell + " " + S + "\r\n")) << c.what << "\n" << bytes.constData();
  }
}

// ---- workbook ------------------------------------------------------------------------

// The number in column B beside a caption of the statistics sheet.
std::string statistic(const std::map<std::string, std::string>& cells, const std::string& caption) {
  // Looks on sheet Statistik for the column-A cell whose text is the caption. It returns the B
  // cell of that row, "" when that row has no B cell, and "missing" when no caption matches.
  for (const auto& [ref, value] : cells)
    if (ref.rfind("Statistik!A", 0) == 0 && value == "s " + caption) {
      // "Statistik!A" is 11 characters long, so substr(11) is the row; "Statistik!A7", for
      // example, reads "Statistik!B7".
      const auto found = cells.find("Statistik!B" + ref.substr(11));
      return found == cells.end() ? "" : found->second;
    }
  return "missing";
}

// "d SERIAL FORMAT" -> the serial day number.
double serial_of(const std::string& cell) { return cell.size() > 2 ? std::stod(cell.substr(2)) : -1.0; }

// The over-range record ">>>" leaves column B empty, puts its text in D, and counts as a status
// message, not a value. Values are scaled to ohms: 12.345 mOhm becomes 0.012345, and 1.5 kOhm
// becomes 1500.
TEST_F(LoggerFile, WorkbookHoldsNumbersDateTimesStatisticsAndAChart) {
  dl_data.clear();
  add_record("12.345 mOhm", "15.01.2013", "16:18:17:50");
  add_record(">>>", "15.01.2013", "16:18:18:00");
  add_record("1.5 kOhm", "15.01.13", "16:18:19:05");
  dl_readout = {3, 5, 7, 0, 1};
  state::set_record_text(state::datalog.block_name[3], "Pr\xC3\xBC" "fung");
  auto& cmp = state::compare;
  cmp.state = 1;
  cmp.limit_count = 2;
  // limit[2] is written as the "<" limit and limit[1] as the ">" limit, as the captions below
  // expect.
  cmp.limit[2] = 0.01;
  cmp.limit[1] = 2000.0;
  const QString file = path("block.xlsx");
  QString error;
  // The comment is given in Latin-1, with 0xB5 for µ; the cell must hold it as the text "Charge
  // µ12".
  ASSERT_EQ(export_datalogger_workbook(file, "Charge \xB5" "12", &error), 1) << error.toStdString();

  const auto cells = workbook_cells(file);
  const std::map<std::string, std::string> expected = {
      {"Datenlogger!A1", "s Zähler"},       {"Datenlogger!B1", "s Wert [Ohm]"},
      {"Datenlogger!C1", "s Datum und Uhrzeit"}, {"Datenlogger!D1", "s Meldung"},
      {"Datenlogger!A2", "n 5"},            {"Datenlogger!B2", "n 0.012345"},
      {"Datenlogger!A3", "n 6"},            {"Datenlogger!D3", "s >>>"},
      {"Datenlogger!A4", "n 7"},            {"Datenlogger!B4", "n 1500"},
      {"Statistik!B3", "s 3, Prüfung"},     {"Statistik!B4", "s Charge µ12"},
  };
  for (const auto& [ref, value] : expected) {
    const auto found = cells.find(ref);
    EXPECT_EQ(found == cells.end() ? "missing" : found->second, value) << ref;
  }
  EXPECT_EQ(cells.count("Datenlogger!B3"), 0u) << "over range is an empty cell, not 0";
  // 15.01.2013 16:18:17.50 as a date-time with milliseconds.
  const std::string when = cells.count("Datenlogger!C2") ? cells.at("Datenlogger!C2") : "";
  ASSERT_EQ(when.rfind("d ", 0), 0u) << when;
  EXPECT_NE(when.find("hh:mm:ss.000"), std::string::npos) << when;
  // 41289 is 15.01.2013 as a serial day counted from 30.12.1899. The time's last field is
  // hundredths, so "16:18:17:50" adds (16*3600 + 18*60 + 17.5) / 86400 of a day; "15.01.13" maps
  // to the same day.
  EXPECT_NEAR(serial_of(when), 41289 + (16 * 3600 + 18 * 60 + 17.5) / 86400.0, 1e-8);
  EXPECT_NEAR(serial_of(cells.count("Datenlogger!C4") ? cells.at("Datenlogger!C4") : ""),
              41289 + (16 * 3600 + 18 * 60 + 19.05) / 86400.0, 1e-8);

  EXPECT_EQ(statistic(cells, "Anzahl der Werte"), "n 2");
  EXPECT_EQ(statistic(cells, "Statusmeldungen"), "n 1");
  EXPECT_EQ(statistic(cells, "Minimum [Ohm]"), "n 0.012345");
  EXPECT_EQ(statistic(cells, "Maximum [Ohm]"), "n 1500");
  // The device statistics come from the stored texts, scaled like the values: "12.001 mOhm" gives
  // 0.012001.
  EXPECT_EQ(statistic(cells, "Minimum laut Gerät [Ohm]"), "n 0.012001");
  EXPECT_EQ(statistic(cells, "Std.Abweichung laut Gerät [Ohm]"), "n 0.0001");
  EXPECT_EQ(statistic(cells, "Anzahl der Komparatorgrenzen"), "n 2");
  EXPECT_EQ(statistic(cells, "Grenzwert < [Ohm]"), "n 0.01");
  EXPECT_EQ(statistic(cells, "Grenzwert > [Ohm]"), "n 2000");
  EXPECT_EQ(cells.count("SHEET Diagramm"), 1u);
  // The values and both limits as lines of one chart.
  EXPECT_EQ(cells.count("CHART 1") ? cells.at("CHART 1") : "", "scatterChart series=3");
}

// A run stored as a workbook: a tab-separated record line by line while it
// goes on, the workbook when storing ends, then the record is gone.
TEST_F(ExportRun, MeasuredValuesGoToAWorkbookWhenStoringEnds) {
  // While storing runs, each value is appended to the tab-separated record "<workbook>.txt" with
  // point decimals. finish_measured_value_file builds the workbook from that record and then
  // removes it.
  const QString file = path("lauf.xlsx");
  const QString record = file + ".txt";
  QString error;
  const auto before = QDateTime::currentDateTime();
  ASSERT_EQ(open_measured_value_workbook(file, "Serie A", &error), 1) << error.toStdString();
  // Opening the workbook run sets measure_store_mode to 1.
  EXPECT_EQ(measure_store_mode, 1);
  for (const char* shown : {"12.345 mOhm, IO", ">>> Over Range", "0.99 Ohm"})
    ASSERT_EQ(export_measure_value(shown), 1) << shown;
  EXPECT_EQ(read(record), "norvane Tessaro Typ 4817 : \t 15.01.2013 \t\r\nKommentar : \t Serie A \t\r\n\r\n"
                          "Uhrzeit \t Wert \t Einheit \t Komparator Status \t\r\n"
                          "16:18:17 \t 12.345 \t mOhm \t IO \t\r\n16:18:17 \t " + l1("Übersteuert   ") +
                          " \t  \t  \t\r\n16:18:17 \t 0.99 \t Ohm \t  \t\r\n");
  EXPECT_FALSE(QFileInfo::exists(file)) << "the workbook comes at the end";
  ASSERT_EQ(finish_measured_value_file(&error), 1) << error.toStdString();
  const auto after = QDateTime::currentDateTime();
  EXPECT_FALSE(QFileInfo::exists(record));

  const auto cells = workbook_cells(file);
  EXPECT_EQ(cells.count("Messwerte!B2") ? cells.at("Messwerte!B2") : "", "n 0.012345");
  EXPECT_EQ(cells.count("Messwerte!D2") ? cells.at("Messwerte!D2") : "", "s IO");
  EXPECT_EQ(cells.count("Messwerte!B3"), 0u);
  // An over-range text is kept whole in column E, and column B stays empty.
  EXPECT_EQ(cells.count("Messwerte!E3") ? cells.at("Messwerte!E3") : "", "s >>> Over Range");
  EXPECT_EQ(cells.count("Messwerte!B4") ? cells.at("Messwerte!B4") : "", "n 0.99");
  // Each value's local time, to the millisecond.
  const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC);
  // Both sides are taken as UTC, so no zone offset enters the serial. The record used the fixed
  // clock, 16:18:17, but the workbook cell must lie between before and after, which shows it holds
  // the value's own local time.
  auto serial = [&](const QDateTime& t) { return epoch.msecsTo(QDateTime(t.date(), t.time(), Qt::UTC)) / 86400000.0; };
  const double taken = serial_of(cells.count("Messwerte!C2") ? cells.at("Messwerte!C2") : "");
  EXPECT_GE(taken, serial(before) - 1e-8);
  EXPECT_LE(taken, serial(after) + 1e-8);
  EXPECT_EQ(statistic(cells, "Anzahl der Werte"), "n 2");
  EXPECT_EQ(statistic(cells, "Statusmeldungen"), "n 1");
  // One series only: no comparator limits are set in this test.
  EXPECT_EQ(cells.count("CHART 1") ? cells.at("CHART 1") : "", "scatterChart series=1");

  // Where nothing can be written nothing is open, and nothing is left behind.
  EXPECT_EQ(open_measured_value_workbook(path("fehlt/lauf.xlsx"), "", &error), -1);
  EXPECT_FALSE(error.isEmpty());
  EXPECT_EQ(export_measure_value("1.0 Ohm"), -1);
  free_logger_buffers();
  // A workbook from freed buffers fails and leaves no file.
  EXPECT_EQ(export_datalogger_workbook(path("leer.xlsx"), "", &error), -1);
  EXPECT_FALSE(QFileInfo::exists(path("leer.xlsx")));
}

// ---- export.exp -------------------------------------------------------------------------

struct TypesCase {
  const char* name;
  QByteArray file;
  std::vector<std::pair<const char*, const char*>> types;
  bool too_many;
};
void PrintTo(const TypesCase& c, std::ostream* os) { *os << c.name; }


class ExportTypes : public ExportRun, public ::testing::WithParamInterface<TypesCase> {};

// n lines of the form "TypN fN.for" with CR LF, numbered from 0.
QByteArray entries(int n) {
  QByteArray text;
  for (int i = 0; i < n; ++i) text += "Typ" + QByteArray::number(i) + " f" + QByteArray::number(i) + ".for\r\n";
  return text;
}

// export_type_last is the last filled index, so the count is export_type_last + 1; an empty list
// gives -1.
TEST_P(ExportTypes, AreReadUpToTheEndMark) {
  const TypesCase& c = GetParam();
  write(format_file("export.exp"), c.file);
  // The list holds ten types at most. Eleven lines bring one error popup, answered OK by the
  // script, and the first ten are kept.
  if (c.too_many) ui::test::script().answer_next(ui::test::Answer::ok());
  ASSERT_EQ(get_export_types(), 1);
  ASSERT_EQ(export_type_last + 1, static_cast<int>(c.types.size()));
  for (std::size_t i = 0; i < c.types.size(); ++i) {
    EXPECT_STREQ(export_type_name[i], c.types[i].first) << i;
    EXPECT_STREQ(export_type_file[i], c.types[i].second) << i;
  }
  if (c.too_many) {
    ASSERT_EQ(ui::test::shown().size(), 1u);
    EXPECT_EQ(ui::test::shown()[0].title, QStringLiteral("Fehler-Meldung :"));
    EXPECT_EQ(ui::test::shown()[0].text, QStringLiteral("Zu viele Export Type"));
  } else {
    EXPECT_TRUE(ui::test::shown().empty());
  }
}

const std::vector<std::pair<const char*, const char*>> kTen = {
    {"Typ0", "f0.for"}, {"Typ1", "f1.for"}, {"Typ2", "f2.for"}, {"Typ3", "f3.for"}, {"Typ4", "f4.for"},
    {"Typ5", "f5.for"}, {"Typ6", "f6.for"}, {"Typ7", "f7.for"}, {"Typ8", "f8.for"}, {"Typ9", "f9.for"}};

// Lines after "<ende>" are ignored, and a list without the mark is read to the end of the file.
// Per "Malformed", a name is cut to 20 characters and a file to 14.
INSTANTIATE_TEST_SUITE_P(
    Files, ExportTypes,
    ::testing::Values(
        TypesCase{"ThreeAndEnd", entries(3) + "<ende>\r\nTyp9 f9.for\r\n", {{"Typ0", "f0.for"}, {"Typ1", "f1.for"}, {"Typ2", "f2.for"}}, false},
        TypesCase{"OnlyEnd", "<ende>\n", {}, false},
        TypesCase{"Empty", "", {}, false},
        TypesCase{"TenAreTooMany", entries(11), kTen, true},
        TypesCase{"NoEndMark", "Tabelle csv.for", {{"Tabelle", "csv.for"}}, false},
        // Words are cut to their fields; a long line stays one entry; a
        // missing word is an empty field; bytes of a binary file are kept
        // only up to a NUL.
        TypesCase{"Malformed",
                  "Ein_sehr_langer_Typname_ueber_20 eine_viel_zu_lange_datei.for\r\n" +
                      QByteArray(300, 'x') + " lang.for\r\nNurName\r\n\r\nBin\x01\xff a" + QByteArray(1, '\0') +
                      "b.for\r\n<ende>",
                  {{"Ein_sehr_langer_Typn", "eine_viel_zu_l"},
                   {"xxxxxxxxxxxxxxxxxxxx", ""},
                   {"NurName", ""},
                   {"", ""},
                   {"Bin\x01\xff", "a"}},
                  false}),
    [](const auto& info) { return std::string(info.param.name); });

// A missing export.exp and a named pipe in its place both give -1 and the same single popup.
TEST_F(ExportRun, AMissingOrUnusualTypeListIsReported) {
  for (bool pipe : {false, true}) {
    if (pipe) {
      ASSERT_TRUE(make_pipe(format_file("export.exp")));
    }
    ui::test::clear_shown();
    ui::test::script().answer_next(ui::test::Answer::ok());
    EXPECT_EQ(get_export_types(), -1);
    ASSERT_EQ(ui::test::shown().size(), 1u);
    EXPECT_EQ(ui::test::shown()[0].title, QStringLiteral("Fehler-Meldung :"));
    EXPECT_EQ(ui::test::shown()[0].text, QString::fromUtf8("Kann Datei : export.exp nicht öffnnen"));
  }
}

// ---- format files ---------------------------------------------------------------------------

struct FormatCase {
  const char* name;
  QByteArray file;
  int max_lines;
  const char* extension;
  char decimal, column;
};
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class FormatFiles : public ExportRun, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(FormatFiles, AreReadLineByLine) {
  const FormatCase& c = GetParam();
  write(format_file("test.for"), c.file);
  // Known old values (format, extension, decimal, column, max_lines), so a field the loader did
  // not write would show.
  ascii_exp = {"test.for", ".old", '.', ',', 42};
  ASSERT_EQ(load_export_para(), 1);
  EXPECT_EQ(ascii_exp.max_lines, c.max_lines);
  EXPECT_STREQ(ascii_exp.extension, c.extension);
  EXPECT_EQ(ascii_exp.decimal_separator, c.decimal);
  EXPECT_EQ(ascii_exp.column_separator, c.column);
  EXPECT_STREQ(ascii_exp.format_file, "test.for");
}

// LF and CR LF both work, leading blanks before the extension are skipped, a blank or tab can be
// the column separator, and a number too large for int is clamped to 2147483647.
INSTANTIATE_TEST_SUITE_P(
    Files, FormatFiles,
    ::testing::Values(
        FormatCase{"AsWritten", "500 \t\t   Max Anzahl der Zeilen\r\n.dat        Datei Extension\r\n,         Dezimal Trenner\r\n;         SpaltenTrenner", 500, ".dat", ',', ';'},
        FormatCase{"UnixLineEnds", "7\n.txt\n,\n\tSpaltenTrenner\n", 7, ".txt", ',', '\t'},
        FormatCase{"BlankSeparator", "7\n .txt\n,\n \n", 7, ".txt", ',', ' '},
        FormatCase{"HugeNumber", "99999999999999999999\n.txt\n,\n;\n", 2147483647, ".txt", ',', ';'}),
    [](const auto& info) { return std::string(info.param.name); });

// A damaged format would write files without columns or numbers: it is
// refused with the line that is not usable, and the format in use stays.
TEST_F(ExportRun, ADamagedFormatFileIsRefusedNamingTheLine) {
  const struct {
    const char* name;
    QByteArray file;
    int line;
  } cases[] = {
      {"empty", "", 1},
      {"no number", "x\n.txt\n,\n;\n", 1},
      {"a NUL first", QByteArray("\0\xff\x01\n\0\0\n\0\n", 9) + QByteArray(5000, '\xfe'), 1},
      {"empty lines", "\n\n\n\n", 1},
      {"one line", "99999999999999999999\n", 2},
      {"extension too long", "7\n.extension_far_too_long\n,\n;\n", 2},
      {"extension without point", "7\ntxt\n,\n;\n", 2},
      {"extension with a folder", "7\n./tx\n,\n;\n", 2},
      {"two lines", "7\n.txt\n", 3},
      {"control character", "7\n.txt\n\x01\n;\n", 3},
      {"empty fourth line", "7\n.txt\n,\n\n", 4},
      {"the same separators", "7\n.txt\n;\n;\n", 4},
      {"a quote between the columns", "7\n.txt\n,\n\"\n", 4},
  };
  // Each damaged file gives one popup with the line number and leaves every ascii_exp field as it
  // was. The headless open gives the same text and does not create the target.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write(format_file("test.for"), c.file);
    ascii_exp = {"test.for", ".old", '.', ',', 42};
    ui::test::clear_shown();
    ui::test::script().answer_next(ui::test::Answer::ok());
    EXPECT_EQ(load_export_para(), -1);
    ASSERT_EQ(ui::test::shown().size(), 1u);
    EXPECT_EQ(ui::test::shown()[0].text, QString::fromUtf8("Exportformat test.for ist beschädigt (Zeile %1)").arg(c.line));
    EXPECT_STREQ(ascii_exp.extension, ".old");
    EXPECT_EQ(ascii_exp.decimal_separator, '.');
    EXPECT_EQ(ascii_exp.column_separator, ',');
    EXPECT_EQ(ascii_exp.max_lines, 42);

    // Without popups the same refusal, and no file is written.
    const QString target = path("nie.csv");
    QString error;
    EXPECT_EQ(open_measured_value_file("test.for", target, "", &error), -1);
    EXPECT_EQ(error, QString::fromUtf8("Exportformat test.for ist beschädigt (Zeile %1)").arg(c.line));
    EXPECT_FALSE(QFileInfo::exists(target));
  }
}

// A format is named by its file inside the format folders: a path or a
// name longer than the record holds is refused, not read or cut.
TEST_F(ExportRun, AFormatNameIsANameNotAPath) {
  write(format_file("csv_en.for"), format_bytes(".csv", '.', ',', 1));
  write(format_file("csv_en.for_lang"), format_bytes(".csv", '.', ',', 1));
  // An absolute path, a relative path, a name longer than the field (its file exists), an empty
  // name and ".." are all refused with an error starting "Exportformat ".
  for (const char* name : {"/etc/passwd", "../format.for/csv_en.for", "csv_en.for_lang", "", ".."}) {
    SCOPED_TRACE(name);
    QString error;
    EXPECT_EQ(open_measured_value_file(name, path("x.csv"), "", &error), -1);
    EXPECT_TRUE(error.startsWith(QString::fromUtf8("Exportformat "))) << error.toStdString();
  }
  EXPECT_FALSE(QFileInfo::exists(path("x.csv")));
}

// An installed program's folder is read-only: the operator's formats live in
// the user's data folder and are read from there first; then the delivered
// ones beside the program (a build folder), then those installed in the share
// folder beside the program's bin folder.
TEST_F(ExportRun, FormatsComeFromTheUsersFolderThenBesideTheProgramThenTheInstallation) {
  // bin serves as the program folder through curr_dir. The installed folder lies in the share
  // folder beside bin, two levels up.
  const QString bin = path("usr/bin");
  const QString beside = QDir(bin).filePath("format.for");
  const QString installed = path("usr/share/tessaro4817/format.for");
  const QString user = QFileInfo(user_format_file("user.for")).path();
  for (const QString& folder : {beside, installed, user}) ASSERT_TRUE(QDir().mkpath(folder));
  std::snprintf(curr_dir, sizeof curr_dir, "%s", QFile::encodeName(bin).constData());

  // max_lines tells which copy was read: 1 the user's, 2 beside, 3 installed.
  struct Case {
    const char* name;
    bool in_user, in_beside, in_installed;
    int read;
  };
  const Case cases[] = {
      {"all three", true, true, true, 1},
      {"user and installed", true, false, true, 1},
      {"beside and installed", false, true, true, 2},
      {"installed only", false, false, true, 3},
  };
  for (const Case& c : cases) {
    const std::pair<QString, bool> copies[] = {{user, c.in_user}, {beside, c.in_beside}, {installed, c.in_installed}};
    int max_lines = 1;
    for (const auto& [folder, present] : copies) {
      const QString file = QDir(folder).filePath("user.for");
      // Removing first keeps a copy from the previous case from answering.
      QFile::remove(file);
      if (present) write(file, format_bytes(".txt", ',', ';', max_lines));
      ++max_lines;
    }
    ascii_exp = {};
    state::set_record_text(ascii_exp.format_file, "user.for");
    ASSERT_EQ(load_export_para(), 1) << c.name;
    EXPECT_EQ(ascii_exp.max_lines, c.read) << c.name;
  }

  // Saving goes to the user's folder and leaves the installed copy alone.
  const QByteArray installed_before = read(QDir(installed).filePath("user.for"));
  state::set_record_text(ascii_exp.extension, ".dat");
  ASSERT_EQ(save_export_para(), 1);
  // The save writes what was loaded last, the user's copy with max_lines 1, with the extension now
  // ".dat".
  EXPECT_EQ(read(user_format_file("user.for")), format_bytes(".dat", ',', ';', 3));
  // file_name holds the path the save wrote to, in native separators.
  EXPECT_EQ(QString::fromLatin1(file_name), QDir::toNativeSeparators(user_format_file("user.for")));
  EXPECT_EQ(read(QDir(installed).filePath("user.for")), installed_before);
  EXPECT_FALSE(QFileInfo::exists(QDir(beside).filePath("user.for")));

  // The list of export types, installed only.
  write(QDir(installed).filePath("export.exp"), "Benutzer_Format user.for\n<ende>\n");
  // With export.exp present only in the installed folder, it is still found and loads without a
  // popup.
  ASSERT_EQ(get_export_types(), 1);
  EXPECT_EQ(export_type_last, 0);
  EXPECT_STREQ(export_type_file[0], "user.for");
  EXPECT_TRUE(ui::test::shown().empty());
}

// A missing file, a named pipe and a folder given as the format each give -1 and a popup naming
// that file.
TEST_F(ExportRun, AMissingOrUnusualFormatFileIsReported) {
  ASSERT_TRUE(make_pipe(format_file("pipe.for")));
  ASSERT_TRUE(QDir(path("format.for")).mkdir(QStringLiteral("dir.for")));
  for (const char* name : {"fehlt.for", "pipe.for", "dir.for"}) {
    ascii_exp = {};
    state::set_record_text(ascii_exp.format_file, name);
    ui::test::clear_shown();
    ui::test::script().answer_next(ui::test::Answer::ok());
    EXPECT_EQ(load_export_para(), -1) << name;
    ASSERT_EQ(ui::test::shown().size(), 1u) << name;
    EXPECT_EQ(ui::test::shown()[0].text, QString::fromUtf8("Kann Datei : %1 nicht öffnnen").arg(name));
  }
  // Saving over a named pipe (where the operator's formats go) is refused the same way.
  ASSERT_TRUE(QDir().mkpath(QFileInfo(user_format_file("pipe.for")).path()));
  ASSERT_TRUE(make_pipe(user_format_file("pipe.for")));
  state::set_record_text(ascii_exp.format_file, "pipe.for");
  ui::test::script().answer_next(ui::test::Answer::ok());
  EXPECT_EQ(save_export_para(), -1);
  EXPECT_EQ(ui::test::shown().back().text, QString::fromUtf8("Kann Datei : pipe.for nicht öffnnen"));
}

// The delivered list and formats follow the same forms: each type names a
// format that loads.
TEST_F(ExportRun, DeliveredFormatsLoad) {
  // The delivered list and formats are copied into the test's program folder before they are read.
  const QDir delivered(QStringLiteral(TESSARO_FORMAT_DIR));
  for (const QString& name : delivered.entryList(QDir::Files))
    ASSERT_TRUE(QFile::copy(delivered.filePath(name), format_file(name.toUtf8().constData())));
  ASSERT_EQ(get_export_types(), 1);
  // At least three types must be listed.
  ASSERT_GE(export_type_last, 2);
  bool german = false, english = false, user = false;
  for (int i = 0; i <= export_type_last; ++i) {
    ascii_exp = {};
    // Copying the whole field brings the name's terminator along.
    std::memcpy(ascii_exp.format_file, export_type_file[i], sizeof ascii_exp.format_file);
    ASSERT_EQ(load_export_para(), 1) << export_type_file[i];
    EXPECT_EQ(std::strlen(ascii_exp.extension), 4u);
    german |= ascii_exp.column_separator == ';' && ascii_exp.decimal_separator == ',';
    english |= ascii_exp.column_separator == ',' && ascii_exp.decimal_separator == '.';
    user |= std::strcmp(export_type_file[i], "user.for") == 0;
  }
  // Among the delivered formats there must be one with ";" columns and "," decimals, one with ","
  // columns and "." decimals, and the user's format.
  EXPECT_TRUE(german && english && user);
  EXPECT_TRUE(ui::test::shown().empty());
}

}  // namespace
