// Driver of the Tessaro 4817 four-wire resistance meter.
// Every operation returns an int status: 0 success, negative for a bad
// session handle or parameter, 220..237 transport failures, 300.. meter
// answers. Answer buffers passed in must hold NV4817_ANSWER_SIZE characters;
// nothing is ever written past that size.
#pragma once

#include <functional>
#include <string>

constexpr int NV4817_MAX_SESSIONS = 10;
constexpr int NV4817_ANSWER_SIZE = 300;   // every answer buffer a caller passes
constexpr int NV4817_MAX_COMMAND = 300;   // longest command or query text
constexpr int NV4817_BUFFER_SIZE = 304;   // the driver's own buffers

// transport
constexpr int NV4817_GPIB = 0;
constexpr int NV4817_RS232 = 1;

// Status codes.
enum : int {
  NV4817_SUCCESS = 0,
  NV4817_ERR_NO_FREE_SESSION = 220,
  NV4817_ERR_CLOSE_NOT_OPEN = 221,
  NV4817_ERR_DEVICE_CLEAR = 224,
  NV4817_ERR_WRITE = 230,
  NV4817_ERR_READ = 231,
  NV4817_ERR_GPIB_NOT_OPEN = 232,
  NV4817_ERR_GPIB_ADDRESS = 233,
  NV4817_ERR_GPIB_LOCAL = 234,
  NV4817_ERR_GPIB_EOS = 237,
  NV4817_ERR_NAK = 300,
  NV4817_ERR_EOT = 301,
  NV4817_NO_NEW_VALUE = 301,
  NV4817_ERR_EMPTY_SRQ = 302,
  NV4817_ERR_WAIT_SRQ = 303,
  NV4817_ERR_SPOLL = 304,
  NV4817_ERR_BAD_ANSWER = 305,  // an answer the meter cannot have meant: a count beyond its memory, garbled records
  NV4817_FRES_TEMP_COMP = 310,
  NV4817_FRES_CABLE_U = 311,
  NV4817_FRES_OFFSET_I = 312,
  NV4817_FRES_UNDERFLOW = 313,
  NV4817_FRES_OVERFLOW = 314,
  NV4817_FRES_I_OVER = 315,
  NV4817_FRES_MEAS_I_OVER = 316,
  NV4817_FRES_MEAS_U_OVER = 317,
  NV4817_OVER_RANGE = 318,
  NV4817_ERR_LIMITS_NOT_ACK = 330,
};

// The largest logger memory of any meter, in values, shared by its 32 blocks.
constexpr int NV4817_LOGGER_MEMORY = 32000;

// Operation condition bits.
constexpr int MEASURING_MASK = 16;
constexpr int VALUE_AVAILABLE_MASK = 256;

// Driver-wide state, readable for callers and tests.
extern int transport;
extern int open_count;
extern int last_status;
// 1 when the last exchange with the meter failed on the line itself (no
// answer, NAK, EOT, a failed write, read, wait or poll), 0 when the meter
// answered. Tells a lost meter from one that merely has no value yet, which
// share the status 301 over RS-232.
extern int line_failed;

struct nv4817_session {
  int gpib_address;
  int gpib_device;
  int serial_port;
};
// Entry 1..10 of the session table (a copy), for inspection.
nv4817_session nv4817_session_entry(int instr_id);

// Session and transport.
void nv4817_setup_arrays();
int nv4817_init_gpib(int gpib_address, int timeout, int reset, char* id_string, int* instr_id);
int nv4817_init_serial(int port, int baud, double timeout, char* id_string, int reset,
                       int* instr_id);
int nv4817_close(int instr_id);
int nv4817_local_gpib(int instr_id);
int nv4817_send_scpi(int instr_id, const char* command);
int nv4817_receive_scpi(int instr_id, const char* query, char* answer);
// The text of the last message written to the meter, without its line end;
// empty when the operation under way sent none (a value the driver itself
// refused). Names what the meter refused.
const char* nv4817_last_message();

