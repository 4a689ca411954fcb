// The GPIB side over its local socket: messages, reads, addressing, serial
// poll and service requests, device clear, faults.
#include <gtest/gtest.h>

#include "Faults.h"
#include "RawLinks.h"
#include "SimFixture.h"

namespace {

using namespace std::chrono_literals;
using gpib_sim_link::kEnd;
using gpib_sim_link::kRequested;
using tsim::Fault;

// Error code the link returns when no listener answers. The tests expect it for a wrong address
// and for the closed-line fault.
constexpr uint8_t ENOL = 2;
// Error code of a read that ended with nothing to read, here always after a short 50 ms timeout on
// an empty output queue.
constexpr uint8_t EABO = 6;
// Identity the fixture's meter answers to *IDN?, without CR LF. Tests compare whole answers with
// it, or with its pieces, such as the 7 characters "NORVANE" at its start.
const std::string kIdn = "NORVANE,TESSARO 4817,48170815,V0605,0";

// Each test gets a fresh simulator and a client on its GPIB socket. bus is declared after fx, so
// fx.gpib_socket already exists when bus connects.
class Gpib : public ::testing::Test {
 protected:
  SimFixture fx;
  rawlink::Gpib bus{fx.gpib_socket};
};

TEST_F(Gpib, QueryAnswerCarriesCrLfAndEnd) {
  ASSERT_TRUE(bus.ok());
  EXPECT_EQ(bus.write("*IDN?\n").head.error, 0);
  const auto r = bus.read();
  EXPECT_EQ(r.head.error, 0);
  EXPECT_EQ(r.data, kIdn + "\r\n");
  EXPECT_EQ(r.head.flags & kEnd, kEnd);
  EXPECT_EQ(fx.sim->received(), std::vector<std::string>{"*IDN?\n"});
  EXPECT_TRUE(fx.sim->meter().remote());
}

// One answer is read in three pieces. A count of 7 stops after "NORVANE". EOS '\r' stops after the
// CR. With EOS off, the lone LF comes last and alone carries END. Only the last byte of the
// message is flagged END.
TEST_F(Gpib, ReadsStopAtCountOrEosAndLeaveTheRest) {
  bus.write("*IDN?\n");
  auto r = bus.read(testwait::kDeadlineMs, 7);
  EXPECT_EQ(r.data, "NORVANE");
  EXPECT_EQ(r.head.flags & kEnd, 0);
  r = bus.read(testwait::kDeadlineMs, 300, true, '\r');
  EXPECT_EQ(r.data, kIdn.substr(7) + "\r");
  EXPECT_EQ(r.head.flags & kEnd, 0);
  r = bus.read(testwait::kDeadlineMs, 300, false);
  EXPECT_EQ(r.data, "\n");
  EXPECT_EQ(r.head.flags & kEnd, kEnd);
  EXPECT_EQ(bus.read(50).head.error, EABO);  // nothing left
}

TEST_F(Gpib, ReadWithNothingQueuedTimesOut) {
  bus.write("*CLS\n");
  const auto r = bus.read(50);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.head.error, EABO);
  EXPECT_EQ(r.data, "");
}

// The meter listens on address 8, so every operation to address 9 must fail with ENOL.
TEST_F(Gpib, OnlyTheConfiguredAddressAnswers) {
  for (auto op : {gpib_sim_link::kWrite, gpib_sim_link::kRead, gpib_sim_link::kClear,
                  gpib_sim_link::kLocal, gpib_sim_link::kPoll, gpib_sim_link::kWaitSrq}) {
    // Only the write carries a payload. The 50 ms timeout keeps a failing wait or read short.
    const auto r = bus.call(op, 9, op == gpib_sim_link::kWrite ? "*IDN?\n" : "", 50);
    EXPECT_EQ(r.head.error, ENOL) << "op " << int(op);
  }
  // Nothing reached the meter and no go-to-local was counted, yet address 8 still answers
  // normally.
  EXPECT_TRUE(fx.sim->received().empty());
  EXPECT_EQ(fx.sim->meter().local_count(), 0);
  EXPECT_EQ(bus.query("*IDN?"), kIdn);
}

// A device clear drops the queued answer without queueing an error, as the empty error queue
// afterwards shows.
TEST_F(Gpib, DeviceClearDropsTheUnreadAnswer) {
  bus.write("*IDN?\n");
  EXPECT_EQ(bus.call(gpib_sim_link::kClear, 8).head.error, 0);
  EXPECT_EQ(bus.read(50).head.error, EABO);
  EXPECT_EQ(bus.query("SYST:ERR?"), "0,\"No error\"");
}

// The second message arrives while the first answer is still unread. The meter drops the *IDN?
// answer, answers only *ESE?, and queues -410.
TEST_F(Gpib, NewMessageInterruptsAnUnreadAnswer) {
  bus.write("*IDN?\n");
  bus.write("*ESE?\n");
  EXPECT_EQ(bus.read().data, "0\r\n");
  EXPECT_EQ(bus.read(50).head.error, EABO);
  EXPECT_EQ(bus.query("SYST:ERR?"), "-410,\"Query INTERRUPTED\"");
}

