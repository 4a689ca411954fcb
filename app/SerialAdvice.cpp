/*
 * Turns a failed serial open into German advice for the operator and lists the serial devices
 * present. serial_open_advice switches on the failure's problem. A missing device gets the
 * present_serial_ports list, a permission error gets the device's owning group read with stat, and
 * a busy device gets its holder from port_holder. port_holder first looks for a lock file that
 * names a live process, and only then scans the open files under /proc. holder_text names the
 * process by its command line, else its short name, else just its number.
 */
#include "SerialAdvice.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSerialPortInfo>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace {

// The kernel's short process name. Empty when the process is gone or its /proc entry is not
// readable.
QString process_name(qint64 pid) {
  QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
  if (!comm.open(QIODevice::ReadOnly)) return {};
  return QString::fromLocal8Bit(comm.readAll()).trimmed();
}

// The command line of a process, program by its file name: "tessaro-cli
// --device /tmp/tty serve"; cut, since a long one says no more.
QString process_command(qint64 pid) {
  QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
  if (!cmdline.open(QIODevice::ReadOnly)) return {};
  QStringList words;
  // cmdline separates the arguments with NUL bytes and ends with one, so the split leaves empty
  // words, which are dropped. An empty cmdline, as a kernel thread has, leaves no words and gives
  // an empty result.
  for (const QByteArray& word : cmdline.readAll().split('\0'))
    if (!word.isEmpty()) words << QString::fromLocal8Bit(word);
  if (words.isEmpty()) return {};
  // Only the program's file name is kept: "/usr/bin/prog -x" becomes "prog -x".
  words.front() = QFileInfo(words.front()).fileName();
  QString text = words.join(QLatin1Char(' '));
  // A text over 80 characters keeps 79 of them plus the ellipsis, so the result is never longer
  // than 80.
  if (text.size() > 80) text = text.left(79) + QString::fromUtf8("…");
  return text;
}

// Once a process number is known, the holder is always named somehow: by its command line, by its
// short name, or as "Prozess 1234".
QString holder_text(qint64 pid) {
  QString name = process_command(pid);
  if (name.isEmpty()) name = process_name(pid);
  return name.isEmpty() ? QStringLiteral("Prozess %1").arg(pid) : QStringLiteral("%1 (Prozess %2)").arg(name).arg(pid);
}

// Qt's serial port takes a UUCP-style lock named after the real device
// below /dev, '/' as '_' ("LCK..ttyUSB0", "LCK..pts_3"), in the first of
// these folders it may write; it holds the owner's process number first.
// A symlink (the simulator's published pseudo-terminal) is locked by its
// target, so that is the name looked for.
qint64 pid_from_lock_file(const QString& device) {
  // canonicalFilePath resolves symlinks and is empty for a path that does not exist; the given
  // text is then used as it is. Example: "/dev/pts/3" becomes "pts/3" and then the lock name
  // "LCK..pts_3".
  QString real = QFileInfo(device).canonicalFilePath();
  if (real.isEmpty()) real = device;
  if (real.startsWith(QLatin1String("/dev/"))) real = real.mid(5);
  const QString name = QStringLiteral("LCK..") + QString(real).replace(QLatin1Char('/'), QLatin1Char('_'));
  QStringList folders{QStringLiteral("/var/lock"),      QStringLiteral("/etc/locks"),
                      QStringLiteral("/var/spool/locks"), QStringLiteral("/var/spool/uucp"),
                      QStringLiteral("/tmp"),           QStringLiteral("/var/tmp"),
                      QStringLiteral("/var/lock/lockdev"), QStringLiteral("/run/lock")};
  // The temp folder is tried last. It may repeat /tmp, which only costs a second open.
  folders << QDir::tempPath();
  for (const QString& folder : folders) {
    QFile lock(QDir(folder).filePath(name));
    if (!lock.open(QIODevice::ReadOnly)) continue;
    bool ok = false;
    // Only the first line of the first 64 bytes is read. A lock whose first line is no decimal
    // number fails the conversion, and the next folder is tried.
    const qint64 pid = QString::fromLatin1(lock.read(64)).trimmed().section(QLatin1Char('\n'), 0, 0).trimmed().toLongLong(&ok);
    // A stale lock, whose process has no /proc entry any more, is skipped. The search then goes on
    // to the other folders and, after that, to the open files.
    if (ok && pid > 0 && QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid))) return pid;
  }
  return 0;
}

