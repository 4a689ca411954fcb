// Serial layer: port table, error codes, reads up to a terminator, and the
// QSerialPort backend on a real pseudo-terminal.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "FakeSerial.h"
#include "WaitUntil.h"
#include "serial_layer.h"

namespace {

using namespace rs232;

// The port most tests use. kPort + 1 is used too, so both must stay within 1..kPortCount.
constexpr int kPort = 2;

class SerialLayer : public ::testing::Test {
 protected:
  // The fake backend records opens, written bytes and line settings, and serves input queued by
  // the tests.
  void SetUp() override { set_backend(fake); }
  void TearDown() override {
    // Every port number is closed because tests may leave several open. reset_port_table undoes
    // any set_port_path change, so the next test sees the default paths.
    for (int port = 1; port <= kPortCount; ++port) CloseCom(port);
    reset_port_table();
    set_backend(nullptr);
  }
  // An empty device string makes the layer use the port table's path for that number. 38400 baud
  // and 512-byte queues are what the settings check below expects.
  int open(int port = kPort, const char* device = "") {
    return OpenComConfig(port, device, 38400, 0, 8, 1, 512, 512);
  }
  std::string read_term(int max, int term = 0x03) {
    // For max 4 the buffer is 8 bytes. out.substr(4) must still read "####" afterwards, which
    // catches any write past max_count.
    std::string out(static_cast<size_t>(max) + 4, '#');  // guard bytes behind max
    const int n = ComRdTerm(kPort, out.data(), max, term);
    EXPECT_EQ(out.substr(static_cast<size_t>(max)), "####") << "wrote past max_count";
    // A negative return becomes text such as "error -99", so every case compares plain strings.
    return n < 0 ? "error " + std::to_string(n) : out.substr(0, static_cast<size_t>(n));
  }

  std::shared_ptr<fake::FakeSerialBackend> fake = std::make_shared<fake::FakeSerialBackend>();
};

TEST_F(SerialLayer, PortTableMapsNumbersToPathsAndTypedPathsWin) {
  // Port n maps to /dev/ttyS(n-1) for 1..16. For example 1 gives ttyS0 and 16 gives ttyS15, while
  // 0 and 17 have no path.
  EXPECT_EQ(port_path(1), "/dev/ttyS0");
  EXPECT_EQ(port_path(16), "/dev/ttyS15");
  EXPECT_EQ(port_path(0), "");
  EXPECT_EQ(port_path(17), "");
  EXPECT_EQ(set_port_path(17, "/x"), kErrBadPort);

  ASSERT_EQ(set_port_path(kPort, "/tmp/sim/tty"), kNoError);
  EXPECT_EQ(port_path(kPort), "/tmp/sim/tty");
  EXPECT_EQ(port_path(kPort + 1), default_port_path(kPort + 1)) << "only one entry replaced";
  // The recorded device order shows three rules. The table path is used when no device is given,
  // an explicit device argument wins over the table, and setting an entry to "" restores the
  // default, /dev/ttyS1 for port 2.
  ASSERT_EQ(open(), kNoError);
  ASSERT_EQ(open(kPort + 1, "/dev/pts/7"), kNoError);
  ASSERT_EQ(set_port_path(kPort, ""), kNoError);
  ASSERT_EQ(open(), kNoError);
  EXPECT_EQ(fake->opened_devices(),
            (std::vector<std::string>{"/tmp/sim/tty", "/dev/pts/7", "/dev/ttyS1"}));

  // The settings are those of the last open, which used the helper's 38400 baud and 512-byte input
  // queue.
  const LineSettings s = fake->last_settings();
  EXPECT_EQ(s.baud, 38400);
  EXPECT_EQ(s.input_queue, 512);
}

TEST_F(SerialLayer, EveryCallNeedsAnOpenPortAndAValidNumber) {
  char buf[8];
  const std::vector<std::pair<const char*, std::function<int(int)>>> calls = {
      {"CloseCom", [](int p) { return CloseCom(p); }},
      {"SetComTime", [](int p) { return SetComTime(p, 1.0); }},
      {"ComWrt", [](int p) { return ComWrt(p, "x", 1); }},
      {"ComWrtByte", [](int p) { return ComWrtByte(p, 6); }},
      {"ComRdByte", [](int p) { return ComRdByte(p); }},
      {"ComRdTerm", [&buf](int p) { return ComRdTerm(p, buf, 8, 3); }},
      {"FlushInQ", [](int p) { return FlushInQ(p); }},
  };
  // The port is opened and closed again, so kErrNotOpen is caused by the closed state rather than
  // a never-opened port. Ports 0 and kPortCount + 1 must give kErrBadPort instead.
  ASSERT_EQ(open(), kNoError);
  ASSERT_EQ(CloseCom(kPort), kNoError);
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    EXPECT_EQ(call(kPort), kErrNotOpen);
    // ReturnRS232Err must report the code of the call just made, including failures.
    EXPECT_EQ(ReturnRS232Err(), kErrNotOpen);
    EXPECT_EQ(call(0), kErrBadPort);
    EXPECT_EQ(call(kPortCount + 1), kErrBadPort);
  }
  EXPECT_EQ(open(0), kErrBadPort);
  // Only the fourth argument differs from a good open (3 instead of 0), and that alone gives
  // kErrConfig.
  EXPECT_EQ(OpenComConfig(kPort, "", 9600, 3, 8, 1, 512, 512), kErrConfig);
  // None of the rejected calls may have put a byte on the wire.
  EXPECT_EQ(fake->written(), "");
}

