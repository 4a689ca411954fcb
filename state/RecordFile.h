// Files of record sets (configuration and backup files): choosing one,
// reading it whole, writing it so that an interrupted write never leaves a
// file that looks complete. Every failure is reported to the operator here.
#pragma once

#include <QByteArray>
#include <QSaveFile>
#include <QString>

#include <cstddef>

#include "ui.h"

constexpr int FILE_NAME_SIZE = 260;
// The path chosen in the last file selection (Latin-1); the export dialogs
// start from it too.
extern char file_name[FILE_NAME_SIZE];

namespace recordfile {

// The file selection popup with a restricted extension and folder creation
// allowed. Puts the choice into file_name; empty when nothing was chosen.
QString choose(const char* folder, const char* pattern, const QString& title, ui::FileSelectMode mode);

// The whole file into `image` when it has exactly `size` bytes. Otherwise
// reports it (cannot be opened, or the wrong length) and returns false:
// a file that is not one of ours must not overwrite half the records.
bool read_exact(const QString& path, std::size_t size, QByteArray& image);

// Writes beside the target and replaces it only when everything was written,
// so a failed write leaves the old file (or none) behind.
class Writer {
 public:
  // False, after reporting, when the file cannot be created.
  bool open(const QString& path);
  void write(const QByteArray& bytes);
  // True when every byte reached the file and it replaced the target;
  // otherwise the partial file is gone. Reports nothing: see report_incomplete.
  bool commit();
  // Drops what was written; the target stays as it was.
  void discard();
  const QString& path() const { return path_; }

 private:
  QSaveFile file_;
  QString path_;
  bool failed_ = false;
};

// True when `path` names a regular file (through links) or nothing yet.
// A named pipe or a device would block the program or never end; such a
// path is reported as one that cannot be opened.
bool regular_or_absent(const QString& path);

// "Kann Datei : <path> nicht öffnnen" in an error popup.
void report_cannot_open(const QString& path);
// The write of <path> did not complete; nothing was left under its name.
void report_incomplete(const QString& path);

}  // namespace recordfile
