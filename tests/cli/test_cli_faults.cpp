// tessaro-cli against a meter that goes bad in the middle of a run: every
// run ends within its bound whatever the line does, with the exit status
// that says how it ended; and every signal ends a measurement with the
// stop sent.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <regex>
#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Meter.h"
#include "SimFixture.h"
#include "Simulator.h"
#include "StandInGpib.h"
#include "cli_run.h"
#include "cli_sim.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

bool received(const SimFixture& f, const std::string& prefix) {
  const auto log = messages(f);
  return std::any_of(log.begin(), log.end(), [&](const std::string& m) { return m.rfind(prefix, 0) == 0; });
}

// Waits until the meter has received a message that starts with `prefix`.
bool wait_for_message(const SimFixture& f, const std::string& prefix) {
  return testwait::poll_until([&] { return received(f, prefix); });
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream s(text);
  for (std::string line; std::getline(s, line);) out.push_back(line);
  return out;
}

void measuring_meter(SimFixture& f) {
  f.sim->meter().set_reading_interval(5ms);
  f.sim->meter().with_state([](tsim::MeterState& s) {
    s.settings.measure.continuous = true;
    s.settings.measure.auto_range = false;
    s.settings.measure.manual_range = 4;
    s.measure_rt.resistance_ohms = 100.0;
    auto& b = s.system_rt.blocks[2];
    b.size = 5000;
    const auto start = std::chrono::system_clock::now() - std::chrono::hours(1);
    // Enough values that a readout is still under way when the meter goes bad.
    for (int i = 1; i <= 5000; ++i) b.values.push_back({100.0 + i / 100.0, false, start + std::chrono::seconds(i)});
  });
}

enum class Bad { Garbage, Nak, Eot, NoAnswer, ClosedLine, Exit };

const char* name_of(Bad bad) {
  switch (bad) {
    case Bad::Garbage: return "garbage";
    case Bad::Nak: return "NAK";
    case Bad::Eot: return "EOT";
    case Bad::NoAnswer: return "no answer";
    case Bad::ClosedLine: return "closed line";
    case Bad::Exit: return "exit";
  }
  return "";
}

void go_bad(SimFixture& f, Bad bad) {
  switch (bad) {
    case Bad::Garbage: f.sim->set_fault(tsim::Fault::Garbage, -1); break;
    case Bad::Nak: f.sim->set_fault(tsim::Fault::Nak, -1); break;
    case Bad::Eot: f.sim->set_fault(tsim::Fault::Eot, -1); break;
    case Bad::NoAnswer: f.sim->set_fault(tsim::Fault::NoAnswer, -1); break;
    case Bad::ClosedLine: f.sim->set_fault(tsim::Fault::ClosedLine, -1); break;
    case Bad::Exit: f.sim->stop(); break;
  }
}

struct Transport {
  const char* name;
  bool gpib;
  double timeout;  // what the session waits, as the layer rounds it
};

void PrintTo(const Transport& t, std::ostream* os) { *os << t.name; }
void PrintTo(Bad bad, std::ostream* os) { *os << name_of(bad); }

std::string connection(const SimFixture& f, const Transport& t) {
  return t.gpib ? "--gpib-sim " + quote(f.gpib_socket) + " --timeout 0.5 "
                : "--device " + quote(f.pty_link) + " --timeout 0.5 ";
}

// Each command with the message after which the meter goes bad, and the
// longest it may then take to end, in session time-outs plus seconds.
struct CliRunCase {
  const char* args;
  const char* bad_after;
  double timeouts, seconds;
};

const Transport kRs232{"RS232", false, 0.5};
const Transport kGpib{"GPIB", true, 1.0};

class CliFaultTable : public ::testing::TestWithParam<std::tuple<Transport, Bad>> {};

