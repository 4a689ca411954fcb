// Sessions and transport of the driver: the session table, initialisation
// over GPIB and RS-232, the two primitives (command, query) and the framing
// on each transport.
#include <cmath>
#include <cstring>
#include <string>

#include "NV4817.h"
#include "gpib_layer.h"
#include "nv4817_internal.h"
#include "rs232_framing.h"
#include "serial_layer.h"

// Keeps a table of meter sessions indexed directly by handle and carries every message to the
// meter over GPIB or RS-232. An init call validates its arguments, claims or reuses a slot for the
// address or port, opens the link, optionally resets the meter and reads its identity. Every later
// exchange goes through nv4817_send_scpi or nv4817_receive_scpi. Each formats the text with a line
// feed into a shared buffer and then writes and reads over GPIB, or frames it with STX/ETX and
// waits for the ACK/NAK/EOT handshake over RS-232. The global transport, set by the latest init,
// picks the path for every session, and the file-wide buffers mean one exchange must finish before
// another starts.
void nv4817_fill_command_tables();

// Set by the most recent init call and shared by all sessions: close, send and receive branch on
// it rather than on anything stored per session.
int transport = NV4817_GPIB;
// First setup sets it to -1, and each open or close moves it by one; the GPIB open tests for <= 0
// and the serial open for > 0 before touching existing devices or ports.
int open_count = 0;
// Status of the latest failed check or exchange; range checks and fail() write it, and public
// calls return it after a nonzero check.
int last_status = 0;
// 1 after a send or receive that failed, 0 after one that succeeded.
int line_failed = 0;

namespace {

using namespace rs232_framing;

// Name given to OpenDev and CloseInstrDevs, so closing by prefix reaches only devices opened under
// it.
constexpr const char* kDevicePrefix = "nv4817";
// REOS with a line feed as the end-of-string byte, so a GPIB read also stops at a line feed and
// not only at END.
constexpr int kEosLineFeed = gpib::REOS | 0x0A;

// Index 0 unused so handles index directly.
nv4817_session sessions[NV4817_MAX_SESSIONS + 1];
// Guards the one-time clearing in nv4817_setup_arrays; nv4817_forget_sessions sets it back to 0.
int setup_done = 0;

// Formatted message with its line feed, shared by both primitives and by both transports.
char command_buffer[NV4817_BUFFER_SIZE];
// The last message's text without its line end, for naming a refused one.
char last_message[NV4817_BUFFER_SIZE];
// GPIB answers and RS-232 answers both land here first and are copied to the caller only on
// success.
char answer_buffer[NV4817_BUFFER_SIZE];
// Outgoing RS-232 frame: STX, the text, ETX.
char serial_send_buffer[NV4817_BUFFER_SIZE];
// RS-232 answer text as read up to ETX; also overwritten when a late answer frame is skipped.
char serial_receive_buffer[NV4817_BUFFER_SIZE];

// Valid handles are 1 to NV4817_MAX_SESSIONS; slot 0 is never handed out.
bool valid_handle(int instr_id) { return instr_id >= 1 && instr_id <= NV4817_MAX_SESSIONS; }

// The internal operations take any handle; an unknown one reads as a
// closed entry instead of indexing past the table.
nv4817_session& entry(int instr_id) {
  // Zeroed on every call, so a write made through a previous returned reference does not persist;
  // entry(0).gpib_device therefore reads 0 and a close reports not open.
  static nv4817_session none;
  if (!valid_handle(instr_id)) {
    none = nv4817_session{};
    return none;
  }
  return sessions[instr_id];
}

// Records the code and returns it, so callers can end with `return fail(...)`.
int fail(int code) {
  last_status = code;
  return code;
}

// Command text plus line feed; texts beyond the buffer's capacity are cut.
int format_message(const char* text) {
  if (!text) text = "";
  // Example: "*RST" gives n = 4, command_buffer "*RST\n", last_message "*RST", and a return of 5,
  // the byte count the GPIB write sends.
  const size_t n = std::min(std::strlen(text), static_cast<size_t>(NV4817_MAX_COMMAND));
  std::memcpy(command_buffer, text, n);
  std::memcpy(last_message, text, n);
  last_message[n] = '\0';
  command_buffer[n] = '\n';
  command_buffer[n + 1] = '\0';
  return static_cast<int>(n + 1);
}

// Closes a session after a failed initialisation step, keeping that step's status.
int close_after_failure(int instr_id, int status) {
  // Closes through whichever transport the current init chose.
  if (transport == NV4817_GPIB)
    nv4817_close_instr_gpib(instr_id);
  else
    nv4817_close_instr_serial(instr_id);
  // The close may itself record a status; fail() records the failed step's status again so
  // last_status names the step and not the close.
  return fail(status);
}

// Traces a single handshake byte sent as a one-byte message.
void trace_byte_sent(int byte) {
  const char c = static_cast<char>(byte);
  nv4817_trace_sent(&c, 1);
}

// Traces a single received byte such as ACK, NAK, EOT or a stray reply.
void trace_byte_received(int byte) {
  const char c = static_cast<char>(byte);
  nv4817_trace_received(&c, 1);
}

// The answer frame as it came: its first byte, the text read up to ETX and
// the ETX itself when the read stopped at it (it is not stored).
void trace_answer_frame(int first, int received, bool ended) {
  // received comes from ComRdTerm and excludes the ETX, which is appended here only when the read
  // stopped at it.
  std::string frame(1, static_cast<char>(first));
  frame.append(serial_receive_buffer, static_cast<std::size_t>(received));
  if (ended) frame += static_cast<char>(ETX);
  nv4817_trace_received(frame.data(), static_cast<int>(frame.size()));
}

// First pass reuses the slot already holding this address or port; the second pass takes the first
// free slot, where the field is 0. Returns 0 when the table is full. Example: address 5 held in
// slot 2 returns 2 even when slot 1 is free.
int find_entry(int nv4817_session::*field, int value) {
  for (int i = 1; i <= NV4817_MAX_SESSIONS; ++i)
    if (sessions[i].*field == value) return i;
  for (int i = 1; i <= NV4817_MAX_SESSIONS; ++i)
    if (sessions[i].*field == 0) return i;
  return 0;
}

}  // namespace

