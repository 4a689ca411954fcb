// Fetching measured values (the GPIB service-request wait, the RS-232 poll),
// stopping a measurement, and the status registers.
#include <algorithm>
#include <string>
#include <vector>

#include "area_fixture.h"

namespace {

using Messages = std::vector<std::string>;

// Adds a count of recorded GPIB calls by kind, so tests can check how many waits and polls a read
// made.
class GpibRead : public area_test::AreaTest {
 protected:
  // Counts only calls since the last clear_sent, because clear_sent empties the bus call log for
  // GPIB.
  long count(const std::string& op) const {
    return std::count_if(bus->calls().begin(), bus->calls().end(),
                         [&](const fake::GpibCall& c) { return c.op == op; });
  }
};
// These subclasses are empty. Each exists so its own instantiation below can give it its own set
// of transports.
class SerialRead : public area_test::AreaTest {};
class Registers : public area_test::AreaTest {};

// ---- GPIB: wait for the service request, poll, decide on the status byte ----

TEST_P(GpibRead, WaitsThroughStatusBytesUntilTheOperationConditionHasAValue) {
  // 64: not acted on; 192 with 16: measuring, no value yet; 0 while
  // measuring: ignored; 192 with 272: a value.
  for (int byte : {64, 192, 0, 192}) bus->queue_poll(static_cast<uint8_t>(byte));
  // Two answers for the two 192 bytes. The 64 and 0 bytes lead to no query, and the second answer,
  // 272, lets FE? follow.
  answer("S:O:C?", {"16", "272"});
  answer("FE?", {"12.5OHM"});
  char text[NV4817_ANSWER_SIZE] = "old";
  ASSERT_EQ(nv4817_meas_read_string(h, text), 0);
  EXPECT_STREQ(text, "12.5OHM");
  EXPECT_EQ(sent(), (Messages{"S:O:C?", "S:O:C?", "FE?"}));
  // Every status byte costs one wait and one poll, including the two the driver does not act on.
  EXPECT_EQ(count("wait"), 4);
  EXPECT_EQ(count("poll"), 4);
}

TEST_P(GpibRead, AValueIsSplitIntoNumberAndUnitWord) {
  const struct {
    const char* answer;
    double value;
    const char* unit;
  } cases[] = {{"12.5OHM", 12.5, "OHM"},
               {" -1.5e-3 MOHM x", -0.0015, "MOHM"},
               {"100", 100, "kept"},
               {"OVER", 7.0, "kept"}};
  // The one answer sticks, so each call below is a single wait and poll, one S:O:C? and one FE?.
  answer("S:O:C?", {"272"});
  // Leading spaces and a trailing word are skipped. A bare number leaves the unit alone, and a
  // text without a number leaves both value and unit as they were.
  for (const auto& c : cases) {
    answer("FE?", {c.answer});
    // Each read takes one queued status byte.
    bus->queue_poll(192);
    double value = 7.0;
    char unit[NV4817_ANSWER_SIZE] = "kept";
    ASSERT_EQ(nv4817_meas_read(h, &value, unit), 0) << c.answer;
    EXPECT_DOUBLE_EQ(value, c.value) << c.answer;
    EXPECT_STREQ(unit, c.unit) << c.answer;
  }
}

// A 0 byte outside a measurement gives 302 at once, before any query is sent.
TEST_P(GpibRead, AnEmptyStatusByteWhileNotMeasuringGives302) {
  bus->queue_poll(0);
  char text[NV4817_ANSWER_SIZE] = "old";
  EXPECT_EQ(nv4817_meas_read_string(h, text), NV4817_ERR_EMPTY_SRQ);
  EXPECT_EQ(last_status, 0);  // only returned
  EXPECT_TRUE(sent().empty());

  // The last operation condition read in this call decides.
  for (int byte : {192, 0}) bus->queue_poll(static_cast<uint8_t>(byte));
  // After 192 the driver reads S:O:C? and gets 0. The next byte, 0, is then treated as not
  // measuring, giving 302 again.
  answer("S:O:C?", {"0"});
  EXPECT_EQ(nv4817_meas_read_string(h, text), NV4817_ERR_EMPTY_SRQ);
  // On this path the text keeps its old content.
  EXPECT_STREQ(text, "old");
}

TEST_P(GpibRead, AQuestionableConditionBlanksTheReadingAndReturnsItsCode) {
  answer("S:O:C?", {"0"});
  answer(":STAT:QUES?", {"512"});
  // Bytes 72 and 200 both lead to the questionable path, one without and one with the 192 seen in
  // measuring bytes.
  for (int byte : {72, 200}) {
    answer(":STAT:QUES:FRES?", {"8"});
    bus->queue_poll(static_cast<uint8_t>(byte));
    clear_sent();
    char text[NV4817_ANSWER_SIZE] = "old";
    EXPECT_EQ(nv4817_meas_read_string(h, text), NV4817_FRES_OVERFLOW) << byte;
    EXPECT_EQ(last_status, NV4817_FRES_OVERFLOW);
    EXPECT_STREQ(text, "");
    // The value is given up after S:O:C?, the questionable register and then the FRES register. No
    // FE? is sent.
    EXPECT_EQ(sent(), (Messages{"S:O:C?", ":STAT:QUES?", ":STAT:QUES:FRES?"}));

    double value = 5.0;
    char unit[NV4817_ANSWER_SIZE] = "kept";
    bus->queue_poll(static_cast<uint8_t>(byte));
    // meas_read also sets the value to 0.0 for a FRES code.
    EXPECT_EQ(nv4817_meas_read(h, &value, unit), NV4817_FRES_OVERFLOW);
    EXPECT_EQ(value, 0.0);

    // No FRES bit: 0 at once, nothing read, the outputs as they were.
    answer(":STAT:QUES:FRES?", {"0"});
    bus->queue_poll(static_cast<uint8_t>(byte));
    clear_sent();
    strcpy(text, "old");
    EXPECT_EQ(nv4817_meas_read_string(h, text), 0);
    EXPECT_STREQ(text, "old");
    // The FRES query is still the last message, so a zero FRES register does not lead on to FE?.
    EXPECT_EQ(sent().back(), ":STAT:QUES:FRES?");
  }
}

TEST_P(GpibRead, AFailedWaitGives303AndAFailedPollGives304) {
  const struct {
    const char* what;
    std::function<void(fake::FakeGpibBackend&)> arrange;
    int status;
  } cases[] = {
      {"wait error", [](fake::FakeGpibBackend& b) { b.fail_next("wait", gpib::ESRQ); }, 303},
      {"no request", [](fake::FakeGpibBackend& b) { b.queue_request(false); }, 303},
      {"wait time-out", [](fake::FakeGpibBackend& b) { b.fail_next("wait", gpib::EABO); }, 303},
      {"poll error", [](fake::FakeGpibBackend& b) { b.fail_next("poll", gpib::EABO); }, 304},
  };
  for (const auto& c : cases) {
    c.arrange(*bus);
    char text[NV4817_ANSWER_SIZE] = "old";
    EXPECT_EQ(nv4817_meas_read_string(h, text), c.status) << c.what;
    EXPECT_EQ(last_status, c.status) << c.what;
    EXPECT_STREQ(text, "old");
  }
  // None of the failures reaches a query, so nothing was written to the meter.
  EXPECT_TRUE(sent().empty());
}

// Over GPIB, stop sends AB, reads both condition registers and ends with one serial poll.
TEST_P(GpibRead, StopAbortsReadsTheRegistersAndPollsOnce) {
  answer("S:O:C?", {"16"});
  answer(":STAT:QUES?", {"0"});
  ASSERT_EQ(nv4817_meas_stop(h), 0);
  EXPECT_EQ(sent(), (Messages{"AB", "S:O:C?", ":STAT:QUES?"}));
  EXPECT_EQ(bus->calls().back().op, "poll");

  // A failed poll returns the GPIB error number itself.
  bus->fail_next("poll", gpib::ENOL);
  // Here the return is the GPIB error number itself rather than an NV4817 code.
  EXPECT_EQ(nv4817_meas_stop(h), gpib::ENOL);

  clear_sent();
  // The first message, the AB write, fails. The stop returns at once and the zero poll count below
  // shows no poll followed.
  fail_message(1);
  EXPECT_EQ(nv4817_meas_stop(h), NV4817_ERR_WRITE);
  EXPECT_EQ(count("poll"), 0);
}

// spoll leaves last_status alone even when it succeeds.
TEST_P(GpibRead, SerialPollNeitherTestsTheHandleNorClearsTheStatus) {
  bus->queue_poll(200);
  last_status = 77;
  int status_byte = -1;
  EXPECT_EQ(nv4817_spoll(h, &status_byte), 0);
  EXPECT_EQ(status_byte, 200);
  EXPECT_EQ(last_status, 77);

  bus->fail_next("poll", gpib::EABO);
  EXPECT_EQ(nv4817_spoll(h, &status_byte), NV4817_ERR_SPOLL);
  // Handle 11 is no open session, yet the result is the poll error, because no handle check comes
  // before the poll.
  EXPECT_EQ(nv4817_spoll(11, &status_byte), NV4817_ERR_SPOLL);  // not -1
  // Failed polls leave the status byte at its last good value.
  EXPECT_EQ(status_byte, 200);
}

// ---- RS-232: one look at the operation condition per call ----

TEST_P(SerialRead, NoValueYetGives301WithoutAskingForIt) {
  // An answer of 16 means measuring with no value yet, so 301 comes back and FE? is never sent.
  answer("S:O:C?", {"16"});
  char text[NV4817_ANSWER_SIZE] = "old";
  EXPECT_EQ(nv4817_meas_read_string(h, text), NV4817_NO_NEW_VALUE);
  // 301 is only returned; last_status keeps 0.
  EXPECT_EQ(last_status, 0);
  EXPECT_EQ(sent(), Messages{"S:O:C?"});
  EXPECT_STREQ(text, "old");
}

TEST_P(SerialRead, AValueIsDeliveredAsTheMeterWroteIt) {
  // The text is handed back exactly as answered, leading spaces included.
  answer("S:O:C?", {"272"});
  answer("FE?", {"  1.234KOHM"});
  char text[NV4817_ANSWER_SIZE] = "old";
  ASSERT_EQ(nv4817_meas_read_string(h, text), 0);
  EXPECT_STREQ(text, "  1.234KOHM");
  double value = 0;
  char unit[NV4817_ANSWER_SIZE] = {};
  ASSERT_EQ(nv4817_meas_read(h, &value, unit), 0);
  EXPECT_DOUBLE_EQ(value, 1.234);
  EXPECT_STREQ(unit, "KOHM");
  // Each call repeats the S:O:C? and FE? pair; nothing is kept between calls.
  EXPECT_EQ(sent(), (Messages{"S:O:C?", "FE?", "S:O:C?", "FE?"}));
}

TEST_P(SerialRead, OverRangeTakesItsCodeFromTheFresRegister) {
  // With 256 the driver still asks FE?. An answer with no number is over range, and the code comes
  // from the FRES register.
  answer("S:O:C?", {"256"});
  answer("FE?", {">>>OHM"});
  const struct {
    const char* fres;
    int status;
  } cases[] = {
      {"8", NV4817_FRES_OVERFLOW}, {"0", NV4817_OVER_RANGE}, {"C0", NV4817_FRES_TEMP_COMP}};
  for (const auto& c : cases) {
    answer(":STAT:QUES:FRES?", {c.fres});
    double value = 5.0;
    char unit[NV4817_ANSWER_SIZE] = "kept";
    EXPECT_EQ(nv4817_meas_read(h, &value, unit), c.status) << c.fres;
    EXPECT_EQ(value, 0.0);
    char text[NV4817_ANSWER_SIZE] = "old";
    EXPECT_EQ(nv4817_meas_read_string(h, text), c.status) << c.fres;
    EXPECT_STREQ(text, "");
  }
  EXPECT_EQ(sent().back(), ":STAT:QUES:FRES?");
}

// A missing FE? answer is not reported: the call returns 0 and the text keeps its old content.
TEST_P(SerialRead, ALostValueAnswerIsNotReported) {
  answer("S:O:C?", {"272"});  // "FE?" has no answer: the meter sends EOT
  char text[NV4817_ANSWER_SIZE] = "old";
  EXPECT_EQ(nv4817_meas_read_string(h, text), 0);
  EXPECT_STREQ(text, "old");
}

// Over RS-232, stop sends only AB and reads no register.
TEST_P(SerialRead, StopOnlyAborts) {
  ASSERT_EQ(nv4817_meas_stop(h), 0);
  EXPECT_EQ(sent(), Messages{"AB"});
  // A NAK frame reply to AB makes the stop return NV4817_ERR_NAK.
  line.next_frame_reply("\x15");
  EXPECT_EQ(nv4817_meas_stop(h), NV4817_ERR_NAK);
}

// ---- status registers, both transports ----

TEST_P(Registers, DecimalRegistersReadTheirLeadingInteger) {
  answer("S:O:C?", {"272", "x"});
  answer(":STAT:QUES?", {"512"});
  // The leading plus sign is accepted, so "+48" reads as 48.
  answer("*ESR?", {"+48"});
  int oper = -1, quest = -1, esr = -1;
  ASSERT_EQ(nv4817_read_oper_event_reg(h, &oper), 0);
  ASSERT_EQ(nv4817_read_quest_reg(h, &quest), 0);
  ASSERT_EQ(nv4817_read_std_event_reg(h, &esr), 0);
  EXPECT_EQ(std::vector<int>({oper, quest, esr}), std::vector<int>({272, 512, 48}));
  // The second S:O:C? answer, "x", has no number, so oper keeps the 272 it already held.
  ASSERT_EQ(nv4817_read_oper_event_reg(h, &oper), 0);
  EXPECT_EQ(oper, 272);
  EXPECT_EQ(sent(), (Messages{"S:O:C?", ":STAT:QUES?", "*ESR?", "S:O:C?"}));
}

// Answers are read as hexadecimal, case ignored. "6" gives 315 like "4", and "300" sets only bits
// above those listed, giving 0 while the value is still stored. "none" leaves the value at -1.
TEST_P(Registers, TheHighestFresBitDecidesTheCode) {
  const struct {
    const char* answer;
    int code, value;
  } cases[] = {{"C0", 310, 192}, {"c0", 310, 192}, {"40", 311, 64}, {"20", 312, 32},
               {"10", 313, 16},  {"8", 314, 8},    {"4", 315, 4},   {"6", 315, 6},
               {"2", 316, 2},    {"01", 317, 1},   {"0", 0, 0},     {"300", 0, 768},
               {"none", 0, -1}};
  for (const auto& c : cases) {
    answer(":STAT:QUES:FRES?", {c.answer});
    int value = -1;
    EXPECT_EQ(nv4817_read_quest_fres_reg(h, &value), c.code) << c.answer;
    // The returned code is also stored in last_status.
    EXPECT_EQ(last_status, c.code) << c.answer;
    EXPECT_EQ(value, c.value) << c.answer;
  }
}

// The queue is read until it answers 0, and the first error read is returned.
TEST_P(Registers, TheErrorQueueIsDrainedAndItsFirstErrorReturned) {
  answer(":SYSTEM:ERROR?",
         {"-113,\"Undefined header\"", "-222,\"Data out of range\"", "+0,\"No error\""});
  EXPECT_EQ(nv4817_system_error(h), -113);
  // Three reads: the two errors and the closing "+0".
  EXPECT_EQ(sent().size(), 3u);

  clear_sent();
  EXPECT_EQ(nv4817_system_error(h), 0);  // the last answer sticks: empty queue
  EXPECT_EQ(sent().size(), 1u);

  // A queue that never empties is read at most 100 times.
  answer(":SYSTEM:ERROR?", {"-350,\"Queue overflow\""});
  clear_sent();
  EXPECT_EQ(nv4817_system_error(h), -350);
  // The loop stops after 100 reads and still returns the first error.
  EXPECT_EQ(sent().size(), 100u);
}

// With *ESR? at 4 the error queue is not read. With 48 it is read until its 0, and the first
// error, -222, is returned.
TEST_P(Registers, AnExecutionErrorFetchesTheErrorQueue) {
  answer(":SYSTEM:ERROR?", {"-222", "0"});
  answer("*ESR?", {"4", "48"});
  EXPECT_EQ(nv4817_get_exe_error(h), 0);
  EXPECT_EQ(sent(), Messages{"*ESR?"});
  clear_sent();
  EXPECT_EQ(nv4817_get_exe_error(h), -222);
  EXPECT_EQ(sent(), (Messages{"*ESR?", ":SYSTEM:ERROR?", ":SYSTEM:ERROR?"}));
}

// Each suite runs only on the transports its behaviour belongs to. Registers runs on both.
INSTANTIATE_TEST_SUITE_P(Gpib, GpibRead, ::testing::Values(NV4817_GPIB), area_test::transport_name);
INSTANTIATE_TEST_SUITE_P(Rs232, SerialRead, ::testing::Values(NV4817_RS232),
                         area_test::transport_name);
INSTANTIATE_TEST_SUITE_P(Transports, Registers, ::testing::Values(NV4817_GPIB, NV4817_RS232),
                         area_test::transport_name);

}  // namespace
