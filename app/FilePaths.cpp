#include "FilePaths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QString>

#include <cstdio>
#include <cstring>

#include "ui.h"

#ifdef _WIN32
#include <shlobj.h>
#endif

StoragePaths st_file_paths;

namespace {

std::string root_override;

const char kPathsFile[] = "paths.stp";

// Record texts are Latin-1; the file system takes them through QString.
QString qpath(const std::string& latin1) { return QString::fromLatin1(latin1); }

void copy_path(char (&field)[FILE_PATH_SIZE], const std::string& text) {
  std::snprintf(field, sizeof field, "%s", text.c_str());
}

std::string joined(const std::string& path, const char* name) {
  return path + PATH_SEPARATOR + name;
}

std::string default_root() {
  char documents[FILE_PATH_SIZE] = {};
  CVIGetWindowsCommonDocumentsPath(documents);
  return joined(joined(documents, "norvane"), "Tessaro 4817");
}

void report(const char* title, const char* text) {
  ui::message_popup(QString::fromUtf8(title), QString::fromUtf8(text));
}

}  // namespace

int CVIGetWindowsCommonDocumentsPath(char* path) {
#ifdef _WIN32
  return static_cast<int>(
      SHGetFolderPathA(nullptr, CSIDL_COMMON_DOCUMENTS, nullptr, SHGFP_TYPE_CURRENT, path));
#else
  QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (documents.isEmpty()) documents = QDir::homePath();
  std::snprintf(path, FILE_PATH_SIZE, "%s", documents.toLatin1().constData());
  return 0;
#endif
}

void set_storage_root(const std::string& latin1_path) { root_override = latin1_path; }

std::string storage_root() { return root_override.empty() ? default_root() : root_override; }

std::string storage_file(const char* name) { return joined(storage_root(), name); }

void AssignDefaultFilePaths(StoragePaths* paths) {
  const std::string root = storage_root();
  copy_path(paths->backup_path, joined(root, "Backup"));
  copy_path(paths->config_path, joined(root, "Config"));
  copy_path(paths->measval_path, joined(root, "Measurement Values"));
  copy_path(paths->datalogger_path, joined(root, "Datalogger"));
}

int CreateDirFromPath(const char* path) {
  const std::string text = path;
  if (QFileInfo(qpath(text)).isDir()) return 1;
  QDir dir;
  // Every failure (the drive or the file-system root, a folder that
  // exists, one that cannot be made) is harmless: the next step shows it.
  for (size_t pos = text.find(PATH_SEPARATOR); pos != std::string::npos;
       pos = text.find(PATH_SEPARATOR, pos + 1)) {
    if (pos > 0) dir.mkdir(qpath(text.substr(0, pos)));
  }
  dir.mkdir(qpath(text));
  return QFileInfo(qpath(text)).isDir() ? 1 : 0;
}

void CreateStorageDirectories(StoragePaths* paths) {
  CreateDirFromPath(paths->backup_path);
  CreateDirFromPath(paths->config_path);
  CreateDirFromPath(paths->measval_path);
  CreateDirFromPath(paths->datalogger_path);
}

StoragePaths* GetFilePaths() { return &st_file_paths; }

bool file_paths_from_image(const char* data, std::size_t size, StoragePaths* paths, bool* damaged) {
  StoragePaths read{};
  // A short file is no record: it is replaced like a missing one.
  if (size < sizeof read) return false;
  std::memcpy(&read, data, sizeof read);
  // The file is the record and nothing else.
  *damaged = size != sizeof read;
  char* const fields[] = {read.backup_path, read.config_path, read.measval_path, read.datalogger_path};
  // A damaged file may fill a field to its end; everything that uses a
  // path reads it up to its terminator.
  for (char* field : fields) {
    *damaged |= std::memchr(field, '\0', FILE_PATH_SIZE) == nullptr;
    field[FILE_PATH_SIZE - 1] = '\0';
  }
  // A folder that is not an absolute path would be made relative to
  // wherever the program was started: such a field is damaged, and
  // takes its default like a missing file.
  bool absolute[4];
  for (int i = 0; i < 4; ++i) absolute[i] = QDir::isAbsolutePath(QString::fromLatin1(fields[i]));
  if (!(absolute[0] && absolute[1] && absolute[2] && absolute[3])) {
    *damaged = true;
    StoragePaths defaults{};
    AssignDefaultFilePaths(&defaults);
    const char* const fallbacks[] = {defaults.backup_path, defaults.config_path, defaults.measval_path,
                                     defaults.datalogger_path};
    for (int i = 0; i < 4; ++i)
      if (!absolute[i]) std::snprintf(fields[i], FILE_PATH_SIZE, "%s", fallbacks[i]);
  }
  *paths = read;
  return true;
}