// Returns a copy of the entry; an unknown handle gives a zeroed entry.
nv4817_session nv4817_session_entry(int instr_id) { return entry(instr_id); }

int nv4817_gpib_device_of(int instr_id) { return entry(instr_id).gpib_device; }

// An out-of-range handle records status -1 and returns -1.
int nv4817_check_handle(int instr_id) {
  return nv4817_invalid_integer_range(instr_id, 1, NV4817_MAX_SESSIONS, -1);
}

// Returns -1 rather than the code; the code goes to last_status, which callers return.
int nv4817_invalid_integer_range(int value, int min, int max, int code) {
  if (value >= min && value <= max) return 0;
  last_status = code;
  return -1;
}

int nv4817_invalid_real_range(double value, double min, double max, int code) {
  // Written so that NaN, which compares false with everything, fails.
  if (value >= min && value <= max) return 0;
  last_status = code;
  return -1;
}

// The first call clears addresses and ports and sets open_count to -1; every call, first or not,
// refills the command tables.
void nv4817_setup_arrays() {
  if (!setup_done) {
    for (int i = 1; i <= NV4817_MAX_SESSIONS; ++i) {
      sessions[i].gpib_address = 0;
      sessions[i].serial_port = 0;
    }
    open_count = -1;
    setup_done = 1;
  }
  nv4817_fill_command_tables();
}

// Resets the driver's records, slot 0 included, and closes no device or port.
void nv4817_forget_sessions() {
  for (auto& s : sessions) s = nv4817_session{};
  setup_done = 0;
  open_count = 0;
  last_status = 0;
  line_failed = 0;
  transport = NV4817_GPIB;
}

// ---- GPIB ----------------------------------------------------------------

