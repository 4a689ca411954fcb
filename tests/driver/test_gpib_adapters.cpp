// The driver over the GPIB backends for real adapters, against the
// simulator: a Prologix-compatible adapter on USB (the simulator's
// pseudo-terminal) and on Ethernet (its loopback port), and a linux-gpib
// board (a stand-in libgpib.so.0 that reaches the simulator's GPIB link).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "NV4817.h"
#include "SimFixture.h"
#include "Simulator.h"
#include "StandInGpib.h"
#include "gpib_layer.h"
#include "gpib_linux_backend.h"
#include "gpib_prologix_backend.h"
#include "nv4817_internal.h"

namespace {

enum class Kind { Usb, Tcp, Board };

constexpr int kOneSecond = 11;        // GPIB time-out codes
constexpr int kShortTimeout = 10;     // 0.3 s
constexpr char kIdentity[] = "NORVANE,TESSARO 4817,48170815,V0605,0";

std::shared_ptr<gpib::Backend> board_backend(int board) {
  std::string problem;
  auto backend = gpib::LinuxGpibBackend::load(board, problem);
  EXPECT_TRUE(backend) << problem;
  return backend;
}

// A fresh driver with `backend` behind its GPIB layer, and the session it
// opens; both are given up at the end.
struct DriverOn {
  explicit DriverOn(std::shared_ptr<gpib::Backend> backend) {
    nv4817_forget_sessions();
    gpib::set_backend(std::move(backend));
  }
  ~DriverOn() {
    if (session > 0) nv4817_close(session);
    gpib::CloseInstrDevs("nv4817");
    gpib::set_backend(nullptr);
    nv4817_forget_sessions();
  }
  int connect(int address = 8, int timeout_code = kOneSecond) {
    char id[NV4817_ANSWER_SIZE] = {};
    const int status = nv4817_init_gpib(address, timeout_code, 0, id, &session);
    identification = id;
    return status;
  }
  int query(const char* text) {
    std::memset(answer, 0, sizeof answer);
    return nv4817_receive_scpi(session, text, answer);
  }
  int session = 0;
  std::string identification;
  char answer[NV4817_ANSWER_SIZE] = {};
};

class Adapter : public ::testing::TestWithParam<Kind> {
 protected:
  std::shared_ptr<gpib::Backend> backend() {
    switch (GetParam()) {
      case Kind::Usb: return gpib::PrologixBackend::usb(sim.prologix_link);
      case Kind::Tcp: return gpib::PrologixBackend::tcp("127.0.0.1", sim.prologix_port);
      case Kind::Board: break;
    }
    return board_backend(0);
  }
  bool through_prologix() const { return GetParam() != Kind::Board; }

