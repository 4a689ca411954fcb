// The driver against the simulated meter: a real pseudo-terminal through
// the QSerialPort backend, and the GPIB link through its socket backend.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "NV4817.h"
#include "DriverLink.h"
#include "SimFixture.h"
#include "Simulator.h"
#include "gpib_layer.h"
#include "gpib_sim_backend.h"
#include "nv4817_internal.h"
#include "serial_layer.h"

namespace {

// Builds the identification text that init should copy into id. It joins the simulator's identity
// fields with commas, with no line end, so it can be compared with the answer the driver hands
// back.
std::string expected_idn(const tsim::Identity& id) {
  return id.manufacturer + "," + id.model + "," + id.serial_number + "," + id.firmware + "," +
         id.extra;
}

// Each test gets a fresh simulator whose pseudo-terminal link is mapped to port 2. The driver then
// reaches it through the real serial backend rather than a scripted fake.
class OverRs232 : public ::testing::Test {
 protected:
  void SetUp() override {
    // Sessions left from an earlier test would still hold a handle or the port when this test
    // opens port 2.
    forget_driver_sessions();
    rs232::set_backend(nullptr);  // the shipped QSerialPort backend
    rs232::set_port_path(2, fixture.pty_link);
  }
  void TearDown() override {
    forget_driver_sessions();
    // Resets the port table so the path mapped in SetUp does not carry over into other suites.
    rs232::reset_port_table();
  }
  // Opens port 2 at 38400 baud. The status is checked with EXPECT, not ASSERT, so on failure the
  // test goes on with the handle still 0 and later checks report what went wrong.
  int open(double timeout = 2.0, int reset = 0) {
    int handle = 0;
    EXPECT_EQ(nv4817_init_serial(2, 38400, timeout, id, reset, &handle), 0);
    return handle;
  }

  SimFixture fixture;
  char id[NV4817_ANSWER_SIZE] = {};
};

// The GPIB link goes through a socket backend bound to the simulator's GPIB socket.
class OverGpib : public ::testing::Test {
 protected:
  void SetUp() override {
    forget_driver_sessions();
    gpib::set_backend(std::make_shared<gpib::SimLinkGpibBackend>(fixture.gpib_socket));
  }
  void TearDown() override {
    forget_driver_sessions();
    gpib::set_backend(nullptr);
  }
  int open(int address = 8, int timeout_code = 13, int reset = 0) {
    int handle = 0;
    EXPECT_EQ(nv4817_init_gpib(address, timeout_code, reset, id, &handle), 0);
    return handle;
  }

