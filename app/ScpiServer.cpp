/*
 * A line-based SCPI server over TCP that passes each client's messages to the meter one at a time.
 * Incoming bytes are split into lines per client. Each line is queued as a job tagged with the
 * client's id and arrival time, in one queue shared by all clients in arrival order. pump serves
 * jobs while the meter's owner is Free; otherwise jobs wait, retried every 100 ms, until
 * busy_wait_ms expires them. serve_between_ticks lets the measurement's tick hand its turn over.
 * Refused commands, errors and line failures become entries in the client's own error queue, which
 * the SYSTem:ERRor? query reads without asking the meter.
 */
#include "ScpiServer.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cctype>
#include <deque>
#include <map>
#include <vector>

#include "NV4817.h"
#include "io_abort.h"

namespace {

// Only blanks and tabs are stripped; CR is removed earlier, in on_ready.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string header_of(std::string_view message) {
  message = trimmed(message);
  // The header is everything before the first blank or tab, e.g. "VOLT:RANG 10" gives "VOLT:RANG".
  return std::string(message.substr(0, message.find_first_of(" \t")));
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The header's nodes in capitals, without the leading colon, the query mark
// and a numeric suffix ("CAL1" is "CAL").
std::vector<std::string> header_nodes(std::string_view message) {
  // Example ":SYST:ERR:NEXT?": upper case, the '?' dropped, the leading colon skipped, giving
  // nodes SYST, ERR and NEXT. "CAL1:VAL" gives CAL and VAL.
  std::string header = upper(header_of(message));
  if (!header.empty() && header.back() == '?') header.pop_back();
  std::vector<std::string> nodes;
  std::size_t begin = header.empty() || header.front() != ':' ? 0 : 1;
  // Using <= makes an empty header or a trailing colon produce one empty node, so the result is
  // never empty.
  while (begin <= header.size()) {
    const std::size_t colon = header.find(':', begin);
    std::string node = header.substr(begin, colon == std::string::npos ? std::string::npos : colon - begin);
    while (!node.empty() && std::isdigit(static_cast<unsigned char>(node.back()))) node.pop_back();
    nodes.push_back(node);
    if (colon == std::string::npos) break;
    begin = colon + 1;
  }
  return nodes;
}

bool is_one_of(const std::string& node, std::initializer_list<const char*> names) {
  for (const char* name : names)
    if (node == name) return true;
  return false;
}

QString client_name(const QTcpSocket& socket) {
  // An IPv4-mapped peer (::ffff:a.b.c.d) is shown as plain a.b.c.d. Only true IPv6 addresses get
  // brackets, e.g. "[::1]:5025".
  QHostAddress peer = socket.peerAddress();
  bool v4 = false;
  const quint32 ipv4 = peer.toIPv4Address(&v4);
  if (v4) peer = QHostAddress(ipv4);
  return peer.protocol() == QAbstractSocket::IPv6Protocol
             ? QStringLiteral("[%1]:%2").arg(peer.toString()).arg(socket.peerPort())
             : QStringLiteral("%1:%2").arg(peer.toString()).arg(socket.peerPort());
}

std::string error_entry(int number, const char* text) {
  // Forms an SCPI error-queue entry such as 123,"text".
  return std::to_string(number) + ",\"" + text + "\"";
}

// Statuses in 220..237 count as line failures, reported as hardware errors; all others as the
// meter's execution errors.
bool transport_failure(int status) { return status >= 220 && status <= 237; }

}  // namespace

bool scpi_is_query(std::string_view message) {
  const std::string header = header_of(message);
  return !header.empty() && header.back() == '?';
}

bool scpi_is_protected(std::string_view message) {
  // Any header beginning "*CAL" is protected. So is any CAL/CALIBRATION or ACC/ACCESS node
  // anywhere, and KLOC/KLOCK only when it directly follows SYST/SYSTEM.
  if (upper(header_of(message)).rfind("*CAL", 0) == 0) return true;
  const std::vector<std::string> nodes = header_nodes(message);
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (is_one_of(nodes[i], {"CAL", "CALIBRATION", "ACC", "ACCESS"})) return true;
    if (i > 0 && is_one_of(nodes[i], {"KLOC", "KLOCK"}) && is_one_of(nodes[i - 1], {"SYST", "SYSTEM"}))
      return true;
  }
  return false;
}