int nv4817_init_gpib(int gpib_address, int timeout, int reset, char* id_string, int* instr_id) {
  last_status = 0;
  nv4817_setup_arrays();
  transport = NV4817_GPIB;
  // Address must be 0..30 (status -1) and reset 0 or 1 (status -2); nothing is opened before both
  // pass.
  if (nv4817_invalid_integer_range(gpib_address, 0, 30, -1)) return last_status;
  if (nv4817_invalid_integer_range(reset, 0, 1, -2)) return last_status;

  // A failed open returns -1 with last_status already set by the open.
  const int id = nv4817_open_instr_gpib(gpib_address);
  if (id <= 0) return last_status;
  const int device = sessions[id].gpib_device;

  // The timeout value goes to ibtmo as given, unchecked.
  gpib::ibtmo(device, timeout);
  if (gpib::ibeos(device, kEosLineFeed) & gpib::ERR) {
    nv4817_trace_failure(NV4817_ERR_GPIB_EOS);
    return close_after_failure(id, NV4817_ERR_GPIB_EOS);
  }
  // Turns on repeat addressing for this device.
  gpib::ibconfig(device, gpib::IbcREADDR, 1);

  int status = 0;
  // Reset means a device clear, then *RST, then *CLS; any failure closes the session again.
  if (reset == 1) {
    if (gpib::ibclr(device) & gpib::ERR) {
      nv4817_trace_failure(NV4817_ERR_DEVICE_CLEAR);
      return close_after_failure(id, NV4817_ERR_DEVICE_CLEAR);
    }
    if ((status = nv4817_send_scpi(id, "*RST")) != 0) return close_after_failure(id, status);
    if ((status = nv4817_send_scpi(id, "*CLS")) != 0) return close_after_failure(id, status);
  }
  // The identity answer goes to id_string; a null id_string still runs the query and only skips
  // the copy.
  if ((status = nv4817_receive_scpi(id, "*IDN?", id_string)) != 0)
    return close_after_failure(id, status);

  // The measurement read relies on these: a new value raises operation
  // event 256, questionable bits 4 and 9 count, and both summaries request service.
  static const char* const enables[] = {"STAT:OPER:ENAB 256", "STAT:QUES:ENAB 528", "*SRE 136"};
  // Worked values: 528 = 16 + 512 enables questionable bits 4 and 9, and 136 = 128 + 8 enables
  // service-request bits 7 and 3.
  for (const char* command : enables)
    if ((status = nv4817_send_scpi(id, command)) != 0) return close_after_failure(id, status);

  // The handle is written only after every step succeeded, and only when instr_id is not null.
  if (instr_id) *instr_id = id;
  return 0;
}

// Reuses a slot and its device for the same address; a new device is opened only when the slot
// holds none.
int nv4817_open_instr_gpib(int gpib_address) {
  const int id = find_entry(&nv4817_session::gpib_address, gpib_address);
  if (id == 0) {
    last_status = NV4817_ERR_NO_FREE_SESSION;
    return -1;
  }
  nv4817_session& s = sessions[id];
  if (s.gpib_device <= 0) {
    // With no session counted open, leftover devices under the prefix are closed before a new one
    // is opened.
    if (open_count <= 0) gpib::CloseInstrDevs(kDevicePrefix);
    s.gpib_device = gpib::OpenDev("", kDevicePrefix);
    if (s.gpib_device <= 0) {
      s.gpib_device = 0;
      last_status = NV4817_ERR_NO_FREE_SESSION;
      return -1;
    }
  }
  // A failed address keeps the slot's device but records no address and does not count the session
  // as open.
  if (gpib::ibpad(s.gpib_device, gpib_address) & gpib::ERR) {
    last_status = NV4817_ERR_GPIB_ADDRESS;
    return -1;
  }
  s.gpib_address = gpib_address;
  ++open_count;
  return id;
}

// Clears device and address and lowers open_count; a handle with no device reports
// NV4817_ERR_CLOSE_NOT_OPEN.
int nv4817_close_instr_gpib(int instr_id) {
  nv4817_session& s = entry(instr_id);
  if (s.gpib_device == 0) return fail(NV4817_ERR_CLOSE_NOT_OPEN);
  gpib::CloseDev(s.gpib_device);
  s.gpib_device = 0;
  s.gpib_address = 0;
  --open_count;
  return 0;
}