TEST_F(SerialLayer, ErrorCodeFollowsTheLatestCall) {
  ASSERT_EQ(open(), kNoError);
  EXPECT_EQ(ComRdByte(kPort), kErrTimeout) << "nothing queued";
  EXPECT_EQ(ReturnRS232Err(), kErrTimeout);
  EXPECT_EQ(ComWrt(kPort, "\x02" "AB\n\x03", 5), 5);
  EXPECT_EQ(ReturnRS232Err(), kNoError);
  // 0x104 goes out as the single byte 0x04, and the return counts one byte written.
  EXPECT_EQ(ComWrtByte(kPort, 0x104), 1) << "only the low byte goes out";
  EXPECT_EQ(fake->written(), "\x02" "AB\n\x03\x04");

  // fail_write and fail_read make the fake return the given code. Passing 0 switches the failure
  // off again.
  fake->fail_write(kErrWrite);
  EXPECT_EQ(ComWrt(kPort, "x", 1), kErrWrite);
  EXPECT_EQ(ReturnRS232Err(), kErrWrite);
  fake->fail_write(0);
  fake->fail_read(kErrRead);
  EXPECT_EQ(ComRdByte(kPort), kErrRead);
  fake->fail_read(0);
  // A negative time-out is refused. Zero is accepted, and a success resets the error code to
  // kNoError.
  EXPECT_EQ(SetComTime(kPort, -1), kErrBadArgument);
  EXPECT_EQ(SetComTime(kPort, 0), kNoError);
  EXPECT_EQ(ReturnRS232Err(), kNoError);
}

TEST_F(SerialLayer, FailedOpenLeavesThePortClosed) {
  // The open failure applies to one open only, so the retry at the end succeeds.
  fake->fail_open(kErrOpenFailed);
  EXPECT_EQ(open(), kErrOpenFailed);
  EXPECT_EQ(ReturnRS232Err(), kErrOpenFailed);
  EXPECT_EQ(ComWrtByte(kPort, 4), kErrNotOpen);
  EXPECT_EQ(open(), kNoError) << "the failure was for one open only";
}

TEST_F(SerialLayer, ReopeningAnOpenPortReplacesItsChannel) {
  ASSERT_EQ(open(), kNoError);
  fake->push_input("stale");
  // Reading one byte may pull more into the layer's buffer. A reopen must therefore drop that
  // buffer along with the old channel, leaving a single channel open.
  ASSERT_EQ(ComRdByte(kPort), 's');  // leaves "tale" in the port's own buffer
  ASSERT_EQ(open(), kNoError);
  EXPECT_EQ(fake->open_channels(), 1);
  EXPECT_EQ(ComRdByte(kPort), kErrTimeout) << "bytes of the old channel survived";
}

TEST_F(SerialLayer, ReadToTerminatorKeepsWhatFollowsIt) {
  ASSERT_EQ(open(), kNoError);
  // The terminator is neither returned nor kept. Bytes after it wait for the next read, and once
  // "E" is taken the empty queue makes the read fail with error -99.
  fake->push_input("AB\x03" "CD\x03" "E");
  EXPECT_EQ(read_term(50), "AB");
  EXPECT_EQ(read_term(50), "CD");
  EXPECT_EQ(ComRdByte(kPort), 'E');
  EXPECT_EQ(read_term(50), "error -99");
}