bool scpi_is_error_query(std::string_view message) {
  if (!scpi_is_query(message)) return false;
  const std::vector<std::string> n = header_nodes(message);
  if (n.size() < 2 || !is_one_of(n[0], {"SYST", "SYSTEM"}) || !is_one_of(n[1], {"ERR", "ERROR"})) return false;
  // It matches "SYST:ERR?" and "SYSTEM:ERROR:NEXT?", but not deeper headers such as
  // "SYST:ERR:COUN?".
  return n.size() == 2 || (n.size() == 3 && n[2] == "NEXT");
}

bool parse_scpi_allow_list(const QString& text, QList<ScpiSubnet>& out, QString* bad) {
  out.clear();
  const QStringList entries = QString(text).replace(QLatin1Char(','), QLatin1Char(' ')).split(QLatin1Char(' '), Qt::SkipEmptyParts);
  for (const QString& entry : entries) {
    ScpiSubnet subnet = entry.contains(QLatin1Char('/')) ? QHostAddress::parseSubnet(entry)
                                                         : ScpiSubnet(QHostAddress(entry), -1);
    // One bad entry empties the whole list and names that entry; empty text is valid and yields an
    // empty list.
    if (subnet.first.isNull()) {
      if (bad) *bad = entry;
      out.clear();
      return false;
    }
    // A bare address becomes a one-host subnet: /32 for IPv4, /128 for IPv6.
    if (subnet.second < 0) subnet.second = subnet.first.protocol() == QAbstractSocket::IPv4Protocol ? 32 : 128;
    out.append(subnet);
  }
  return true;
}

bool scpi_client_allowed(const QHostAddress& address, const QList<ScpiSubnet>& allow) {
  QHostAddress peer = address;
  bool v4 = false;
  const quint32 ipv4 = peer.toIPv4Address(&v4);
  if (v4) peer = QHostAddress(ipv4);   // ::ffff:a.b.c.d is a.b.c.d
  // Loopback peers are accepted whatever the list says, even when it is empty.
  if (peer.isLoopback()) return true;
  for (const ScpiSubnet& subnet : allow)
    if (peer.isInSubnet(subnet)) return true;
  return false;
}

// ---------------------------------------------------------------------------

struct ScpiServer::Impl {
  struct Client {
    QPointer<QTcpSocket> socket;
    QString name;
    QByteArray buffer;
    // pending counts this client's jobs still in the shared queue; it is limited by
    // SCPI_MAX_PENDING.
    int pending = 0;
    bool overrun_logged = false;
    // The client's own SCPI error queue, read oldest first by the error query.
    std::deque<std::string> errors;
    // Restarted on every read; when it fires, the client is closed.
    QTimer idle;
  };
  struct Job {
    quint64 client;
    std::string text;
    qint64 arrived_ms;
  };

  ScpiMeter meter;
  std::function<void(const QString&)> log;
  std::function<void()> on_change;
  ScpiServerOptions options;
  std::unique_ptr<QTcpServer> server;
  std::map<quint64, std::unique_ptr<Client>> clients;
  quint64 next_id = 1;
  // Jobs store the client's id, not a pointer, so a job whose client has gone is found missing and
  // skipped.
  std::deque<Job> jobs;   // in the order they came, from every client
  QElapsedTimer clock;
  QTimer busy_retry;      // runs only while messages wait for an owner to let go
  // True during a meter exchange, so a pump arriving meanwhile does not start a second exchange on
  // the line.
  bool serving = false;

  void note(const QString& text) {
    if (log) log(QStringLiteral("Fernsteuerung: ") + text);
  }
  void changed() {
    if (on_change) on_change();
  }

  int session() const { return meter.session ? meter.session() : 0; }