TEST_P(CliFaultTable, EveryRunEndsWithinItsBound) {
  const auto& [t, bad] = GetParam();
  const CliRunCase runs[] = {
      {"measure --count 1000", "IN", 6, 3},
      {"measure --seconds 3", "IN", 1, 3 + 2},
      {"logger read 2", "DV?", 4, 3},
  };
  // NAK and EOT are RS-232 handshakes: over GPIB the meter stays good.
  const bool applies = !t.gpib || (bad != Bad::Nak && bad != Bad::Eot);
  for (const CliRunCase& run : runs) {
    SCOPED_TRACE(run.args);
    SimFixture f;
    measuring_meter(f);
    Child cli(f.dir, std::string(TESSARO_CLI_UNPACED) + " " + connection(f, t) + run.args);
    ASSERT_TRUE(wait_for_message(f, run.bad_after)) << cli.err();
    const auto began = Clock::now();
    go_bad(f, bad);
    const double bound = run.timeouts * t.timeout + run.seconds;
    const std::optional<int> exit_code = cli.wait(std::chrono::duration<double>(bound + 30));
    const double took = std::chrono::duration<double>(Clock::now() - began).count();
    ASSERT_TRUE(exit_code) << "still running after " << bound + 30 << " s\n" << cli.err();
    EXPECT_LE(took, bound) << cli.err();
    if (!applies) {
      EXPECT_EQ(*exit_code, 0) << cli.err();
      continue;
    }
    EXPECT_EQ(*exit_code, 1) << cli.err();
    if (std::string(run.args).rfind("measure", 0) == 0) {
      EXPECT_NE(cli.err().find("does not answer"), std::string::npos) << cli.err();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, CliFaultTable,
    ::testing::Combine(::testing::Values(kRs232, kGpib),
                       ::testing::Values(Bad::Garbage, Bad::Nak, Bad::Eot, Bad::NoAnswer, Bad::ClosedLine, Bad::Exit)),
    [](const ::testing::TestParamInfo<CliFaultTable::ParamType>& info) {
      std::string name = std::string(std::get<0>(info.param).name) + "_" + name_of(std::get<1>(info.param));
      std::replace(name.begin(), name.end(), ' ', '_');
      return name;
    });

// A meter that answers garbage over any GPIB path: the value read gives up
// after the session's time-out, and the run ends as with a lost meter.
TEST(CliFaults, GarbageOverEveryGpibAdapterEndsTheRun) {
  SimFixture f({}, true);
  StandInLibrary library(FAKE_LIBGPIB, f.gpib_socket);
  const auto adapters = gpib_adapters(f);
  measuring_meter(f);
  for (const auto& a : adapters) {
    SCOPED_TRACE(a.name);
    f.sim->clear_fault();
    f.sim->clear_received();
    Child cli(f.dir, std::string(TESSARO_CLI_UNPACED) + " " + a.option + " --address 8 --timeout 1 measure --count 1000");
    ASSERT_TRUE(wait_for_message(f, "IN")) << cli.err();
    const auto began = Clock::now();
    f.sim->set_fault(tsim::Fault::Garbage, -1);
    const auto exit_code = cli.wait(60s);
    ASSERT_TRUE(exit_code) << cli.err();
    EXPECT_LE(std::chrono::duration<double>(Clock::now() - began).count(), 6 * 1.0 + 6) << cli.err();
    EXPECT_EQ(*exit_code, 1) << cli.err();
    EXPECT_NE(cli.err().find("does not answer"), std::string::npos) << cli.err();
  }
}

// Every signal that ends the tool ends the measurement first: the stop is
// sent and the measured-value file holds whole lines.
TEST(CliSignals, EverySignalEndsTheRunWithTheStopSent) {
  for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(number));
    SimFixture f;
    measuring_meter(f);
    const std::string file = f.dir + "/werte.csv";
    Child cli(f.dir, std::string(TESSARO_CLI_UNPACED) + " --device " + quote(f.pty_link) +
                         " --timeout 2 measure --store " + quote(file) + " --format csv_de.for");
    ASSERT_TRUE(wait_for_message(f, "IN"));
    ASSERT_TRUE(testwait::poll_until([&] { return !cli.out().empty(); })) << cli.err();   // values come in
    cli.signal(number);
    const auto exit_code = cli.wait();
    ASSERT_TRUE(exit_code) << cli.err();
    EXPECT_EQ(*exit_code, 0) << cli.err();
    EXPECT_TRUE(received(f, "AB"));
    const std::string stored = read_file(file);
    ASSERT_GT(stored.size(), 2u);
    EXPECT_EQ(stored.substr(stored.size() - 2), "\r\n");
    // The head (four lines without the comparator), then every value shown.
    EXPECT_EQ(lines(stored).size(), 4 + lines(cli.out()).size());
  }
}

