// GPIB layer: status word, iberr, end-of-string reads, time-out codes and the
// device manager against the recording backend; the simulator link against a
// small socket peer.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include "FakeGpib.h"
#include "gpib_layer.h"
#include "gpib_sim_backend.h"
#include "gpib_sim_link.h"

namespace {

using namespace gpib;

// Primary address set in SetUp; the tests check that every backend call carries it.
constexpr int kPad = 9;

// Installs the recording backend before opening a descriptor, so every layer call in these tests
// lands in fake.
class GpibLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    set_backend(fake);
    ud = OpenDev("", "test");
    ASSERT_GT(ud, 0);
    // ibpad returns the status word, so only its ERR bit is tested.
    ASSERT_EQ(ibpad(ud, kPad) & ERR, 0);
  }
  // Both prefixes are released because the device manager test opens descriptors under "other" as
  // well; the backend goes last.
  void TearDown() override {
    CloseInstrDevs("test");
    CloseInstrDevs("other");
    set_backend(nullptr);
  }
  // Reads at most max bytes into a buffer with four extra '#' guard bytes; any byte written past
  // the count changes the guard. For max 4 the buffer is "abcd####" after a full read. Returns the
  // first ibcnt bytes, or "error" when ERR is set.
  std::string read(long max) {
    std::string buf(static_cast<size_t>(max) + 4, '#');
    ibrd(ud, buf.data(), max);
    EXPECT_EQ(buf.substr(static_cast<size_t>(max)), "####") << "read past the count";
    return (ibsta & ERR) ? "error" : buf.substr(0, static_cast<size_t>(ibcnt));
  }

  std::shared_ptr<fake::FakeGpibBackend> fake = std::make_shared<fake::FakeGpibBackend>();
  int ud = 0;
};

TEST_F(GpibLayer, WriteAndReadReportThroughStatusErrorAndCount) {
  fake->on_query("*IDN?", {"TESSARO,4817"});
  EXPECT_EQ(ibwrt(ud, "*IDN?\n", 6), CMPL);
  EXPECT_EQ(iberr, 0);
  EXPECT_EQ(ibcnt, 6);
  EXPECT_EQ(read(300), "TESSARO,4817\r\n");
  EXPECT_EQ(ibsta, CMPL | END);
  EXPECT_EQ(iberr, 0);

  // The next write fails with ENOL: ERR is set but TIMO is not.
  fake->fail_next("write", ENOL);
  EXPECT_EQ(ibwrt(ud, "*RST\n", 5) & (ERR | TIMO), ERR);
  EXPECT_EQ(iberr, ENOL);
  // The next write succeeds and iberr falls back to 0.
  EXPECT_EQ(ibwrt(ud, "*RST\n", 5) & ERR, 0);
  EXPECT_EQ(iberr, 0) << "a success must not leave the previous error behind";

  // Nothing is queued, so the read fails as a time-out: ERR and TIMO together, with iberr EABO.
  EXPECT_EQ(read(300), "error") << "nothing to read";
  EXPECT_EQ(ibsta & (ERR | TIMO), ERR | TIMO);
  EXPECT_EQ(iberr, EABO);

  for (const auto& call : fake->calls()) EXPECT_EQ(call.pad, kPad) << call.op;
  // Both *RST writes appear, the failed one included.
  EXPECT_EQ(fake->messages(), (std::vector<std::string>{"*IDN?\n", "*RST\n", "*RST\n"}));
}

