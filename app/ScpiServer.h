// The meter as a network instrument: a SCPI socket server (raw TCP, one
// message per line) that hands every message to the meter through the
// driver's session of its owner (the program or tessaro-cli serve), so that
// framing, pacing and the protocol trace stay the owner's.
//
// Safe by default: the loopback only; another listening address only with a
// list of allowed clients; at most SCPI_MAX_CLIENTS clients; a line longer
// than SCPI_MAX_LINE or a byte that is not printable ASCII closes its client;
// calibration and access-lock commands refused unless allowed; idle clients
// closed. Plain event-driven logic over QTcpServer: nothing runs while no
// client speaks.
#pragma once

#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

constexpr int SCPI_DEFAULT_PORT = 5025;
constexpr int SCPI_MAX_CLIENTS = 4;
constexpr int SCPI_MAX_LINE = 4096;        // bytes of one line, its line end not counted
constexpr int SCPI_MAX_PENDING = 32;       // messages of one client waiting for the meter
constexpr int SCPI_ERROR_QUEUE = 16;       // errors kept per client
constexpr int SCPI_BUSY_WAIT_MS = 5000;    // longest wait while the meter is owned elsewhere
constexpr int SCPI_IDLE_TIMEOUT_S = 600;   // a client silent this long is closed

// SCPI error numbers the server queues itself.
constexpr int SCPI_ERR_SYNTAX = -102;           // more than one message in a line
constexpr int SCPI_ERR_EXECUTION = -200;        // the meter refused or was busy
constexpr int SCPI_ERR_PROTECTED = -203;        // calibration / access lock not allowed
constexpr int SCPI_ERR_TOO_MUCH_DATA = -223;    // longer than the driver sends
constexpr int SCPI_ERR_HARDWARE = -240;         // the line failed
constexpr int SCPI_ERR_HARDWARE_MISSING = -241; // no connection to the meter
constexpr int SCPI_ERR_QUEUE_OVERFLOW = -350;
constexpr int SCPI_ERR_INPUT_OVERRUN = -363;    // too many messages waiting

// A message whose header (its first word) ends in "?" is a query.
bool scpi_is_query(std::string_view message);
// The calibration commands (CAL..., *CAL?) and the access-lock commands
// (ACC..., SYST:KLOC), in short or long form, as command or query.
bool scpi_is_protected(std::string_view message);
// SYST:ERR? in any of its forms.
bool scpi_is_error_query(std::string_view message);

using ScpiSubnet = QPair<QHostAddress, int>;
// "192.168.1.20, 10.0.0.0/8, fe80::/10": addresses and subnets, separated by
// commas or blanks. False (with the bad entry in `bad`) when one is no address.
bool parse_scpi_allow_list(const QString& text, QList<ScpiSubnet>& out, QString* bad = nullptr);
// A loopback client is always allowed (it is on this machine); any other
// only when the allow list holds it.
bool scpi_client_allowed(const QHostAddress& peer, const QList<ScpiSubnet>& allow);

struct ScpiServerOptions {
  QHostAddress listen = QHostAddress(QHostAddress::LocalHost);
  quint16 port = SCPI_DEFAULT_PORT;   // 0: any free port (tests)
  QList<ScpiSubnet> allow;
  bool allow_calibration = false;
  int idle_timeout_ms = SCPI_IDLE_TIMEOUT_S * 1000;
  int busy_wait_ms = SCPI_BUSY_WAIT_MS;
};

// Who else holds the meter at the moment.
enum class MeterOwner { Free, Measuring, Busy };

// How the server reaches the meter.
struct ScpiMeter {
  std::function<int()> session;          // the driver's handle; 0: no connection
  std::function<MeterOwner()> owner;     // empty: always Free
  std::function<void()> lost;            // the line is dead: give the session up
};

class ScpiServer {
 public:
  // `log` gets one line per refusal, closing and lost meter (German, ASCII).
  ScpiServer(ScpiMeter meter, std::function<void(const QString&)> log);
  ~ScpiServer();
  ScpiServer(const ScpiServer&) = delete;
  ScpiServer& operator=(const ScpiServer&) = delete;

  // False with the reason (German, for the operator) when the options are
  // not safe: another address than the loopback without an allow list.
  static bool check(const ScpiServerOptions& options, QString* error);
  // False with the reason when the options fail the check or it cannot listen.
  bool start(const ScpiServerOptions& options, QString* error);
  void stop();   // closes every client and the listening socket
  bool listening() const;
  quint16 port() const;
  int clients() const;
  int waiting() const;   // messages not yet served

  // The measurement's tick is done: serves what waits for the meter, at
  // least one message and then more while `budget_ms` lasts.
  void serve_between_ticks(int budget_ms);
  // The owner let go of the meter: serves what waits.
  void meter_free();

  // Called whenever the clients or the connection state change (status line).
  void set_on_change(std::function<void()> on_change);
  // "Fernsteuerung: Port 5025, 1 Verbindung" (and ", Keine Verbindung" without a meter).
  QString status_text() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