TEST(CliSignals, AClosedOutputEndsTheRunWithTheStopSent) {
  SimFixture f;
  measuring_meter(f);
  Child cli(f.dir, std::string(TESSARO_CLI_UNPACED) + " --device " + quote(f.pty_link) +
                       " --timeout 2 measure | head -2");
  const auto exit_code = cli.wait();
  ASSERT_TRUE(exit_code) << cli.err();
  EXPECT_EQ(lines(cli.out()).size(), 2u);
  // The tool ended on its own once head had gone: the meter is at rest.
  ASSERT_TRUE(wait_for_message(f, "AB"));
  bool running = true;
  f.sim->meter().with_state([&](tsim::MeterState& s) { running = s.measurement.running(); });
  EXPECT_FALSE(running);
}

// A second Ctrl-C while the stop waits for a silent meter ends the tool at
// once, and it says that the stop was not sent.
TEST(CliSignals, ASecondCtrlCEndsAtOnce) {
  SimFixture f;
  measuring_meter(f);
  Child cli(f.dir, std::string(TESSARO_CLI_UNPACED) + " --device " + quote(f.pty_link) + " --timeout 30 measure");
  ASSERT_TRUE(wait_for_message(f, "IN"));
  ASSERT_TRUE(testwait::poll_until([&] { return !cli.out().empty(); })) << cli.err();   // values come in
  f.sim->set_fault(tsim::Fault::ClosedLine, -1);
  cli.signal(SIGINT);
  // Not a wait for something to happen: a signal within 300 ms of the first
  // counts as the same Ctrl-C, and a sleep lasts at least this long however
  // busy the machine is.
  std::this_thread::sleep_for(500ms);
  const auto began = Clock::now();
  cli.signal(SIGINT);
  const auto exit_code = cli.wait();
  ASSERT_TRUE(exit_code) << cli.err();
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - began).count(), 2.0);
  EXPECT_EQ(*exit_code, 130);
  EXPECT_NE(cli.err().find("without the stop"), std::string::npos) << cli.err();
}

// What the tool writes besides the meter's answers is checked too.
TEST(CliWrites, ATraceThatCannotBeWrittenIsSaidOnceAndFailsTheRun) {
  SimFixture f;
  const CliRun r = run_program(f.dir, TESSARO_CLI, "--device " + quote(f.pty_link) + " --trace /dev/full scpi '*IDN?'");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_FALSE(r.out.empty()) << "the command itself still ran";
  const auto said = lines(r.err);
  EXPECT_EQ(std::count_if(said.begin(), said.end(),
                          [](const std::string& l) { return l.rfind("cannot write the trace to /dev/full", 0) == 0; }),
            1)
      << r.err;
}