TEST_F(GpibLayer, ReadEndsAtTheEndOfStringByteOnlyWhenEnabled) {
  // REOS together with 0x0A makes a read stop after a newline; the first read returns "ab\n" with
  // END set and leaves "cd\n" for the next.
  ASSERT_EQ(ibeos(ud, REOS | 0x0A) & ERR, 0);
  fake->next_read("ab\ncd\n");
  EXPECT_EQ(read(300), "ab\n");
  EXPECT_NE(ibsta & END, 0) << "ended on the end-of-string byte";
  EXPECT_EQ(read(300), "cd\n");

  // A count of 4 on "abcdef" returns "abcd" with END clear; the rest, "ef", comes with END.
  fake->next_read("abcdef");
  EXPECT_EQ(read(4), "abcd");
  EXPECT_EQ(ibsta & END, 0) << "stopped by the count, message goes on";
  EXPECT_EQ(read(4), "ef");
  EXPECT_NE(ibsta & END, 0);

  ASSERT_EQ(ibeos(ud, 0x0A) & ERR, 0);  // byte given, but REOS off
  fake->next_read("ab\ncd\n");
  EXPECT_EQ(read(300), "ab\ncd\n");
}

// The table is indexed by time-out code. Before any ibtmo the layer passes 10 s, the value of code
// 13; code 11 passes 1 s and code 0 passes 0.
TEST_F(GpibLayer, TimeOutCodesReachTheBackendInSeconds) {
  const double expected[] = {0,     10e-6, 30e-6, 100e-6, 300e-6, 1e-3, 3e-3, 10e-3, 30e-3,
                             100e-3, 0.3,  1,     3,      10,     30,   100,  300,  1000};
  ASSERT_EQ(ibwrt(ud, "X\n", 2) & ERR, 0);
  EXPECT_DOUBLE_EQ(fake->last_timeout(), 10.0) << "T10s until ibtmo";
  for (int code = 0; code <= 17; ++code) {
    SCOPED_TRACE(code);
    ASSERT_EQ(ibtmo(ud, code) & ERR, 0);
    ibwrt(ud, "X\n", 2);
    EXPECT_DOUBLE_EQ(fake->last_timeout(), expected[code]);
  }
  // Codes outside 0 to 17 map to -1.
  EXPECT_EQ(timeout_seconds(-1), -1);
  EXPECT_EQ(timeout_seconds(18), -1);
}

// Each call must set ERR both in its return value and in ibsta, with iberr EARG. ibsta and iberr
// are zeroed first, so a value left over from an earlier call cannot pass the check.
TEST_F(GpibLayer, BadArgumentsAreRefusedWithEarg) {
  char sb = 0;
  char buf[4];
  const std::vector<std::pair<const char*, std::function<int()>>> calls = {
      {"ibtmo 18", [&] { return ibtmo(ud, 18); }},
      {"ibtmo -1", [&] { return ibtmo(ud, -1); }},
      {"ibpad 31", [&] { return ibpad(ud, 31); }},
      {"ibeos bits", [&] { return ibeos(ud, 0x10000); }},
      {"ibconfig unknown", [&] { return ibconfig(ud, 0x7F, 1); }},
      {"ibwait bad mask", [&] { return ibwait(ud, 0x0001); }},
      {"ibwrt count", [&] { return ibwrt(ud, "x", -1); }},
      {"ibrd count", [&] { return ibrd(ud, buf, -1); }},
      {"ibrsp null", [&] { return ibrsp(ud, nullptr); }},
      // the same calls on descriptors that are not open
      {"ibtmo ud 0", [&] { return ibtmo(0, 13); }},
      {"ibeos ud 999", [&] { return ibeos(999, 0x40A); }},
      {"ibconfig ud -1", [&] { return ibconfig(-1, IbcREADDR, 1); }},
      {"ibpad ud 0", [&] { return ibpad(0, 1); }},
      {"ibclr ud 0", [&] { return ibclr(0); }},
      {"ibloc ud 0", [&] { return ibloc(0); }},
      {"ibwrt ud 0", [&] { return ibwrt(0, "x\n", 2); }},
      {"ibrd ud 0", [&] { return ibrd(0, buf, 4); }},
      {"ibrsp ud 0", [&] { return ibrsp(0, &sb); }},
      {"ibwait ud 0", [&] { return ibwait(0, TIMO | RQS); }},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    ibsta = 0;
    iberr = 0;
    EXPECT_NE(call() & ERR, 0);
    EXPECT_NE(ibsta & ERR, 0);
    EXPECT_EQ(iberr, EARG);
  }
  // No refused call may reach the backend, whether its argument or its descriptor was bad.
  EXPECT_TRUE(fake->calls().empty()) << "a refused call reached the bus";
  // The descriptor still works after all the refusals.
  EXPECT_EQ(ibconfig(ud, IbcREADDR, 1) & ERR, 0);
}