  SimFixture sim{{}, true};
  StandInLibrary library{FAKE_LIBGPIB, sim.gpib_socket};
  DriverOn driver{backend()};
};

TEST_P(Adapter, IdentifiesAndMeasuresWithServiceRequests) {
  // An adapter's line at its usual speed; a board's link has none.
  sim.sim->set_wire_timing(true, 115200);
  ASSERT_EQ(driver.connect(), 0);
  EXPECT_EQ(driver.identification, kIdentity);
  // A measured value arrives through the service request the driver waits for.
  const int s = driver.session;
  ASSERT_EQ(nv4817_meas_start(s), 0);
  char value[NV4817_ANSWER_SIZE] = {};
  EXPECT_EQ(nv4817_meas_read_string(s, value), 0);
  EXPECT_NE(std::string(value).find("OHM"), std::string::npos) << value;
  EXPECT_EQ(nv4817_meas_stop(s), 0);
  int range = -1;
  EXPECT_EQ(nv4817_get_config_range(s, &range), 0);
  EXPECT_GE(range, 0);
  if (!through_prologix()) return;
  // The adapter was set up as the driver needs it, and polled for the request.
  const auto commands = sim.sim->adapter_commands();
  for (const char* c : {"++mode 1", "++auto 0", "++eos 3", "++addr 8", "++read eoi", "++srq"})
    EXPECT_NE(std::find(commands.begin(), commands.end(), std::string(c)), commands.end()) << c;
}

TEST_P(Adapter, NoDeviceAtTheAddressIsAFailedConnection) {
  EXPECT_NE(driver.connect(3, kShortTimeout), 0);
}

// The meter misbehaves behind the adapter, right after a query whose answer
// came too late and is still waiting in the meter. Each fault ends in a
// transport status after the time-out (an adapter cannot tell a dead line
// from a silent meter, a board can), and no query ever gets an answer left
// over from an earlier one.
TEST_P(Adapter, MeterFaultsEndInTransportStatusesAndLeaveNoStaleAnswer) {
  const struct {
    const char* name;
    tsim::Fault fault;
    int adapter_status;
    int board_status;
  } cases[] = {
      {"no answer", tsim::Fault::NoAnswer, NV4817_ERR_READ, NV4817_ERR_READ},
      {"dead line", tsim::Fault::ClosedLine, NV4817_ERR_READ, NV4817_ERR_WRITE},
      // A whole message of junk is a message: delivered as it came, cut as usual.
      {"garbage", tsim::Fault::Garbage, 0, 0},
  };
  ASSERT_EQ(driver.connect(8, kShortTimeout), 0);
  // Messages through an adapter are not waited for: an answer shows that
  // the meter has taken every one before the fault is set.
  ASSERT_EQ(driver.query("*OPC?"), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim.sim->set_fault(tsim::Fault::Slow, 1, 500);
    EXPECT_EQ(driver.query("*IDN?"), NV4817_ERR_READ);
    sim.sim->set_fault(c.fault, 1);
    const int status = driver.query("*SRE?");
    EXPECT_EQ(status, through_prologix() ? c.adapter_status : c.board_status) << driver.answer;
    if (status == 0) {
      EXPECT_EQ(std::string(driver.answer), "\xFF?\xA7~");
    }
    sim.sim->clear_fault();
    EXPECT_EQ(driver.query("*OPC?"), 0);
    EXPECT_STREQ(driver.answer, "1");
  }
}

// The adapter or the board's link goes away mid-session (unplugged,
// switched off): a lost link, reported at once as a transport status.
TEST_P(Adapter, ALineThatClosesEndsInATransportStatus) {
  ASSERT_EQ(driver.connect(), 0);
  sim.sim->stop();
  const int status = driver.query("*IDN?");
  EXPECT_TRUE(status == NV4817_ERR_WRITE || status == NV4817_ERR_READ) << status;
  EXPECT_EQ(gpib::iberr, gpib::ENEB);
}

INSTANTIATE_TEST_SUITE_P(Backends, Adapter, ::testing::Values(Kind::Usb, Kind::Tcp, Kind::Board),
                         [](const auto& info) {
                           return info.param == Kind::Usb ? "PrologixUsb"
                                  : info.param == Kind::Tcp ? "PrologixTcp"
                                                            : "LinuxGpib";
                         });

// ---- adapters that cannot serve -----------------------------------------------

// An adapter that misbehaves itself: junk in place of every answer, no
// answer at all, or a line that closes after the adapter said hello.
class BadAdapter : public gpib::PrologixBackend::Stream {
 public:
  enum Mode { Junk, Silent, Closes };
  explicit BadAdapter(Mode mode) : mode_(mode) {}
  bool open(std::string&) override { return true; }
  void close() override {}
  bool write(const std::string& bytes, int) override {
    if (mode_ == Junk) pending_ += "\xFF\xFE junk";
    if (mode_ == Closes && bytes == "++ver\n") pending_ += "AR488 clone\r\n";
    return true;
  }
  long read(char* data, long max, int timeout_ms) override {
    if (mode_ == Closes && greeted_) return -1;
    if (pending_.empty()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min(timeout_ms, 50)));
      return 0;
    }
    const long n = std::min<long>(max, static_cast<long>(pending_.size()));
    std::memcpy(data, pending_.data(), static_cast<size_t>(n));
    pending_.erase(0, static_cast<size_t>(n));
    greeted_ = true;
    return n;
  }

 private:
  Mode mode_;
  bool greeted_ = false;
  std::string pending_;
};