// An operator's comment never breaks the file head: control characters
// become blanks, and a long one is cut to the head's 100 characters, said.
TEST(CliWrites, ACommentIsOneLineOfAtMostItsLengthInTheHead) {
  SimFixture f;
  measuring_meter(f);
  const struct {
    std::string comment, in_head;
    bool cut;
  } cases[] = {
      {"Serie\n7\x1b[2J\rA", "Serie 7 [2J A", false},
      {std::string(100000, 'k'), std::string(100, 'k'), true},
  };
  for (const auto& c : cases) {
    const std::string file = f.dir + "/kommentar.csv";
    const CliRun r = run_program(f.dir, TESSARO_CLI_UNPACED,
                                 "--device " + quote(f.pty_link) + " measure --count 1 --store " + quote(file) +
                                     " --format csv_de.for --comment " + quote(c.comment));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto stored = lines(read_file(file));
    ASSERT_GE(stored.size(), 5u);
    EXPECT_EQ(stored[1], "Kommentar : ; " + c.in_head + " ;\r");
    EXPECT_EQ(stored[2], "\r");
    EXPECT_EQ(r.err.find("cut to its first 100 characters") != std::string::npos, c.cut) << r.err;
  }
}

// tessaro-cli serve: a SCPI client over a plain loopback socket.
class SocketClient {
 public:
  // Tries to connect for `retry` (at least once).
  explicit SocketClient(int port, std::chrono::milliseconds retry = testwait::kDeadline) {
    (void)testwait::poll_until([&] { return connect_to(port); }, 20ms, retry);
  }
  ~SocketClient() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool connected() const { return fd_ >= 0; }
  bool connect_to(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return true;
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  void send(const std::string& text) { [[maybe_unused]] auto n = ::write(fd_, text.data(), text.size()); }
  // The next line; empty when the server closed or `limit` passed.
  std::string line(std::chrono::milliseconds limit = testwait::kDeadline) {
    const auto until = Clock::now() + limit;
    while (buffer_.find('\n') == std::string::npos && Clock::now() < until) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      char chunk[512];
      const ssize_t n = ::read(fd_, chunk, sizeof chunk);
      if (n <= 0) {
        closed_ = true;
        break;
      }
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
    const std::size_t nl = buffer_.find('\n');
    if (nl == std::string::npos) return {};
    std::string out = buffer_.substr(0, nl);
    buffer_.erase(0, nl + 1);
    return out;
  }
  bool closed() {
    line();
    return closed_;
  }

 private:
  int fd_ = -1;
  std::string buffer_;
  bool closed_ = false;
};

int free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t size = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
  ::close(fd);
  return ntohs(a.sin_port);
}

// Every signal ends serve with its clients closed and the port given back;
// a refusal holds on the way.
TEST(CliServe, ServesUntilASignalAndClosesEverything) {
  for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(number));
    SimFixture f;
    const int port = free_port();
    Child cli(f.dir, std::string(TESSARO_CLI_UNPACED) + " --device " + quote(f.pty_link) +
                         " --timeout 2 serve --port " + std::to_string(port));
    SocketClient client(port);
    ASSERT_TRUE(client.connected()) << cli.err();
    client.send("*IDN?\n");
    EXPECT_EQ(client.line().rfind("NORVANE,TESSARO 4817", 0), 0u) << cli.err();
    client.send("CAL:STAT ON\nSYST:ERR?\n");
    EXPECT_EQ(client.line(), "-203,\"Command protected\"");
    EXPECT_FALSE(received(f, "CAL"));
    cli.signal(number);
    const auto exit_code = cli.wait();
    ASSERT_TRUE(exit_code) << cli.err();
    EXPECT_EQ(*exit_code, 0) << cli.err();
    EXPECT_TRUE(client.closed());
    SocketClient after(port, 0ms);   // nobody listens any more
    EXPECT_FALSE(after.connected());
  }
}

