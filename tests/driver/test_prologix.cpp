// The driver through a Prologix-compatible GPIB adapter, USB (a serial
// device) and Ethernet (TCP), against the simulator's emulated adapter.
#include <gtest/gtest.h>

#include <string>

#include "NV4817.h"
#include "SimFixture.h"
#include "Simulator.h"
#include "gpib_layer.h"
#include "gpib_prologix_backend.h"
#include "nv4817_internal.h"

namespace {

enum class Kind { Usb, Tcp };

class Prologix : public ::testing::TestWithParam<Kind> {
 protected:
  // Forgets sessions left by earlier tests before installing the backend, so handle numbering
  // starts fresh. The backend targets either the simulator's serial link or its TCP port on the
  // loopback address; `sim` is a member initialised before SetUp runs, so both values are ready
  // here.
  void SetUp() override {
    nv4817_forget_sessions();
    backend = GetParam() == Kind::Usb ? gpib::PrologixBackend::usb(sim.prologix_link)
                                      : gpib::PrologixBackend::tcp("127.0.0.1", sim.prologix_port);
    gpib::set_backend(backend);
  }
  // Undoes SetUp in reverse order: the session is closed, then the instrument devices under
  // "nv4817" are released, then the backend is removed and the session table cleared. This lets
  // the other parameter value start empty.
  void TearDown() override {
    if (session > 0) nv4817_close(session);
    gpib::CloseInstrDevs("nv4817");
    gpib::set_backend(nullptr);
    nv4817_forget_sessions();
  }
  // Returns the driver's init status unchanged. The identification text is copied even when init
  // fails, and `session` stays 0 unless init set it, which TearDown relies on.
  int connect(int address = 8) {
    char id[NV4817_ANSWER_SIZE] = {};
    const int status = nv4817_init_gpib(address, 11, 0, id, &session);   // 1 s
    identification = id;
    return status;
  }

  SimFixture sim{{}, true};
  std::shared_ptr<gpib::PrologixBackend> backend;
  int session = 0;
  std::string identification;
};

TEST_P(Prologix, IdentifiesMeasuresWithServiceRequestsAndReadsRanges) {
  ASSERT_EQ(connect(), 0);
  EXPECT_EQ(identification, "NORVANE,TESSARO 4817,48170815,V0605,0");
  // A measured value arrives through the service request the driver waits for.
  ASSERT_EQ(nv4817_meas_start(session), 0);
  char value[NV4817_ANSWER_SIZE] = {};
  EXPECT_EQ(nv4817_meas_read_string(session, value), 0);
  EXPECT_NE(std::string(value).find("OHM"), std::string::npos) << value;
  EXPECT_EQ(nv4817_meas_stop(session), 0);
  int range = -1;
  EXPECT_EQ(nv4817_get_config_range(session, &range), 0);
  EXPECT_GE(range, 0);
  // The adapter was set up as the driver needs it, and polled for the request.
  const auto commands = sim.sim->adapter_commands();
  // Each adapter command must appear at least once, in any order. "++srq" shows the adapter was
  // polled for the service request that the measurement waited on.
  for (const char* c : {"++mode 1", "++auto 0", "++eos 3", "++addr 8", "++read eoi", "++srq"})
    EXPECT_NE(std::find(commands.begin(), commands.end(), std::string(c)), commands.end()) << c;
}

TEST_P(Prologix, NoDeviceAtTheAddressIsAFailedConnection) {
  // No simulated device answers at address 3, so init has to report a non-zero status.
  EXPECT_NE(connect(3), 0);
}

// The name generator gives the instances the suffixes Usb and Tcp instead of numeric indices.
INSTANTIATE_TEST_SUITE_P(Adapters, Prologix, ::testing::Values(Kind::Usb, Kind::Tcp),
                         [](const auto& info) { return info.param == Kind::Usb ? "Usb" : "Tcp"; });

TEST(PrologixReach, AnAdapterThatCannotBeReachedSaysWhy) {
  nv4817_forget_sessions();
  const struct {
    std::shared_ptr<gpib::PrologixBackend> backend;
    const char* says;
  } cases[] = {
      {gpib::PrologixBackend::tcp("127.0.0.1", 1), "lehnt die Verbindung ab"},
      {gpib::PrologixBackend::tcp("no-such-host.invalid"), "ist nicht bekannt"},
      {gpib::PrologixBackend::usb("/dev/ttyUSB77"), "nicht"},
  };
  for (const auto& c : cases) {
    gpib::set_backend(c.backend);
    char id[NV4817_ANSWER_SIZE] = {};
    int session = 0;
    EXPECT_NE(nv4817_init_gpib(8, 11, 0, id, &session), 0);
    EXPECT_NE(c.backend->last_problem().find(c.says), std::string::npos) << c.backend->last_problem();
    // Releases whatever the failed init opened before the next case installs its own backend.
    gpib::CloseInstrDevs("nv4817");
  }
  gpib::set_backend(nullptr);
  nv4817_forget_sessions();
}

}  // namespace