TEST_F(GpibLayer, WithoutABackendEverythingFailsWithEneb) {
  // ud stays open while the backend is removed: reads, writes and clears all fail with ENEB, and
  // OpenDev gives no descriptor.
  set_backend(nullptr);
  char buf[4];
  EXPECT_NE(ibwrt(ud, "x\n", 2) & ERR, 0);
  EXPECT_EQ(iberr, ENEB);
  EXPECT_NE(ibrd(ud, buf, 4) & ERR, 0);
  EXPECT_EQ(iberr, ENEB);
  EXPECT_NE(ibclr(ud) & ERR, 0);
  EXPECT_LE(OpenDev("", "test"), 0);
  EXPECT_EQ(iberr, ENEB);
}

// Three descriptors from two prefixes must all differ; releasing a prefix closes only its own
// descriptors.
TEST_F(GpibLayer, DeviceManagerReleasesByDescriptorAndByPrefix) {
  const int second = OpenDev("", "test");
  const int other = OpenDev("", "other");
  ASSERT_GT(second, 0);
  ASSERT_GT(other, 0);
  EXPECT_NE(second, ud);
  EXPECT_NE(other, ud);
  EXPECT_NE(other, second);

  EXPECT_EQ(CloseInstrDevs("test"), 0);
  EXPECT_NE(ibclr(ud) & ERR, 0);
  EXPECT_NE(ibclr(second) & ERR, 0);
  EXPECT_EQ(ibclr(other) & ERR, 0) << "another prefix was released";

  EXPECT_EQ(CloseDev(other), 0);
  EXPECT_NE(ibclr(other) & ERR, 0);
  // Releasing a descriptor already released returns a negative value.
  EXPECT_LT(CloseDev(other), 0) << "released twice";

  const int again = OpenDev("", "test");
  ASSERT_GT(again, 0);
  ASSERT_EQ(ibclr(again) & ERR, 0);
  // A descriptor opened again starts at address 0, not at the kPad set on the old one.
  EXPECT_EQ(fake->calls().back().pad, 0) << "a new descriptor starts at address 0";
}

TEST_F(GpibLayer, WaitPollClearAndLocal) {
  fake->queue_request(true);
  // A queued request gives RQS; with none queued, the wait ends with TIMO and no ERR.
  EXPECT_EQ(ibwait(ud, TIMO | RQS) & (ERR | TIMO | RQS), RQS);
  fake->queue_request(false);
  EXPECT_EQ(ibwait(ud, TIMO | RQS) & (ERR | TIMO | RQS), TIMO) << "running out is no error";
  fake->fail_next("wait", EABO);
  // An EABO from the backend during a wait is reported as a plain time-out, while ENOL is an
  // error.
  EXPECT_EQ(ibwait(ud, TIMO | RQS) & (ERR | TIMO | RQS), TIMO);
  fake->fail_next("wait", ENOL);
  EXPECT_NE(ibwait(ud, TIMO | RQS) & ERR, 0);
  EXPECT_EQ(iberr, ENOL);
  fake->clear_calls();
  // Mask 0 returns the current status without calling the backend.
  EXPECT_EQ(ibwait(ud, 0), CMPL);
  EXPECT_TRUE(fake->calls().empty()) << "mask 0 only reports the status";

  char sb = 0;
  fake->queue_poll(0xC0);
  EXPECT_EQ(ibrsp(ud, &sb) & ERR, 0);
  EXPECT_EQ(static_cast<uint8_t>(sb), 0xC0);
  fake->fail_next("poll", EABO);
  EXPECT_NE(ibrsp(ud, &sb) & ERR, 0);

  EXPECT_EQ(ibclr(ud) & ERR, 0);
  EXPECT_EQ(ibloc(ud) & ERR, 0);
  // "any" makes the next call of any kind fail, here the second ibloc.
  fake->fail_next("any", ENOL);
  EXPECT_NE(ibloc(ud) & ERR, 0);
  std::vector<std::string> ops;
  for (const auto& call : fake->calls()) ops.push_back(call.op);
  // The waits are gone because of clear_calls; both polls and both locals are recorded, the failed
  // ones included.
  EXPECT_EQ(ops, (std::vector<std::string>{"poll", "poll", "clear", "local", "local"}));
}