// Returns -1 with NV4817_ERR_GPIB_NOT_OPEN when the slot holds no device.
int nv4817_device_closed_gpib(int instr_id) {
  if (entry(instr_id).gpib_device > 0) return 0;
  last_status = NV4817_ERR_GPIB_NOT_OPEN;
  return -1;
}

int nv4817_write_msg_gpib(int instr_id, const char* text, int count) {
  // Traced before writing, so the trace shows the message even when the write fails.
  nv4817_trace_sent(text, count);
  gpib::ibwrt(entry(instr_id).gpib_device, text, count);
  // Success is judged by iberr alone, not by the byte count written.
  return gpib::iberr != 0 ? fail(NV4817_ERR_WRITE) : 0;
}

int nv4817_read_msg_gpib(int instr_id, char* buffer, int count) {
  if (!buffer || count <= 0) return fail(NV4817_ERR_READ);
  const int device = entry(instr_id).gpib_device;
  gpib::ibrd(device, buffer, count);
  if (gpib::iberr != 0) return fail(NV4817_ERR_READ);
  // Clamped to 0..count before it is used as an index.
  long received = std::min<long>(std::max<long>(gpib::ibcnt, 0), count);
  nv4817_trace_received(buffer, static_cast<int>(received));
  // The answer is complete when END was raised or its last byte is a line feed.
  const bool ended = (gpib::ibsta & gpib::END) != 0 || (received > 0 && buffer[received - 1] == '\n');

  // An answer longer than the buffer is cut; its rest is drained so the
  // next query does not read it as its own answer.
  if (!ended && received == count) {
    char scratch[NV4817_BUFFER_SIZE];
    // At most 64 extra reads; draining stops on an error, on END, or on a read shorter than the
    // scratch buffer.
    for (int guard = 0; guard < 64; ++guard) {
      gpib::ibrd(device, scratch, sizeof scratch);
      if (gpib::iberr != 0 || (gpib::ibsta & gpib::END) || gpib::ibcnt < static_cast<long>(sizeof scratch))
        break;
    }
    // Clears errors from the drain so they are not left in iberr.
    gpib::iberr = 0;
  }
  // Drops the trailing CR LF: "12.5\r\n" (6 bytes) puts the terminator at index 4, leaving "12.5";
  // a single byte or none is terminated just after itself, capped at count - 1.
  if (received >= 2)
    buffer[received - 2] = '\0';
  else
    buffer[std::min<long>(received, count - 1)] = '\0';
  return 0;
}

// Returns the meter to local control with ibloc; both the handle and the open device are checked
// first.
int nv4817_local_gpib(int instr_id) {
  last_status = 0;
  if (nv4817_check_handle(instr_id)) return last_status;
  if (nv4817_device_closed_gpib(instr_id)) return last_status;
  if (gpib::ibloc(sessions[instr_id].gpib_device) & gpib::ERR) return fail(NV4817_ERR_GPIB_LOCAL);
  return 0;
}

// ---- RS-232 --------------------------------------------------------------

int nv4817_init_serial(int port, int baud, double timeout, char* id_string, int reset,
                       int* instr_id) {
  // Transport is switched before any check, so even a rejected serial init leaves later calls on
  // RS-232.
  transport = NV4817_RS232;
  last_status = 0;
  nv4817_setup_arrays();
  // Statuses: port -1, baud -2, timeout -3 (NaN fails too), reset -7.
  if (nv4817_invalid_integer_range(port, 1, 16, -1)) return last_status;
  if (nv4817_invalid_integer_range(baud, 1200, 38400, -2)) return last_status;
  if (nv4817_invalid_real_range(timeout, 0.0, 72000.0, -3)) return last_status;
  if (nv4817_invalid_integer_range(reset, 0, 1, -7)) return last_status;

  const int id = nv4817_open_instr_serial(port, baud, timeout);
  if (id <= 0) return last_status;

  int status = 0;
  // Reset here sends only *RST, and no status-enable commands follow the identity query as they do
  // over GPIB.
  if (reset == 1 && (status = nv4817_send_scpi(id, "*RST")) != 0)
    return close_after_failure(id, status);
  if ((status = nv4817_receive_scpi(id, "*IDN?", id_string)) != 0)
    return close_after_failure(id, status);
  if (instr_id) *instr_id = id;
  return 0;
}

