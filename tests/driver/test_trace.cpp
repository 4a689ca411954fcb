// The protocol trace against the simulated meter: what each transport puts
// on the line, in order, with direction, escaping and failure lines.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "DriverLink.h"
#include "NV4817.h"
#include "SimFixture.h"
#include "Simulator.h"
#include "gpib_layer.h"
#include "nv4817_internal.h"

namespace {

// The test is parameterized by transport. Each case opens its own simulated session and collects
// the protocol trace into lines.
class Trace : public ::testing::TestWithParam<int> {
 protected:
  // A handle of 0 or less means the session did not open; each test asserts on the handle before
  // it traces.
  void SetUp() override { handle = open_sim_session(fixture, GetParam(), 0, 0.5, id); }
  void TearDown() override {
    // The callback captures this, so it is removed before release, and no trace line can reach a
    // fixture that is gone.
    nv4817_set_trace({});
    release_sim_routing();
  }
  void start() {
    lines.clear();
    // Starts a fresh capture; the callback appends each line as it is given.
    nv4817_set_trace([this](const char* line) { lines.emplace_back(line); });
  }
  // The lines without their time stamps, which must all be well formed.
  std::vector<std::string> texts() const {
    // The stamp hh:mm:ss.mmm and its blank take 13 characters, followed by the direction mark: >
    // for sent, < for received, ! for a failure.
    static const std::regex stamp(R"(^\d\d:\d\d:\d\d\.\d\d\d [<>!] )");
    std::vector<std::string> out;
    for (const std::string& line : lines) {
      EXPECT_TRUE(std::regex_search(line, stamp)) << line;
      // Cutting at 13 keeps the direction mark, so a text reads, for example, "> *IDN?\n".
      out.push_back(line.size() > 13 ? line.substr(13) : line);
    }
    return out;
  }
  bool rs232() const { return GetParam() == NV4817_RS232; }

  SimFixture fixture;
  int handle = 0;
  char id[NV4817_ANSWER_SIZE] = {};
  std::vector<std::string> lines;
};

TEST_P(Trace, AQueryShowsEveryMessageAndAnswerEscaped) {
  ASSERT_GT(handle, 0);
  start();
  char answer[NV4817_ANSWER_SIZE] = {};
  ASSERT_EQ(nv4817_receive_scpi(handle, "*IDN?", answer), 0);
  // The identity read at opening is escaped the same way the trace escapes, so it can be compared
  // with the answer line.
  const std::string idn = nv4817_escape(id, static_cast<int>(std::strlen(id)));
  std::vector<std::string> expected;
  if (rs232()) {
    // Frame, handshake, answer request, answer frame, acknowledgement.
    expected = {"> \\x02*IDN?\\n\\x03", "< \\x06", "> \\x04", "< \\x02" + idn + "\\r\\n\\x03",
                "> \\x06"};
  } else {
    expected = {"> *IDN?\\n", "< " + idn + "\\r\\n"};
  }
  std::vector<std::string> got = texts();
  // After the acknowledgement the meter's last byte, whatever it is, is read too.
  if (rs232() && got.size() == expected.size() + 1) {
    EXPECT_EQ(got.back().substr(0, 2), "< ");
    got.pop_back();
  }
  EXPECT_EQ(got, expected);

  // Off again: nothing more.
  nv4817_set_trace({});
  lines.clear();
  ASSERT_EQ(nv4817_send_scpi(handle, "*CLS"), 0);
  EXPECT_TRUE(lines.empty());
}

TEST_P(Trace, BytesOutsidePrintableAsciiAreEscapedOnTheWay) {
  ASSERT_GT(handle, 0);
  start();
  // The C literal holds a backslash, the byte 0xB0 and a tab. The trace must double the backslash,
  // write the other two as \xB0 and \x09, and show the line end as \n.
  nv4817_send_scpi(handle, "SYST:TEXT \"a\\b\xB0\t\"");
  ASSERT_FALSE(lines.empty());
  const std::string sent = texts()[0];
  EXPECT_NE(sent.find("SYST:TEXT \"a\\\\b\\xB0\\x09\"\\n"), std::string::npos) << sent;
}

TEST_P(Trace, AFailedTransferEndsWithItsStatus) {
  ASSERT_GT(handle, 0);
  if (!rs232()) gpib::ibtmo(nv4817_gpib_device_of(handle), 10);   // 0.3 s
  struct Case {
    tsim::Fault fault;
    bool query;
    int status;
    const char* reply;   // the handshake line before the failure, RS-232 only
  };
  // A missing answer is tried on both transports; the NAK and EOT handshakes exist only on RS-232.
  std::vector<Case> cases = {{tsim::Fault::NoAnswer, true, NV4817_ERR_READ, nullptr}};
  if (rs232()) {
    cases.push_back({tsim::Fault::Nak, false, NV4817_ERR_NAK, "< \\x15"});
    cases.push_back({tsim::Fault::Eot, false, NV4817_ERR_EOT, "< \\x04"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    // The fault is armed before tracing starts and cleared at the end of each case, so it cannot
    // spill into the next case.
    fixture.sim->set_fault(c.fault, 1);
    start();
    char answer[NV4817_ANSWER_SIZE] = {};
    const int status = c.query ? nv4817_receive_scpi(handle, "STAT:OPER?", answer)
                               : nv4817_send_scpi(handle, "*CLS");
    EXPECT_EQ(status, c.status);
    const std::vector<std::string> got = texts();
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got[0].substr(0, 2), "> ");
    // The last trace line is the failure, carrying the same status the call returned.
    EXPECT_EQ(got.back(), "! Status " + std::to_string(c.status));
    if (c.reply) {
      EXPECT_EQ(got[got.size() - 2], c.reply);
    }
    fixture.sim->clear_fault();
  }
}

// The generator names the instances Rs232 and Gpib instead of the raw parameter values.
INSTANTIATE_TEST_SUITE_P(BothTransports, Trace, ::testing::Values(NV4817_RS232, NV4817_GPIB),
                         [](const auto& info) { return info.param == NV4817_RS232 ? "Rs232" : "Gpib"; });

}  // namespace