// --- simulator link against a scripted socket peer ----------------------

namespace wire = gpib_sim_link;

// Accepts connections on a Unix socket and answers each request with
// `answer`; an empty optional answer leaves the request unanswered.
class LinkPeer {
 public:
  using Answer = std::function<bool(const wire::Request&, const std::string& payload,
                                    wire::Response& resp, std::string& reply)>;
  // mkdtemp gives a private directory for the socket; the serving thread starts only after bind
  // and listen, so a client can connect as soon as the constructor returns.
  explicit LinkPeer(Answer answer) : answer_(std::move(answer)) {
    char tmpl[] = "/tmp/gpib-link-XXXXXX";
    dir_ = mkdtemp(tmpl);
    path = dir_ + "/gpib.sock";
    listener_ = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path.c_str());
    bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(listener_, 4);
    thread_ = std::thread([this] { serve(); });
  }
  ~LinkPeer() {
    stop();
    std::filesystem::remove_all(dir_);
  }
  // Ends serving; what the answer function recorded is safe to read after.
  void stop() {
    // A joined thread makes stop a no-op, so the destructor can call it again after a test has.
    if (!thread_.joinable()) return;
    // Shutting the listener down makes the blocking accept in serve fail, which ends the thread.
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    thread_.join();
  }
  // Atomic because serve counts from its own thread while the test reads it.
  std::atomic<int> connections = 0;
  std::string path;

 private:
  // Each connection is served until a short read: a fixed-size Request, then req.length payload
  // bytes. When answer_ agrees, a Response header carrying the reply length is sent, followed by
  // the reply bytes; otherwise nothing is sent. After the client closes, the loop waits for the
  // next connection.
  void serve() {
    for (;;) {
      const int fd = accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      ++connections;
      wire::Request req;
      while (recv(fd, &req, sizeof req, MSG_WAITALL) == static_cast<ssize_t>(sizeof req)) {
        std::string payload(req.length, '\0');
        if (req.length &&
            recv(fd, payload.data(), req.length, MSG_WAITALL) != static_cast<ssize_t>(req.length)) {
          break;
        }
        wire::Response resp{};
        std::string reply;
        // A false answer leaves the client waiting, which is how a silent peer is scripted.
        if (!answer_(req, payload, resp, reply)) continue;
        resp.length = static_cast<uint32_t>(reply.size());
        send(fd, &resp, sizeof resp, MSG_NOSIGNAL);
        send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
      }
      close(fd);
    }
  }
  Answer answer_;
  std::string dir_;
  int listener_ = -1;
  std::thread thread_;
};