int nv4817_open_instr_serial(int port, int baud, double timeout) {
  const int id = find_entry(&nv4817_session::serial_port, port);
  if (id == 0) {
    last_status = NV4817_ERR_NO_FREE_SESSION;
    return -1;
  }
  nv4817_session& s = sessions[id];
  if (s.serial_port <= 0) {
    // When sessions are counted open the port is closed first; an error that the port was not open
    // is ignored.
    if (open_count > 0) {
      const int error = rs232::CloseCom(port);
      if (error < 0 && error != rs232::kErrNotOpen) {
        last_status = error;
        return -1;
      }
    }
    // The port is opened with no parity, 8 data bits, 1 stop bit, and 512-byte input and output
    // queues.
    const int error = rs232::OpenComConfig(port, "", baud, 0, 8, 1, 512, 512);
    if (error < 0) {
      last_status = error;
      return -1;
    }
    ++open_count;
    s.serial_port = port;
  }
  // The timeout is applied on every open, including a reused slot whose port stayed open.
  const int error = rs232::SetComTime(port, timeout);
  if (error < 0) {
    last_status = error;
    return -1;
  }
  return id;
}

// The slot is cleared and open_count lowered even when CloseCom fails; its error is still
// returned.
int nv4817_close_instr_serial(int instr_id) {
  nv4817_session& s = entry(instr_id);
  if (s.serial_port == 0) return fail(NV4817_ERR_CLOSE_NOT_OPEN);
  const int error = rs232::CloseCom(s.serial_port);
  if (error < 0) last_status = error;
  s.serial_port = 0;
  --open_count;
  return error < 0 ? error : 0;
}

int nv4817_send_rs232(int instr_id, const char* text) {
  const int port = entry(instr_id).serial_port;
  if (!text) text = "";
  // Flushes the input queue so stale bytes are not taken as the reply to this frame.
  rs232::FlushInQ(port);

  // STX, the text (its line feed included), ETX.
  const size_t n = std::min(std::strlen(text), static_cast<size_t>(NV4817_BUFFER_SIZE - 2));
  serial_send_buffer[0] = STX;
  std::memcpy(serial_send_buffer + 1, text, n);
  serial_send_buffer[n + 1] = ETX;
  const int length = static_cast<int>(n + 2);
  nv4817_trace_sent(serial_send_buffer, length);
  // Fails when fewer bytes were written than framed or the RS-232 library reports an error.
  if (rs232::ComWrt(port, serial_send_buffer, length) != length || rs232::ReturnRS232Err() != 0)
    return fail(NV4817_ERR_WRITE);

  int reply = rs232::ComRdByte(port);
  if (reply < 0) return fail(NV4817_ERR_READ);
  trace_byte_received(reply);
  // An answer frame before the handshake is the late answer of an exchange
  // given up before it came (a stop asked for during the wait): it is read
  // past, and the byte after it answers this message.
  if (reply == STX) {
    if (rs232::ComRdTerm(port, serial_receive_buffer, NV4817_ANSWER_SIZE - 1, ETX) < 0) return fail(NV4817_ERR_READ);
    reply = rs232::ComRdByte(port);
    if (reply < 0) return fail(NV4817_ERR_READ);
    trace_byte_received(reply);
  }
  // NAK means the meter refused the message and EOT that it had nothing to take; each has its own
  // status.
  if (reply == NAK) return fail(NV4817_ERR_NAK);
  if (reply == EOT) return fail(NV4817_ERR_EOT);
  // Any other byte is no acknowledgement: whether the meter took the
  // message is unknown, so it does not pass for accepted.
  if (reply != ACK) return fail(NV4817_ERR_BAD_ANSWER);
  return 0;
}

