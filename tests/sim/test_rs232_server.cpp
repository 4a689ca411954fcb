// The RS-232 side over a real pseudo-terminal: framing byte for byte,
// host reopen, faults, and the message log.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <thread>

#include "Faults.h"
#include "RawLinks.h"
#include "SimFixture.h"

namespace {

using namespace std::chrono_literals;
using rawlink::ACK;
using rawlink::EOT;
using rawlink::ETX;
using rawlink::framed;
using rawlink::NAK;
using rawlink::STX;
using tsim::Fault;

const std::string kIdn = "NORVANE,TESSARO 4817,48170815,V0605,0";
std::string bytes(std::initializer_list<char> b) { return std::string(b); }

class Rs232 : public ::testing::Test {
 protected:
  SimFixture fx;
  rawlink::Serial line{fx.pty_link};
};

TEST_F(Rs232, QueryExchangeByteForByte) {
  ASSERT_TRUE(line.ok());
  line.send(framed("*IDN?\n"));
  EXPECT_EQ(line.receive(1), bytes({ACK}));
  line.send(bytes({EOT}));
  const std::string answer = STX + kIdn + "\r\n" + ETX;
  EXPECT_EQ(line.receive(answer.size()), answer);
  line.send(bytes({ACK}));
  EXPECT_EQ(line.receive(1), bytes({EOT}));
  EXPECT_EQ(line.drain(), "");
}

TEST_F(Rs232, CommandsAreAcknowledgedAndUnknownOnesRefused) {
  EXPECT_EQ(line.frame("*CLS\n"), ACK);
  EXPECT_EQ(line.frame("BOGUS\n"), NAK);
  EXPECT_EQ(line.frame("*SRE 999\n"), NAK);  // known command, bad value: refused as well
  EXPECT_EQ(line.query("SYST:ERR?"), "-113,\"Undefined header\"");
  EXPECT_EQ(line.query("SYST:ERR?"), "-222,\"Data out of range\"");
  // An answer request with nothing to deliver gets a lone EOT.
  line.send(bytes({EOT}));
  EXPECT_EQ(line.receive(1), bytes({EOT}));
  EXPECT_EQ(line.drain(), "");
}

TEST_F(Rs232, IgnoresNoiseOutsideFramesAndRestartsOnStx) {
  line.send("xyz\x03\x15");
  line.send(std::string(1, STX) + "JUNK" + framed("*IDN?\n"));
  EXPECT_EQ(line.receive(1), bytes({ACK}));
  EXPECT_EQ(fx.sim->received(), std::vector<std::string>{"*IDN?\n"});
}

TEST_F(Rs232, NewFrameDiscardsThePendingAnswer) {
  EXPECT_EQ(line.frame("*IDN?\n"), ACK);
  EXPECT_EQ(line.frame("*CLS\n"), ACK);
  line.send(bytes({EOT}));
  EXPECT_EQ(line.receive(1), bytes({EOT}));
  EXPECT_EQ(line.drain(), "");
}

TEST_F(Rs232, SurvivesTheHostClosingAndReopeningThePort) {
  EXPECT_EQ(line.frame("BOGUS\n"), NAK);  // leaves an error behind
  line.close();
  rawlink::Serial again(fx.pty_link);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again.query("*IDN?"), kIdn);
  EXPECT_EQ(again.query("SYST:ERR?"), "-113,\"Undefined header\"");
}

TEST_F(Rs232, WireTimingKeepsTheFraming) {
  fx.sim->set_wire_timing(true, 9600);
  EXPECT_EQ(line.query("*IDN?"), kIdn);
}

struct FaultCase {
  const char* name;
  Fault fault;
  const char* message;
  std::string frame_reply;    // bytes the frame gets
  std::string request_reply;  // bytes a following answer request gets
  bool executed;
};

class Rs232Fault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(Rs232Fault, ChangesOneExchangeOnly) {
  const FaultCase& c = GetParam();
  SimFixture fx;
  rawlink::Serial line(fx.pty_link);
  fx.sim->set_fault(c.fault, 1);

  line.send(framed(c.message));
  EXPECT_EQ(line.reply(c.frame_reply.size()), c.frame_reply);
  line.send(bytes({EOT}));
  EXPECT_EQ(line.reply(c.request_reply.size()), c.request_reply);

  const bool logged = c.fault != Fault::ClosedLine;
  EXPECT_EQ(fx.sim->received().size(), logged ? 1u : 0u);
  if (std::string(c.message) == "*SRE 8\n") {
    EXPECT_EQ(fx.sim->meter().execute("*SRE?").answer, c.executed ? "8" : "0");
  }
  // The fault is used up: the next exchange is normal again.
  EXPECT_EQ(line.query("*IDN?"), kIdn);
}

const std::string kJunk(tsim::kJunk);

