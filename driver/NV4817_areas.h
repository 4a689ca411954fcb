// Operations of the meter's configuration and data areas. Each one checks
// its session handle and parameters in a fixed order, then sends its
// commands through nv4817_send_scpi / nv4817_receive_scpi.
//
// Outputs are pointers; an output keeps its contents when its query fails or
// the answer does not hold what it is read from. Text outputs are cut to the
// sizes below (terminator included); NV4817_ANSWER_SIZE where none is named.
#pragma once

// Texts of the meter that the records keep in fixed fields.
constexpr int NV4817_LABEL_MAX = 10;         // longest block name or label sent
constexpr int NV4817_REPORT_SIZE = 30;       // each envelope report text
constexpr int NV4817_NAME_SIZE = 30;         // a block name or memory label read back
constexpr int NV4817_PRINT_LABEL_SIZE = 12;  // the printer's label text read back
constexpr int NV4817_STAT_TEXT_SIZE = 30;    // each logger statistics answer
constexpr int NV4817_LOG_VALUE_SIZE = 34;    // value text of one stored value
constexpr int NV4817_LOG_DATE_SIZE = 11;     // "day.month.year"
constexpr int NV4817_LOG_TIME_SIZE = 15;     // four time fields joined by ':'

// Measurement configuration.
int nv4817_set_config_meas(int instr_id, int average_type, int average_count, int inductive,
                           int continuous, int voltage_limit, int sequence, int speed);
int nv4817_get_config_meas(int instr_id, int* average_type, int* average_count, int* inductive,
                           int* continuous, int* voltage_limit, int* sequence, int* speed);
int nv4817_set_config_range(int instr_id, int range);
int nv4817_get_config_range(int instr_id, int* range);
int nv4817_set_config_auto_range(int instr_id, int auto_range_low, int auto_range_high);
int nv4817_get_config_auto_range(int instr_id, int* auto_range_low, int* auto_range_high);
int nv4817_set_config_display_mode(int instr_id, int display_mode, double reference_value,
                                   int resolution);
int nv4817_get_config_display_mode(int instr_id, int* display_mode, double* reference_value,
                                   int* resolution);

// Measurement acquisition and status registers.
int nv4817_meas_start(int instr_id);
int nv4817_meas_stop(int instr_id);
int nv4817_meas_read(int instr_id, double* value, char* unit);  // unit: NV4817_ANSWER_SIZE
int nv4817_meas_read_string(int instr_id, char* text);          // text: NV4817_ANSWER_SIZE
int nv4817_spoll(int instr_id, int* status_byte);
int nv4817_read_oper_event_reg(int instr_id, int* value);
int nv4817_read_quest_reg(int instr_id, int* value);
int nv4817_read_std_event_reg(int instr_id, int* value);
int nv4817_read_quest_fres_reg(int instr_id, int* value);
int nv4817_system_error(int instr_id);
int nv4817_get_exe_error(int instr_id);

// Comparator and envelope.
int nv4817_set_envelope_state(int instr_id, int state);
int nv4817_get_envelope_state(int instr_id, int* state);
// Each report text: NV4817_REPORT_SIZE.
int nv4817_envelope_read_report(int instr_id, char* report_text1, char* report_text2,
                                char* report_text3);
int nv4817_envelope_clear(int instr_id);
int nv4817_set_config_comparator_mode(int instr_id, int state, int relative, int fault_mode);
int nv4817_get_config_comparator_mode(int instr_id, int* state, int* relative, int* fault_mode);
int nv4817_set_config_2_limit_comparator(int instr_id, double lower, double upper);
int nv4817_get_config_2_limit_comparator(int instr_id, double* lower, double* upper);
int nv4817_set_config_4_limit_comparator(int instr_id, double gw1, double gw2, double gw3,
                                         double gw4);
int nv4817_get_config_4_limit_comparator(int instr_id, double* gw1, double* gw2, double* gw3,
                                         double* gw4);
int nv4817_comparator_2_limit_report(int instr_id, int* count1, int* count2, int* count3);
int nv4817_comparator_4_limit_report(int instr_id, int* count1, int* count2, int* count3,
                                     int* count4, int* count5);
int nv4817_comparator_clear(int instr_id);

// Temperature compensation and scaling.
int nv4817_set_config_temp_compensation(int instr_id, int state, int sensor,
                                        double reference_temperature, double manual_temperature);
int nv4817_get_config_temp_compensation(int instr_id, int* state, int* sensor,
                                        double* reference_temperature, double* manual_temperature);
int nv4817_get_temp_value(int instr_id, double* temperature);
int nv4817_set_config_scale_pt100(int instr_id, double scale1, double scale2, double scale3);
int nv4817_get_config_scale_pt100(int instr_id, double* scale1, double* scale2, double* scale3);
int nv4817_set_config_scale_ui_input(int instr_id, int input, double signal_low, double signal_high,
                                     double temperature_low, double temperature_high);
int nv4817_get_config_scale_ui_input(int instr_id, int input, double* signal_low,
                                     double* signal_high, double* temperature_low,
                                     double* temperature_high);
int nv4817_set_config_temp_coefficient(int instr_id, int number, int coefficient);
int nv4817_get_config_temp_coefficient(int instr_id, int number, int* coefficient);
int nv4817_set_active_temp_coefficient(int instr_id, int number);
int nv4817_get_active_temp_coefficient(int instr_id, int* selection);

