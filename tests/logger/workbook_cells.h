// A written workbook read back for the tests.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QProcess>
#include <QString>

#include <map>
#include <string>

// The cells of a workbook as an independent reader (Python's zipfile and
// XML) sees them: "Sheet!A1" -> "s text", "n number" or "d number format";
// charts under "CHART n".
inline std::map<std::string, std::string> workbook_cells(const QString& file) {
  QProcess reader;
  reader.start(QStringLiteral("python3"), {QStringLiteral(TESSARO_XLSX_READER), file});
  EXPECT_TRUE(reader.waitForFinished(30000));
  EXPECT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().constData();
  std::map<std::string, std::string> cells;
  int charts = 0;
  for (const QByteArray& line : reader.readAllStandardOutput().split('\n')) {
    const std::string text = QString::fromUtf8(line).toStdString();
    if (text.rfind("CELL ", 0) == 0) {
      const std::size_t blank = text.find(' ', 5);
      cells[text.substr(5, blank - 5)] = text.substr(blank + 1);
    } else if (text.rfind("CHART ", 0) == 0) {
      cells["CHART " + std::to_string(++charts)] = text.substr(text.find(' ', 6) + 1);
    } else if (text.rfind("SHEET ", 0) == 0) {
      cells["SHEET " + text.substr(6)] = "";
    }
  }
  return cells;
}

