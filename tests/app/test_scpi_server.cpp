// The SCPI socket server against the simulated meter: clients over real
// loopback sockets, the meter reached through the driver's session, the
// refusals that keep it safe, and a meter lost in the middle of a query.
#include <gtest/gtest.h>

#include <QTcpSocket>
#include <QTest>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "DriverLink.h"
#include "NV4817.h"
#include "Pacing.h"
#include "ScpiServer.h"
#include "SimFixture.h"
#include "UiTest.h"

namespace {

// A client as a VISA socket session is one: lines out, lines back.
struct Client {
  QTcpSocket socket;
  bool open(quint16 port) {
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    return events_until([this] { return socket.state() == QAbstractSocket::ConnectedState; });
  }
  void send(const QByteArray& bytes) {
    socket.write(bytes);
    socket.flush();
  }
  // The next line without its line end; empty when none comes within `limit`.
  QByteArray line(std::chrono::milliseconds limit = testwait::kDeadline) {
    (void)events_until([this] { return socket.canReadLine(); }, limit);
    return socket.canReadLine() ? socket.readLine().chopped(1) : QByteArray();
  }
  QByteArray ask(const QByteArray& query) {
    send(query + "\n");
    return line();
  }
  // The server closed this client.
  bool closed() {
    return events_until([this] { return socket.state() == QAbstractSocket::UnconnectedState; });
  }
};

class ScpiServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_pacing_scale(0.0);
    handle = open_sim_session(sim, NV4817_RS232, 0, 0.5);
    ASSERT_GT(handle, 0);
    nv4817_set_trace([this](const char* line) { trace.emplace_back(line); });
  }
  void TearDown() override {
    server.reset();
    nv4817_set_trace({});
    release_sim_routing();
    set_pacing_scale(1.0);
  }
  void start(ScpiServerOptions o = {}) {
    o.port = 0;
    ScpiMeter meter;
    meter.session = [this] { return handle; };
    meter.owner = [this] { return owner; };
    meter.lost = [this] { handle = 0; };
    server = std::make_unique<ScpiServer>(meter, [this](const QString& l) { log.push_back(l); });
    QString error;
    ASSERT_TRUE(server->start(o, &error)) << error.toStdString();
  }
  bool received(const std::string& message) const {
    for (const std::string& m : sim.sim->received())
      if (m == message + "\n") return true;
    return false;
  }
  bool logged(const char* what) const {
    for (const QString& l : log)
      if (l.contains(QString::fromUtf8(what))) return true;
    return false;
  }

  SimFixture sim;
  int handle = 0;
  MeterOwner owner = MeterOwner::Free;
  std::unique_ptr<ScpiServer> server;
  std::vector<QString> log;
  std::vector<std::string> trace;
};