  void queue_error(Client& c, int number, const char* text) {
    // A full queue keeps its length: its newest entry becomes the overflow entry, and later errors
    // are dropped until the queue is read.
    if (static_cast<int>(c.errors.size()) >= SCPI_ERROR_QUEUE) {
      c.errors.back() = error_entry(SCPI_ERR_QUEUE_OVERFLOW, "Queue overflow");
      return;
    }
    c.errors.push_back(error_entry(number, text));
  }

  void answer(Client& c, const std::string& text) {
    if (!c.socket || c.socket->state() != QAbstractSocket::ConnectedState) {
      note(c.name + QStringLiteral(" ging vor der Antwort"));
      return;
    }
    // Every answer ends with a newline, matching the line framing of requests.
    c.socket->write(text.data(), static_cast<qint64>(text.size()));
    c.socket->write("\n", 1);
  }

  void close_client(quint64 id, const QString& reason) {
    const auto it = clients.find(id);
    if (it == clients.end()) return;
    // The entry is taken out of the map first, so a second close for the same id finds nothing.
    std::unique_ptr<Client> c = std::move(it->second);
    clients.erase(it);
    if (!reason.isEmpty()) note(c->name + QStringLiteral(" geschlossen: ") + reason);
    if (c->socket) {
      QTcpSocket* socket = c->socket;
      // Dropping the socket's connections before abort stops the disconnected signal from calling
      // back into close_client. deleteLater is used because this may run inside the socket's own
      // readyRead.
      socket->disconnect();
      socket->abort();
      socket->deleteLater();
    }
    changed();
  }

  void on_connection() {
    // Connections over the limit or from outside the allow list are still accepted, then aborted
    // with a log line.
    while (server && server->hasPendingConnections()) {
      QTcpSocket* socket = server->nextPendingConnection();
      const QString name = client_name(*socket);
      const char* refusal = nullptr;
      if (!scpi_client_allowed(socket->peerAddress(), options.allow))
        refusal = "nicht in der Liste erlaubter Clients";
      else if (static_cast<int>(clients.size()) >= SCPI_MAX_CLIENTS)
        refusal = "schon 4 Verbindungen";
      if (refusal) {
        note(name + QStringLiteral(" abgewiesen: ") + QString::fromLatin1(refusal));
        socket->abort();
        socket->deleteLater();
        continue;
      }
      const quint64 id = next_id++;
      auto c = std::make_unique<Client>();
      c->socket = socket;
      c->name = name;
      c->idle.setSingleShot(true);
      c->idle.setInterval(options.idle_timeout_ms);
      // Closed from the event loop, not inside the timer's own signal.
      QObject::connect(&c->idle, &QTimer::timeout, server.get(), [this, id] {
        // close_client destroys the Client, and with it the QTimer whose signal is running, so the
        // close is deferred to the event loop.
        QTimer::singleShot(0, server.get(), [this, id] {
          close_client(id, QStringLiteral("keine Nachricht seit %1 s").arg(options.idle_timeout_ms / 1000.0));
        });
      });
      c->idle.start();
      // Limits how much Qt buffers for the client between reads.
      socket->setReadBufferSize(SCPI_MAX_LINE * 4);
      // The server is the context object, so these connections end when the server is reset.
      QObject::connect(socket, &QTcpSocket::readyRead, server.get(), [this, id] { on_ready(id); });
      QObject::connect(socket, &QTcpSocket::disconnected, server.get(), [this, id] { close_client(id, {}); });
      clients.emplace(id, std::move(c));
      note(name + QStringLiteral(" verbunden"));
      changed();
    }
  }