TEST_F(SerialLayer, ReadToTerminatorStopsAtMaxCount) {
  // Traced cases for max 4. "ABCDEF" fills the buffer and "EF" follows. After "ABCD" the
  // terminator is still unread, so the next read returns "". A terminator inside the limit ends
  // the read early, and a leading terminator gives an empty string.
  struct Case {
    std::string input;
    int max;
    std::string first, second;
  };
  const Case cases[] = {
      {"ABCDEF\x03", 4, "ABCD", "EF"},
      {"ABCD\x03" "EF\x03", 4, "ABCD", ""},  // terminator right behind a full buffer
      {"ABC\x03" "EF\x03", 4, "ABC", "EF"},
      {"\x03" "X\x03", 4, "", "X"},
  };
  ASSERT_EQ(open(), kNoError);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    // Flushing between cases keeps leftovers, such as the "EF" of the second case, out of the next
    // case.
    ASSERT_EQ(FlushInQ(kPort), kNoError);
    fake->push_input(c.input);
    EXPECT_EQ(read_term(c.max), c.first);
    EXPECT_EQ(read_term(c.max), c.second);
  }
}

TEST_F(SerialLayer, FlushDropsBytesAlreadyTakenFromTheDevice) {
  ASSERT_EQ(open(), kNoError);
  fake->push_input("X\x03" "late");
  // The read may have taken "late" from the device along with "X". The flush must clear the
  // layer's own buffer, not just call discard_input once on the channel.
  ASSERT_EQ(read_term(10), "X");
  ASSERT_EQ(FlushInQ(kPort), kNoError);
  EXPECT_EQ(fake->discard_calls(), 1);
  EXPECT_EQ(ComRdByte(kPort), kErrTimeout);
}

// A channel that hands out one byte per read and notes the time-out it was
// given, to see how the layer spends the port's time-out.
class Trickle : public Backend, public Channel {
 public:
  // The returned handle forwards to this object, so the test can still set input and read the
  // recorded time-outs after the layer owns the channel. Setting error to 0 reports a successful
  // open.
  std::unique_ptr<Channel> open(const std::string&, const LineSettings&, int& error) override {
    error = 0;
    struct Handle : Channel {
      Trickle* t;
      explicit Handle(Trickle* owner) : t(owner) {}
      int write(const uint8_t* d, size_t n, double s) override { return t->write(d, n, s); }
      long read(uint8_t* d, size_t m, double s) override { return t->read(d, m, s); }
      void discard_input() override {}
    };
    return std::make_unique<Handle>(this);
  }
  int write(const uint8_t*, size_t, double) override { return 0; }
  // Every read's time-out is recorded. The 2 ms sleep makes elapsed time measurable, and each call
  // hands out at most one byte, returning 0 when nothing is queued.
  long read(uint8_t* data, size_t, double timeout_s) override {
    timeouts.push_back(timeout_s);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (input.empty()) return 0;
    data[0] = static_cast<uint8_t>(input.front());
    input.erase(0, 1);
    return 1;
  }
  void discard_input() override {}

  std::string input;
  std::vector<double> timeouts;
};

TEST_F(SerialLayer, TimeOutDefaultsToTenSecondsAndCoversTheWholeRead) {
  auto trickle = std::make_shared<Trickle>();
  set_backend(trickle);
  // SetComTime is not called, so this read shows the default time-out.
  ASSERT_EQ(OpenComConfig(kPort, "", 9600, 0, 8, 1, 512, 512), kNoError);
  trickle->input = "x";
  EXPECT_EQ(ComRdByte(kPort), 'x');
  ASSERT_EQ(trickle->timeouts.size(), 1u);
  // Rounding hides the little time that passed before the read started.
  EXPECT_DOUBLE_EQ(std::round(trickle->timeouts[0]), 10.0);

  ASSERT_EQ(SetComTime(kPort, 3.0), kNoError);
  trickle->timeouts.clear();
  trickle->input = "ABCD\x03";
  char buf[16];
  // "ABCD" plus the terminator takes five one-byte reads, and the count 4 excludes the terminator.
  // Each read is given what is left of the 3 s, so the values must fall strictly, by at least the
  // 2 ms each read sleeps.
  EXPECT_EQ(ComRdTerm(kPort, buf, sizeof buf, 0x03), 4);
  ASSERT_EQ(trickle->timeouts.size(), 5u);
  EXPECT_LE(trickle->timeouts.front(), 3.0);
  for (size_t i = 1; i < trickle->timeouts.size(); ++i) {
    EXPECT_LT(trickle->timeouts[i], trickle->timeouts[i - 1]) << "each chunk got a fresh time-out";
  }
}

