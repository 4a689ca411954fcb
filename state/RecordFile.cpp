/*
 * Runs the file selection and keeps the chosen path in file_name. read_exact and Writer::open
 * refuse any path that is neither a regular file nor absent. Writer gathers writes in a QSaveFile
 * and replaces the target only in commit.
 */
#include "RecordFile.h"

#include <QFile>
#include <QFileInfo>

char file_name[FILE_NAME_SIZE];

namespace recordfile {

namespace {

const QString kErrorTitle = QStringLiteral("Fehler-Meldung :");

}  // namespace

QString choose(const char* folder, const char* pattern, const QString& title, ui::FileSelectMode mode) {
  const QString path = ui::file_select_popup(ui::from_latin1(folder), QString::fromLatin1(pattern), title, mode,
                                             true, true);
  // An empty choice leaves file_name holding the previous path.
  if (!path.isEmpty()) ui::to_latin1(path, file_name, sizeof file_name);
  return path;
}

bool regular_or_absent(const QString& path) {
  const QFileInfo info(path);
  // A path that does not exist but is a symbolic link is a dangling link and is refused.
  return info.isFile() || (!info.exists() && !info.isSymLink());
}

bool read_exact(const QString& path, std::size_t size, QByteArray& image) {
  QFile file(path);
  if (!regular_or_absent(path) || !file.open(QIODevice::ReadOnly)) {
    report_cannot_open(path);
    return false;
  }
  // One byte more than wanted tells a long file from an exact one.
  image = file.read(static_cast<qint64>(size) + 1);
  if (static_cast<std::size_t>(image.size()) == size) return true;
  // A long file was read only to size + 1 bytes, so the file size gives its true length, for
  // example 1500 rather than 1001.
  const qint64 length = file.size() > image.size() ? file.size() : image.size();
  ui::message_popup(kErrorTitle, QString::fromUtf8("Die Datei : %1 hat %2 Bytes statt %3 und wird nicht geladen.")
                                     .arg(path)
                                     .arg(length)
                                     .arg(size));
  return false;
}

bool Writer::open(const QString& path) {
  path_ = path;
  failed_ = false;
  file_.setFileName(path);
  if (regular_or_absent(path) && file_.open(QIODevice::WriteOnly)) return true;
  report_cannot_open(path);
  return false;
}

void Writer::write(const QByteArray& bytes) {
  // Once a write fell short, later writes are skipped; failed_ carries the failure to commit.
  if (failed_) return;
  if (file_.write(bytes) != bytes.size()) failed_ = true;
}

bool Writer::commit() {
  // Buffered bytes fail only when flushed; commit() must not rename then.
  if (failed_ || !file_.flush()) file_.cancelWriting();
  // After cancelWriting, QSaveFile::commit returns false and removes the temporary file.
  return file_.commit() && !failed_;
}

void Writer::discard() {
  file_.cancelWriting();
  // The commit after cancelWriting only removes the temporary file; the target is left untouched.
  file_.commit();
}

void report_cannot_open(const QString& path) {
  ui::message_popup(kErrorTitle, QString::fromUtf8("Kann Datei : %1 nicht öffnnen").arg(path));
}

void report_incomplete(const QString& path) {
  ui::message_popup(kErrorTitle,
                    QString::fromUtf8("Die Datei : %1 konnte nicht vollständig geschrieben werden.").arg(path));
}

}  // namespace recordfile