  // Splits what came into lines; a client that sends something other than
  // short lines of printable ASCII is closed, its waiting messages with it.
  void on_ready(quint64 id) {
    const auto it = clients.find(id);
    if (it == clients.end()) return;
    Client& c = *it->second;
    c.idle.start();
    // The whole buffer is checked on each pass, including an unfinished tail. A line that is too
    // long or has a bad byte closes the client before its newline arrives.
    c.buffer += c.socket->readAll();
    for (;;) {
      const qsizetype nl = c.buffer.indexOf('\n');
      const qsizetype end = nl < 0 ? c.buffer.size() : nl;
      for (qsizetype i = 0; i < end; ++i) {
        const auto b = static_cast<unsigned char>(c.buffer[i]);
        // CR is allowed only as the last byte before the newline or the end of the buffer, since
        // its LF may still be on the way.
        const bool line_end_cr = b == '\r' && (i == end - 1);
        if ((b < 0x20 || b > 0x7E) && !line_end_cr) {
          close_client(id, QStringLiteral("Byte 0x%1 ist kein druckbares ASCII")
                               .arg(QString::number(b, 16).toUpper().rightJustified(2, QLatin1Char('0'))));
          return;
        }
      }
      qsizetype length = end;
      if (length > 0 && c.buffer[length - 1] == '\r') --length;
      if (length > SCPI_MAX_LINE) {
        close_client(id, QStringLiteral("Zeile mit mehr als %1 Bytes").arg(SCPI_MAX_LINE));
        return;
      }
      if (nl < 0) break;
      const std::string line(c.buffer.constData(), static_cast<std::size_t>(length));
      c.buffer.remove(0, nl + 1);
      // Even a full line is dropped, with an error, when the client already has too many jobs
      // waiting.
      enqueue(id, c, line);
    }
    pump();
  }

  void enqueue(quint64 id, Client& c, const std::string& line) {
    const std::string_view message = trimmed(line);
    // Empty and blank lines are ignored, so they neither count as pending nor reach the meter.
    if (message.empty()) return;
    if (c.pending >= SCPI_MAX_PENDING) {
      queue_error(c, SCPI_ERR_INPUT_OVERRUN, "Input buffer overrun");
      // The overrun is logged once per backlog; the flag is cleared in serve_one when pending
      // drops back to 0.
      if (!c.overrun_logged) note(c.name + QStringLiteral(": zu viele wartende Nachrichten, weitere abgewiesen"));
      c.overrun_logged = true;
      return;
    }
    ++c.pending;
    jobs.push_back(Job{id, std::string(message), clock.elapsed()});
  }

  // What the server answers or refuses without asking the meter.
  bool needs_meter(const Job& job) const {
    const auto it = clients.find(job.client);
    if (it == clients.end()) return false;
    // Jobs that need no meter are served at once, even while another owner holds it: a missing
    // client, a refused command, an error query with entries queued, or no session.
    if (refusal(job.text)) return false;
    if (scpi_is_error_query(job.text) && !it->second->errors.empty()) return false;
    return session() > 0;
  }

  int refusal(const std::string& text) const {
    // A ';' anywhere, even inside a string, is refused: only one message per line is served.
    if (text.find(';') != std::string::npos) return SCPI_ERR_SYNTAX;
    if (!options.allow_calibration && scpi_is_protected(text)) return SCPI_ERR_PROTECTED;
    if (text.size() > static_cast<std::size_t>(NV4817_MAX_COMMAND)) return SCPI_ERR_TOO_MUCH_DATA;
    return 0;
  }

  void serve_one() {
    // The job is copied before the pop, because it is still used after the deque drops it.
    const Job job = jobs.front();
    jobs.pop_front();
    const auto it = clients.find(job.client);
    if (it == clients.end()) return;   // gone while it waited
    Client& c = *it->second;
    --c.pending;
    if (c.pending == 0) c.overrun_logged = false;
    const bool query = scpi_is_query(job.text);
    switch (refusal(job.text)) {
      case SCPI_ERR_SYNTAX:
        queue_error(c, SCPI_ERR_SYNTAX, "Syntax error;one message per line");
        return;
      case SCPI_ERR_PROTECTED:
        queue_error(c, SCPI_ERR_PROTECTED, "Command protected");
        note(c.name + QStringLiteral(": ") + QString::fromStdString(job.text) +
             QStringLiteral(" abgewiesen (Kalibrier- oder Sperrbefehl)"));
        return;
      case SCPI_ERR_TOO_MUCH_DATA:
        queue_error(c, SCPI_ERR_TOO_MUCH_DATA, "Too much data");
        return;
      default:
        break;
    }
    // An error query with entries queued is answered from the queue; only an empty queue passes it
    // on to the meter's own error queue.
    if (scpi_is_error_query(job.text) && !c.errors.empty()) {
      const std::string entry = c.errors.front();
      c.errors.pop_front();
      answer(c, entry);
      return;
    }
    const int handle = session();
    if (handle <= 0) {
      // With no session, an error query still gets an answer right away; any other message only
      // queues the error.
      if (scpi_is_error_query(job.text)) answer(c, error_entry(SCPI_ERR_HARDWARE_MISSING, "Hardware missing;Keine Verbindung"));
      else queue_error(c, SCPI_ERR_HARDWARE_MISSING, "Hardware missing;Keine Verbindung");
      return;
    }
    exchange(c, handle, job.text, query);
  }

