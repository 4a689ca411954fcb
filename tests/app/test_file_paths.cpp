// The storage folders: "paths.stp" at start-up, its defaults and messages,
// and the storage paths dialog.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <string>
#include <vector>

#include "FilePaths.h"
#include "app_fixture.h"
#include "ui.h"
#include "ui_test.h"

namespace {

using ui::test::Answer;

// Fixture for loading and saving the storage paths. Its helpers read and write "paths.stp" in
// root() and find the copies kept of damaged files.
class StorageFolders : public apptest::ProgramRun {
 protected:
  bool is_dir(const std::string& path) const { return QFileInfo(QString::fromStdString(path)).isDir(); }
  std::string in_root(const char* name) const { return root() + "/" + name; }
  // Copies the file only when its size matches StoragePaths exactly. Any other size leaves all
  // four fields empty, so same() against real paths fails.
  StoragePaths stored() const {
    StoragePaths p{};
    const QByteArray bytes = file_bytes("paths.stp");
    if (bytes.size() == sizeof p) std::memcpy(&p, bytes.constData(), sizeof p);
    return p;
  }
  // Writes raw bytes over "paths.stp" so a test can plant a truncated or damaged file. The QFile
  // closes at scope exit, so the bytes are on disk before the next load.
  void write_paths(const QByteArray& bytes) {
    QFile file(QDir(QString::fromStdString(root())).filePath("paths.stp"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }
  // The damaged files kept beside "paths.stp", with their bytes.
  std::vector<QByteArray> kept_copies() const {
    std::vector<QByteArray> copies;
    const QDir root_dir(QString::fromStdString(root()));
    for (const QString& name : root_dir.entryList({QString::fromUtf8("paths.stp.beschädigt-*")}, QDir::Files)) {
      QFile file(root_dir.filePath(name));
      if (file.open(QIODevice::ReadOnly)) copies.push_back(file.readAll());
    }
    return copies;
  }
  // The one popup a damaged file gives, naming the copy kept.
  void expect_damage_told_once() {
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].first, QStringLiteral("Error loading file paths"));
    EXPECT_TRUE(messages()[0].second.startsWith(QStringLiteral("The stored file paths were damaged!")))
        << messages()[0].second.toStdString();
    EXPECT_TRUE(messages()[0].second.contains(QString::fromUtf8("paths.stp.beschädigt-")));
  }
  // Uses strcmp, so only the bytes up to each terminator count; anything after a terminator is
  // ignored.
  static bool same(const StoragePaths& a, const StoragePaths& b) {
    return std::strcmp(a.backup_path, b.backup_path) == 0 &&
           std::strcmp(a.config_path, b.config_path) == 0 &&
           std::strcmp(a.measval_path, b.measval_path) == 0 &&
           std::strcmp(a.datalogger_path, b.datalogger_path) == 0;
  }
  // The default layout is four named subfolders of the given base.
  void expect_defaults(const StoragePaths& p, const std::string& base) {
    EXPECT_EQ(std::string(p.backup_path), base + "/Backup");
    EXPECT_EQ(std::string(p.config_path), base + "/Config");
    EXPECT_EQ(std::string(p.measval_path), base + "/Measurement Values");
    EXPECT_EQ(std::string(p.datalogger_path), base + "/Datalogger");
  }
};

// The root does not exist yet, two levels deep. The load must create it and its four folders and
// write a 1040-byte file, four 260-byte fields, all without a message.
TEST_F(StorageFolders, FirstStartCreatesRootFoldersAndPathsFileSilently) {
  const std::string fresh = root() + "/norvane/Tessaro 4817";
  set_storage_root(fresh);
  LoadFilePathsFromFile(&st_file_paths);

  expect_defaults(st_file_paths, fresh);
  for (const char* name : {"Backup", "Config", "Measurement Values", "Datalogger"})
    EXPECT_TRUE(is_dir(fresh + "/" + name)) << name;
  QFile file(QString::fromStdString(fresh + "/paths.stp"));
  EXPECT_EQ(file.size(), 1040);
  EXPECT_TRUE(messages().empty());
}

// The nested parts b/one and c/two check that missing parent folders are created as well.
TEST_F(StorageFolders, StoredPathsAreUsedAndDeletedFoldersComeBack) {
  StoragePaths paths{};
  std::strcpy(paths.backup_path, in_root("b/one").c_str());
  std::strcpy(paths.config_path, in_root("c/two").c_str());
  std::strcpy(paths.measval_path, in_root("m").c_str());
  std::strcpy(paths.datalogger_path, in_root("d").c_str());
  write_paths(QByteArray(reinterpret_cast<const char*>(&paths), sizeof paths));

  LoadFilePathsFromFile(&st_file_paths);
  EXPECT_TRUE(same(st_file_paths, paths));
  for (const char* name : {"b/one", "c/two", "m", "d"}) EXPECT_TRUE(is_dir(in_root(name))) << name;
  // With valid stored paths, no default folder may appear.
  EXPECT_FALSE(is_dir(in_root("Config")));
  EXPECT_TRUE(messages().empty());
}

TEST_F(StorageFolders, ADamagedPathsFileIsKeptBesideSaidOnceAndReplacedByTheDefaults) {
  // 500 bytes is too short to be the struct, and 1041 is one byte too long. Only the short file is
  // checked against the defaults; for the long one the test requires only that memory and the
  // rewritten file agree.
  const QByteArray damaged[] = {QByteArray(500, 'x'), QByteArray(1041, '/')};
  for (const QByteArray& bytes : damaged) {
    SCOPED_TRACE(bytes.size());
    // Removes "paths.stp" and any copies left from the previous round, so kept_copies() sees only
    // this round's copy.
    for (const QString& name : QDir(QString::fromStdString(root())).entryList({QStringLiteral("paths.stp*")}))
      QFile::remove(QDir(QString::fromStdString(root())).filePath(name));
    ui::test::clear_shown();
    write_paths(bytes);
    // One OK is scripted for the single damage message.
    ui::test::script().answer_next(Answer::ok());
    LoadFilePathsFromFile(&st_file_paths);
    if (bytes.size() < 1040) expect_defaults(st_file_paths, root());
    EXPECT_EQ(file_bytes("paths.stp").size(), 1040);
    EXPECT_TRUE(same(stored(), st_file_paths));
    EXPECT_TRUE(is_dir(in_root("Config")));
    expect_damage_told_once();
    EXPECT_EQ(kept_copies(), std::vector<QByteArray>{bytes});

    // The next start finds the file written and says nothing.
    ui::test::clear_shown();
    // The second load reads the file just written, so it must give no message and no second copy.
    LoadFilePathsFromFile(&st_file_paths);
    EXPECT_TRUE(messages().empty());
    EXPECT_EQ(kept_copies().size(), 1u);
  }
}

// A zero-length file counts as missing: defaults, a fresh file, no message and nothing kept.
TEST_F(StorageFolders, AnEmptyPathsFileIsTakenAsAMissingOne) {
  write_paths(QByteArray());
  LoadFilePathsFromFile(&st_file_paths);
  expect_defaults(st_file_paths, root());
  EXPECT_EQ(file_bytes("paths.stp").size(), 1040);
  EXPECT_TRUE(messages().empty());
  EXPECT_TRUE(kept_copies().empty());
}

// Four kinds of field: an absolute folder that is kept, a relative path, a field of non-path
// bytes, and an empty field. The last three fall back to their defaults under the root.
TEST_F(StorageFolders, FoldersThatAreNotAbsolutePathsFallBackToTheirDefaultsAndAreRewritten) {
  StoragePaths paths{};
  std::strcpy(paths.backup_path, in_root("b").c_str());
  std::strcpy(paths.config_path, "../../x");
  std::strcpy(paths.measval_path, "\x01\x7f\xe4");
  std::strcpy(paths.datalogger_path, "");
  write_paths(QByteArray(reinterpret_cast<const char*>(&paths), sizeof paths));
  // Started from a folder of the test's, so a relative folder would show.
  const QString cwd = QDir::currentPath();
  const QString start = QString::fromStdString(in_root("s/t"));
  ASSERT_TRUE(QDir().mkpath(start));
  // The current folder becomes root/s/t. From there "../../x" would resolve to root/x, which is
  // why the checks below look for root/x and for anything created inside s/t.
  ASSERT_TRUE(QDir::setCurrent(start));

  ui::test::script().answer_next(Answer::ok());
  LoadFilePathsFromFile(&st_file_paths);
  // Restored at once, before any check, so later tests do not run from s/t.
  QDir::setCurrent(cwd);
  EXPECT_EQ(std::string(st_file_paths.backup_path), in_root("b"));
  EXPECT_EQ(std::string(st_file_paths.config_path), root() + "/Config");
  EXPECT_EQ(std::string(st_file_paths.measval_path), root() + "/Measurement Values");
  EXPECT_EQ(std::string(st_file_paths.datalogger_path), root() + "/Datalogger");
  EXPECT_TRUE(same(stored(), st_file_paths)) << "the damaged file is rewritten";
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(root() + "/x")));
  EXPECT_EQ(QDir(start).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
  expect_damage_told_once();
  // The kept copy holds the file exactly as written.
  EXPECT_EQ(kept_copies(), std::vector<QByteArray>{QByteArray(reinterpret_cast<const char*>(&paths), sizeof paths)});
}