// The layer's byte framing against the recording meter line: what the
// driver's RS-232 exchange looks like on the wire.
TEST_F(SerialLayer, MeterLineAnswersFramesAndAnswerRequests) {
  fake::FakeMeterLine meter;
  // A query listed with several answers delivers them in turn. Later frames keep getting the last
  // answer, as the repeated "DA? 1,2" shows.
  meter.on_query("*IDN?", {"TESSARO,4817,1,2.0"});
  meter.on_query("DA? 1,2", {"1.5", "2.5"});
  fake->set_responder(meter.responder());
  ASSERT_EQ(open(), kNoError);

  // Writes the bytes, then collects every byte until ComRdByte fails, normally on the read
  // time-out once the fake has nothing more to send.
  auto exchange = [&](const std::string& bytes) {
    EXPECT_EQ(ComWrt(kPort, bytes.data(), static_cast<int>(bytes.size())),
              static_cast<int>(bytes.size()));
    std::string got;
    for (int b; (b = ComRdByte(kPort)) >= 0;) got += static_cast<char>(b);
    return got;
  };
  // On the wire a frame STX text LF ETX is acknowledged with ACK. EOT asks for the answer, which
  // comes framed with CR LF before ETX. The host's ACK is answered with EOT, and a second EOT gets
  // only EOT.
  EXPECT_EQ(exchange("\x02*IDN?\n\x03"), "\x06");
  EXPECT_EQ(exchange("\x04"), "\x02TESSARO,4817,1,2.0\r\n\x03");
  EXPECT_EQ(exchange("\x06"), "\x04");
  EXPECT_EQ(exchange("\x04"), "\x04") << "the answer was delivered already";
  // A frame and its answer request can be sent in one write; the reply is then ACK followed by the
  // framed answer.
  EXPECT_EQ(exchange("\x02" "DA? 1,2\n\x03\x04"), "\x06\x02" "1.5\r\n\x03");
  EXPECT_EQ(exchange("\x02" "DA? 1,2\n\x03\x04"), "\x06\x02" "2.5\r\n\x03");
  EXPECT_EQ(exchange("\x02" "DA? 1,2\n\x03\x04"), "\x06\x02" "2.5\r\n\x03") << "last one sticks";
  EXPECT_EQ(exchange("\x02" "FE?\n\x03\x04"), "\x06\x04") << "no answer known";

  // next_frame_reply replaces the reply to one frame only. The following *RST frame is
  // acknowledged normally again.
  meter.next_frame_reply("\x15");
  EXPECT_EQ(exchange("\x02" "BAD\n\x03"), "\x15");
  EXPECT_EQ(exchange("\x02" "*RST\n\x03\x04"), "\x06\x04") << "a command leaves nothing to fetch";
  // Every frame's text is recorded with its line feed, including the refused one and a repeated
  // query.
  EXPECT_EQ(meter.messages(),
            (std::vector<std::string>{"*IDN?\n", "DA? 1,2\n", "DA? 1,2\n", "DA? 1,2\n", "FE?\n",
                                      "BAD\n", "*RST\n"}));
}

// --- QSerialPort backend on a pseudo-terminal ---------------------------