namespace {

// A damaged "paths.stp" is moved aside under a name of its own, so that what
// it held is not lost when the defaults are written in its place. The new
// name, or empty when it could not be moved (it then stays as it is).
QString keep_damaged(const QString& file) {
  const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
  const QString kept = file + QString::fromUtf8(".beschädigt-") + stamp;
  for (int n = 1; n < 100; ++n) {
    const QString name = n == 1 ? kept : kept + QLatin1Char('-') + QString::number(n);
    if (QFileInfo::exists(name)) continue;
    return QFile::rename(file, name) ? name : QString();
  }
  return {};
}

// Said once, when the damaged file is found; the next start finds the
// defaults written (or, when it could not be moved aside, says it again).
void report_damaged(const QString& file, const QString& kept) {
  const QString text = kept.isEmpty()
                           ? QStringLiteral("The stored file paths in %1 are damaged! Default file paths will be "
                                            "set for this run; the damaged file stays as it is.")
                                 .arg(file)
                           : QStringLiteral("The stored file paths were damaged! Default file paths will be set "
                                            "where they were.\nThe damaged file was kept as %1.")
                                 .arg(kept);
  ui::message_popup(QStringLiteral("Error loading file paths"), text);
}

}  // namespace

void LoadFilePathsFromFile(StoragePaths* paths) {
  const QString stored = qpath(storage_file(kPathsFile));
  QFile file(stored);
  if (file.open(QIODevice::ReadOnly)) {
    // One byte more than the record tells a long file from a whole one.
    const QByteArray image = file.read(sizeof(StoragePaths) + 1);
    file.close();
    bool damaged = false;
    const bool record = file_paths_from_image(image.constData(), static_cast<std::size_t>(image.size()), paths, &damaged);
    // An empty file holds nothing to keep: it is taken as a missing one.
    if (!image.isEmpty() && (!record || damaged)) {
      if (!record) AssignDefaultFilePaths(paths);
      CreateStorageDirectories(paths);
      const QString kept = keep_damaged(stored);
      if (!kept.isEmpty()) SaveFilePathsToFile(paths);
      report_damaged(stored, kept);
      return;
    }
    if (record) {
      CreateStorageDirectories(paths);
      return;
    }
  }
  CreateDirFromPath(storage_root().c_str());
  QFile created(qpath(storage_file(kPathsFile)));
  const bool creatable = created.open(QIODevice::WriteOnly | QIODevice::Truncate);
  created.close();
  AssignDefaultFilePaths(paths);
  CreateStorageDirectories(paths);
  if (creatable) {
    SaveFilePathsToFile(paths);
    return;
  }
  report("Error loading file paths",
         "The stored file paths could not be loaded! Default file paths will be set!");
}

void SaveFilePathsToFile(StoragePaths* paths) {
  QFile file(qpath(storage_file(kPathsFile)));
  const bool ok = file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                  file.write(reinterpret_cast<const char*>(paths), sizeof *paths) ==
                      static_cast<qint64>(sizeof *paths) &&
                  file.flush();
  file.close();
  if (!ok) report("Error saving file paths", "The file paths could not be saved!");
}

// ---- storage paths dialog ----------------------------------------------------