TEST_F(StorageFolders, PathsFillingTheirWholeFieldAreCutToTheirCapacity) {
  // Each field of a damaged file: a folder in the root, with no terminator
  // before the next field starts.
  QByteArray bytes;
  // Each field is root/letter padded with that letter to exactly FILE_PATH_SIZE bytes, so no field
  // holds a terminator.
  for (const char letter : {'b', 'c', 'm', 'd'}) {
    const std::string base = root() + "/" + letter;
    bytes += QByteArray::fromStdString(base + std::string(FILE_PATH_SIZE - base.size(), letter));
  }
  ASSERT_EQ(bytes.size(), 1040);
  write_paths(bytes);

  ui::test::script().answer_next(Answer::ok());
  LoadFilePathsFromFile(&st_file_paths);
  const char* fields[] = {st_file_paths.backup_path, st_file_paths.config_path,
                          st_file_paths.measval_path, st_file_paths.datalogger_path};
  for (int i = 0; i < 4; ++i) {
    const char* field = fields[i];
    // A terminator must exist inside the field before std::string reads it.
    ASSERT_NE(std::memchr(field, '\0', FILE_PATH_SIZE), nullptr) << i;
    const std::string path(field);
    // The expected path is the field's first FILE_PATH_SIZE - 1 bytes; the last byte gives way to
    // the terminator.
    EXPECT_EQ(path, bytes.mid(i * FILE_PATH_SIZE, FILE_PATH_SIZE - 1).toStdString()) << i;
    EXPECT_TRUE(is_dir(path)) << i;
  }
  expect_damage_told_once();
  EXPECT_EQ(kept_copies(), std::vector<QByteArray>{bytes});
}

