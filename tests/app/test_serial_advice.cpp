// Why a serial port would not open, told with its fix: a missing device, a
// device the user may not open, a port another program holds.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include "SerialAdvice.h"
#include "serial_layer.h"

namespace {

// A pseudo-terminal made for the test; its slave is the "device".
struct Pty {
  // openpty writes the slave's device path into name; if it fails, path stays empty, and every
  // test checks that before using it.
  Pty() {
    char name[256] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) == 0) path = name;
  }
  // A value of -1 marks a descriptor that was never opened, so only real ones are closed.
  ~Pty() {
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
  }
  int master = -1, slave = -1;
  std::string path;
};

// The port opens at 9600 baud with 8 data bits, 1 stop bit and 512-byte queues. The tests expect 0
// on success and rs232::kErrOpenFailed on failure.
int open_port(int port, const std::string& device) {
  return rs232::OpenComConfig(port, device.c_str(), 9600, 0, 8, 1, 512, 512);
}

class SerialAdvice : public ::testing::Test {
 protected:
  // Every port the tests use is closed after each test, so a port left open by one test cannot
  // show up as busy in the next.
  void TearDown() override {
    for (int port = 1; port <= 3; ++port) rs232::CloseCom(port);
  }
};

TEST_F(SerialAdvice, AMissingDeviceNamesTheDevicesThatExist) {
  EXPECT_EQ(open_port(1, "/dev/ttyUSB77"), rs232::kErrOpenFailed);
  const rs232::OpenFailure failure = rs232::last_open_failure();
  EXPECT_EQ(failure.problem, rs232::OpenProblem::NotFound);
  EXPECT_EQ(failure.device, "/dev/ttyUSB77");
  const QString advice = serial_open_advice();
  EXPECT_TRUE(advice.startsWith(QString::fromUtf8("Die Schnittstelle /dev/ttyUSB77 ist nicht vorhanden")))
      << advice.toStdString();
  EXPECT_TRUE(advice.contains(QStringLiteral("serielle Schnittstelle"))) << advice.toStdString();
}

TEST_F(SerialAdvice, ADeviceTheUserMayNotOpenNamesItsGroup) {
  // Root ignores the file mode, so the open would succeed and the test would prove nothing.
  if (geteuid() == 0) GTEST_SKIP() << "root may open every device";
  Pty pty;
  ASSERT_FALSE(pty.path.empty());
  // Mode 0 removes every permission bit from the slave's device node, so the user's open must fail
  // for lack of permission.
  ASSERT_EQ(chmod(pty.path.c_str(), 0), 0);
  EXPECT_EQ(open_port(1, pty.path), rs232::kErrOpenFailed);
  EXPECT_EQ(rs232::last_open_failure().problem, rs232::OpenProblem::NoPermission);
  const QString advice = serial_open_advice();
  EXPECT_TRUE(advice.contains(QStringLiteral("Keine Berechtigung"))) << advice.toStdString();
  // The advice has to name the group that owns the device, as device_group reports it for the same
  // path.
  EXPECT_TRUE(advice.contains(QStringLiteral("Gruppe \"%1\"").arg(device_group(QString::fromStdString(pty.path)))))
      << advice.toStdString();
  EXPECT_TRUE(advice.contains(QStringLiteral("neu anmelden")));
}

TEST_F(SerialAdvice, APortHeldByAnotherOpenNamesWhoHoldsIt) {
  Pty pty;
  ASSERT_FALSE(pty.path.empty());
  ASSERT_EQ(open_port(1, pty.path), 0);
  // Port 1 already holds the device, so a second open of it on port 2 must be refused as busy.
  EXPECT_EQ(open_port(2, pty.path), rs232::kErrOpenFailed);
  EXPECT_EQ(rs232::last_open_failure().problem, rs232::OpenProblem::Busy);
  const QString advice = serial_open_advice();
  EXPECT_TRUE(advice.contains(QStringLiteral("ist belegt"))) << advice.toStdString();
  // The holder is this test process itself, so the advice must name its own process id.
  EXPECT_TRUE(advice.contains(QStringLiteral("Prozess %1").arg(getpid()))) << advice.toStdString();
  // A successful open forgets the reason.
  rs232::CloseCom(1);
  // Port 3 succeeds only because port 1 was closed first; that open also clears the stored
  // failure, so the advice comes back empty.
  EXPECT_EQ(open_port(3, pty.path), 0);
  EXPECT_EQ(rs232::last_open_failure().problem, rs232::OpenProblem::None);
  EXPECT_TRUE(serial_open_advice().isEmpty());
}

}  // namespace