// Without a lock file: the processes whose open files we may read.
qint64 pid_from_open_files(const QString& device) {
  // The fd links under /proc point at resolved paths, so the resolved target is what is compared.
  // A device that does not exist gives 0 at once.
  const QString target = QFileInfo(device).canonicalFilePath();
  if (target.isEmpty()) return 0;
  const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  for (const QString& entry : pids) {
    bool ok = false;
    const qint64 pid = entry.toLongLong(&ok);
    // Only numeric entries are processes. Names such as "self" fail the conversion.
    if (!ok) continue;
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    // The fd entries are symlinks, listed through QDir::System. The fd folders of processes this
    // user may not read list nothing, so only visible holders are found. The first match in
    // listing order wins.
    for (const QString& fd : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
      if (QFileInfo(fds.filePath(fd)).symLinkTarget() == target) return pid;
    }
  }
  return 0;
}

QString present_list() {
  QStringList labels;
  for (const PresentPort& p : present_serial_ports()) labels << QStringLiteral("  ") + p.label;
  if (labels.isEmpty()) return QString::fromUtf8("Es ist keine serielle Schnittstelle vorhanden.");
  return QString::fromUtf8("Vorhandene serielle Schnittstellen:\n") + labels.join(QLatin1Char('\n'));
}

}  // namespace

// stat follows symlinks, so this is the target device's group. A group id without a group entry
// comes back as its number as text, and a failing stat gives empty.
QString device_group(const QString& path) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return {};
  const group* g = ::getgrgid(st.st_gid);
  return g ? QString::fromLocal8Bit(g->gr_name) : QString::number(st.st_gid);
}

QString port_holder(const QString& path) {
  qint64 pid = pid_from_lock_file(path);
  // The open-file scan runs only when no lock names a live process.
  if (pid == 0) pid = pid_from_open_files(path);
  return pid > 0 ? holder_text(pid) : QString();
}

std::vector<PresentPort> present_serial_ports() {
  std::vector<PresentPort> ports;
  for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
    QString label = info.systemLocation();
    if (!info.description().isEmpty()) label += QString::fromUtf8(" – ") + info.description();
    // The ids are written only when both are known, in hex padded to four digits: 0x403 becomes
    // "0403".
    if (info.hasVendorIdentifier() && info.hasProductIdentifier())
      label += QStringLiteral(" (%1:%2)")
                   .arg(info.vendorIdentifier(), 4, 16, QLatin1Char('0'))
                   .arg(info.productIdentifier(), 4, 16, QLatin1Char('0'));
    ports.push_back({info.systemLocation(), label});
  }
  // Sorted by path, so the list comes in the same order whatever order the system reports.
  std::sort(ports.begin(), ports.end(), [](const PresentPort& a, const PresentPort& b) { return a.path < b.path; });
  return ports;
}

QString serial_open_advice(const rs232::OpenFailure& failure) {
  const QString device = QString::fromStdString(failure.device);
  switch (failure.problem) {
    case rs232::OpenProblem::None:
      return {};
    case rs232::OpenProblem::NotFound:
      return QString::fromUtf8("Die Schnittstelle %1 ist nicht vorhanden: Adapter nicht eingesteckt oder "
                               "falscher Gerätename?\n")
                 .arg(device) +
             present_list();
    case rs232::OpenProblem::NoPermission: {
      QString group = device_group(device);
      // An unknown group, such as a device stat cannot reach, falls back to "dialout" so the
      // advice still names a group.
      if (group.isEmpty()) group = QStringLiteral("dialout");
      return QString::fromUtf8("Keine Berechtigung für die Schnittstelle %1.\n"
                               "Der Benutzer muss Mitglied der Gruppe \"%2\" sein, der das Gerät gehört "
                               "(z. B. sudo usermod -aG %2 %3), und sich danach neu anmelden.")
          .arg(device, group, QString::fromLocal8Bit(qgetenv("USER")).isEmpty()
                                  ? QStringLiteral("BENUTZER")
                                  : QString::fromLocal8Bit(qgetenv("USER")));
    }
    case rs232::OpenProblem::Busy: {
      const QString holder = port_holder(device);
      return QString::fromUtf8("Die Schnittstelle %1 ist belegt: ein anderes Programm hat sie geöffnet%2.\n"
                               "Bitte beenden Sie es oder wählen Sie eine andere Schnittstelle.")
          .arg(device, holder.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(holder));
    }
    case rs232::OpenProblem::Other:
      // Other, and any problem not handled above, reaches the general sentence that carries the
      // system's own error text.
      break;
  }
  return QString::fromUtf8("Die Schnittstelle %1 lässt sich nicht öffnen: %2")
      .arg(device, QString::fromStdString(failure.system_text));
}

QString serial_open_advice() { return serial_open_advice(rs232::last_open_failure()); }