// Each case's name is also used as the blocked root's name under root().
struct UnwritableCase {
  const char* name;
  bool read_only_folder;   // else the root's place is taken by a file
};

TEST_F(StorageFolders, AnUnwritableRootGivesTheDefaultsAndOneMessage) {
  const UnwritableCase cases[] = {{"read-only folder", true}, {"file in its place", false}};
  for (const UnwritableCase& c : cases) {
    const std::string blocked = root() + "/" + c.name;
    if (c.read_only_folder) {
      ASSERT_TRUE(QDir().mkdir(QString::fromStdString(blocked)));
      QFile::setPermissions(QString::fromStdString(blocked),
                            QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
      // The superuser writes anywhere: there only the other case shows it.
      QFile probe(QString::fromStdString(blocked + "/probe"));
      // If the probe can still be written, as it can for the superuser, the read-only case proves
      // nothing and is skipped.
      if (probe.open(QIODevice::WriteOnly)) {
        probe.remove();
        continue;
      }
    } else {
      QFile file(QString::fromStdString(blocked));
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ui::test::clear_shown();
    ui::test::script().answer_next(Answer::ok());
    set_storage_root(blocked);
    // Cleared so the defaults must come from this load and not from an earlier round.
    st_file_paths = {};
    LoadFilePathsFromFile(&st_file_paths);

    expect_defaults(st_file_paths, blocked);
    ASSERT_EQ(messages().size(), 1u) << c.name;
    EXPECT_EQ(messages()[0].first, QStringLiteral("Error loading file paths"));
    EXPECT_EQ(messages()[0].second,
              QStringLiteral("The stored file paths could not be loaded! Default file paths will be set!"));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(blocked + "/paths.stp")));
    // Gives the owner write access back so the blocked entry can be removed afterwards.
    QFile::setPermissions(QString::fromStdString(blocked), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
}

// The root was never created, so saving must give exactly one error message.
TEST_F(StorageFolders, SavingIntoAMissingRootIsReported) {
  set_storage_root(root() + "/gone");
  ui::test::script().answer_next(Answer::ok());
  SaveFilePathsToFile(&st_file_paths);
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_EQ(messages()[0].first, QStringLiteral("Error saving file paths"));
  EXPECT_EQ(messages()[0].second, QStringLiteral("The file paths could not be saved!"));
}

// ---- the dialog ------------------------------------------------------------

class PathsDialog : public StorageFolders {
 protected:
  // Loads the paths first so the dialog shows real folders, then opens the dialog. The ASSERT ends
  // the test if the dialog handle is missing.
  void SetUp() override {
    StorageFolders::SetUp();
    LoadFilePathsFromFile(&st_file_paths);
    set_file_paths();
    ASSERT_GT(dirs_panel, 0);
    panel = dirs_panel;
  }
  int panel = 0;
};

TEST_F(PathsDialog, ShowsTheFourFolders) {
  EXPECT_EQ(ui::get_text(panel, "BACKUP_PATH").toStdString(), in_root("Backup"));
  EXPECT_EQ(ui::get_text(panel, "CONFIG_PATH").toStdString(), in_root("Config"));
  EXPECT_EQ(ui::get_text(panel, "MEASVAL_PATH").toStdString(), in_root("Measurement Values"));
  EXPECT_EQ(ui::get_text(panel, "DATALOGGER_PATH").toStdString(), in_root("Datalogger"));
  ui::test::commit(panel, "CANCEL");
}

// 259 characters is FILE_PATH_SIZE - 1, the longest that fits with its terminator. The
// configuration path is the second field, so it takes bytes 260 to 518 and byte 519 holds the
// terminator. Saving must not create the folder; the next load does.
TEST_F(PathsDialog, A259CharacterPathRoundTripsThroughPathsStpWithoutCreatingIt) {
  std::string path = root() + "/";
  path += std::string(259 - path.size(), 'p');
  ASSERT_EQ(path.size(), 259u);
  ui::test::operate(panel, "CONFIG_PATH", QString::fromStdString(path));
  ui::test::commit(panel, "OK");
  EXPECT_FALSE(ui::panel_exists(panel));

  EXPECT_EQ(std::string(st_file_paths.config_path), path);
  const QByteArray bytes = file_bytes("paths.stp");
  ASSERT_EQ(bytes.size(), 1040);
  EXPECT_EQ(bytes.mid(260, 259).toStdString(), path);
  EXPECT_EQ(bytes[519], '\0');
  EXPECT_FALSE(is_dir(path));

  StoragePaths reloaded{};
  LoadFilePathsFromFile(&reloaded);
  EXPECT_EQ(std::string(reloaded.config_path), path);
  EXPECT_TRUE(is_dir(path));   // the next start creates it
}

// The first OK saves a new measurement folder, and the default folder is then deleted. In the
// reopened dialog, the default button must restore the text and recreate the folder, yet Cancel
// must leave memory and file as after the first OK.
TEST_F(PathsDialog, DefaultThenCancelChangesNothingButTheFolderExists) {
  ui::test::operate(panel, "MEASVAL_PATH", QString::fromStdString(in_root("elsewhere")));
  ui::test::commit(panel, "OK");
  const StoragePaths before = st_file_paths;
  const QByteArray file_before = file_bytes("paths.stp");
  QDir(QString::fromStdString(in_root("Measurement Values"))).removeRecursively();

  set_file_paths();
  panel = dirs_panel;
  ui::test::commit(panel, "MEASVAL_DEFAULT");
  EXPECT_EQ(ui::get_text(panel, "MEASVAL_PATH").toStdString(), in_root("Measurement Values"));
  EXPECT_TRUE(is_dir(in_root("Measurement Values")));
  ui::test::commit(panel, "CANCEL");

  EXPECT_TRUE(same(st_file_paths, before));
  EXPECT_EQ(file_bytes("paths.stp"), file_before);
}

// Browsing from a missing path creates it before the directory chooser opens, and the chosen
// folder replaces the text. A cancelled chooser leaves the text unchanged.
TEST_F(PathsDialog, BrowsingCreatesTheFolderFirstAndTakesTheChoice) {
  const std::string missing = in_root("not/yet/there");
  const std::string chosen = in_root("Backup");
  ui::test::operate(panel, "DATALOGGER_PATH", QString::fromStdString(missing));
  ui::test::script().answer_next(Answer::path(QString::fromStdString(chosen)));
  ui::test::commit(panel, "DATALOGGER_BROWSE");
  EXPECT_TRUE(is_dir(missing));
  EXPECT_EQ(ui::get_text(panel, "DATALOGGER_PATH").toStdString(), chosen);
  const ui::test::Shown& shown = ui::test::shown().back();
  EXPECT_EQ(shown.kind, ui::test::Kind::DirSelect);
  EXPECT_EQ(shown.title, QString::fromUtf8("Bitte Verzeichnispfad auswählen..."));

  ui::test::script().answer_next(Answer::cancel());
  ui::test::commit(panel, "CONFIG_BROWSE");
  EXPECT_EQ(ui::get_text(panel, "CONFIG_PATH").toStdString(), in_root("Config"));
  ui::test::commit(panel, "CANCEL");
}

}  // namespace