  void exchange(Client& c, int handle, const std::string& text, bool query) {
    serving = true;
    // The trace mark labels the driver's trace lines of this exchange with the client, and is
    // cleared again right after.
    const QByteArray mark = (QStringLiteral("remote ") + c.name).toLatin1();
    nv4817_set_trace_mark(mark.constData());
    char reply[NV4817_ANSWER_SIZE] = {};
    const int status = query ? nv4817_receive_scpi(handle, text.c_str(), reply)
                             : nv4817_send_scpi(handle, text.c_str());
    nv4817_set_trace_mark(nullptr);
    serving = false;
    if (status == 0) {
      if (query) answer(c, reply);
      return;
    }
    if (!transport_failure(status)) {
      queue_error(c, SCPI_ERR_EXECUTION, ("Execution error;meter status " + std::to_string(status)).c_str());
      return;
    }
    queue_error(c, SCPI_ERR_HARDWARE, ("Hardware error;line status " + std::to_string(status)).c_str());
    // A wait given up for the end of the run says nothing about the meter.
    if (io_abort::requested()) return;
    // A query the meter leaves unanswered fails the same way as a dead
    // line: one more question tells them apart.
    char probe[NV4817_ANSWER_SIZE] = {};
    // If "*STB?" is answered, the meter is alive and only this message failed. Otherwise the line
    // counts as lost, and the meter's owner is told.
    if (nv4817_receive_scpi(handle, "*STB?", probe) == 0) return;
    note(QStringLiteral("Keine Verbindung zum Tessaro Typ 4817 (Status %1)").arg(status));
    if (meter.lost) meter.lost();
    changed();
  }

  MeterOwner owner() const { return meter.owner ? meter.owner() : MeterOwner::Free; }

  // Serves while the meter is free; what needs the meter while another
  // owner holds it waits, and after busy_wait_ms is refused as busy.
  void pump() {
    if (serving) return;
    while (!jobs.empty()) {
      // The first job that has to wait stops the loop, so later jobs, even other clients' jobs,
      // never overtake it.
      if (needs_meter(jobs.front()) && owner() != MeterOwner::Free) break;
      serve_one();
    }
    expire_waiting();
    // The retry timer runs only while jobs are left, and each tick calls pump again.
    if (jobs.empty()) busy_retry.stop();
    else if (!busy_retry.isActive()) busy_retry.start();
  }

  void expire_waiting() {
    const qint64 now = clock.elapsed();
    // The queue is in arrival order, so checking only the front expires jobs oldest first. With
    // busy_wait_ms 2000, a job that arrived at 1000 ms expires at the first pump at or after 3000
    // ms.
    while (!jobs.empty() && now - jobs.front().arrived_ms >= options.busy_wait_ms) {
      const Job job = jobs.front();
      jobs.pop_front();
      const auto it = clients.find(job.client);
      if (it == clients.end()) continue;
      --it->second->pending;
      queue_error(*it->second, SCPI_ERR_EXECUTION, "Execution error;meter busy");
    }
  }
};

ScpiServer::ScpiServer(ScpiMeter meter, std::function<void(const QString&)> log) : impl_(std::make_unique<Impl>()) {
  impl_->meter = std::move(meter);
  impl_->log = std::move(log);
  impl_->clock.start();
  impl_->busy_retry.setInterval(100);
  // The retry interval is fixed at 100 ms, so waiting jobs are checked about ten times a second.
  QObject::connect(&impl_->busy_retry, &QTimer::timeout, [this] { impl_->pump(); });
}