TEST(BadAdapters, EndInTransportStatusesWithinTheTimeOut) {
  const struct {
    const char* name;
    BadAdapter::Mode mode;
    int status;
  } cases[] = {
      {"junk", BadAdapter::Junk, NV4817_ERR_WRITE},
      {"silent", BadAdapter::Silent, NV4817_ERR_WRITE},
      {"closes", BadAdapter::Closes, NV4817_ERR_READ},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto adapter = std::make_shared<gpib::PrologixBackend>(std::make_unique<BadAdapter>(c.mode));
    DriverOn driver(adapter);
    EXPECT_EQ(driver.connect(8, kShortTimeout), c.status);
    if (c.mode != BadAdapter::Closes) {
      EXPECT_NE(adapter->problem().find("++ver"), std::string::npos);
    }
  }
}

TEST(BadAdapters, AnAdapterThatCannotBeReachedSaysWhy) {
  const struct {
    std::shared_ptr<gpib::PrologixBackend> backend;
    const char* says;
  } cases[] = {
      {gpib::PrologixBackend::tcp("127.0.0.1", 1), "lehnt die Verbindung ab"},
      {gpib::PrologixBackend::tcp("no-such-host.invalid"), "ist nicht bekannt"},
      {gpib::PrologixBackend::usb("/dev/ttyUSB77"), "nicht"},
  };
  for (const auto& c : cases) {
    DriverOn driver(c.backend);
    EXPECT_NE(driver.connect(), 0);
    EXPECT_NE(c.backend->problem().find(c.says), std::string::npos) << c.backend->problem();
  }
}

// ---- linux-gpib without a usable library or board ------------------------------

TEST(LinuxGpib, AMissingOrForeignLibraryIsRefusedWithItsReason) {
  const struct {
    const char* library;
    const char* says;
  } cases[] = {
      {"/nonexistent/libgpib.so.0", "nicht installiert"},
      {"libm.so.6", "fehlt"},
  };
  for (const auto& c : cases) {
    StandInLibrary library(c.library, "");
    std::string problem;
    EXPECT_FALSE(gpib::LinuxGpibBackend::load(0, problem));
    EXPECT_NE(problem.find(c.says), std::string::npos) << problem;
    EXPECT_NE(problem.find(c.library), std::string::npos) << problem;
  }
}

// A board that is not configured, or whose driver is not loaded (linux-gpib
// reports that as EDVR, error number 0), fails the connection as a lost
// board; it must never pass for success.
TEST(LinuxGpib, ABoardThatIsNotThereFailsTheConnection) {
  SimFixture sim;
  const struct {
    int board;
    std::string socket;
  } cases[] = {{1, sim.gpib_socket}, {0, ""}};
  for (const auto& c : cases) {
    StandInLibrary library(FAKE_LIBGPIB, c.socket);
    auto backend = board_backend(c.board);
    ASSERT_TRUE(backend);
    DriverOn driver(backend);
    EXPECT_EQ(driver.connect(8, kShortTimeout), NV4817_ERR_WRITE);
    EXPECT_NE(backend->problem().find("GPIB-Karte " + std::to_string(c.board)), std::string::npos)
        << backend->problem();
  }
}

// Older linux-gpib releases keep the status in globals only.
TEST(LinuxGpib, ALibraryWithStatusGlobalsOnlyServesAsWell) {
  SimFixture sim;
  StandInLibrary library(FAKE_LIBGPIB_GLOBALS, sim.gpib_socket);
  DriverOn driver(board_backend(0));
  ASSERT_EQ(driver.connect(), 0);
  EXPECT_EQ(driver.identification, kIdentity);
  EXPECT_EQ(driver.query("*SRE?"), 0);
  EXPECT_STREQ(driver.answer, "136");
}

}  // namespace