// The way a lab opens it: a VISA client (pyvisa) through tessaro-cli serve.
TEST(CliServe, AVisaClientOpensTheMeterThroughTheServer) {
  SimFixture f;
  const int port = free_port();
  Child cli(f.dir, std::string(TESSARO_CLI_UNPACED) + " --device " + quote(f.pty_link) +
                       " --timeout 2 serve --port " + std::to_string(port));
  ASSERT_TRUE(SocketClient(port).connected()) << cli.err();   // listening
  // Debian's interpreter, for which python3-pyvisa is installed.
  const CliRun visa = run_program(f.dir, "/usr/bin/python3", std::string(TESSARO_VISA_CLIENT) + " " + std::to_string(port));
  ASSERT_EQ(visa.exit_code, 0) << visa.err;
  const auto answers = lines(visa.out);
  ASSERT_EQ(answers.size(), 3u) << visa.out;
  EXPECT_EQ(answers[0].rfind("NORVANE,TESSARO 4817,48170815", 0), 0u);
  EXPECT_EQ(answers[1], "20OHM");
  EXPECT_EQ(answers[2], "-203,\"Command protected\"");
  EXPECT_TRUE(received(f, ":SENSE:FRES:RANG:MAN 20OHM"));
  EXPECT_FALSE(received(f, "CAL"));
  cli.signal(SIGTERM);
  const auto exit_code = cli.wait();
  ASSERT_TRUE(exit_code) << cli.err();
  EXPECT_EQ(*exit_code, 0) << cli.err();
}

// Ctrl-C while a remote query waits on a silent meter: the wait gives up at
// once, not after the 30 s time-out.
TEST(CliServe, CtrlCDuringAQueryOnASilentMeterEndsAtOnce) {
  SimFixture f;
  const int port = free_port();
  Child cli(f.dir, std::string(TESSARO_CLI_UNPACED) + " --device " + quote(f.pty_link) +
                       " --timeout 30 serve --port " + std::to_string(port));
  SocketClient client(port);
  ASSERT_TRUE(client.connected()) << cli.err();
  f.sim->set_fault(tsim::Fault::NoAnswer, -1);
  f.sim->clear_received();
  client.send("*IDN?\n");
  ASSERT_TRUE(wait_for_message(f, "*IDN?"));
  const auto began = Clock::now();
  cli.signal(SIGINT);
  const auto exit_code = cli.wait();
  ASSERT_TRUE(exit_code) << cli.err();
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - began).count(), 3.0);
  EXPECT_EQ(*exit_code, 0) << cli.err();
  EXPECT_EQ(cli.err().find("Keine Verbindung"), std::string::npos) << cli.err();
}

// Ctrl-C in the middle of a transfer stops it between two messages, with
// exit 130: a backup, read or logger export leaves the old file as it was, a
// restore says which memories it wrote; nothing of the transfer goes out
// after the stop.
TEST(CliSignals, CtrlCStopsATransferBetweenTwoMessages) {
  const struct {
    const char* what;
    const char* command;      // FILE: the old file, BAK: a whole backup
    const char* under_way;    // the message after which Ctrl-C comes
    const char* never;        // what the transfer would have sent next
    const char* said;         // on stderr
  } cases[] = {
      {"backup", "backup FILE", "*RCL 2", "*RCL 3", "Backup-Datei"},
      {"state read", "state read FILE", "DAT:STATE:NAME? 10", "CALC:LIM:COUN?", "nothing saved"},
      {"restore", "restore BAK", "*SAV 1", "*SAV 2", "Gerätespeicher 0 bis 1 wurden beschrieben"},
      {"logger readout", "logger read 2 --export FILE --format csv_de.for", "DV? 2,141", "DV? 2,4992",
       "nothing exported"},
  };
  SimFixture source;
  const std::string bak = source.dir + "/ganz.bak";
  const CliRun made = run_program(source.dir, TESSARO_CLI_UNPACED, "--device " + quote(source.pty_link) + " backup " + quote(bak));
  ASSERT_EQ(made.exit_code, 0) << made.err;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SimFixture f;
    measuring_meter(f);   // a logger block of 5000 values
    const std::string file = f.dir + "/alt.dat";
    const std::string old(64, 'o');
    {
      std::ofstream out(file, std::ios::binary);
      out << old;
    }
    std::string command = c.command;
    if (command.find("FILE") != std::string::npos) command.replace(command.find("FILE"), 4, quote(file));
    if (command.find("BAK") != std::string::npos) command.replace(command.find("BAK"), 3, quote(bak));
    Child cli(f.dir, std::string(TESSARO_CLI) + " --device " + quote(f.pty_link) + " " + command);
    ASSERT_TRUE(wait_for_message(f, c.under_way)) << cli.err();
    cli.signal(SIGINT);
    const auto exit_code = cli.wait();
    ASSERT_TRUE(exit_code) << cli.err();
    EXPECT_EQ(*exit_code, 130) << cli.err();
    EXPECT_FALSE(received(f, c.never));
    EXPECT_NE(cli.err().find(c.said), std::string::npos) << cli.err();
    EXPECT_EQ(cli.out(), "");
    EXPECT_EQ(read_file(file), old);
  }
}

