/*
 * Holds this run's replacement for the user data folder and builds the three-folder search list
 * for data files. The first folder is the replacement or Qt's AppDataLocation, then the program's
 * own folder from curr_dir. The last is the share folder derived from it.
 */
#include "DataFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cstring>

#include "Session.h"

namespace {

QString folder_override;

}  // namespace

void set_program_names() {
  QCoreApplication::setOrganizationName(QStringLiteral("norvane"));
  QCoreApplication::setApplicationName(QStringLiteral("tessaro4817"));
}

QString user_data_folder() {
  if (!folder_override.isEmpty()) return folder_override;
  return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

void set_user_data_folder(const QString& folder) { folder_override = folder; }

QStringList data_folders(const QString& sub) {
  // curr_dir is read up to its first NUL, and never past its own size, so a full buffer without a
  // terminator still stays in bounds.
  const QDir program(QString::fromLatin1(curr_dir, static_cast<int>(strnlen(curr_dir, sizeof curr_dir))));
  // cleanPath resolves the "." and ".." steps of the joined share path.
  return {QDir(user_data_folder()).filePath(sub), program.filePath(sub),
          QDir::cleanPath(program.filePath(QStringLiteral(TESSARO_SHARE_FROM_BIN "/") + sub))};
}

QString find_data_file(const QString& sub, const QString& name) {
  for (const QString& folder : data_folders(sub)) {
    const QString path = QDir(folder).filePath(name);
    // The first existing path wins, so a user's copy hides the shipped one of the same name.
    if (QFileInfo::exists(path)) return path;
  }
  return {};
}