class QtSerialOnPty : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[256];
    // The test plays the meter on the master side of a pseudo-terminal. The layer opens the slave
    // through a symlink in a fresh temporary directory, so the port path is not a /dev/pts name.
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    char tmpl[] = "/tmp/serial-layer-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    link = dir / "tty";
    std::filesystem::create_symlink(name, link);
    set_backend(nullptr);  // the shipped QSerialPort backend
    set_port_path(kPort, link.string());
  }
  void TearDown() override {
    for (int port = 1; port <= kPortCount; ++port) CloseCom(port);
    reset_port_table();
    // The ports are closed first, while the pseudo-terminal descriptors still exist.
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
    std::filesystem::remove_all(dir);
  }
  // Plays the meter: reads what the host sent.
  std::string far_end_read(size_t expect) {
    // Collects until `expect` bytes arrive, poll finds nothing within testwait::kDeadlineMs, or
    // read fails. The result may therefore be shorter than asked for.
    std::string got;
    while (got.size() < expect) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, testwait::kDeadlineMs) <= 0) break;
      char buf[256];
      const ssize_t n = ::read(master, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    return got;
  }
  void far_end_write(const std::string& bytes) {
    ASSERT_EQ(::write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  int master = -1, slave = -1;
  std::filesystem::path dir, link;
};

TEST_F(QtSerialOnPty, ExchangesFramesThroughASymlinkWithoutAnEventLoop) {
  // The layer is called directly from the test thread with no event loop running, so the backend
  // must complete each call synchronously.
  ASSERT_EQ(OpenComConfig(kPort, "", 38400, 0, 8, 1, 512, 512), kNoError);
  ASSERT_EQ(SetComTime(kPort, 2.0), kNoError);

  const std::string frame = "\x02*IDN?\n\x03";
  ASSERT_EQ(ComWrt(kPort, frame.data(), static_cast<int>(frame.size())), 8);
  EXPECT_EQ(far_end_read(frame.size()), frame);

  far_end_write("\x06");
  EXPECT_EQ(ComRdByte(kPort), 0x06);
  ASSERT_EQ(ComWrtByte(kPort, 0x04), 1);
  EXPECT_EQ(far_end_read(1), "\x04");

  far_end_write("\x02TESSARO,4817\r\n\x03\x04");
  char buf[300];
  const int n = ComRdTerm(kPort, buf, 299, 0x03);
  // 15 bytes are STX, twelve text bytes, CR and LF. The ETX is consumed but not counted, and the
  // EOT after it stays queued.
  ASSERT_EQ(n, 15);
  EXPECT_EQ(std::string(buf, 15), "\x02TESSARO,4817\r\n");
  EXPECT_EQ(ComRdByte(kPort), 0x04) << "byte behind the terminator kept";

  // The short time-out makes the empty read fail quickly.
  ASSERT_EQ(SetComTime(kPort, 0.05), kNoError);
  EXPECT_EQ(ComRdByte(kPort), kErrTimeout);

  far_end_write("junk");
  // Reading 'j' may move "unk" into the port's buffer, which the flush must then drop.
  EXPECT_EQ(ComRdByte(kPort), 'j');
  ASSERT_EQ(FlushInQ(kPort), kNoError);
  EXPECT_EQ(ComRdByte(kPort), kErrTimeout) << "flushed bytes came back";

  // Bytes still in the system's queue, none read by the port yet.
  far_end_write("late");
  // poll on the slave proves the bytes sit in the system's tty queue before the flush. The flush
  // therefore has to discard at that level too, not only in the port's own buffer.
  pollfd queued{slave, POLLIN, 0};
  ASSERT_EQ(poll(&queued, 1, testwait::kDeadlineMs), 1);
  ASSERT_EQ(FlushInQ(kPort), kNoError);
  EXPECT_EQ(ComRdByte(kPort), kErrTimeout) << "bytes queued before the flush came back";
}

TEST_F(QtSerialOnPty, OpenFailsForALockedOrMissingDevice) {
  ASSERT_EQ(OpenComConfig(kPort, "", 9600, 0, 8, 1, 512, 512), kNoError);
  // The first open on kPort holds the device locked, so opening the same symlink under another
  // port number fails.
  EXPECT_EQ(OpenComConfig(kPort + 1, link.c_str(), 9600, 0, 8, 1, 512, 512), kErrOpenFailed)
      << "second opener of the same device";
  const std::string missing = (dir / "no-such-tty").string();
  EXPECT_EQ(OpenComConfig(kPort + 1, missing.c_str(), 9600, 0, 8, 1, 512, 512), kErrOpenFailed);
  // Failed opens leave kPort + 1 closed.
  EXPECT_EQ(ComWrtByte(kPort + 1, 0x04), kErrNotOpen);

  ASSERT_EQ(CloseCom(kPort), kNoError);
  // Once kPort is closed, the same device opens under kPort + 1.
  EXPECT_EQ(OpenComConfig(kPort + 1, link.c_str(), 9600, 0, 8, 1, 512, 512), kNoError)
      << "the lock is released on close";
}

}  // namespace