// The query must be acknowledged first; the input is then flushed before the answer is requested.
int nv4817_receive_rs232(int instr_id, const char* text, char* answer) {
  const int status = nv4817_send_rs232(instr_id, text);
  if (status != 0) return status;
  rs232::FlushInQ(entry(instr_id).serial_port);
  return nv4817_receive_rs232_message(instr_id, answer);
}

int nv4817_receive_rs232_message(int instr_id, char* answer) {
  const int port = entry(instr_id).serial_port;
  trace_byte_sent(EOT);
  // EOT asks the meter for its answer; an EOT back means it has none.
  if (rs232::ComWrtByte(port, EOT) < 0) return fail(NV4817_ERR_WRITE);
  const int first = rs232::ComRdByte(port);
  if (first < 0) return fail(NV4817_ERR_READ);
  if (first == EOT) {
    trace_byte_received(first);
    return fail(NV4817_ERR_EOT);
  }

  // received < max_count means the read stopped at ETX; a read that fills max_count is traced
  // without an ETX.
  const int max_count = NV4817_ANSWER_SIZE - 1;
  const int received = rs232::ComRdTerm(port, serial_receive_buffer, max_count, ETX);
  if (received < 0) {
    trace_byte_received(first);
    return fail(NV4817_ERR_READ);
  }
  if (nv4817_tracing) trace_answer_frame(first, received, received < max_count);
  // The meter ends its text with CR LF; an answer shorter than that is empty.
  const int length = received >= 2 ? received - 2 : 0;
  serial_receive_buffer[length] = '\0';
  // The copy is bounded by NV4817_ANSWER_SIZE, and a null answer skips it.
  if (answer) nv4817_copy_text(answer, NV4817_ANSWER_SIZE, serial_receive_buffer);

  trace_byte_sent(ACK);
  // The closing byte is only traced; neither its value nor the result of the ACK write affects the
  // return.
  rs232::ComWrtByte(port, ACK);
  const int last = rs232::ComRdByte(port);
  if (last >= 0) trace_byte_received(last);
  return 0;
}

// ---- Both transports -----------------------------------------------------

int nv4817_close(int instr_id) {
  // Over GPIB a missing device is reported before closing; the serial close reports a closed port
  // itself.
  last_status = 0;
  if (nv4817_check_handle(instr_id)) return last_status;
  if (transport == NV4817_GPIB) {
    if (nv4817_device_closed_gpib(instr_id)) return last_status;
    return nv4817_close_instr_gpib(instr_id);
  }
  return nv4817_close_instr_serial(instr_id);
}

// Text of the last formatted message without its line end, kept for naming a refused one.
const char* nv4817_last_message() { return last_message; }

void nv4817_forget_last_message() { last_message[0] = '\0'; }

// Clears last_status, formats, sends over the current transport, then records the result in
// last_status and line_failed.
int nv4817_send_scpi(int instr_id, const char* command) {
  last_status = 0;
  const int length = format_message(command);
  const int status = transport == NV4817_GPIB
                         ? nv4817_write_msg_gpib(instr_id, command_buffer, length)
                         : nv4817_send_rs232(instr_id, command_buffer);
  if (status != 0) nv4817_trace_failure(status);
  last_status = status;
  line_failed = status != 0;
  return status;
}

int nv4817_receive_scpi(int instr_id, const char* query, char* answer) {
  last_status = 0;
  const int length = format_message(query);
  // A failed read leaves the caller's answer as it was.
  char* target = answer ? answer_buffer : nullptr;
  int status = 0;
  if (transport == NV4817_GPIB) {
    status = nv4817_write_msg_gpib(instr_id, command_buffer, length);
    if (status == 0) status = nv4817_read_msg_gpib(instr_id, answer_buffer, NV4817_ANSWER_SIZE);
  } else {
    status = nv4817_receive_rs232(instr_id, command_buffer, target);
  }
  // Copied only on success; answer_buffer holds the answer on both transports.
  if (status == 0 && answer) nv4817_copy_text(answer, NV4817_ANSWER_SIZE, answer_buffer);
  if (status != 0) nv4817_trace_failure(status);
  last_status = status;
  line_failed = status != 0;
  return status;
}
