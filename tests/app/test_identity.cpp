// The pure parts of start-up: the command line, the identity of the meter,
// its firmware generation, and the bounded wait for the meter to rest.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FakeSerial.h"
#include "NV4817.h"
#include "Pacing.h"
#include "Tes-4817.h"
#include "UiTest.h"
#include "nv4817_internal.h"
#include "records.h"
#include "serial_layer.h"
#include "ui.h"

namespace {

struct DemoCase {
  std::vector<std::string> arguments;
  int expected;
};

// A match needs exactly one argument whose first five letters are "messe" in any case. "mess" is
// too short, two arguments fail, and none or an empty one gives 0.
TEST(CommandLine, MessedemoNeedsExactlyOneArgumentWithItsFirstFiveLetters) {
  const DemoCase cases[] = {
      {{"messedemo"}, 1}, {{"MESSEDEMO"}, 1}, {{"Messe"}, 1},  {{"messeXYZ"}, 1},
      {{"mess"}, 0},      {{"messx"}, 0},     {{"messedemo", "messedemo"}, 0},
      {{}, 0},            {{""}, 0},
  };
  for (const DemoCase& c : cases) {
    EXPECT_EQ(messedemo_requested(c.arguments), c.expected)
        << (c.arguments.empty() ? "(none)" : c.arguments[0]) << " of " << c.arguments.size();
  }
}

// The program's own options and their values are removed, and the value keeps its space. Only
// "MESSE" is left for the demo rule. A missing option value fails and fills in the error text.
TEST(CommandLine, OwnOptionsAreTakenOutBeforeTheDemoRule) {
  const char* argv[] = {"tessaro4817", "--sim", "--storage-root", "/tmp/x y", "MESSE"};
  RunOptions options;
  ASSERT_TRUE(parse_run_options(5, const_cast<char**>(argv), options, nullptr));
  EXPECT_TRUE(options.sim);
  EXPECT_EQ(options.storage_root, "/tmp/x y");
  EXPECT_EQ(options.arguments, std::vector<std::string>{"MESSE"});
  EXPECT_EQ(messedemo_requested(options.arguments), 1);

  const char* lacking[] = {"tessaro4817", "--storage-root"};
  RunOptions other;
  std::string error;
  EXPECT_FALSE(parse_run_options(2, const_cast<char**>(lacking), other, &error));
  EXPECT_FALSE(error.empty());
}

class Identity : public ::testing::Test {
 protected:
  // Clears the records so each test starts from empty device fields.
  void SetUp() override { state::clear_records(); }
};

TEST_F(Identity, FiveFieldsLandInOrder) {
  split_identification("NORVANE,TESSARO 4817,48170815,V0605,0");
  EXPECT_STREQ(state::device.manufacturer, "NORVANE");
  EXPECT_STREQ(state::device.model, "TESSARO 4817");
  EXPECT_STREQ(state::device.serial_number, "48170815");
  EXPECT_STREQ(state::device.firmware, "V0605");
  EXPECT_STREQ(state::device.extra_id, "0");
}

// The kept lengths are 29, 49, 14, 14 and 17, each field's size less its terminator.
TEST_F(Identity, LongFieldsAreCutToTheirCapacity) {
  const std::string m(40, 'M'), model(60, 'O'), serial(20, 'S'), fw(20, 'F'), extra(30, 'X');
  split_identification((m + "," + model + "," + serial + "," + fw + "," + extra).c_str());
  EXPECT_EQ(std::string(state::device.manufacturer), std::string(29, 'M'));
  EXPECT_EQ(std::string(state::device.model), std::string(49, 'O'));
  EXPECT_EQ(std::string(state::device.serial_number), std::string(14, 'S'));
  EXPECT_EQ(std::string(state::device.firmware), std::string(14, 'F'));
  EXPECT_EQ(std::string(state::device.extra_id), std::string(17, 'X'));
  // Nothing spills into the next field: each keeps its own text.
  EXPECT_EQ(state::device.new_version, 0);
}

// A four-field line leaves the fifth field from the line before. Of seven fields only the fifth is
// used as extra_id.
TEST_F(Identity, MissingFieldsKeepTheirTextAndExtraFieldsAreDropped) {
  split_identification("A,B,C,D,first extra");
  split_identification("NORVANE,T4817,123,V0605");
  EXPECT_STREQ(state::device.firmware, "V0605");
  EXPECT_STREQ(state::device.extra_id, "first extra");

  split_identification("a,b,c,d,e,f,g");
  EXPECT_STREQ(state::device.extra_id, "e");
}

// A configuration file may hold identity fields without their terminator;
// the device information shows each field's own bytes and nothing beyond.
class DeviceInfo : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    state::clear_records();
    register_app_callbacks();   // the panel names its callbacks
  }
};

// Fields filled completely, with no terminator, must show exactly their size, 15, 15 and 18
// characters, one more than the text split_identification keeps.
TEST_F(DeviceInfo, FieldsFilledToTheirEndShowOnlyTheirOwnBytes) {
  std::memset(state::device.serial_number, 'S', sizeof state::device.serial_number);
  std::memset(state::device.firmware, 'F', sizeof state::device.firmware);
  std::memset(state::device.extra_id, 'X', sizeof state::device.extra_id);
  const int panel = ui::load_panel(0, "DINFO");
  ASSERT_GT(panel, 0);
  // The focus event makes the panel's callback fill in the texts.
  CB_DInfo(panel, 0, ui::EVENT_GOT_FOCUS, 0, 0);
  EXPECT_EQ(ui::get_text(panel, "SERIAL_NUMBER"), QString(15, QLatin1Char('S')));
  EXPECT_EQ(ui::get_text(panel, "FIRMWARE"), QString(15, QLatin1Char('F')));
  EXPECT_EQ(ui::get_text(panel, "EXTRA_ID"), QString(18, QLatin1Char('X')));
  ui::discard_panel(panel);
}

