// A program folder of its own with "format.for", a user's data folder of its
// own (empty), a fixed clock, empty records and readout buffers; the export
// writes into the program folder.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "DataFolders.h"
#include "EXPORT.h"
#include "LoggerData.h"
#include "PanelLink.h"
#include "Session.h"
#include "UiTest.h"
#include "records.h"

namespace exporttest {

// 15.01.2013 16:18:17, with the full year as t_now gives it.
inline std::tm* fixed_clock(std::tm* t) {
  if (!t) return nullptr;
  *t = {};
  t->tm_mday = 15;
  t->tm_mon = 0;
  t->tm_year = 2013;
  t->tm_hour = 16;
  t->tm_min = 18;
  t->tm_sec = 17;
  return t;
}

// Latin-1 bytes from a UTF-8 literal.
inline QByteArray l1(const char* utf8) { return QString::fromUtf8(utf8).toLatin1(); }

class ExportRun : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    ASSERT_TRUE(dir_.isValid());
    std::snprintf(curr_dir, sizeof curr_dir, "%s", QFile::encodeName(dir_.path()).constData());
    ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("format.for")));
    ASSERT_TRUE(user_.isValid());
    set_user_data_folder(user_.path());
    state::clear_records();
    ascii_exp = {};
    measure_store_mode = 0;
    meas_panel_loaded = 0;
    meas_panel = 0;
    free_logger_buffers();
    set_export_clock(fixed_clock);
    set_export_folders(nullptr, nullptr);
  }
  void TearDown() override {
    close_export_file();
    free_logger_buffers();
    set_export_clock(nullptr);
    set_user_data_folder({});
    UiTest::TearDown();
  }

  QString path(const char* name) const { return QDir(dir_.path()).filePath(QString::fromUtf8(name)); }
  QString format_file(const char* name) const { return QDir(path("format.for")).filePath(QString::fromUtf8(name)); }
  // A format of the operator's, in the user's data folder.
  QString user_format_file(const char* name) const {
    return QDir(user_.filePath(QStringLiteral("format.for"))).filePath(QString::fromUtf8(name));
  }

  static void write(const QString& file, const QByteArray& bytes) {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
  }
  static QByteArray read(const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  static bool make_pipe(const QString& file) { return ::mkfifo(QFile::encodeName(file).constData(), 0600) == 0; }

  // A format file as the program writes it.
  static QByteArray format_bytes(const char* extension, char decimal, char column, int max_lines = 1000) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "%d \t\t   Max Anzahl der Zeilen\r\n%4s        Datei Extension\r\n%c         Dezimal Trenner\r\n"
                  "%c         SpaltenTrenner",
                  max_lines, extension, decimal, column);
    return text;
  }
  void write_format(const char* name, const char* extension, char decimal, char column, int max_lines = 1000) {
    write(format_file(name), format_bytes(extension, decimal, column, max_lines));
  }

  // Semicolon between the columns, decimal comma.
  static void use_semicolon_comma() {
    ascii_exp.column_separator = ';';
    ascii_exp.decimal_separator = ',';
    state::set_record_text(ascii_exp.extension, ".csv");
  }

  static void add_record(const char* value, const char* date, const char* time) {
    dl_record r{};
    state::set_record_text(r.value, value);
    state::set_record_text(r.date, date);
    state::set_record_text(r.time, time);
    dl_data.push_back(r);
    dl_num_value.push_back(0.0f);
    dl_mem_counts = static_cast<int>(dl_data.size());
    dl_buffers_allocated = 1;
  }

  QTemporaryDir dir_, user_;
};

}  // namespace exporttest