// Data logger. Names given are at most NV4817_LABEL_MAX characters; their
// blanks become underscores in the caller's text before they are sent.
int nv4817_set_datalogger_state(int instr_id, int state);
int nv4817_get_datalogger_state(int instr_id, int* state);
int nv4817_set_datalogger_name(int instr_id, int block, char* name);
int nv4817_get_datalogger_name(int instr_id, int block, char* name);  // NV4817_NAME_SIZE
int nv4817_set_datalogger_block_size(int instr_id, int block, int size);
int nv4817_get_datalogger_block_size(int instr_id, int block, int* size);
int nv4817_set_datalogger_filter(int instr_id, int block, int filter, int every_nth,
                                 int interval_hours, int interval_minutes, int interval_seconds,
                                 double delta);
int nv4817_get_datalogger_filter(int instr_id, int block, int* filter, int* every_nth,
                                 int* interval_hours, int* interval_minutes, int* interval_seconds,
                                 double* delta);
int nv4817_datalogger_clear_block(int instr_id, int block);
int nv4817_set_active_datalogger_block(int instr_id, int by_name, int block, char* name);
int nv4817_get_active_datalogger_block(int instr_id, int* block);
int nv4817_datalogger_read_num_counts(int instr_id, int block, int* count);
// value_text NV4817_LOG_VALUE_SIZE, date_text NV4817_LOG_DATE_SIZE,
// time_text NV4817_LOG_TIME_SIZE.
int nv4817_datalogger_read_block(int instr_id, int block, int index, char* value_text,
                                 char* date_text, char* time_text);
// Each text: NV4817_STAT_TEXT_SIZE.
int nv4817_datalogger_read_eval_values(int instr_id, int block, char* minimum, char* maximum,
                                       char* average, char* deviation);

// Keyboard access.
int nv4817_set_config_device_access(int instr_id, int meas, int expr, int prin, int comp, int cont,
                                    int mem, int comm, int stat, int reg, int scal, int dat,
                                    int cal, int date, int fast, int lim_conf, int lim_eval,
                                    int env_conf, int env_eval, int manr);
int nv4817_get_config_device_access(int instr_id, int* meas, int* expr, int* prin, int* comp,
                                    int* cont, int* mem, int* comm, int* stat, int* reg, int* scal,
                                    int* dat, int* cal, int* date, int* fast, int* lim_conf,
                                    int* lim_eval, int* env_conf, int* env_eval, int* manr);

// Printer. label_text: at most NV4817_LABEL_MAX characters when set (blanks
// replaced in place), NV4817_PRINT_LABEL_SIZE when read.
int nv4817_set_config_printer_state(int instr_id, int state);
int nv4817_printer_counter_reset(int instr_id);
int nv4817_set_config_printer_mode(int instr_id, int item_temperature, int item_number,
                                   int item_label, int item_time, int item_date,
                                   int header_interval, char* label_text, int interval_hours,
                                   int interval_minutes, int interval_seconds);
int nv4817_get_config_printer_mode(int instr_id, int* item_temperature, int* item_number,
                                   int* item_label, int* item_time, int* item_date,
                                   int* header_interval, char* label_text, int* interval_hours,
                                   int* interval_minutes, int* interval_seconds);

// Settings memories 0..32. A label: at most NV4817_LABEL_MAX characters when
// set (blanks replaced in place), NV4817_NAME_SIZE when read.
int nv4817_set_config_memory(int instr_id, int memory);
int nv4817_get_config_memory(int instr_id, int memory);
int nv4817_set_config_memory_label(int instr_id, int memory, char* label);
int nv4817_get_config_memory_label(int instr_id, int memory, char* label);

// Display.
int nv4817_set_config_display_options(int instr_id, int rang, int curr, int temp, int samp,
                                      int trig, int autom, int load,
                                      int meas);  // autom: "disp:auto"
int nv4817_get_config_display_options(int instr_id, int* rang, int* curr, int* temp, int* samp,
                                      int* trig, int* autom, int* load, int* meas);
int nv4817_set_config_display_contrast(int instr_id, double contrast);
int nv4817_get_config_display_contrast(int instr_id, double* contrast);

// System.
int nv4817_system_set_register(int instr_id, int output1, int output2, int output3);
int nv4817_system_get_register(int instr_id, int* input1, int* input2, int* input3, int* input4);
int nv4817_system_date_time(int instr_id, int hour, int minute, int second, int day, int month,
                            int year);
int nv4817_system_keyboard(int instr_id, int lock);

// Calibration.
int nv4817_cal_state(int instr_id, int state);
int nv4817_cal_fres(int instr_id, int cal_range, double value);
int nv4817_cal_20mV_mode(int instr_id, int level);
int nv4817_cal_20mV_init(int instr_id);
int nv4817_cal_20mV(int instr_id, double value1, double value2, double value3);
int nv4817_cal_voltage_mode(int instr_id, int level);
int nv4817_cal_voltage_init(int instr_id);
int nv4817_cal_voltage(int instr_id, double value1, double value2);
int nv4817_cal_current(int instr_id, double value);
int nv4817_cal_pt100_mode(int instr_id, int level, double value);
int nv4817_cal_pt100(int instr_id);
int nv4817_get_cal_status(int instr_id, int* busy);