  SimFixture fixture;
  char id[NV4817_ANSWER_SIZE] = {};
};

TEST_F(OverRs232, IdentificationRoundTripWithoutTheLineEnd) {
  // With reset 1, init sends *RST before *IDN?. The third message in the list below is the
  // explicit query.
  const int h = open(2.0, 1);
  EXPECT_EQ(id, expected_idn(fixture.sim->options().identity));
  char answer[NV4817_ANSWER_SIZE] = {};
  ASSERT_EQ(nv4817_receive_scpi(h, "*IDN?", answer), 0);
  EXPECT_EQ(std::string(answer), id);
  // The simulator records every message with its line feed, while the answer handed back has none.
  EXPECT_EQ(fixture.sim->received(),
            (std::vector<std::string>{"*RST\n", "*IDN?\n", "*IDN?\n"}));
}

TEST_F(OverRs232, RejectedCommandGivesNakAndTheErrorIsQueued) {
  const int h = open();
  // Over RS-232 the meter's handshake refuses the unknown command, giving 300. The error is still
  // queued in the meter, as the next two queries show.
  EXPECT_EQ(nv4817_send_scpi(h, "NO:SUCH:COMMAND"), 300);
  char answer[NV4817_ANSWER_SIZE] = {};
  ASSERT_EQ(nv4817_receive_scpi(h, "*ESR?", answer), 0);
  EXPECT_EQ(std::atoi(answer) & 16, 16);
  ASSERT_EQ(nv4817_receive_scpi(h, ":SYSTEM:ERROR?", answer), 0);
  EXPECT_EQ(std::atoi(answer), -113);
}

TEST_F(OverRs232, InjectedEotAndSilenceGive301And231) {
  // A 0.3 time-out keeps the silent-meter case short.
  const int h = open(0.3);
  fixture.sim->set_fault(tsim::Fault::Eot);
  EXPECT_EQ(nv4817_send_scpi(h, "*CLS"), 301);
  fixture.sim->set_fault(tsim::Fault::NoAnswer);
  // Pre-filled so the test can see that a failed query leaves the output as it was.
  char answer[NV4817_ANSWER_SIZE] = "kept";
  EXPECT_EQ(nv4817_receive_scpi(h, "*IDN?", answer), 231);
  EXPECT_STREQ(answer, "kept");
  fixture.sim->clear_fault();
  EXPECT_EQ(nv4817_receive_scpi(h, "*IDN?", answer), 0);  // the line recovers
  EXPECT_EQ(std::string(answer), id);
}

TEST_F(OverRs232, CloseAndReopenTheSamePort) {
  int h = open();
  EXPECT_EQ(nv4817_close(h), 0);
  // A second close of the same handle fails with 221 instead of 0.
  EXPECT_EQ(nv4817_close(h), 221);
  h = open();
  char answer[NV4817_ANSWER_SIZE] = {};
  EXPECT_EQ(nv4817_receive_scpi(h, "*IDN?", answer), 0);
  EXPECT_EQ(std::string(answer), id);
}

TEST_F(OverGpib, IdentificationRoundTripAndTheEnables) {
  // Reset 1 over GPIB adds *CLS and three enable writes after *IDN?, in the order listed below.
  const int h = open(8, 13, 1);
  EXPECT_EQ(id, expected_idn(fixture.sim->options().identity));
  char answer[NV4817_ANSWER_SIZE] = {};
  ASSERT_EQ(nv4817_receive_scpi(h, "*SRE?", answer), 0);
  // The enable value read back is the one init wrote.
  EXPECT_STREQ(answer, "136");
  EXPECT_EQ(fixture.sim->received(),
            (std::vector<std::string>{"*RST\n", "*CLS\n", "*IDN?\n", "STAT:OPER:ENAB 256\n",
                                      "STAT:QUES:ENAB 528\n", "*SRE 136\n", "*SRE?\n"}));
  EXPECT_EQ(nv4817_local_gpib(h), 0);
  EXPECT_EQ(nv4817_close(h), 0);
  // The repeated close fails with 232 over GPIB, where RS-232 gave 221.
  EXPECT_EQ(nv4817_close(h), 232);
}

TEST_F(OverGpib, NoDeviceAtTheAddressFailsTheWrite) {
  // A sentinel value: a failed init must leave the handle untouched.
  int handle = -5;
  // No simulated device answers at address 9, so the first write of init fails with 230.
  EXPECT_EQ(nv4817_init_gpib(9, 13, 0, id, &handle), 230);
  EXPECT_EQ(handle, -5);
}

TEST_F(OverGpib, ASilentMeterGives231AfterTheTimeOut) {
  const int h = open(8, 9);  // 100 ms
  fixture.sim->set_fault(tsim::Fault::NoAnswer);
  char answer[NV4817_ANSWER_SIZE] = "kept";
  EXPECT_EQ(nv4817_receive_scpi(h, "*IDN?", answer), 231);
  EXPECT_STREQ(answer, "kept");
}

TEST_F(OverGpib, UnknownCommandSetsTheExecutionErrorBit) {
  const int h = open();
  EXPECT_EQ(nv4817_send_scpi(h, "NO:SUCH:COMMAND"), 0);  // GPIB has no handshake
  char answer[NV4817_ANSWER_SIZE] = {};
  // The rejected command only shows in the event register, so the test reads *ESR? to see it.
  ASSERT_EQ(nv4817_receive_scpi(h, "*ESR?", answer), 0);
  EXPECT_EQ(std::atoi(answer) & 16, 16);
}

}  // namespace