TEST_F(Gpib, GoToLocalIsRecorded) {
  bus.write("*CLS\n");
  EXPECT_EQ(bus.call(gpib_sim_link::kLocal, 8).head.error, 0);
  EXPECT_EQ(fx.sim->meter().local_count(), 1);
  EXPECT_FALSE(fx.sim->meter().remote());
}

// *SRE 136 = 128 + 8 enables both summaries, and STAT:OPER:ENAB 256 routes each new value into
// 128. The first poll shows 192 = 128 + the request bit 64. The poll clears 64, leaving 128. The
// condition reads 272 = 256 + 16 while measuring. The second pass proves a new value raises a new
// request.
TEST_F(Gpib, MeasurementRequestsServiceAndPollClearsTheRequest) {
  fx.sim->meter().set_reading_interval(5ms);
  bus.write("STAT:OPER:ENAB 256\n");
  bus.write("STAT:QUES:ENAB 528\n");
  bus.write("*SRE 136\n");
  bus.write("IN\n");
  for (int reading = 0; reading < 2; ++reading) {
    const auto wait = bus.call(gpib_sim_link::kWaitSrq, 8, "", testwait::kDeadlineMs);
    ASSERT_EQ(wait.head.flags & kRequested, kRequested);
    EXPECT_EQ(bus.call(gpib_sim_link::kPoll, 8).head.status_byte, 192);
    EXPECT_EQ(bus.call(gpib_sim_link::kPoll, 8).head.status_byte, 128);
    EXPECT_EQ(bus.query("S:O:C?"), "272");
    EXPECT_NE(bus.query("FE?").find("OHM"), std::string::npos);
  }
  // After the abort, reading STAT:OPER? clears the latched events and with them the summary, so no
  // request comes and the status byte is 0.
  bus.write("AB\n");
  bus.query("STAT:OPER?");
  EXPECT_EQ(bus.call(gpib_sim_link::kWaitSrq, 8, "", 50).head.flags & kRequested, 0);
  EXPECT_EQ(bus.call(gpib_sim_link::kPoll, 8).head.status_byte, 0);
}

// An answer left unread by a closed client is not handed to the next one.
TEST_F(Gpib, AcceptsANewClientAfterADisconnect) {
  bus.write("*IDN?\n");  // left unread
  bus.close();
  rawlink::Gpib again(fx.gpib_socket);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again.read(50).head.error, EABO);
  EXPECT_EQ(again.query("*IDN?"), kIdn);
}

// With a count of 1 only the first message goes unanswered. The meter still receives both
// messages, hence 2.
TEST_F(Gpib, NoAnswerFaultLetsTheReadTimeOut) {
  fx.sim->set_fault(Fault::NoAnswer, 1);
  EXPECT_EQ(bus.write("*IDN?\n").head.error, 0);
  EXPECT_EQ(bus.read(50).head.error, EABO);
  EXPECT_EQ(bus.query("*IDN?"), kIdn);
  EXPECT_EQ(fx.sim->received().size(), 2u);
}

// The fault stays set through all three calls until clear_fault. Messages sent during it never
// reach the meter, hence only 1 received.
TEST_F(Gpib, ClosedLineFaultHasNoListener) {
  fx.sim->set_fault(Fault::ClosedLine, -1);
  EXPECT_EQ(bus.write("*IDN?\n").head.error, ENOL);
  EXPECT_EQ(bus.read(50).head.error, ENOL);
  EXPECT_EQ(bus.call(gpib_sim_link::kPoll, 8).head.error, ENOL);
  fx.sim->clear_fault();
  EXPECT_EQ(bus.query("*IDN?"), kIdn);
  EXPECT_EQ(fx.sim->received().size(), 1u);
}

// With a count of 1, only the next answer is replaced by tsim::kJunk, still ending with END. The
// query after it is normal again.
TEST_F(Gpib, GarbageFaultReplacesTheAnswer) {
  fx.sim->set_fault(Fault::Garbage, 1);
  bus.write("*IDN?\n");
  const auto r = bus.read();
  EXPECT_EQ(r.data, std::string(tsim::kJunk));
  EXPECT_EQ(r.head.flags & kEnd, kEnd);
  EXPECT_EQ(bus.query("*IDN?"), kIdn);
}

// The hold-back outlasts a 50 ms read but not a 3000 ms one. The answer is kept whole, not lost.
TEST_F(Gpib, SlowFaultHoldsTheAnswerBack) {
  fx.sim->set_fault(Fault::Slow, 1, 400);
  bus.write("*IDN?\n");
  EXPECT_EQ(bus.read(50).head.error, EABO);
  const auto r = bus.read(3000);
  EXPECT_EQ(r.head.error, 0);
  EXPECT_EQ(r.data, kIdn + "\r\n");
}

// A serial-line fault does not touch GPIB traffic. The armed NAK is still pending for the first
// serial frame.
TEST_F(Gpib, RsFaultsLeaveGpibAlone) {
  fx.sim->set_fault(Fault::Nak, 1);
  EXPECT_EQ(bus.query("*IDN?"), kIdn);
  rawlink::Serial line(fx.pty_link);
  EXPECT_EQ(line.frame("*CLS\n"), rawlink::NAK);  // still waiting for its exchange
}

}  // namespace