namespace {

struct PathRow {
  const char* field_control;
  char (StoragePaths::*field)[FILE_PATH_SIZE];
  const char* default_name;
};

const PathRow kBackupRow{"BACKUP_PATH", &StoragePaths::backup_path, "Backup"};
const PathRow kConfigRow{"CONFIG_PATH", &StoragePaths::config_path, "Config"};
const PathRow kMeasValRow{"MEASVAL_PATH", &StoragePaths::measval_path, "Measurement Values"};
const PathRow kDataLoggerRow{"DATALOGGER_PATH", &StoragePaths::datalogger_path, "Datalogger"};
const PathRow* const kRows[] = {&kConfigRow, &kBackupRow, &kMeasValRow, &kDataLoggerRow};

int browse(int panel, int event, const PathRow& row) {
  if (event != ui::EVENT_COMMIT) return 0;
  const std::string current = ui::to_latin1(ui::get_text(panel, row.field_control));
  // The folder selection can only start in a folder that exists.
  CreateDirFromPath(current.c_str());
  const QString chosen =
      ui::dir_select_popup(QString::fromLatin1(current),
                           QString::fromUtf8("Bitte Verzeichnispfad auswählen..."), true, true);
  if (!chosen.isEmpty()) ui::set_text(panel, row.field_control, QDir::toNativeSeparators(chosen));
  return 0;
}

int take_default(int panel, int event, const PathRow& row) {
  if (event != ui::EVENT_COMMIT) return 0;
  const std::string path = storage_file(row.default_name);
  CreateDirFromPath(path.c_str());
  ui::set_text(panel, row.field_control, QString::fromLatin1(path));
  return 0;
}

}  // namespace

int dirs_panel = 0;

void set_file_paths() {
  const int panel = ui::load_panel(0, "DIRS");
  if (panel <= 0) return;
  dirs_panel = panel;
  for (const PathRow* row : kRows) {
    ui::set_max_length(panel, row->field_control, FILE_PATH_SIZE - 1);
    ui::set_text(panel, row->field_control, ui::from_latin1(st_file_paths.*(row->field)));
  }
  ui::set_close_control(panel, "CANCEL");
  ui::display_popup(panel);
}

int CB_DIRS_PanelBtnOK(int panel, int, int event, int, int) {
  if (event != ui::EVENT_COMMIT) return 0;
  for (const PathRow* row : kRows) {
    char* field = st_file_paths.*(row->field);
    ui::to_latin1(ui::get_text(panel, row->field_control), field, FILE_PATH_SIZE);
  }
  SaveFilePathsToFile(&st_file_paths);
  ui::discard_panel(panel);
  dirs_panel = 0;
  return 0;
}

int CB_DIRS_PanelBtnCancel(int panel, int, int event, int, int) {
  if (event != ui::EVENT_COMMIT) return 0;
  ui::discard_panel(panel);
  dirs_panel = 0;
  return 0;
}

int CB_SelectBackupFilePath(int panel, int, int event, int, int) {
  return browse(panel, event, kBackupRow);
}
int CB_SelectConfigFilePath(int panel, int, int event, int, int) {
  return browse(panel, event, kConfigRow);
}
int CB_SelectMeasValFilePath(int panel, int, int event, int, int) {
  return browse(panel, event, kMeasValRow);
}
int CB_SelectDataLoggerFilePath(int panel, int, int event, int, int) {
  return browse(panel, event, kDataLoggerRow);
}
int CB_SelectBackUpFileDefPath(int panel, int, int event, int, int) {
  return take_default(panel, event, kBackupRow);
}
int CB_SelectConfigFileDefPath(int panel, int, int event, int, int) {
  return take_default(panel, event, kConfigRow);
}
int CB_SelectMeasValFileDefPath(int panel, int, int event, int, int) {
  return take_default(panel, event, kMeasValRow);
}
int CB_SelectDataLoggerFileDefPath(int panel, int, int event, int, int) {
  return take_default(panel, event, kDataLoggerRow);
}