TEST(ScpiMessages, QueriesProtectedCommandsAndErrorQueriesByTheirHeader) {
  struct Case {
    const char* message;
    bool query, protect, error_query;
  };
  const Case cases[] = {
      {"*IDN?", true, false, false},
      {"  DAT:STATE:NAME? 3", true, false, false},
      {"SENS:FRES:RANG:MAN 3", false, false, false},
      {"MEM:STAT:DEF a?b,3", false, false, false},   // a "?" in an argument makes no query
      {"CAL:STAT ON", false, true, false},
      {":calibration:fres 200MOHM,0.2", false, true, false},
      {"CAL:PT100", false, true, false},
      {"*CAL?", true, true, false},
      {"acc:cal 1", false, true, false},
      {"ACCess:MEAS?", true, true, false},
      {"syst:kloc 1", false, true, false},
      {"SYSTem:KLOCk?", true, true, false},
      {"SYST:DATE 2013,01,05", false, false, false},
      {"SYST:ERR?", true, false, true},
      {":system:error:next?", true, false, true},
      {"SYST:ERR", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(scpi_is_query(c.message), c.query);
    EXPECT_EQ(scpi_is_protected(c.message), c.protect);
    EXPECT_EQ(scpi_is_error_query(c.message), c.error_query);
  }
}

TEST(ScpiMessages, OnlyLoopbackAndListedClientsAreAllowed) {
  QList<ScpiSubnet> none, lab;
  ASSERT_TRUE(parse_scpi_allow_list(QStringLiteral("192.168.1.20, 10.0.0.0/8 fe80::/10"), lab));
  QString bad;
  QList<ScpiSubnet> broken;
  EXPECT_FALSE(parse_scpi_allow_list(QStringLiteral("192.168.1.20, labpc"), broken, &bad));
  EXPECT_EQ(bad, QStringLiteral("labpc"));
  struct Case {
    const char* peer;
    bool without_list, with_list;
  };
  const Case cases[] = {
      {"127.0.0.1", true, true},        {"::1", true, true},
      {"192.168.1.20", false, true},    {"::ffff:192.168.1.20", false, true},
      {"192.168.1.21", false, false},   {"10.20.30.40", false, true},
      {"fe80::1", false, true},         {"2001:db8::1", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.peer);
    EXPECT_EQ(scpi_client_allowed(QHostAddress(QString::fromLatin1(c.peer)), none), c.without_list);
    EXPECT_EQ(scpi_client_allowed(QHostAddress(QString::fromLatin1(c.peer)), lab), c.with_list);
  }
}

TEST_F(ScpiServerTest, AnotherAddressThanTheLoopbackNeedsAnAllowList) {
  ScpiMeter meter;
  meter.session = [this] { return handle; };
  ScpiServer s(meter, {});
  ScpiServerOptions o;
  o.port = 0;
  o.listen = QHostAddress(QHostAddress::AnyIPv4);
  QString error;
  EXPECT_FALSE(s.start(o, &error));
  EXPECT_FALSE(s.listening());
  EXPECT_TRUE(error.contains(QStringLiteral("Liste erlaubter"))) << error.toStdString();
}

TEST_F(ScpiServerTest, IdentityAndARangeRoundTripReachTheMeterThroughTheSessionMarkedInTheTrace) {
  start();
  Client c;
  ASSERT_TRUE(c.open(server->port()));
  char direct[NV4817_ANSWER_SIZE] = {};
  ASSERT_EQ(nv4817_receive_scpi(handle, "*IDN?", direct), 0);
  EXPECT_EQ(c.ask("*IDN?"), QByteArray(direct));
  EXPECT_TRUE(QByteArray(direct).startsWith("NORVANE,TESSARO 4817"));

  c.send(":SENSE:FRES:RANG:MAN 20OHM\r\n");   // CR LF ends a line as LF does
  const QByteArray range = c.ask("SENS:FRES:RANG:MAN?");
  EXPECT_TRUE(received(":SENSE:FRES:RANG:MAN 20OHM"));
  int manual = 0;
  sim.sim->meter().with_state([&](tsim::MeterState& s) { manual = s.settings.measure.manual_range; });
  EXPECT_EQ(manual, 3);
  char again[NV4817_ANSWER_SIZE] = {};
  ASSERT_EQ(nv4817_receive_scpi(handle, "SENS:FRES:RANG:MAN?", again), 0);
  EXPECT_EQ(range, QByteArray(again));
  EXPECT_EQ(c.ask("SYST:ERR?").left(2), QByteArray("0,"));   // the meter's own queue: no error

  const std::string mark = "[remote 127.0.0.1:" + std::to_string(c.socket.localPort()) + "] ";
  bool marked = false, unmarked_direct = false;
  for (const std::string& l : trace) {
    if (l.find(mark) != std::string::npos && l.find("RANG:MAN 20OHM") != std::string::npos) marked = true;
    if (l.find("*IDN?") != std::string::npos && l.find("[remote") == std::string::npos) unmarked_direct = true;
  }
  EXPECT_TRUE(marked) << mark;
  EXPECT_TRUE(unmarked_direct);   // the owner's own message carries no mark
}

TEST_F(ScpiServerTest, RefusalsHoldAndLeaveTheOtherClientsServed) {
  start();
  Client good;
  ASSERT_TRUE(good.open(server->port()));

  // Refused messages reach no meter; their errors wait for SYST:ERR?.
  good.send("CAL:STAT ON\n");
  good.send("acc:cal 1\n");
  good.send("*IDN?;*RST\n");
  EXPECT_EQ(good.ask("SYST:ERR?"), QByteArray("-203,\"Command protected\""));
  EXPECT_EQ(good.ask("SYST:ERR?"), QByteArray("-203,\"Command protected\""));
  EXPECT_TRUE(good.ask("SYST:ERR?").startsWith("-102,"));
  EXPECT_FALSE(received("CAL:STAT ON"));
  EXPECT_FALSE(received("acc:cal 1"));
  EXPECT_TRUE(logged("Kalibrier- oder Sperrbefehl"));

  // A client that breaks the line rules is closed, with the reason logged.
  struct Breach {
    QByteArray bytes;
    const char* reason;
  };
  const Breach breaches[] = {
      {QByteArray(SCPI_MAX_LINE + 1, 'A') + "\n", "mehr als 4096 Bytes"},
      {QByteArray(SCPI_MAX_LINE + 100, 'A'), "mehr als 4096 Bytes"},   // no line end at all
      {QByteArray("*IDN?\x01\n", 7), "0x01"},
      {QByteArray("\xFF\xFE*IDN?\n"), "0xFF"},
      {QByteArray("*IDN\r?\n"), "0x0D"},
  };
  for (const Breach& b : breaches) {
    SCOPED_TRACE(b.reason);
    Client bad;
    ASSERT_TRUE(bad.open(server->port()));
    bad.send(b.bytes);
    EXPECT_TRUE(bad.closed());
    EXPECT_TRUE(bad.socket.readAll().isEmpty());
    EXPECT_TRUE(logged(b.reason));
  }

  // Four clients at most: the fifth gets nothing and is closed.
  std::vector<std::unique_ptr<Client>> more;
  for (int i = 0; i < 3; ++i) {
    more.push_back(std::make_unique<Client>());
    ASSERT_TRUE(more.back()->open(server->port()));
  }
  ASSERT_TRUE(events_until([this] { return server->clients() == 4; }));
  Client fifth;
  // Not open(): the server may close it before it is ever seen connected.
  fifth.socket.connectToHost(QHostAddress(QHostAddress::LocalHost), server->port());
  EXPECT_TRUE(fifth.closed());
  EXPECT_TRUE(logged("schon 4 Verbindungen"));
  EXPECT_EQ(server->status_text(), QStringLiteral("Fernsteuerung: Port %1, 4 Verbindungen").arg(server->port()));

  EXPECT_TRUE(good.ask("*IDN?").startsWith("NORVANE"));
  EXPECT_TRUE(more.back()->ask("*IDN?").startsWith("NORVANE"));
}

TEST_F(ScpiServerTest, WithCalibrationAllowedTheCommandReachesTheMeter) {
  ScpiServerOptions o;
  o.allow_calibration = true;
  start(o);
  Client c;
  ASSERT_TRUE(c.open(server->port()));
  c.send("ACC:CAL 1\n");
  EXPECT_TRUE(events_until([this] { return received("ACC:CAL 1"); }));
}

TEST_F(ScpiServerTest, AFloodIsServedInOrderUpToItsBoundAndTheRestRefused) {
  start();
  Client c;
  ASSERT_TRUE(c.open(server->port()));
  QByteArray flood;
  for (int i = 0; i < SCPI_MAX_PENDING + 8; ++i) flood += "*IDN?\n";
  c.send(flood);
  // Served in order: every answer to the flood comes before the one to the
  // error query sent after it.
  int answers = 0;
  while (answers < SCPI_MAX_PENDING && c.line().startsWith("NORVANE")) ++answers;
  c.send("SYST:ERR?\n");
  QByteArray after = c.line();
  for (; after.startsWith("NORVANE"); after = c.line()) ++answers;
  // All arrive in one read at most; what came beyond the bound is refused.
  EXPECT_GE(answers, SCPI_MAX_PENDING);
  EXPECT_LT(answers, SCPI_MAX_PENDING + 8);
  EXPECT_EQ(after, QByteArray("-363,\"Input buffer overrun\""));
}

TEST_F(ScpiServerTest, IdleClientsAreClosedAndADisconnectMidQueryHarmsNoOne) {
  ScpiServerOptions o;
  o.idle_timeout_ms = 300;
  start(o);
  Client idle;
  ASSERT_TRUE(idle.open(server->port()));
  EXPECT_TRUE(idle.closed());
  EXPECT_TRUE(logged("keine Nachricht seit"));

  Client gone, other;
  ASSERT_TRUE(gone.open(server->port()));
  ASSERT_TRUE(other.open(server->port()));
  sim.sim->set_fault(tsim::Fault::Slow, 1, 200);
  gone.send("*IDN?\n");
  gone.socket.abort();
  EXPECT_TRUE(other.ask("*IDN?").startsWith("NORVANE"));
  EXPECT_EQ(server->clients(), 1);
}

TEST_F(ScpiServerTest, WhileAnotherOwnerHoldsTheMeterMessagesWaitBoundedThenGetABusyError) {
  ScpiServerOptions o;
  // Long enough that the look below and letting go fit in it on a busy machine.
  o.busy_wait_ms = 2000;
  start(o);
  Client c;
  ASSERT_TRUE(c.open(server->port()));
  owner = MeterOwner::Busy;
  c.send("*IDN?\n");
  // Held back: a short look that a busy machine cannot make fail (it only
  // makes an answer later).
  EXPECT_TRUE(c.line(std::chrono::milliseconds(100)).isEmpty());
  owner = MeterOwner::Free;   // let go within the bound: served
  EXPECT_TRUE(c.line().startsWith("NORVANE"));

  owner = MeterOwner::Busy;
  sim.sim->clear_received();
  c.send(":SENSE:FRES:RANG:MAN 2OHM\n");
  ASSERT_TRUE(events_until([this] { return server->waiting() == 1; }));
  ASSERT_TRUE(events_until([this] { return server->waiting() == 0; }));
  owner = MeterOwner::Free;
  EXPECT_EQ(c.ask("SYST:ERR?"), QByteArray("-200,\"Execution error;meter busy\""));
  EXPECT_FALSE(received(":SENSE:FRES:RANG:MAN 2OHM"));
}

TEST_F(ScpiServerTest, ALostMeterMidQueryIsAnsweredWithErrorsAndReported) {
  start();
  Client a, b;
  ASSERT_TRUE(a.open(server->port()));
  ASSERT_TRUE(b.open(server->port()));
  sim.sim->set_fault(tsim::Fault::ClosedLine, -1);
  a.send("*IDN?\n");
  EXPECT_TRUE(events_until([this] { return handle == 0; }));   // the owner gave the session up
  EXPECT_TRUE(a.line(std::chrono::milliseconds(200)).isEmpty());   // nothing more comes: a short look is enough
  EXPECT_TRUE(a.ask("SYST:ERR?").startsWith("-240,"));
  EXPECT_EQ(a.ask("SYST:ERR?"), QByteArray("-241,\"Hardware missing;Keine Verbindung\""));
  b.send(":SENSE:FRES:RANG:MAN 20OHM\n");
  EXPECT_EQ(b.ask("SYST:ERR?"), QByteArray("-241,\"Hardware missing;Keine Verbindung\""));
  EXPECT_TRUE(server->status_text().endsWith(QStringLiteral(", Keine Verbindung")));
  EXPECT_TRUE(logged("Keine Verbindung zum Tessaro Typ 4817"));
}

}  // namespace