ScpiServer::~ScpiServer() { stop(); }

bool ScpiServer::check(const ScpiServerOptions& options, QString* error) {
  // A loopback listen address passes with any list; any other address needs at least one allowed
  // entry.
  if (options.listen.isLoopback() || !options.allow.isEmpty()) return true;
  if (error)
    *error = QStringLiteral("Auf der Adresse %1 nimmt der Server nur Clients aus einer Liste erlaubter "
                            "Adressen an; die Liste ist leer.")
                 .arg(options.listen.toString());
  return false;
}

bool ScpiServer::start(const ScpiServerOptions& options, QString* error) {
  // start always stops first, so a restart closes every client and drops every waiting job.
  stop();
  Impl& d = *impl_;
  if (!check(options, error)) return false;
  d.options = options;
  d.server = std::make_unique<QTcpServer>();
  // The backlog is set a little above the client limit, so extra connections reach on_connection
  // and are refused there.
  d.server->setMaxPendingConnections(SCPI_MAX_CLIENTS + 2);
  if (!d.server->listen(options.listen, options.port)) {
    if (error)
      *error = QStringLiteral("Der Server kann auf %1, Port %2 nicht lauschen: %3")
                   .arg(options.listen.toString())
                   .arg(options.port)
                   .arg(d.server->errorString());
    d.server.reset();
    return false;
  }
  QObject::connect(d.server.get(), &QTcpServer::newConnection, d.server.get(), [this] { impl_->on_connection(); });
  // The log shows serverPort(), the port actually bound, which differs from the requested one when
  // that is 0.
  d.note(QStringLiteral("lauscht auf %1, Port %2").arg(options.listen.toString()).arg(d.server->serverPort()));
  d.changed();
  return true;
}

void ScpiServer::stop() {
  Impl& d = *impl_;
  if (!d.server) return;
  while (!d.clients.empty()) d.close_client(d.clients.begin()->first, {});
  d.jobs.clear();
  d.busy_retry.stop();
  d.server->close();
  d.server.reset();
  d.note(QStringLiteral("beendet"));
  d.changed();
}

bool ScpiServer::listening() const { return impl_->server && impl_->server->isListening(); }
quint16 ScpiServer::port() const { return listening() ? impl_->server->serverPort() : 0; }
int ScpiServer::clients() const { return static_cast<int>(impl_->clients.size()); }
int ScpiServer::waiting() const { return static_cast<int>(impl_->jobs.size()); }

void ScpiServer::serve_between_ticks(int budget_ms) {
  Impl& d = *impl_;
  // Does nothing during an exchange or with no jobs; otherwise it serves at least one job, even if
  // the budget is 0.
  if (d.serving || d.jobs.empty()) return;
  QElapsedTimer spent;
  spent.start();
  // The owner is not checked here, because the caller is the tick that holds the meter and hands
  // its turn over.
  do {
    d.serve_one();
  } while (!d.jobs.empty() && spent.elapsed() < budget_ms);
  if (d.jobs.empty()) d.busy_retry.stop();
}

// Called by an owner that has let go of the meter, so waiting jobs run without waiting for the
// retry timer.
void ScpiServer::meter_free() { impl_->pump(); }

void ScpiServer::set_on_change(std::function<void()> on_change) { impl_->on_change = std::move(on_change); }

QString ScpiServer::status_text() const {
  if (!listening()) return QString();
  const int n = clients();
  // Example with two clients and no session: "Fernsteuerung: Port N, 2 Verbindungen, Keine
  // Verbindung".
  QString text = QStringLiteral("Fernsteuerung: Port %1, %2 %3")
                     .arg(port())
                     .arg(n)
                     .arg(n == 1 ? QStringLiteral("Verbindung") : QStringLiteral("Verbindungen"));
  if (impl_->session() <= 0) text += QStringLiteral(", Keine Verbindung");
  return text;
}
