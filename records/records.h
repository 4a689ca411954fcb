// The device state: one global record per configuration area of the meter,
// plus the identity record `device` and the interface settings `com`.
// Configuration and backup files are raw byte images of these records, so
// every field width, offset and padding byte below is part of those files.
//
// The records live in namespace `state` because POSIX already owns the
// global name `access`; write `state::compare.limit[1]`.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

// The files are little-endian and so is every machine we build for; the
// records are copied as they lie in memory.
static_assert(std::endian::native == std::endian::little,
              "record images are little-endian; add byte swapping for this target");

namespace state {

// Identity of the connected meter: the fields of the "*IDN?" answer.
struct device_record {
  std::int32_t new_version;     // 1: firmware with the newer feature set
  char manufacturer[30];
  char model[50];
  char serial_number[15];
  char firmware[15];
  char extra_id[18];
};
static_assert(sizeof(device_record) == 132);
static_assert(offsetof(device_record, new_version) == 0);
static_assert(offsetof(device_record, manufacturer) == 4);
static_assert(offsetof(device_record, model) == 34);
static_assert(offsetof(device_record, serial_number) == 84);
static_assert(offsetof(device_record, firmware) == 99);
static_assert(offsetof(device_record, extra_id) == 114);

struct measurement_configuration_record {
  std::int32_t range;            // 0 automatic, 1..7 fixed range
  std::int32_t auto_range_low;   // 1..7
  std::int32_t auto_range_high;  // 1..7, above auto_range_low
  std::int32_t inductive;
  std::int32_t continuous;
  std::int32_t average_count;    // 0..100
  std::int32_t average_type;     // 0 moving, 1 repeating
  std::int32_t resolution;
  std::int32_t voltage_limit;
  std::int32_t speed;            // 0 min, 1 med, 2 max, 3 stan
  std::int32_t sequence;         // 0 refc, 1 nonc, 2 onec, 3 stan
  std::int32_t display_mode;     // 0 OHM, 1 DELTA, 2 LIMIT
  double reference_value;
};
static_assert(sizeof(measurement_configuration_record) == 56);
static_assert(offsetof(measurement_configuration_record, range) == 0);
static_assert(offsetof(measurement_configuration_record, auto_range_low) == 4);
static_assert(offsetof(measurement_configuration_record, auto_range_high) == 8);
static_assert(offsetof(measurement_configuration_record, inductive) == 12);
static_assert(offsetof(measurement_configuration_record, continuous) == 16);
static_assert(offsetof(measurement_configuration_record, average_count) == 20);
static_assert(offsetof(measurement_configuration_record, average_type) == 24);
static_assert(offsetof(measurement_configuration_record, resolution) == 28);
static_assert(offsetof(measurement_configuration_record, voltage_limit) == 32);
static_assert(offsetof(measurement_configuration_record, speed) == 36);
static_assert(offsetof(measurement_configuration_record, sequence) == 40);
static_assert(offsetof(measurement_configuration_record, display_mode) == 44);
static_assert(offsetof(measurement_configuration_record, reference_value) == 48);

constexpr int LOGGER_BLOCKS = 32;

// Data logger settings of the 32 blocks, indexed by block number, plus the
// texts the readout shows for the active block.
struct datalog_record {
  std::int32_t state;
  std::int32_t filter[LOGGER_BLOCKS];            // 0 ALL .. 5 DELTA
  std::int32_t every_nth[LOGGER_BLOCKS];
  std::int32_t interval_hours[LOGGER_BLOCKS];
  std::int32_t interval_minutes[LOGGER_BLOCKS];
  std::int32_t interval_seconds[LOGGER_BLOCKS];
  std::uint8_t padding_644[4];                   // aligns `delta`
  double delta[LOGGER_BLOCKS];
  std::int32_t active_block;
  char block_name[LOGGER_BLOCKS][30];
  std::int32_t block_size[LOGGER_BLOCKS];
  std::int32_t active_count;
  char size_text[32];                            // "%d(%d)": size, count
  std::int32_t free_memory;
  char stat_minimum[30];
  char stat_maximum[30];
  char stat_average[30];
  char stat_deviation[30];
  std::uint8_t padding_2156[4];                  // rounds the size to 8
};
static_assert(sizeof(datalog_record) == 2160);
static_assert(offsetof(datalog_record, state) == 0);
static_assert(offsetof(datalog_record, filter) == 4);
static_assert(offsetof(datalog_record, every_nth) == 132);
static_assert(offsetof(datalog_record, interval_hours) == 260);
static_assert(offsetof(datalog_record, interval_minutes) == 388);
static_assert(offsetof(datalog_record, interval_seconds) == 516);
static_assert(offsetof(datalog_record, padding_644) == 644);
static_assert(offsetof(datalog_record, delta) == 648);
static_assert(offsetof(datalog_record, active_block) == 904);
static_assert(offsetof(datalog_record, block_name) == 908);
static_assert(offsetof(datalog_record, block_size) == 1868);
static_assert(offsetof(datalog_record, active_count) == 1996);
static_assert(offsetof(datalog_record, size_text) == 2000);
static_assert(offsetof(datalog_record, free_memory) == 2032);
static_assert(offsetof(datalog_record, stat_minimum) == 2036);
static_assert(offsetof(datalog_record, stat_maximum) == 2066);
static_assert(offsetof(datalog_record, stat_average) == 2096);
static_assert(offsetof(datalog_record, stat_deviation) == 2126);
static_assert(offsetof(datalog_record, padding_2156) == 2156);

// Envelope monitoring. The report fields are stored second, first, third,
// as the files have them.
struct env_record {
  std::int32_t state;
  char report_field2[30];
  char report_field1[30];
  char report_field3[30];
  std::uint8_t padding_94[2];
};
static_assert(sizeof(env_record) == 96);
static_assert(offsetof(env_record, state) == 0);
static_assert(offsetof(env_record, report_field2) == 4);
static_assert(offsetof(env_record, report_field1) == 34);
static_assert(offsetof(env_record, report_field3) == 64);
static_assert(offsetof(env_record, padding_94) == 94);

// Comparator: limits in descending order, limit[0] = GW4 .. limit[3] = GW1.
struct compare_record {
  std::int32_t state;
  std::int32_t relative;
  std::int32_t fault_mode;
  std::int32_t limit_count;      // 2 or 4
  double limit[4];
  char limit_text[4][20];
  std::int32_t counts[5];
  std::uint8_t padding_148[4];
};
static_assert(sizeof(compare_record) == 152);
static_assert(offsetof(compare_record, state) == 0);
static_assert(offsetof(compare_record, relative) == 4);
static_assert(offsetof(compare_record, fault_mode) == 8);
static_assert(offsetof(compare_record, limit_count) == 12);
static_assert(offsetof(compare_record, limit) == 16);
static_assert(offsetof(compare_record, limit_text) == 48);
static_assert(offsetof(compare_record, counts) == 128);
static_assert(offsetof(compare_record, padding_148) == 148);

// The meter's own printer.
struct print_record {
  std::int32_t state;
  std::int32_t item_time;
  std::int32_t item_number;
  std::int32_t item_date;
  std::int32_t item_temperature;
  std::int32_t item_label;
  char label_text[12];
  std::int32_t header_interval;
  std::int32_t interval_hours;
  std::int32_t interval_minutes;
  std::int32_t interval_seconds;
};
static_assert(sizeof(print_record) == 52);
static_assert(offsetof(print_record, state) == 0);
static_assert(offsetof(print_record, item_time) == 4);
static_assert(offsetof(print_record, item_number) == 8);
static_assert(offsetof(print_record, item_date) == 12);
static_assert(offsetof(print_record, item_temperature) == 16);
static_assert(offsetof(print_record, item_label) == 20);
static_assert(offsetof(print_record, label_text) == 24);
static_assert(offsetof(print_record, header_interval) == 36);
static_assert(offsetof(print_record, interval_hours) == 40);
static_assert(offsetof(print_record, interval_minutes) == 44);
static_assert(offsetof(print_record, interval_seconds) == 48);

// The operator's choices for a data logger readout.
struct upload_record {
  std::int32_t whole_block;
  std::int32_t values_only;
  std::int32_t with_statistics;
  std::int32_t from;             // counted from 1
  std::int32_t to;
};
static_assert(sizeof(upload_record) == 20);
static_assert(offsetof(upload_record, whole_block) == 0);
static_assert(offsetof(upload_record, values_only) == 4);
static_assert(offsetof(upload_record, with_statistics) == 8);
static_assert(offsetof(upload_record, from) == 12);
static_assert(offsetof(upload_record, to) == 16);

// Temperature compensation and input scaling.
struct tempconf_record {
  std::int32_t state;
  std::int32_t sensor;           // 0 MAN, 1 PT100, 2 UINP, 3 IINP
  double reference_temperature;
  double manual_temperature;
  std::int32_t active_coefficient;  // 1..10
  std::int32_t coefficient[11];     // 1..10 used; element 0 keeps its place
  double voltage_scale[4];
  double current_scale[4];
  double pt100_scale[3];
};
static_assert(sizeof(tempconf_record) == 160);
static_assert(offsetof(tempconf_record, state) == 0);
static_assert(offsetof(tempconf_record, sensor) == 4);
static_assert(offsetof(tempconf_record, reference_temperature) == 8);
static_assert(offsetof(tempconf_record, manual_temperature) == 16);
static_assert(offsetof(tempconf_record, active_coefficient) == 24);
static_assert(offsetof(tempconf_record, coefficient) == 28);
static_assert(offsetof(tempconf_record, voltage_scale) == 72);
static_assert(offsetof(tempconf_record, current_scale) == 104);
static_assert(offsetof(tempconf_record, pt100_scale) == 136);

constexpr int MEMORY_COUNT = 33;  // 0..31 saveable, 32 the default set

struct memory_record {
  std::int32_t selected;
  char label[MEMORY_COUNT][30];
  std::uint8_t padding_994[2];
};
static_assert(sizeof(memory_record) == 996);
static_assert(offsetof(memory_record, selected) == 0);
static_assert(offsetof(memory_record, label) == 4);
static_assert(offsetof(memory_record, padding_994) == 994);

// Keyboard access locks, one flag per "acc:" setting, in record order.
struct access_record {
  std::int32_t meas;
  std::int32_t expr;
  std::int32_t lim_conf;
  std::int32_t lim_eval;
  std::int32_t prin;
  std::int32_t comp;
  std::int32_t comm;
  std::int32_t mem;
  std::int32_t scal;
  std::int32_t dat;
  std::int32_t env_eval;
  std::int32_t env_conf;
  std::int32_t cont;
  std::int32_t stat;
  std::int32_t reg;
  std::int32_t date;
  std::int32_t fast;
  std::int32_t cal;
  std::int32_t manr;
};
static_assert(sizeof(access_record) == 76);
static_assert(offsetof(access_record, meas) == 0);
static_assert(offsetof(access_record, expr) == 4);
static_assert(offsetof(access_record, lim_conf) == 8);
static_assert(offsetof(access_record, lim_eval) == 12);
static_assert(offsetof(access_record, prin) == 16);
static_assert(offsetof(access_record, comp) == 20);
static_assert(offsetof(access_record, comm) == 24);
static_assert(offsetof(access_record, mem) == 28);
static_assert(offsetof(access_record, scal) == 32);
static_assert(offsetof(access_record, dat) == 36);
static_assert(offsetof(access_record, env_eval) == 40);
static_assert(offsetof(access_record, env_conf) == 44);
static_assert(offsetof(access_record, cont) == 48);
static_assert(offsetof(access_record, stat) == 52);
static_assert(offsetof(access_record, reg) == 56);
static_assert(offsetof(access_record, date) == 60);
static_assert(offsetof(access_record, fast) == 64);
static_assert(offsetof(access_record, cal) == 68);
static_assert(offsetof(access_record, manr) == 72);

// Interface and PC print settings; "Com.stp" is exactly this image. The
// reserved bytes are kept as read.
struct com_record {
  std::int16_t interface;        // 0 GPIB, 1 RS-232
  std::int16_t com_port;         // 1..16
  std::int32_t gpib_address;     // 0..30
  std::int32_t baud_rate;
  std::uint8_t reserved_12[24];
  std::int32_t print_orientation;   // 0 portrait, 1 landscape
  std::int32_t print_color_mode;    // 0 black and white, 1 grey, 2 colour
  std::int32_t print_x_resolution;  // dots per inch
  std::int32_t print_y_resolution;
  std::uint8_t reserved_52[4];
};
static_assert(sizeof(com_record) == 56);
static_assert(offsetof(com_record, interface) == 0);
static_assert(offsetof(com_record, com_port) == 2);
static_assert(offsetof(com_record, gpib_address) == 4);
static_assert(offsetof(com_record, baud_rate) == 8);
static_assert(offsetof(com_record, reserved_12) == 12);
static_assert(offsetof(com_record, print_orientation) == 36);
static_assert(offsetof(com_record, print_color_mode) == 40);
static_assert(offsetof(com_record, print_x_resolution) == 44);
static_assert(offsetof(com_record, print_y_resolution) == 48);
static_assert(offsetof(com_record, reserved_52) == 52);

// The one instance of each record; zero at program start.
extern device_record device;
extern measurement_configuration_record measurement_configuration;
extern datalog_record datalog;
extern env_record env;
extern compare_record compare;
extern print_record print;
extern upload_record upload;
extern tempconf_record tempconf;
extern memory_record memory;
extern access_record access;
extern com_record com;

// A record set: the ten records above from `device` to `access`, back to back
// without gaps; the unit of configuration and backup files.
constexpr std::size_t RECORD_SET_SIZE = 3900;
static_assert(sizeof(device_record) + sizeof(measurement_configuration_record) +
                  sizeof(datalog_record) + sizeof(env_record) + sizeof(compare_record) +
                  sizeof(print_record) + sizeof(upload_record) + sizeof(tempconf_record) +
                  sizeof(memory_record) + sizeof(access_record) ==
              RECORD_SET_SIZE);

// Image of the ten records into `image` of exactly RECORD_SET_SIZE bytes.
// 0 on success; -1 for another size or no buffer, with nothing written.
int write_record_set(void* image, std::size_t size);
// The ten records from an image of exactly RECORD_SET_SIZE bytes. 0 on
// success; -1 for another size or no buffer, with no record changed.
int read_record_set(const void* image, std::size_t size);

// All ten records and `com` back to zero, as at program start.
void clear_records();

// Puts `text` into a record's text field, cut to the field so that the
// terminator always fits; the bytes behind it are cleared. Stops at a NUL
// inside `text`. A null text gives an empty field.
void set_record_text(char* field, std::size_t capacity, std::string_view text);

template <std::size_t N>
void set_record_text(char (&field)[N], std::string_view text) {
  set_record_text(field, N, text);
}
template <std::size_t N>
void set_record_text(char (&field)[N], const char* text) {
  set_record_text(field, N, text ? std::string_view(text) : std::string_view());
}

}  // namespace state