// ---- refusals in whole-state transfers ----------------------------------------

enum class Work { Backup, Read, Write, Restore };
enum class End { Done, Refused, Lost };

struct RefusalCase {
  const char* what;
  Work work;
  tsim::Fault fault;
  int count;          // messages hit: 1, 2, or -1 for every one from there on
  const char* at;     // the first message hit: the nth one that starts so
  int nth;
  End end;
  std::vector<std::string> said;   // on stderr
};

// The exchange at which the nth message starting with `prefix` arrives.
std::size_t exchange_of(const std::vector<std::string>& log, const std::string& prefix, int nth) {
  for (std::size_t i = 0; i < log.size(); ++i)
    if (log[i].rfind(prefix, 0) == 0 && --nth == 0) return i;
  ADD_FAILURE() << "no message " << prefix;
  return log.size();
}

// A meter that refuses or garbles one message, or every one from there on,
// in a backup, a whole-state read, a write and a restore. A refused query
// is asked once more; what stays refused is named with its area, memory and
// message and fails the command, and a backup or read then writes no file;
// a write or restore says that the meter holds a mix. Garbage for an answer
// is a lost line, as before.
class CliRefusals : public ::testing::TestWithParam<Work> {};

TEST_P(CliRefusals, WhatTheMeterRefusedIsNamedAndFailsTheCommand) {
  const Work work = GetParam();
  const RefusalCase cases[] = {
      {"backup, one NAK", Work::Backup, tsim::Fault::Nak, 1, "SENSE:FRES:RANG:AUTO?", 21, End::Done, {}},
      {"backup, NAK from memory 20 on", Work::Backup, tsim::Fault::Nak, -1, "SENSE:FRES:RANG:AUTO?", 21, End::Refused,
       {"Gerätespeicher 20, Messeinstellungen: SENSE:FRES:RANG:AUTO? (abgewiesen, NAK)", "wurde nicht geschrieben"}},
      {"backup, EOT to a recall", Work::Backup, tsim::Fault::Eot, 1, "*RCL 5", 1, End::Refused,
       {"Gerätespeicher 5, Aufruf: *RCL 5 (ohne Antwort, EOT)"}},
      {"backup, garbage", Work::Backup, tsim::Fault::Garbage, 1, "CALC:LIM:COUN?", 3, End::Lost,
       {"antwortet nicht mehr"}},
      {"read, one NAK", Work::Read, tsim::Fault::Nak, 1, "CALC:LIM:COUN?", 1, End::Done, {}},
      {"read, NAK from the limit count on", Work::Read, tsim::Fault::Nak, -1, "CALC:LIM:COUN?", 1, End::Refused,
       {"Komparator: CALC:LIM:COUN? (abgewiesen, NAK)", "nothing saved"}},
      {"read, EOT twice", Work::Read, tsim::Fault::Eot, 2, "DAT:STATE:NAME? 10", 1, End::Refused,
       {"Datenlogger-Block 10: DAT:STATE:NAME? 10 (ohne Antwort, EOT)"}},
      {"read, garbage", Work::Read, tsim::Fault::Garbage, 1, "SENS:TCOM:TCO? 3", 1, End::Lost,
       {"antwortet nicht mehr"}},
      {"write, one NAK to a query", Work::Write, tsim::Fault::Nak, 1, "DAT:SIZE?", 1, End::Done, {}},
      {"write, one NAK to a command", Work::Write, tsim::Fault::Nak, 1, "CALC:LIM:COUN ", 1, End::Refused,
       {"Komparator: CALC:LIM:COUN ", "Mischung aus alten und neuen Einstellungen"}},
      {"write, garbage for a handshake", Work::Write, tsim::Fault::Garbage, 1, "SENS:TCOM:TCO 3,", 1, End::Refused,
       {"Temperaturkoeffizient 3: SENS:TCOM:TCO 3,", "unverständliche Antwort", "Mischung"}},
      {"restore, NAK to a save", Work::Restore, tsim::Fault::Nak, 1, "*SAV 7", 1, End::Refused,
       {"Gerätespeicher 7, Speichern: *SAV 7 (abgewiesen, NAK)", "Mischung aus alten und neuen Einstellungen"}},
      {"restore, EOT to a command", Work::Restore, tsim::Fault::Eot, 1, "SENSE:AVER:TCON ", 4, End::Refused,
       {"Gerätespeicher 3, Messeinstellungen: SENSE:AVER:TCON", "Mischung"}},
      {"restore, garbage", Work::Restore, tsim::Fault::Garbage, 1, "mem:stat:name? 4", 2, End::Lost,
       {"antwortet nicht mehr"}},
  };
  const auto args = [](const SimFixture& f, Work w, const std::string& file) {
    static const char* const verbs[] = {"backup ", "state read ", "state write ", "restore "};
    return "--device " + quote(f.pty_link) + " --timeout 0.5 " + verbs[static_cast<int>(w)] + quote(file);
  };
  const bool reads = work == Work::Backup || work == Work::Read;
  const std::string extension = work == Work::Backup ? ".bak" : ".cfg";
  // What a write or restore sends: a clean read or backup of a meter.
  SimFixture source;
  const std::string sent = source.dir + (work == Work::Restore ? "/ganz.bak" : "/ganz.cfg");
  if (!reads) {
    const CliRun r = run_program(source.dir, TESSARO_CLI_UNPACED,
                                 args(source, work == Work::Restore ? Work::Backup : Work::Read, sent));
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }
  // A clean run: the exchanges at which the faults are aimed.
  std::vector<std::string> clean;
  {
    SimFixture f;
    const CliRun r = run_program(f.dir, TESSARO_CLI_UNPACED, args(f, work, reads ? f.dir + "/neu" + extension : sent));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    clean = messages(f);
  }
  const std::string old(64, 'o');
  for (const RefusalCase& c : cases) {
    if (c.work != work) continue;
    SCOPED_TRACE(c.what);
    SimFixture f;
    const std::string file = reads ? f.dir + "/alt" + extension : sent;
    if (reads) std::ofstream(file, std::ios::binary) << old;
    const std::size_t at = exchange_of(clean, c.at, c.nth);
    f.sim->set_fault(c.fault, c.count, 0, static_cast<int>(at));
    const CliRun r = run_program(f.dir, TESSARO_CLI_UNPACED, args(f, work, file));
    const auto log = messages(f);
    ASSERT_GT(log.size(), at);
    EXPECT_EQ(log[at].rfind(c.at, 0), 0u) << "the fault met " << log[at];
    if (c.end == End::Lost) {
      EXPECT_EQ(log.size(), at + 1) << "nothing asked after the lost answer";
    } else {
      ASSERT_GT(log.size(), at + 1);
    }
    EXPECT_EQ(r.exit_code, c.end == End::Done ? 0 : 1) << r.err;
    if (c.end == End::Done) {
      // The refused query was asked again, and nothing else was.
      EXPECT_EQ(log[at + 1], log[at]);
      EXPECT_EQ(log.size(), clean.size() + 1);
      EXPECT_FALSE(r.out.empty());
      if (reads) {
        EXPECT_NE(read_file(file), old);
      }
    } else {
      EXPECT_EQ(r.out, "") << "nothing reported as done";
      EXPECT_EQ(r.err.find("übertragen ("), std::string::npos) << r.err;
      if (reads) {
        EXPECT_EQ(read_file(file), old);
      }
    }
    if (c.end == End::Refused && c.count != 1 && c.at[std::strlen(c.at) - 1] == '?') {
      EXPECT_EQ(log[at + 1], log[at]) << "asked once more";
    }
    for (const std::string& said : c.said) EXPECT_NE(r.err.find(said), std::string::npos) << said << "\n" << r.err;
  }
}

