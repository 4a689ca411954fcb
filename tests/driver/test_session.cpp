// Sessions and transport against the recording fakes: bytes on the line,
// statuses, and the session table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "FakeGpib.h"
#include "FakeSerial.h"
#include "NV4817.h"
#include "gpib_layer.h"
#include "nv4817_internal.h"
#include "serial_layer.h"

namespace {

// Control bytes of the serial framing: a frame starts with STX, ends with LF then ETX, EOT asks
// for an answer, and ACK or NAK acknowledge a frame.
const std::string STX = "\x02", ETX = "\x03", EOT = "\x04", ACK = "\x06", NAK = "\x15";
const char* kIdn = "NORVANE,TESSARO 4817,48170815,V0605,0";

std::string frame(const std::string& text) { return STX + text + "\n" + ETX; }
// What the host writes for one query: the frame, the answer request, the ACK.
std::string query_bytes(const std::string& text) { return frame(text) + EOT + ACK; }

// Runs before and after each test so sessions, ports and devices of an earlier test cannot hold
// table entries or fake state.
void close_everything() {
  for (int port = 1; port <= rs232::kPortCount; ++port) rs232::CloseCom(port);
  gpib::CloseInstrDevs("nv4817");
  nv4817_forget_sessions();
}

class SerialSession : public ::testing::Test {
 protected:
  void SetUp() override {
    close_everything();
    rs232::set_backend(backend);
    // The fake line must answer *IDN? or init cannot complete.
    line.on_query("*IDN?", {kIdn});
    backend->set_responder(line.responder());
  }
  void TearDown() override {
    close_everything();
    rs232::set_backend(nullptr);
    rs232::reset_port_table();
  }
  // Uses 38400 baud and a 1 s time-out. Clearing the written bytes afterwards means each test
  // checks only what its own calls sent.
  int open(int port = 1, int reset = 0) {
    int handle = 0;
    char id[NV4817_ANSWER_SIZE] = {};
    const int status = nv4817_init_serial(port, 38400, 1.0, id, reset, &handle);
    EXPECT_EQ(status, 0);
    backend->clear_written();
    return handle;
  }

  std::shared_ptr<fake::FakeSerialBackend> backend = std::make_shared<fake::FakeSerialBackend>();
  fake::FakeMeterLine line;
};

class GpibSession : public ::testing::Test {
 protected:
  void SetUp() override {
    close_everything();
    gpib::set_backend(bus);
    bus->on_query("*IDN?", {kIdn});
  }
  void TearDown() override {
    close_everything();
    gpib::set_backend(nullptr);
  }
  // 13 is the time-out code that gives 10 s, as a later check shows. Clearing the recorded calls
  // hides init's traffic from the test.
  int open(int address = 8) {
    int handle = 0;
    char id[NV4817_ANSWER_SIZE] = {};
    EXPECT_EQ(nv4817_init_gpib(address, 13, 0, id, &handle), 0);
    bus->clear_calls();
    return handle;
  }