// Internal operations, exported.
int nv4817_open_instr_gpib(int gpib_address);
int nv4817_open_instr_serial(int port, int baud, double timeout);
int nv4817_close_instr_gpib(int instr_id);
int nv4817_close_instr_serial(int instr_id);
int nv4817_device_closed_gpib(int instr_id);
int nv4817_write_msg_gpib(int instr_id, const char* text, int count);
int nv4817_read_msg_gpib(int instr_id, char* buffer, int count);
int nv4817_send_rs232(int instr_id, const char* text);
int nv4817_receive_rs232(int instr_id, const char* text, char* answer);
int nv4817_receive_rs232_message(int instr_id, char* answer);

// Protocol trace: with a sink set, every message written to the meter, every
// answer or handshake byte read from it and every transport failure becomes
// one line "HH:MM:SS.mmm D text" (local time; D is '>' to the meter, '<' from
// it, '!' a failure with its status), control and non-ASCII bytes escaped
// (\n, \r, \\, \xNN). An empty sink switches it off (the default). The
// sink runs inside the transfer, on the caller's thread.
using nv4817_trace_sink = std::function<void(const char* line)>;
void nv4817_set_trace(nv4817_trace_sink sink);
// Whose messages the following lines carry (a remote client): each line then
// reads "HH:MM:SS.mmm D [mark] text"; nullptr or "" for the program's own.
void nv4817_set_trace_mark(const char* mark);
// A line of its own in the trace ("HH:MM:SS.mmm # text"), e.g. why a remote
// client was refused.
void nv4817_trace_note(const char* text);
// Bytes as the trace shows them.
std::string nv4817_escape(const char* data, int count);
// Range checks: 0 inside [min, max], else last_status := code and -1.
int nv4817_invalid_integer_range(int value, int min, int max, int code);
int nv4817_invalid_real_range(double value, double min, double max, int code);

// Command tables, filled by nv4817_setup_arrays.
extern const char* average_type_commands[2];
extern const char* load_commands[2];
extern const char* continuous_commands[2];
extern const char* voltage_limit_commands[2];
extern const char* sequence_commands[4];
extern const char* speed_commands[4];
extern const char* range_commands[8];       // 0 automatic, 1..7 fixed ranges
extern const char* range_low_commands[8];   // 1..7 only
extern const char* range_high_commands[8];  // 1..7 only
extern const char* display_mode_commands[3];
extern const char* resolution_commands[2];
extern const char* fault_mode_commands[2];
extern const char* sensor_commands[4];
extern const char* cal_state_commands[2];
extern const char* cal_range_commands[7];   // index 0 is range number 1
extern const char* cal_20mv_commands[2];
extern const char* cal_voltage_commands[2];
extern const char* cal_pt100_commands[2];

// Range texts by range number 1..7 ("200MOHM" .. "200KOHM"); 0 is empty.
extern const char* const nv4817_range_texts[8];

int get_range_number(const char* text);
double convert_string_to_value(const char* text);

// Parsing helpers shared by the operations: the leading number of an answer
// (after white space). They return false and leave *out alone when the
// answer does not start with one.
bool nv4817_leading_int(const char* answer, int* out);
bool nv4817_leading_hex(const char* answer, int* out);
bool nv4817_leading_real(const char* answer, double* out);
// The standard text-to-real conversion (atof), but independent of the
// process locale: the meter always writes a decimal point, and a desktop
// program runs under the user's locale.
double nv4817_atof(const char* text);
// A real in fixed-point notation with NV4817's decimals ("%f"), whatever the
// locale; cut to `size` bytes, always terminated.
void nv4817_format_real(char* out, int size, double value);
// Copies text into out of `size` bytes, cut to fit, always terminated.
void nv4817_copy_text(char* out, int size, const char* text);

// The operations of every configuration and data area.
#include "NV4817_areas.h"