struct FirmwareCase {
  const char* firmware;
  int new_version;
};

// The cases put the border at month 04 of year 97. Years 00 to 49 count as later and are new; 50
// and above count as older. Firmware whose year cannot be read counts as new.
TEST_F(Identity, FirmwareGenerationFromMonthAndYear) {
  const FirmwareCase cases[] = {
      {"V0397", 0}, {"V0497", 1}, {"V1297", 1}, {"V0196", 0}, {"V0198", 1}, {"V0100", 1},
      {"V0149", 1}, {"V0150", 0}, {"V0605", 1}, {"V01 5", 1}, {"V01", 1},   {"V0160", 0},
  };
  for (const FirmwareCase& c : cases) {
    // Set to -1 so a call that does not set the value is noticed.
    state::device.new_version = -1;
    std::strcpy(state::device.firmware, c.firmware);
    check_new_version();
    EXPECT_EQ(state::device.new_version, c.new_version) << c.firmware;
  }
}

// The wait for the meter to rest, against a recorded meter line.
class IdleWaitTest : public ::testing::Test {
 protected:
  // A pacing scale of 0 removes waits. The fake backend answers through the recorded line, which
  // must answer the identification for the session to open.
  void SetUp() override {
    set_pacing_scale(0.0);
    rs232::set_backend(backend);
    backend->set_responder(line.responder());
    line.on_query("*IDN?", {"NORVANE,TESSARO 4817,1,V0605,0"});
    char id[NV4817_ANSWER_SIZE] = {};
    ASSERT_EQ(nv4817_init_serial(1, 9600, 1.0, id, 0, &session), 0);
  }
  void TearDown() override {
    nv4817_close(session);
    nv4817_forget_sessions();
    rs232::set_backend(nullptr);
  }
  // Counts the status queries sent, each one poll.
  int polls() const {
    int n = 0;
    for (const std::string& m : line.messages()) n += m == "STAT:OPER?\n";
    return n;
  }

  std::shared_ptr<fake::FakeSerialBackend> backend = std::make_shared<fake::FakeSerialBackend>();
  fake::FakeMeterLine line;
  int session = 0;
};

struct IdleCase {
  std::vector<std::string> answers;   // the last one sticks
  int limit;
  IdleWait result;
  int polls;
};

// 16 marks measuring; 256 and 32 alone do not hold the wait. In the fourth case, 16, 16 and 48 (32
// + 16) keep waiting, and 32 ends it on the fourth poll.
TEST_F(IdleWaitTest, PollsUntilTheMeasuringBitClearsOrTheBoundIsReached) {
  const IdleCase cases[] = {
      {{"0"}, IDLE_POLL_LIMIT, IdleWait::Idle, 1},
      {{"256"}, IDLE_POLL_LIMIT, IdleWait::Idle, 1},          // value available, not measuring
      {{"272"}, 3, IdleWait::StillMeasuring, 3},              // value available while measuring
      {{"16", "16", "48", "32"}, IDLE_POLL_LIMIT, IdleWait::Idle, 4},
      {{"16"}, 7, IdleWait::StillMeasuring, 7},
      {{"16"}, IDLE_POLL_LIMIT, IdleWait::StillMeasuring, IDLE_POLL_LIMIT},
  };
  for (const IdleCase& c : cases) {
    fake::FakeMeterLine fresh;
    // The line is reset by copying a fresh one, and the responder is set again from it.
    line = fresh;
    backend->set_responder(line.responder());
    line.on_query("STAT:OPER?", c.answers);
    EXPECT_EQ(wait_until_idle(session, c.limit), c.result) << c.answers.front();
    EXPECT_EQ(polls(), c.polls) << c.answers.front();
  }
}

// An empty reply to everything ends the wait with NoAnswer.
TEST_F(IdleWaitTest, AMeterThatStopsAnsweringEndsTheWaitAtOnce) {
  backend->set_responder([](const std::string&) { return std::string(); });
  EXPECT_EQ(wait_until_idle(session, IDLE_POLL_LIMIT), IdleWait::NoAnswer);
}

// A refused frame ends the wait after one poll as Idle, even though the status query would answer
// 16.
TEST_F(IdleWaitTest, ARefusedQueryReadsAsAnEmptyAnswerAndSoAsIdle) {
  for (const char* reply : {"\x15", "\x04"}) {  // NAK to the frame, EOT to the frame
    fake::FakeMeterLine fresh;
    line = fresh;
    backend->set_responder(line.responder());
    line.on_query("STAT:OPER?", {"16"});
    line.next_frame_reply(reply);
    EXPECT_EQ(wait_until_idle(session, IDLE_POLL_LIMIT), IdleWait::Idle) << int(reply[0]);
    EXPECT_EQ(polls(), 1);
  }
}

}  // namespace