  std::shared_ptr<fake::FakeGpibBackend> bus = std::make_shared<fake::FakeGpibBackend>();
};

// ---- parameter checks: the first bad parameter decides, nothing is sent ----

TEST_F(SerialSession, InitChecksItsParametersInOrderAndSendsNothingOnFailure) {
  const struct {
    int port, baud;
    double timeout;
    int reset, status;
  } cases[] = {
      {0, 38400, 1, 0, -1},     {17, 38400, 1, 0, -1},     {0, 1199, -1, 2, -1},
      {1, 1199, 1, 0, -2},      {1, 38401, 1, 0, -2},      {1, 1199, -1, 2, -2},
      {1, 9600, -0.001, 0, -3}, {1, 9600, 72000.5, 0, -3}, {1, 9600, NAN, 0, -3},
      {1, 9600, 72000, 2, -7},  {1, 9600, 0, -1, -7},
  };
  for (const auto& c : cases) {
    // Starting from the other transport shows that init switches the transport even when a check
    // then fails.
    transport = NV4817_GPIB;
    int handle = -99;
    char id[NV4817_ANSWER_SIZE] = "unchanged";
    EXPECT_EQ(nv4817_init_serial(c.port, c.baud, c.timeout, id, c.reset, &handle), c.status)
        << c.port << ' ' << c.baud << ' ' << c.timeout << ' ' << c.reset;
    EXPECT_EQ(last_status, c.status);
    EXPECT_EQ(transport, NV4817_RS232);  // set before the checks
    EXPECT_EQ(handle, -99);
    EXPECT_STREQ(id, "unchanged");
  }
  EXPECT_EQ(backend->open_calls(), 0);
  EXPECT_EQ(backend->written(), "");
}

TEST_F(GpibSession, InitChecksAddressThenResetAndSendsNothingOnFailure) {
  const struct {
    int address, reset, status;
  } cases[] = {{31, 0, -1}, {-1, 0, -1}, {31, 2, -1}, {0, 2, -2}, {30, -1, -2}};
  for (const auto& c : cases) {
    transport = NV4817_RS232;
    int handle = -99;
    char id[NV4817_ANSWER_SIZE] = {};
    EXPECT_EQ(nv4817_init_gpib(c.address, 13, c.reset, id, &handle), c.status);
    EXPECT_EQ(transport, NV4817_GPIB);
    EXPECT_EQ(handle, -99);
  }
  EXPECT_TRUE(bus->calls().empty());
}

// ---- RS-232 framing ----

TEST_F(SerialSession, InitQueriesTheIdentificationInFrames) {
  for (int reset : {0, 1}) {
    close_everything();
    backend->clear_written();
    int handle = 0;
    char id[NV4817_ANSWER_SIZE] = {};
    ASSERT_EQ(nv4817_init_serial(3, 19200, 2.0, id, reset, &handle), 0);
    // The first free entry gives handle 1, although the port is 3.
    EXPECT_EQ(handle, 1);
    EXPECT_STREQ(id, kIdn);
    // With reset the host sends a bare *RST frame, with no answer request, before the
    // identification query.
    const std::string expected = (reset ? frame("*RST") : "") + query_bytes("*IDN?");
    EXPECT_EQ(backend->written(), expected) << "reset " << reset;
    EXPECT_EQ(backend->last_settings().baud, 19200);
    EXPECT_EQ(backend->last_settings().data_bits, 8);
    EXPECT_EQ(backend->last_settings().parity, 0);
    EXPECT_EQ(backend->last_settings().stop_bits, 1);
    EXPECT_EQ(backend->last_settings().input_queue, 512);
    EXPECT_EQ(open_count, 0);  // starts at -1: one open session reads 0
  }
}

TEST_F(SerialSession, TheMetersHandshakeByteDecidesTheStatus) {
  const int h = open();
  const struct {
    const char* reply;
    int status;
  } cases[] = {{"\x06", 0}, {"\x15", 300}, {"\x04", 301}, {"Z", 305}, {"", 231},   // "Z": no acknowledgement
               // the late answer of an exchange given up: read past, the byte after it decides
               {"\x02" "1.0E+2 OHM\r\n\x03\x06", 0}, {"\x02" "1.0E+2 OHM\r\n\x03\x15", 300}};
  for (const auto& c : cases) {
    line.next_frame_reply(c.reply);
    // An empty reply is simulated by making reads time out. It is switched off again after each
    // case.
    if (!*c.reply) backend->fail_read(rs232::kErrTimeout);
    EXPECT_EQ(nv4817_send_scpi(h, "*CLS"), c.status) << "reply " << int(c.reply[0]);
    EXPECT_EQ(last_status, c.status);
    backend->fail_read(0);
  }
  // There are seven cases, and the check asks for at least five discard calls.
  EXPECT_GE(backend->discard_calls(), 5);  // input flushed before every frame
}

// The driver drops the last two characters before ETX whatever they are. "XYZ" keeps "X", and a
// one-character or empty answer becomes "".
TEST_F(SerialSession, AnAnswerLosesItsLastTwoCharactersBeforeEtx) {
  const int h = open();
  const struct {
    std::string raw;  // what the meter sends after the answer request
    const char* answer;
  } cases[] = {
      {STX + "12.5OHM\r\n" + ETX, "12.5OHM"},
      {STX + "XYZ" + ETX, "X"},
      {STX + "A" + ETX, ""},
      {STX + ETX, ""},
  };
  for (const auto& c : cases) {
    line.next_answer_reply(c.raw);
    char answer[NV4817_ANSWER_SIZE] = "old";
    EXPECT_EQ(nv4817_receive_scpi(h, "FE?", answer), 0);
    EXPECT_STREQ(answer, c.answer);
  }
}

TEST_F(SerialSession, AQueryWritesFrameEotAckAndReadsTheClosingByte) {
  const int h = open();
  line.on_query("S:O:C?", {"272"});
  char answer[NV4817_ANSWER_SIZE] = {};
  ASSERT_EQ(nv4817_receive_scpi(h, "S:O:C?", answer), 0);
  EXPECT_STREQ(answer, "272");
  // A successful query writes exactly the frame, then EOT, then the host's ACK after the answer.
  EXPECT_EQ(backend->written(), query_bytes("S:O:C?"));
}

TEST_F(SerialSession, EotInPlaceOfAnAnswerGives301AndLeavesTheAnswerAlone) {
  const int h = open();
  line.next_answer_reply(EOT);
  char answer[NV4817_ANSWER_SIZE] = "kept";
  EXPECT_EQ(nv4817_receive_scpi(h, "FE?", answer), 301);
  EXPECT_STREQ(answer, "kept");
  // The answer buffer is written only when a real answer arrives.
  EXPECT_EQ(backend->written(), frame("FE?") + EOT);  // no ACK for a missing answer
}

TEST_F(SerialSession, ANakToAQueryEndsItBeforeTheAnswerRequest) {
  const int h = open();
  line.next_frame_reply(NAK);
  char answer[NV4817_ANSWER_SIZE] = "kept";
  EXPECT_EQ(nv4817_receive_scpi(h, "BOGUS?", answer), 300);
  // After a NAK the host sends no answer request, and the answer buffer is not touched.
  EXPECT_EQ(backend->written(), frame("BOGUS?"));
  EXPECT_STREQ(answer, "kept");
}

TEST_F(SerialSession, ASilentMeterGives231AndAFailingPort230) {
  const int h = open();
  // An empty responder makes the meter silent, so queries and commands both end with 231. A
  // failing write gives 230 instead.
  backend->set_responder([](const std::string&) { return std::string(); });
  char answer[NV4817_ANSWER_SIZE] = "kept";
  EXPECT_EQ(nv4817_receive_scpi(h, "*IDN?", answer), 231);
  EXPECT_EQ(nv4817_send_scpi(h, "*RST"), 231);
  EXPECT_STREQ(answer, "kept");
  backend->fail_write(rs232::kErrWrite);
  EXPECT_EQ(nv4817_send_scpi(h, "*RST"), 230);
  EXPECT_EQ(last_status, 230);
}

TEST_F(SerialSession, CommandsOf300CharactersFitAndLongerOnesAreCut) {
  const int h = open();
  const std::string text300(300, 'A');
  // 300 characters is the longest text sent whole. The 400-character command goes out as its first
  // 300 characters.
  ASSERT_EQ(nv4817_send_scpi(h, text300.c_str()), 0);
  EXPECT_EQ(backend->written(), frame(text300));
  backend->clear_written();
  ASSERT_EQ(nv4817_send_scpi(h, std::string(400, 'B').c_str()), 0);
  EXPECT_EQ(backend->written(), frame(std::string(300, 'B')));
}

TEST_F(SerialSession, AnOverlongAnswerIsCutInsideTheCallersBuffer) {
  const int h = open();
  line.next_answer_reply(STX + std::string(600, 'Q') + "\r\n" + ETX);
  struct {
    char answer[NV4817_ANSWER_SIZE];
    char guard[16];
  } out;
  // The 16 guard bytes behind the answer array are filled with '#'. If they stay unchanged, the
  // driver stayed inside NV4817_ANSWER_SIZE even for a 600-character answer.
  std::memset(&out, '#', sizeof out);
  ASSERT_EQ(nv4817_receive_scpi(h, "DAT:DATA:ALL?", out.answer), 0);
  EXPECT_EQ(std::string(out.answer), std::string(297, 'Q'));  // 299 read, line end dropped
  EXPECT_EQ(std::string(out.guard, sizeof out.guard), std::string(16, '#'));
}

TEST_F(SerialSession, InitFailingOnTheIdentificationClosesTheSession) {
  // The identification query gets EOT instead of an answer, so init fails with 301. It must leave
  // the handle alone, free entry 1, close the channel and bring open_count back to -1.
  line.next_answer_reply(EOT);
  int handle = -5;
  char id[NV4817_ANSWER_SIZE] = {};
  EXPECT_EQ(nv4817_init_serial(1, 9600, 1.0, id, 0, &handle), 301);
  EXPECT_EQ(handle, -5);
  EXPECT_EQ(nv4817_session_entry(1).serial_port, 0);
  EXPECT_EQ(backend->open_channels(), 0);
  EXPECT_EQ(open_count, -1);
}

TEST_F(SerialSession, OpeningFailuresPassTheLibrarysCodeOn) {
  backend->fail_open(rs232::kErrOpenFailed);
  int handle = 0;
  char id[NV4817_ANSWER_SIZE] = {};
  // The serial library's open code is returned unchanged, and no entry is kept.
  EXPECT_EQ(nv4817_init_serial(2, 9600, 1.0, id, 0, &handle), rs232::kErrOpenFailed);
  EXPECT_EQ(nv4817_session_entry(1).serial_port, 0);
}

// ---- the session table ----

TEST_F(SerialSession, TenSessionsFitTheEleventhGives220AndAKnownPortIsReused) {
  // Ten sessions fill the table, and open_count reads 9 because it starts at -1. Reopening port 4
  // finds its entry and returns handle 4. Port 11 gives 220, and nv4817_open_instr_serial reports
  // the same full table as -1 with last_status 220.
  for (int port = 1; port <= 10; ++port) EXPECT_EQ(open(port), port);
  EXPECT_EQ(open_count, 9);
  EXPECT_EQ(open(4), 4);  // already in the table: same handle
  int handle = 0;
  char id[NV4817_ANSWER_SIZE] = {};
  EXPECT_EQ(nv4817_init_serial(11, 9600, 1.0, id, 0, &handle), 220);
  EXPECT_EQ(nv4817_open_instr_serial(12, 9600, 1.0), -1);
  EXPECT_EQ(last_status, 220);
}

TEST_F(SerialSession, ClosingFreesTheEntryOnceAndThenGives221) {
  const int h = open(5);
  // The first close frees the entry and returns open_count to -1. A second close gives 221, and
  // handles 0 and 11 fall outside the table and give -1.
  EXPECT_EQ(nv4817_close(h), 0);
  EXPECT_EQ(nv4817_session_entry(h).serial_port, 0);
  EXPECT_EQ(open_count, -1);
  EXPECT_EQ(nv4817_close(h), 221);
  EXPECT_EQ(nv4817_close(0), -1);
  EXPECT_EQ(nv4817_close(11), -1);
  EXPECT_EQ(backend->written(), "");  // closing sends nothing
}

TEST_F(GpibSession, TenSessionsFitTheEleventhGives220AndAKnownAddressIsReused) {
  for (int address = 1; address <= 10; ++address) EXPECT_EQ(open(address), address);
  int handle = 0;
  char id[NV4817_ANSWER_SIZE] = {};
  EXPECT_EQ(nv4817_init_gpib(11, 13, 0, id, &handle), 220);
  // Reopening a known address returns the same handle but still increments open_count.
  const int before = open_count;
  EXPECT_EQ(open(3), 3);
  EXPECT_EQ(open_count, before + 1);  // counted again, as the table always did
}

TEST_F(GpibSession, ClosingANotOpenEntryGives232AndAnUnknownHandleMinus1) {
  const int h = open();
  EXPECT_EQ(nv4817_close(h), 0);
  // The same freed handle gives 232 through nv4817_close and nv4817_local_gpib, but 221 through
  // nv4817_close_instr_gpib.
  EXPECT_EQ(nv4817_close(h), 232);
  EXPECT_EQ(nv4817_close_instr_gpib(h), 221);
  EXPECT_EQ(nv4817_close(0), -1);
  EXPECT_EQ(nv4817_local_gpib(h), 232);
  EXPECT_EQ(nv4817_local_gpib(11), -1);
}

TEST_F(GpibSession, WithoutABoardNoDescriptorIsHadAnd220Results) {
  // With no backend installed, no device descriptor can be obtained, and init reports 220 as it
  // does for a full table.
  gpib::set_backend(nullptr);
  int handle = 0;
  char id[NV4817_ANSWER_SIZE] = {};
  EXPECT_EQ(nv4817_init_gpib(8, 13, 0, id, &handle), 220);
}

// ---- GPIB messages ----

TEST_F(GpibSession, InitSendsClearResetIdentificationAndTheEnables) {
  for (int reset : {0, 1}) {
    close_everything();
    bus->clear_calls();
    int handle = 0;
    char id[NV4817_ANSWER_SIZE] = {};
    ASSERT_EQ(nv4817_init_gpib(8, 13, reset, id, &handle), 0);
    EXPECT_STREQ(id, kIdn);
    // Messages go in this order. With reset, *RST and *CLS come first and a device clear is the
    // very first call. Every call addresses primary address 8.
    std::vector<std::string> expected = {"*IDN?\n", "STAT:OPER:ENAB 256\n", "STAT:QUES:ENAB 528\n",
                                         "*SRE 136\n"};
    if (reset) expected.insert(expected.begin(), {"*RST\n", "*CLS\n"});
    EXPECT_EQ(bus->messages(), expected);
    const bool cleared = !bus->calls().empty() && bus->calls().front().op == "clear";
    EXPECT_EQ(cleared, reset == 1);
    for (const auto& call : bus->calls()) EXPECT_EQ(call.pad, 8);
    EXPECT_DOUBLE_EQ(bus->last_timeout(), 10.0);  // code 13
  }
}

TEST_F(GpibSession, InitFailuresCloseTheSessionWithTheirStatus) {
  const struct {
    const char* op;
    int reset, status;
  } cases[] = {{"clear", 1, 224}, {"write", 0, 230}, {"read", 0, 231}};
  for (const auto& c : cases) {
    close_everything();
    bus->fail_next(c.op, gpib::EABO);
    int handle = -5;
    char id[NV4817_ANSWER_SIZE] = {};
    EXPECT_EQ(nv4817_init_gpib(8, 13, c.reset, id, &handle), c.status) << c.op;
    EXPECT_EQ(handle, -5);
    EXPECT_EQ(nv4817_session_entry(1).gpib_device, 0) << c.op;
  }
}

TEST_F(GpibSession, AnswersLoseTheirLineEndButASingleByteStays) {
  const int h = open();
  const struct {
    const char* raw;
    const char* answer;
  } cases[] = {{"272\r\n", "272"}, {"A", "A"}, {"AB", ""}, {"\n", "\n"}};
  for (const auto& c : cases) {
    bus->next_read(c.raw);
    char answer[NV4817_ANSWER_SIZE] = "old";
    EXPECT_EQ(nv4817_receive_scpi(h, "S:O:C?", answer), 0) << c.raw;
    EXPECT_STREQ(answer, c.answer);
  }
}

TEST_F(GpibSession, AnOverlongAnswerIsCutAndItsRestDoesNotReachTheNextQuery) {
  const int h = open();
  // 700 characters are offered. The answer keeps 298 of them, and whatever the driver leaves
  // unread must not be returned to the next query, which has to get its own "0".
  bus->next_read(std::string(700, 'Q') + "\r\n");
  bus->on_query("*ESR?", {"0"});
  char answer[NV4817_ANSWER_SIZE];
  ASSERT_EQ(nv4817_receive_scpi(h, "DAT:DATA:ALL?", answer), 0);
  EXPECT_EQ(std::string(answer), std::string(298, 'Q'));
  ASSERT_EQ(nv4817_receive_scpi(h, "*ESR?", answer), 0);
  EXPECT_STREQ(answer, "0");
}

TEST_F(GpibSession, WriteAndReadFailuresGive230And231AndKeepTheAnswer) {
  const int h = open();
  char answer[NV4817_ANSWER_SIZE] = "kept";
  // fail_next makes only the next call of that kind fail. Each failure leaves the answer
  // untouched, and the final successful call sets last_status back to 0.
  bus->fail_next("write", gpib::ENOL);
  EXPECT_EQ(nv4817_send_scpi(h, "*CLS"), 230);
  bus->fail_next("write", gpib::ENOL);
  EXPECT_EQ(nv4817_receive_scpi(h, "*IDN?", answer), 230);
  bus->fail_next("read", gpib::EABO);
  EXPECT_EQ(nv4817_receive_scpi(h, "*IDN?", answer), 231);
  EXPECT_EQ(last_status, 231);
  EXPECT_STREQ(answer, "kept");
  EXPECT_EQ(nv4817_send_scpi(h, "*CLS"), 0);
  EXPECT_EQ(last_status, 0);
}

TEST_F(GpibSession, GoToLocalAndItsFailure) {
  const int h = open();
  // Going to local is a single "local" bus call. When that call fails, the status is 234.
  EXPECT_EQ(nv4817_local_gpib(h), 0);
  ASSERT_FALSE(bus->calls().empty());
  EXPECT_EQ(bus->calls().back().op, "local");
  bus->fail_next("local", gpib::EBUS);
  EXPECT_EQ(nv4817_local_gpib(h), 234);
}

}  // namespace
