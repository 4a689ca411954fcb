// The meter model on its own: command headers, error queue, status registers
// and service requests, without any link in between.
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "Meter.h"
#include "WaitUntil.h"

namespace {

using namespace std::chrono_literals;
using tsim::Meter;

// Sends the query with its LF through execute and returns the answer. When there is none it
// returns a visible marker, so a missing answer fails as a text mismatch rather than as an empty
// string.
std::string ask(Meter& m, std::string_view query) {
  const tsim::Reply r = m.execute(std::string(query) + "\n");
  return r.has_answer ? r.answer : "<no answer>";
}

// Polls the operation condition register every 1 ms until all of bits are set. It gives up at
// poll_until's deadline and then returns false.
bool wait_for_condition(Meter& m, uint16_t bits) {
  return testwait::poll_until([&] { return (m.operation_condition() & bits) == bits; }, 1ms);
}

// A measuring meter that asks for service on each new value, as the GPIB
// initialisation sets it up.
class MeasuringMeter : public ::testing::Test {
 protected:
  // OPER:ENAB 256 routes the new-value bit into summary 128. QUES:ENAB 528 = 512 + 16 includes the
  // FRES bit 512, whose summary is 8. *SRE 136 = 128 + 8 lets both summaries request service.
  void SetUp() override {
    meter.set_reading_interval(5ms);
    meter.execute("STAT:OPER:ENAB 256\n");
    meter.execute("STAT:QUES:ENAB 528\n");
    meter.execute("*SRE 136\n");
  }
  // Blocks until a service request or until now + t, and returns whether a request came.
  bool request_within(std::chrono::milliseconds t) {
    return meter.wait_for_service_request(Meter::Clock::now() + t);
  }
  Meter meter;
};

// The five identity fields are joined by commas in order. The header is matched regardless of
// case.
TEST(MeterIdentity, AnswersTheConfiguredIdentityInFiveFields) {
  Meter m(tsim::Identity{"ACME", "TESSARO 4817", "123", "V1203", "X"});
  EXPECT_EQ(ask(m, "*IDN?"), "ACME,TESSARO 4817,123,V1203,X");
  EXPECT_EQ(ask(m, "*idn?"), "ACME,TESSARO 4817,123,V1203,X");
}

struct Spelling {
  const char* message;
  bool known;
};

class HeaderSpelling : public ::testing::TestWithParam<Spelling> {};

// Each spelling runs on a fresh meter. Acceptance must match known, and the first queued error is
// either none or -113.
TEST_P(HeaderSpelling, IsAcceptedOrRejectedAsUndefinedHeader) {
  Meter m;
  const tsim::Reply r = m.execute(std::string(GetParam().message) + "\n");
  EXPECT_EQ(r.accepted, GetParam().known);
  const std::string first_error = ask(m, "SYST:ERR?");
  if (GetParam().known) {
    EXPECT_EQ(first_error, "0,\"No error\"");
  } else {
    EXPECT_EQ(first_error, "-113,\"Undefined header\"");
  }
}

// Short forms, long forms, a leading colon and any letter case are accepted. Rejected are
// truncations that are neither form ("CONDI", "STA"), an empty node, a query without '?', a
// missing '?' on a query-only header, and an extra node.
INSTANTIATE_TEST_SUITE_P(
    Headers, HeaderSpelling,
    ::testing::Values(Spelling{"S:O:C?", true}, Spelling{"STAT:OPER:COND?", true},
                      Spelling{":stat:oper:cond?", true},
                      Spelling{"Status:Operation:Condition?", true},
                      Spelling{"STAT:OPER?", true}, Spelling{"STAT:OPER:EVEN?", true},
                      Spelling{":STAT:QUES?", true}, Spelling{":STAT:QUES:FRES?", true},
                      Spelling{"STATUS:QUESTIONABLE:FRESISTANCE:EVENT?", true},
                      Spelling{":SYSTEM:ERROR?", true}, Spelling{"syst:err:next?", true},
                      Spelling{"STAT:OPER:ENAB 256", true}, Spelling{"fe?", true},
                      Spelling{"STAT:OPER:CONDI?", false}, Spelling{"STA:OPER:COND?", false},
                      Spelling{"STAT::OPER?", false}, Spelling{"STAT:OPER:COND", false},
                      Spelling{"*IDN", false}, Spelling{"FE", false},
                      Spelling{"S:O:C:X?", false}, Spelling{"BOGUS", false}));

// Two rejections queue two errors, read back oldest first. Bit 16 of *ESR is set by the bad value,
// and the first *ESR? read clears it.
TEST(MeterErrors, QueueKeepsErrorsInOrderAndFlagsTheExecutionError) {
  Meter m;
  EXPECT_FALSE(m.execute("BOGUS?\n").accepted);
  EXPECT_FALSE(m.execute("*SRE 999\n").accepted);  // known header, bad value: rejected too
  EXPECT_EQ(std::stoi(ask(m, "*ESR?")) & 16, 16);
  EXPECT_EQ(ask(m, "*ESR?"), "0");  // reading cleared it
  EXPECT_EQ(ask(m, ":SYSTEM:ERROR?"), "-113,\"Undefined header\"");
  EXPECT_EQ(ask(m, "SYST:ERR?"), "-222,\"Data out of range\"");
  EXPECT_EQ(ask(m, "SYST:ERR?"), "0,\"No error\"");
}

// 25 bad messages overfill the queue. It keeps kErrorQueueSize entries, starting with the oldest
// -113, and its last entry becomes -350.
TEST(MeterErrors, FullQueueEndsWithOverflow) {
  Meter m;
  for (int i = 0; i < 25; ++i) m.execute("BOGUS\n");
  const auto errors = m.errors();
  ASSERT_EQ(errors.size(), tsim::StatusModel::kErrorQueueSize);
  EXPECT_EQ(errors.front().code, -113);
  EXPECT_EQ(errors.back().code, -350);
}

struct BadValue {
  const char* message;
  const char* error;
};

class MeterBadValue : public ::testing::TestWithParam<BadValue> {};

// Each refused value must leave *SRE? and STAT:OPER:ENAB? at their fresh value 0. That shows
// nothing was partly applied, while *ESR bit 16 records the refusal.
TEST_P(MeterBadValue, IsRefusedAndLeavesTheSettingAlone) {
  Meter m;
  m.execute(std::string(GetParam().message) + "\n");
  EXPECT_EQ(ask(m, "SYST:ERR?"), GetParam().error);
  EXPECT_EQ(std::stoi(ask(m, "*ESR?")) & 16, 16);
  EXPECT_EQ(ask(m, "*SRE?"), "0");
  EXPECT_EQ(ask(m, "STAT:OPER:ENAB?"), "0");
}

// 256 for *SRE and 65536 for STAT:OPER:ENAB are refused as out of range. So are negative,
// non-numeric, trailing-junk and overflowing numbers. A missing value gives -109 and a second
// value -108.
INSTANTIATE_TEST_SUITE_P(
    Values, MeterBadValue,
    ::testing::Values(BadValue{"*SRE 256", "-222,\"Data out of range\""},
                      BadValue{"*SRE -1", "-222,\"Data out of range\""},
                      BadValue{"*SRE abc", "-222,\"Data out of range\""},
                      BadValue{"*SRE 12x", "-222,\"Data out of range\""},
                      BadValue{"*SRE 1e400", "-222,\"Data out of range\""},
                      BadValue{"STAT:OPER:ENAB 65536", "-222,\"Data out of range\""},
                      BadValue{"*SRE", "-109,\"Missing parameter\""},
                      BadValue{"*SRE 8,8", "-108,\"Parameter not allowed\""}));

// *CLS empties the error queue, *ESR and the operation event register. It keeps the *SRE enable
// and the live condition, where bit 16 stays set while measuring.
TEST(MeterStatus, ClsClearsEventsAndErrorQueueButNotEnables) {
  Meter m;
  m.execute("*SRE 136\n");
  m.execute("IN\n");  // latches the measuring bit as an operation event
  m.execute("BOGUS\n");
  m.execute("*CLS\n");
  EXPECT_EQ(ask(m, "SYST:ERR?"), "0,\"No error\"");
  EXPECT_EQ(ask(m, "*ESR?"), "0");
  EXPECT_EQ(ask(m, "STAT:OPER?"), "0");
  EXPECT_EQ(ask(m, "*SRE?"), "136");
  EXPECT_EQ(std::stoi(ask(m, "S:O:C?")) & 16, 16);  // still measuring
}

// *ESE 16 passes the execution-error bit to summary 32, and *SRE 32 enables it. BOGUS then gives
// poll 96 = 64 + 32. Reading *ESR? clears the event, its summary and the request together.
TEST(MeterStatus, EnabledStandardEventRequestsServiceThroughEventSummary) {
  Meter m;
  m.execute("*ESE 16\n");
  m.execute("*SRE 32\n");
  EXPECT_FALSE(m.service_requested());
  m.execute("BOGUS\n");
  EXPECT_EQ(m.serial_poll(), 96);
  m.execute("*ESR?\n");
  EXPECT_EQ(m.serial_poll(), 0);
}

// *RST ends the measurement, so condition bit 16 drops.
TEST(MeterStatus, ResetStopsTheMeasurement) {
  Meter m;
  m.execute("IN\n");
  m.execute("*RST\n");
  EXPECT_EQ(std::stoi(ask(m, "S:O:C?")) & 16, 0);
}

TEST_F(MeasuringMeter, NewValueRequestsServiceAndSerialPollClearsTheRequest) {
  // Long enough that no new value lands between the fetch and the look at
  // the condition register, however slow the build (sanitizers) or machine.
  meter.set_reading_interval(100ms);
  // Trace: IN sets 16, and the first value adds 256, giving 272. *STB? shows 192 without clearing.
  // The first poll clears request bit 64, leaving 128.
  meter.execute("IN\n");
  EXPECT_EQ(std::stoi(ask(meter, "S:O:C?")) & 16, 16);
  ASSERT_TRUE(request_within(testwait::kDeadline));
  EXPECT_EQ(ask(meter, "*STB?"), "192");  // *STB? shows the summary, clears nothing
  EXPECT_EQ(meter.serial_poll(), 192);
  EXPECT_EQ(meter.serial_poll(), 128);  // request gone, the reason still there
  EXPECT_EQ(ask(meter, "S:O:C?"), "272");

  // A fetch clears condition bit 256. The value has four decimals and lies near 100 ohm.
  const std::string value = ask(meter, "FE?");
  EXPECT_EQ(std::stoi(ask(meter, "S:O:C?")) & 256, 0);
  EXPECT_TRUE(std::regex_match(value, std::regex(R"(\d+\.\d{4}OHM)"))) << value;
  EXPECT_NEAR(std::stod(value), 100.0, 1.0);

  // The event register still holds 256, yet the next value is a new reason.
  ASSERT_TRUE(request_within(testwait::kDeadline));
  // The next value re-raised the request even though event bit 256 was still latched.
  EXPECT_EQ(meter.serial_poll(), 192);

  // Abort clears condition 16, while the event register still holds 16 and 256. Reading it clears
  // both, so summary 128 goes too and the poll is 0.
  meter.execute("AB\n");
  EXPECT_EQ(std::stoi(ask(meter, "S:O:C?")) & 16, 0);
  EXPECT_EQ(std::stoi(ask(meter, "STAT:OPER?")) & (16 | 256), 16 | 256);
  EXPECT_EQ(ask(meter, "STAT:OPER?"), "0");
  EXPECT_EQ(meter.serial_poll(), 0);  // the summary went with the event
}

// With *SRE 0 a new value still sets summary 128, but not request bit 64. Enabling 128 while that
// summary stands raises the request at once.
TEST_F(MeasuringMeter, NoRequestWithoutServiceRequestEnable) {
  meter.execute("*SRE 0\n");
  meter.execute("IN\n");
  ASSERT_TRUE(wait_for_condition(meter, 256));
  EXPECT_FALSE(request_within(20ms));   // a look: without the enable no request can come
  EXPECT_EQ(meter.serial_poll(), 128);  // summary without RQS
  // Enabling it now is a new reason for service.
  meter.execute("*SRE 128\n");
  EXPECT_TRUE(meter.service_requested());
  EXPECT_EQ(meter.serial_poll(), 192);
}

// A nonzero FRES value sets questionable bit 512. That yields summary 8 plus request 64, giving
// 72. Its event reads back in hex as "C0" and is cleared by that read, which also clears the
// summary.
TEST_F(MeasuringMeter, ResistanceFaultRequestsServiceThroughQuestionableSummary) {
  meter.set_questionable_fres(0xC0);
  ASSERT_TRUE(request_within(testwait::kDeadline));
  EXPECT_EQ(meter.serial_poll(), 72);
  EXPECT_EQ(ask(meter, ":STAT:QUES?"), "512");
  EXPECT_EQ(ask(meter, ":STAT:QUES:FRES?"), "C0");
  EXPECT_EQ(ask(meter, ":STAT:QUES:FRES?"), "0");
  EXPECT_EQ(meter.serial_poll(), 0);
}

// Without IN a fetch still answers a formatted value, and no service request is raised.
TEST_F(MeasuringMeter, FetchWithoutMeasuringStillAnswersAValue) {
  const std::string value = ask(meter, "FE?");
  EXPECT_TRUE(std::regex_match(value, std::regex(R"(\d+\.\d{4}OHM)"))) << value;
  EXPECT_FALSE(meter.service_requested());
}

}  // namespace