std::string work_name(const ::testing::TestParamInfo<Work>& info) {
  static const char* const names[] = {"Backup", "StateRead", "StateWrite", "Restore"};
  return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Transfers, CliRefusals, ::testing::Values(Work::Backup, Work::Read, Work::Write, Work::Restore),
                         work_name);

// The tool's messages say what happened in words, with what to do where
// there is something to do; a message of the program keeps its line breaks
// as line breaks, and no status stands there as a bare number.
TEST(CliMessages, EachMessageSaysWhatHappenedInWords) {
  SimFixture f;
  const std::string dev = "--device " + quote(f.pty_link) + " --timeout 0.5 ";
  const struct Case {
    const char* what;
    std::string args;
    std::function<std::shared_ptr<Child>()> before;   // what holds the line or the meter meanwhile
    std::vector<std::string> words, not_words;
  } cases[] = {
      {"a device that is not there", "--device " + quote(f.dir + "/missing") + " --timeout 1 scpi '*IDN?'", {},
       {"cannot connect: ", "ist nicht vorhanden"}, {}},
      {"a GPIB address nobody answers on",
       "--gpib-sim " + quote(f.gpib_socket) + " --address 3 --timeout 0.5 scpi '*IDN?'", {},
       {"cannot connect: ", "(Status 23", "that --address gives the GPIB address", "given: --gpib-sim"}, {}},
      {"a message the meter refuses", dev + "scpi 'NO:SUCH'", {},
       {"abgewiesen (NAK) (Status 300)", "check the message's spelling"}, {}},
      {"the meter going silent during a whole-state read", dev + "state read " + quote(f.dir + "/x.cfg"),
       [&f] {
         f.sim->set_fault(tsim::Fault::NoAnswer, -1, 0, 20);
         return nullptr;
       },
       {"antwortet nicht mehr (Status ", ").\n", "rufen Sie den Befehl erneut auf (Verbindung: --device "},
       {"Einstellungen \xE2\x80\x93 Schnittstelle"}},
      {"the port held by tessaro-cli serve", dev + "scpi '*IDN?'",
       [&f] {
         const int port = free_port();
         auto serve = std::make_shared<Child>(f.dir, std::string(TESSARO_CLI_UNPACED) + " --device " +
                                                         quote(f.pty_link) + " serve --port " + std::to_string(port));
         SocketClient listening(port);   // it holds the line once it listens
         EXPECT_TRUE(listening.connected()) << serve->err();
         return serve;
       },
       {"cannot connect: ", "ist belegt", "tessaro-cli-unpaced --device", " serve --port"}, {"tessaro-sim"}},
  };
  const std::regex bare_status("status -?[0-9]");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    f.sim->clear_fault();
    std::shared_ptr<Child> holder = c.before ? c.before() : nullptr;
    const CliRun r = run_program(f.dir, TESSARO_CLI_UNPACED, c.args);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    for (const std::string& w : c.words) EXPECT_NE(r.err.find(w), std::string::npos) << w << "\n" << r.err;
    for (const std::string& w : c.not_words) EXPECT_EQ(r.err.find(w), std::string::npos) << w << "\n" << r.err;
    EXPECT_EQ(r.err.find("\\n"), std::string::npos) << r.err;
    EXPECT_FALSE(std::regex_search(r.err, bare_status)) << r.err;
    if (holder) holder->signal(SIGTERM);
  }
}

}  // namespace
