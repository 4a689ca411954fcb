// The program as a Linux installation: the Debian package made by CPack from
// this build, and an install into a scratch DESTDIR run from there the way a
// menu starts it, with a home folder of its own.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include "records.h"

namespace {

const QString kBuild = QStringLiteral(TESSARO_BUILD_DIR);
const QString kAppId = QStringLiteral("de.norvane.tessaro4817");
const int kIconSizes[] = {48, 64, 128, 256};
const char* const kPrograms[] = {"tessaro4817", "tessaro-cli", "tessaro-sim"};

struct Outcome {
  int exit_code = -1;
  QString out, err;
};

Outcome run(const QString& program, const QStringList& args,
        const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(program, args);
  Outcome r;
  if (!p.waitForFinished(240000)) {
    p.kill();
    p.waitForFinished();
    r.err = program + QStringLiteral(" did not finish");
    return r;
  }
  r.exit_code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
  r.err = QString::fromLocal8Bit(p.readAllStandardError());
  return r;
}

QByteArray read(const QString& file) {
  QFile f(file);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The Qt libraries `program` needs, as its dynamic section names them.
QStringList linked_qt_libraries(const QString& program) {
  QStringList libraries;
  for (const QString& line : run(QStringLiteral("readelf"), {"--dynamic", program}).out.split(QLatin1Char('\n'))) {
    const qsizetype at = line.indexOf(QStringLiteral("Shared library: [libQt6"));
    if (at >= 0) libraries << line.mid(at + 17).section(QLatin1Char(']'), 0, 0);
  }
  return libraries;
}

// The files a package or an install must hold, relative to the prefix /usr.
QSet<QString> expected_files() {
  QSet<QString> files = {
      QStringLiteral("bin/tessaro4817"),
      QStringLiteral("bin/tessaro-cli"),
      QStringLiteral("bin/tessaro-sim"),
      QStringLiteral("share/applications/") + kAppId + QStringLiteral(".desktop"),
      QStringLiteral("share/metainfo/") + kAppId + QStringLiteral(".metainfo.xml"),
      QStringLiteral("share/icons/hicolor/scalable/apps/tessaro4817.svg"),
  };
  for (int size : kIconSizes)
    files << QStringLiteral("share/icons/hicolor/%1x%1/apps/tessaro4817.png").arg(size);
  for (const char* program : kPrograms) files << QStringLiteral("share/man/man1/%1.1.gz").arg(QLatin1String(program));
  files << QStringLiteral("share/doc/tessaro4817/copyright") << QStringLiteral("share/doc/tessaro4817/changelog.gz");
  // Every format delivered with the sources.
  for (const QString& name : QDir(QStringLiteral(TESSARO_FORMAT_DIR)).entryList(QDir::Files))
    files << QStringLiteral("share/tessaro4817/format.for/") + name;
  return files;
}

// The words of a text, in order.
QStringList words(const QString& text) {
  static const QRegularExpression kSpace(QStringLiteral("\\s+"));
  return text.split(kSpace, Qt::SkipEmptyParts);
}

// The first word of `help` missing from `page` in the same order; empty
// when the page says all of it. The synopsis drops "Usage:" and "or:"; a
// heading such as "Options:" becomes the section "OPTIONS".
QString first_word_not_in(const QString& help, const QString& page) {
  const QStringList said = words(page);
  qsizetype at = 0;
  for (const QString& word : words(help)) {
    if (word == QStringLiteral("Usage:") || word == QStringLiteral("or:")) continue;
    qsizetype found = said.indexOf(word, at);
    if (found < 0 && word.endsWith(QLatin1Char(':'))) found = said.indexOf(word.chopped(1).toUpper(), at);
    if (found < 0) return word;
    at = found + 1;
  }
  return {};
}

// Every file below `root`, relative to it.
QSet<QString> files_below(const QString& root) {
  QSet<QString> files;
  for (QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();)
    files << QDir(root).relativeFilePath(it.next());
  return files;
}

TEST(Package, HoldsTheProgramsFormatsDesktopEntryAndIcons) {
  QTemporaryDir out;
  ASSERT_TRUE(out.isValid());
  const Outcome made = run(QStringLiteral(TESSARO_CPACK),
                       {"--config", kBuild + "/CPackConfig.cmake", "-G", "DEB", "-B", out.path()});
  ASSERT_EQ(made.exit_code, 0) << made.out.toStdString() << made.err.toStdString();
  const QStringList debs = QDir(out.path()).entryList({QStringLiteral("tessaro4817_*.deb")}, QDir::Files);
  ASSERT_EQ(debs.size(), 1) << made.out.toStdString();
  const QString deb = QDir(out.path()).filePath(debs[0]);
  EXPECT_TRUE(debs[0].startsWith(QStringLiteral("tessaro4817_" TESSARO_VERSION "_"))) << debs[0].toStdString();

  auto field = [&](const char* name) {
    return run(QStringLiteral("dpkg-deb"), {"--field", deb, name}).out.trimmed();
  };
  EXPECT_EQ(field("Package"), QStringLiteral("tessaro4817"));
  EXPECT_EQ(field("Version"), QStringLiteral(TESSARO_VERSION));
  // Every Qt library a program links is a dependency, by the package that
  // holds it here; and so is the X11 display plugin, which Qt loads at run
  // time (an install without recommended packages must still show windows).
  const QString depends = field("Depends");
  const QString xcb_owner = run(QStringLiteral("dpkg"), {"--search", "*/qt6/plugins/platforms/libqxcb.so"})
                                .out.section(QLatin1Char(':'), 0, 0);
  EXPECT_FALSE(xcb_owner.isEmpty());
  EXPECT_TRUE(depends.contains(xcb_owner + QStringLiteral(" ")) || depends.endsWith(xcb_owner))
      << xcb_owner.toStdString() << " missing in " << depends.toStdString();
  QStringList linked = linked_qt_libraries(kBuild + "/bin/tessaro4817") +
                       linked_qt_libraries(kBuild + "/bin/tessaro-sim") + linked_qt_libraries(kBuild + "/bin/tessaro-cli");
  linked.removeDuplicates();
  EXPECT_GE(linked.size(), 5) << linked.join(' ').toStdString();
  const QStringList owners = run(QStringLiteral("dpkg"), QStringList{"--search"} + linked).out.split(QLatin1Char('\n'));
  for (const QString& library : linked) {
    QString package;
    for (const QString& line : owners)
      if (line.endsWith(QLatin1Char('/') + library)) package = line.section(QLatin1Char(':'), 0, 0);
    EXPECT_TRUE(!package.isEmpty() && depends.contains(package + QStringLiteral(" ")))
        << library.toStdString() << " (" << package.toStdString() << ") missing in " << depends.toStdString();
  }
  const QString description = field("Description");
  EXPECT_TRUE(description.contains(QStringLiteral("Controls and evaluates"))) << description.toStdString();
  // One language, as the archive's descriptions are.
  EXPECT_FALSE(description.contains(QStringLiteral("Steuer"))) << description.toStdString();

  // Debian's own check finds nothing at its default level.
  const Outcome lint = run(QStringLiteral("lintian"), {"--no-tag-display-limit", deb});
  EXPECT_EQ(lint.exit_code, 0) << lint.out.toStdString() << lint.err.toStdString();
  QStringList findings;
  for (const QString& line : lint.out.split(QLatin1Char('\n')))
    if (line.startsWith(QStringLiteral("E: ")) || line.startsWith(QStringLiteral("W: "))) findings << line;
  EXPECT_TRUE(findings.isEmpty()) << findings.join(QLatin1Char('\n')).toStdString();

  // Exactly what an installation needs under /usr: nothing missing, no test
  // program or library along with it.
  const Outcome listed = run(QStringLiteral("dpkg-deb"), {"--contents", deb});
  ASSERT_EQ(listed.exit_code, 0) << listed.err.toStdString();
  QSet<QString> files;
  for (const QString& line : listed.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    if (!line.startsWith(QLatin1Char('-'))) continue;   // folders
    const QString path = line.section(QLatin1Char(' '), -1);
    EXPECT_TRUE(path.startsWith(QStringLiteral("./usr/"))) << path.toStdString();
    files << path.mid(6);
  }
  EXPECT_EQ(files, expected_files());

  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  ASSERT_EQ(run(QStringLiteral("dpkg-deb"), {"--extract", deb, root.path()}).exit_code, 0);
  const QString usr = root.filePath(QStringLiteral("usr"));
  for (const char* program : {"tessaro4817", "tessaro-cli", "tessaro-sim"})
    EXPECT_TRUE(QFileInfo(usr + "/bin/" + program).isExecutable()) << program;

  // The menu entry: valid, starting the packaged program with the packaged icon.
  const QString desktop = usr + "/share/applications/" + kAppId + ".desktop";
  const Outcome valid = run(QStringLiteral("desktop-file-validate"), {desktop});
  EXPECT_EQ(valid.exit_code, 0);
  EXPECT_EQ(valid.out + valid.err, QString()) << (valid.out + valid.err).toStdString();
  const QByteArray entry = read(desktop);
  EXPECT_TRUE(entry.contains("\nExec=tessaro4817\n"));
  EXPECT_TRUE(entry.contains("\nIcon=tessaro4817\n"));
  EXPECT_TRUE(entry.contains("\nStartupWMClass=tessaro4817\n"));
  EXPECT_TRUE(entry.contains("\nComment[de]=")) << entry.constData();
  const Outcome metadata = run(QStringLiteral("appstreamcli"),
                           {"validate", "--no-net", usr + "/share/metainfo/" + kAppId + ".metainfo.xml"});
  EXPECT_EQ(metadata.exit_code, 0) << metadata.out.toStdString() << metadata.err.toStdString();

  // Each man page says everything its program's --help says, in order.
  for (const char* program : kPrograms) {
    const Outcome help = run(usr + "/bin/" + program, {"--help"});
    EXPECT_EQ(help.exit_code, 0) << program;
    EXPECT_GT(words(help.out).size(), 20) << program;
    const QString page_file = usr + QStringLiteral("/share/man/man1/%1.1.gz").arg(QLatin1String(program));
    const Outcome page = run(QStringLiteral("sh"), {"-c", "zcat \"$0\" | groff -man -Tascii -P-cbou -rLL=250n -rHY=0",
                                                  page_file});
    EXPECT_EQ(page.exit_code, 0) << program << page.err.toStdString();
    EXPECT_TRUE(page.out.contains(QStringLiteral("NAME"))) << program;
    const QString missing = first_word_not_in(help.out, page.out);
    EXPECT_TRUE(missing.isEmpty()) << program << ": " << missing.toStdString() << "\n" << page.out.toStdString();
  }

  for (int size : kIconSizes) {
    const QImage icon(usr + QStringLiteral("/share/icons/hicolor/%1x%1/apps/tessaro4817.png").arg(size));
    EXPECT_EQ(icon.size(), QSize(size, size)) << size;
    // Drawn, not blank: the middle is opaque, the corner transparent.
    EXPECT_EQ(qAlpha(icon.pixel(size / 2, size / 2)), 255) << size;
    EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0) << size;
  }
}

class Installed : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DESTDIR"), dest());
    const Outcome installed = run(QStringLiteral(TESSARO_CMAKE), {"--install", kBuild, "--prefix", "/usr"}, env);
    ASSERT_EQ(installed.exit_code, 0) << installed.out.toStdString() << installed.err.toStdString();
    ASSERT_TRUE(QDir().mkpath(home()));
    ASSERT_TRUE(QDir().mkpath(runtime()));
    ASSERT_TRUE(QFile::setPermissions(runtime(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  }

  QString dest() const { return dir_.filePath(QStringLiteral("dest")); }
  QString usr(const QString& rest) const { return dest() + QStringLiteral("/usr/") + rest; }
  QString home() const { return dir_.filePath(QStringLiteral("home")); }
  QString runtime() const { return dir_.filePath(QStringLiteral("runtime")); }
  QString user_data() const { return home() + QStringLiteral("/.local/share/norvane/tessaro4817"); }
  QString storage_root() const { return home() + QStringLiteral("/Documents/norvane/Tessaro 4817"); }

  // The installed program, started as from the menu but checking itself and
  // ending, with the simulated meter; a home folder of its own.
  Outcome check(const QString& program = QString()) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home() + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home() + QStringLiteral("/.config"));
    // No icon theme of this machine's in the way of the installed icons.
    env.insert(QStringLiteral("XDG_DATA_DIRS"), home() + QStringLiteral("/no-system-data"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return run(program.isEmpty() ? usr(QStringLiteral("bin/tessaro4817")) : program, {"--sim", "--check-install"}, env);
  }


  QTemporaryDir dir_;
};

TEST_F(Installed, FindsItsFormatsAndKeepsTheOperatorsFilesInTheUsersFolder) {
  EXPECT_EQ(files_below(dest() + "/usr"), expected_files());
  const QSet<QString> installed = files_below(dest());
  const QString formats = usr(QStringLiteral("share/tessaro4817/format.for/"));
  const QString user_format = user_data() + QStringLiteral("/format.for/user.for");

  // First start: the interface choice (nobody answers it), the simulator
  // beside the program, the delivered formats from the share folder.
  const Outcome first = check();
  ASSERT_EQ(first.exit_code, 0) << first.out.toStdString() << first.err.toStdString();
  const std::string said = first.out.toStdString();
  EXPECT_TRUE(first.out.contains(QStringLiteral("export types: ") + formats + QStringLiteral("export.exp\n"))) << said;
  EXPECT_TRUE(first.out.contains(QStringLiteral("  type: Benutzer_Format = user.for\n"))) << said;
  EXPECT_TRUE(first.out.contains(QStringLiteral("user.for read: ") + formats + QStringLiteral("user.for\n"))) << said;
  EXPECT_TRUE(first.out.contains(QStringLiteral("user.for saved: ") + user_format + QStringLiteral("\n"))) << said;
  EXPECT_TRUE(first.out.contains(QStringLiteral("popup: Schnittstellen Einstellungen"))) << said;
  // A panel matches the window to its menu entry, and shows the installed icon.
  const QByteArray entry = read(usr(QStringLiteral("share/applications/")) + kAppId + QStringLiteral(".desktop"));
  const qsizetype wm_class = entry.indexOf("\nStartupWMClass=");
  ASSERT_GE(wm_class, 0);
  EXPECT_TRUE(first.out.contains(QStringLiteral("window class: ") +
                                 QString::fromUtf8(entry.mid(wm_class + 16).split('\n').front()) + QStringLiteral("\n")))
      << said;
  EXPECT_TRUE(first.out.contains(QStringLiteral("icon: ") + QDir::cleanPath(usr(QStringLiteral("share/icons/hicolor"))) +
                                 QStringLiteral(" (48 64 128 256)\n")))
      << said;
  EXPECT_EQ(read(user_format), read(formats + QStringLiteral("user.for")));
  EXPECT_TRUE(QFileInfo(user_data() + QStringLiteral("/EXPORT")).isDir());
  // Nothing written beside the program or into the share folder.
  EXPECT_EQ(files_below(dest()), installed);

  // With stored settings: connected to the simulator; the operator's own
  // "user.for" is the one read.
  state::com_record com{};
  com.interface = 0;   // GPIB, address 0: what the simulator serves
  com.print_color_mode = 2;
  com.print_x_resolution = com.print_y_resolution = 300;
  ASSERT_TRUE(QDir().mkpath(storage_root()));
  QFile stored(storage_root() + QStringLiteral("/Com.stp"));
  ASSERT_TRUE(stored.open(QIODevice::WriteOnly));
  ASSERT_EQ(stored.write(reinterpret_cast<const char*>(&com), sizeof com), qint64(sizeof com));
  stored.close();
  const Outcome again = check();
  ASSERT_EQ(again.exit_code, 0) << again.out.toStdString() << again.err.toStdString();
  EXPECT_TRUE(again.out.contains(QStringLiteral("meter: TESSARO 4817"))) << again.out.toStdString();
  EXPECT_TRUE(again.out.contains(QStringLiteral("user.for read: ") + user_format + QStringLiteral("\n")))
      << again.out.toStdString();
  EXPECT_FALSE(again.out.contains(QStringLiteral("popup:"))) << again.out.toStdString();
  EXPECT_EQ(files_below(dest()), installed);

  // A broken installation says what is missing and fails.
  ASSERT_TRUE(QFile::remove(formats + QStringLiteral("export.exp")));
  ASSERT_TRUE(QFile::remove(usr(QStringLiteral("bin/tessaro-sim"))));
  const Outcome broken = check();
  EXPECT_EQ(broken.exit_code, 1);
  EXPECT_TRUE(broken.out.contains(QString::fromUtf8("Kann Datei : export.exp nicht öffnnen"))) << broken.out.toStdString();
  EXPECT_TRUE(broken.out.contains(QString::fromUtf8("Der simulierte Tessaro Typ 4817 ließ sich nicht starten")))
      << broken.out.toStdString();
  EXPECT_TRUE(broken.out.contains(QStringLiteral("installation NOT ok"))) << broken.out.toStdString();
}

// Run from the build folder, the windows take the icons drawn there.
TEST_F(Installed, FromTheBuildFolderTheIconIsTheOneDrawnThere) {
  const Outcome built = check(kBuild + QStringLiteral("/bin/tessaro4817"));
  EXPECT_TRUE(built.out.contains(QStringLiteral("icon: ") + QDir::cleanPath(kBuild + QStringLiteral("/packaging/icons")) +
                                 QStringLiteral(" (48 64 128 256)\n")))
      << built.out.toStdString();
}

}  // namespace