INSTANTIATE_TEST_SUITE_P(
    Faults, Rs232Fault,
    ::testing::Values(
        FaultCase{"NakCommand", Fault::Nak, "*SRE 8\n", bytes({NAK}), bytes({EOT}), false},
        FaultCase{"NakQuery", Fault::Nak, "*IDN?\n", bytes({NAK}), bytes({EOT}), false},
        FaultCase{"EotCommand", Fault::Eot, "*SRE 8\n", bytes({EOT}), bytes({EOT}), false},
        FaultCase{"EotQuery", Fault::Eot, "*IDN?\n", bytes({ACK}), bytes({EOT}), true},
        FaultCase{"NoAnswerCommand", Fault::NoAnswer, "*SRE 8\n", "", bytes({EOT}), false},
        FaultCase{"NoAnswerQuery", Fault::NoAnswer, "*IDN?\n", "", bytes({EOT}), false},
        FaultCase{"GarbageCommand", Fault::Garbage, "*SRE 8\n", kJunk, bytes({EOT}), true},
        FaultCase{"GarbageQuery", Fault::Garbage, "*IDN?\n", bytes({ACK}), kJunk, true},
        FaultCase{"ClosedLineCommand", Fault::ClosedLine, "*SRE 8\n", "", bytes({EOT}), false},
        FaultCase{"ClosedLineQuery", Fault::ClosedLine, "*IDN?\n", "", bytes({EOT}), false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Rs232, FaultCountsAndPersistentFaults) {
  fx.sim->set_fault(Fault::Nak, 2);
  EXPECT_EQ(line.frame("*CLS\n"), NAK);
  EXPECT_EQ(line.frame("*CLS\n"), NAK);
  EXPECT_EQ(line.frame("*CLS\n"), ACK);

  fx.sim->set_fault(Fault::ClosedLine, -1);
  for (int i = 0; i < 3; ++i) {
    line.send(framed("*IDN?\n"));
    line.send(bytes({EOT}));
    line.send(bytes({ACK}));
  }
  EXPECT_EQ(line.drain(), "");
  fx.sim->clear_fault();
  EXPECT_EQ(line.query("*IDN?"), kIdn);
}

TEST_F(Rs232, SlowFaultDelaysTheReply) {
  fx.sim->set_fault(Fault::Slow, 1, 400);
  line.send(framed("*CLS\n"));
  EXPECT_EQ(line.receive(1, 100ms), "");   // a look: a busy machine only delays the reply more
  EXPECT_EQ(line.receive(1), bytes({ACK}));
}

// What a soak holds the host's file against: only value answers count, each
// with whether the host's ACK came back (a host that asks again did not take
// it; on a dead line the meter hears no ACK), the texts kept up to the bound
// asked for; numbered readings differ in their last digits.
TEST_F(Rs232, RecordsTheValueAnswersSentAndWhichTheHostAcknowledged) {
  fx.sim->keep_deliveries(2);
  fx.sim->meter().set_resistance(1.0);
  fx.sim->meter().with_state([](tsim::MeterState& s) {
    s.settings.measure.auto_range = false;
    s.settings.measure.manual_range = 4;
  });
  fx.sim->meter().number_readings(7);
  fx.sim->meter().set_reading_interval(2ms);
  EXPECT_EQ(line.frame("IN\n"), ACK);
  // The meter makes its readings from its clock: after 5 ms a new one is
  // there, however busy the machine is.
  auto next_reading = [] { std::this_thread::sleep_for(5ms); };

  next_reading();
  const std::string taken = line.query("FE?");
  EXPECT_EQ(line.query("*IDN?"), kIdn);
  next_reading();
  EXPECT_EQ(line.frame("FE?\n"), ACK);
  line.send(bytes({EOT}));
  const std::string unacknowledged = line.receive(13);  // STX 1.00nnOHM CR LF ETX
  next_reading();
  EXPECT_EQ(line.frame("FE?\n"), ACK);
  line.send(bytes({EOT}));
  EXPECT_EQ(line.receive(13).size(), 13u);
  fx.sim->set_fault(Fault::ClosedLine, -1);
  line.send(bytes({ACK}));
  EXPECT_EQ(line.drain(), "");
  fx.sim->clear_fault();
  EXPECT_EQ(line.query("*IDN?"), kIdn);

  const tsim::DeliveryCount count = fx.sim->delivery_count();
  EXPECT_EQ(count.sent, 3);
  EXPECT_EQ(count.acknowledged, 1);
  EXPECT_EQ(count.not_kept, 1);
  const std::vector<tsim::Delivery> kept = fx.sim->take_deliveries();
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].text, taken);
  EXPECT_TRUE(kept[0].acknowledged);
  EXPECT_EQ(STX + kept[1].text + "\r\n" + ETX, unacknowledged);
  EXPECT_FALSE(kept[1].acknowledged);
  EXPECT_EQ(taken.substr(0, 4), "1.00") << taken;
  EXPECT_GT(kept[1].text, taken);  // same length: a later number sorts after
  EXPECT_TRUE(fx.sim->take_deliveries().empty());
}

TEST(MessageLog, KeepsEveryMessageOfBothLinksByteForByte) {
  rawlink::TempDir tmp;
  tsim::SimOptions options;
  options.log_path = tmp.path + "/received.log";
  SimFixture fx(options);
  rawlink::Serial line(fx.pty_link);
  rawlink::Gpib gpib(fx.gpib_socket);

  const std::string latin1 = "MEM:STAT:DEF M\xE4ssung,1\n";
  EXPECT_EQ(line.query("*IDN?"), kIdn);
  EXPECT_EQ(line.frame(latin1), ACK);
  EXPECT_EQ(gpib.write("*CLS\n").head.error, 0);
  EXPECT_EQ(line.frame("*CLS"), ACK);  // no line feed: logged as it came

  const std::vector<std::string> expected = {"*IDN?\n", latin1, "*CLS\n", "*CLS"};
  EXPECT_EQ(fx.sim->received(), expected);
  std::ifstream file(options.log_path, std::ios::binary);
  const std::string contents((std::istreambuf_iterator<char>(file)), {});
  EXPECT_EQ(contents, "*IDN?\n" + latin1 + "*CLS\n*CLS");

  fx.sim->clear_received();
  EXPECT_TRUE(fx.sim->received().empty());
}

}  // namespace