TEST(SimLinkBackend, CarriesRequestsAndMapsAnswers) {
  std::vector<wire::Request> seen;
  std::string written;
  // Records every request and its payload; the peer answers each operation in its own way, with a
  // clear failing as ENOL.
  LinkPeer peer([&](const wire::Request& r, const std::string& payload, wire::Response& resp,
                    std::string& reply) {
    seen.push_back(r);
    switch (r.op) {
      case wire::kWrite: written += payload; break;
      case wire::kRead:
        reply = "12.5OHM\r\n";
        resp.flags = wire::kEnd;
        break;
      case wire::kPoll: resp.status_byte = 0xC0; break;
      case wire::kWaitSrq: resp.flags = wire::kRequested; break;
      case wire::kClear: resp.error = ENOL; break;
      default: break;
    }
    return true;
  });
  const std::string msg = "FE?\n";
  {
    SimLinkGpibBackend link(peer.path);
    // The time-out of 10.0 s must reach the peer as 10000 ms.
    Io io = link.write(kPad, reinterpret_cast<const uint8_t*>(msg.data()), msg.size(), 10.0);
    EXPECT_EQ(io.error, 0);
    EXPECT_EQ(io.count, 4);

    uint8_t buf[8];
    // The peer sends nine bytes, "12.5OHM\r\n", but only five are asked for: the link returns
    // "12.5O" with the end flag.
    io = link.read(kPad, buf, 5, '\n', 0.3);
    EXPECT_EQ(io.error, 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), static_cast<size_t>(io.count)), "12.5O")
        << "an answer longer than asked for is cut";
    EXPECT_TRUE(io.end);

    uint8_t sb = 0;
    // 10e-6 s must become 1 ms, since 0 ms would mean no limit.
    EXPECT_EQ(link.serial_poll(kPad, sb, 10e-6).error, 0);
    EXPECT_EQ(sb, 0xC0);
    bool requested = false;
    EXPECT_EQ(link.wait_for_request(kPad, 1, requested).error, 0);
    EXPECT_TRUE(requested);
    EXPECT_EQ(link.clear(kPad, 1).error, ENOL);
    // An end-of-string byte of -1 turns eos_enabled off, and a time-out of 0 goes through as 0 ms.
    EXPECT_EQ(link.read(kPad, buf, 8, -1, 0).error, 0) << "the stream stayed in step";
  }
  // The peer is stopped before seen and written are read, because its thread writes them.
  peer.stop();

  EXPECT_EQ(written, msg);
  // Six requests in order: write, read, poll, wait, clear and the final read.
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_EQ(seen[0].pad, kPad);
  EXPECT_EQ(seen[0].timeout_ms, 10000u);
  EXPECT_EQ(seen[1].eos_enabled, 1);
  EXPECT_EQ(seen[1].eos_byte, '\n');
  EXPECT_EQ(seen[1].max_count, 5u);
  EXPECT_EQ(seen[1].timeout_ms, 300u);
  EXPECT_EQ(seen[2].timeout_ms, 1u) << "a short time-out must not become 0, no limit";
  EXPECT_EQ(seen[5].eos_enabled, 0);
  EXPECT_EQ(seen[5].timeout_ms, 0u) << "no time-out";
  // All six calls shared one connection.
  EXPECT_EQ(peer.connections, 1);
}

TEST(SimLinkBackend, SilentPeerTimesOutAndTheNextCallReconnects) {
  std::atomic<bool> silent = true;
  LinkPeer peer([&](const wire::Request&, const std::string&, wire::Response&, std::string&) {
    return !silent;
  });
  SimLinkGpibBackend link(peer.path, 0.05);
  uint8_t sb = 0;
  // The unanswered poll fails with EABO; once the peer answers, the next poll succeeds over a
  // second connection.
  EXPECT_EQ(link.serial_poll(kPad, sb, 0.001).error, EABO);
  silent = false;
  EXPECT_EQ(link.serial_poll(kPad, sb, 0.001).error, 0);
  EXPECT_EQ(peer.connections, 2);
}

TEST(SimLinkBackend, NoSimulatorMeansNoBoard) {
  // With no socket at the path, a call fails with ENEB.
  SimLinkGpibBackend link("/nonexistent/gpib.sock");
  uint8_t sb = 0;
  EXPECT_EQ(link.serial_poll(kPad, sb, 1).error, ENEB);
}

}  // namespace
