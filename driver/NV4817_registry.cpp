// The operations of the meter's areas by name, for the command-line tool.
#include "NV4817_registry.h"

#include <cstring>

namespace {

using K = nv4817_kind;

// Builds the lookup table once and returns it. Each entry holds the operation's name, a list of
// parameter descriptors (name, kind, and a buffer size for text outputs), and a lambda that
// unpacks an nv4817_arg array into the driver call. Descriptor k always corresponds to a[k], so
// the order of descriptors and the indices the lambda reads must change together. Integer kinds
// use the .i field, real kinds use .d, and text kinds use .text.
const std::vector<nv4817_operation>& table() {
  // A const function-local static is built on the first call and never changed afterwards. Later
  // calls, the span, and every pointer that nv4817_find_operation hands out all refer to this same
  // storage for the rest of the program. The language guarantees the initialization runs only
  // once, even if several threads make the first call together.
  static const std::vector<nv4817_operation> operations = {
      {"nv4817_send_scpi",
       {{"command", K::text_in}},
       [](int id, nv4817_arg* a) { return nv4817_send_scpi(id, a[0].text); }},
      {"nv4817_receive_scpi",
       {{"query", K::text_in}, {"answer", K::text_out, NV4817_ANSWER_SIZE}},
       [](int id, nv4817_arg* a) { return nv4817_receive_scpi(id, a[0].text, a[1].text); }},
      {"nv4817_local_gpib", {}, [](int id, nv4817_arg*) { return nv4817_local_gpib(id); }},
      {"nv4817_set_config_meas",
       {{"average_type", K::integer},
        {"average_count", K::integer},
        {"inductive", K::integer},
        {"continuous", K::integer},
        {"voltage_limit", K::integer},
        {"sequence", K::integer},
        {"speed", K::integer}},
       [](int id, nv4817_arg* a) {
         // The seven integer inputs are passed by value in descriptor order. For example, the
         // "continuous" value the caller stores in a[3].i lands in the fourth parameter. The
         // caller's array must have at least seven elements, because the lambda reads a[0] through
         // a[6] without checking the count.
         return nv4817_set_config_meas(id, a[0].i, a[1].i, a[2].i, a[3].i, a[4].i, a[5].i, a[6].i);
       }},
      {"nv4817_get_config_meas",
       {{"average_type", K::int_out},
        {"average_count", K::int_out},
        {"inductive", K::int_out},
        {"continuous", K::int_out},
        {"voltage_limit", K::int_out},
        {"sequence", K::int_out},
        {"speed", K::int_out}},
       [](int id, nv4817_arg* a) {
         // For the int_out kind, the lambda passes the addresses of the .i fields, so the driver
         // writes its results straight into the caller's argument array. The caller reads them
         // back from a[0].i through a[6].i after the call returns.
         return nv4817_get_config_meas(id, &a[0].i, &a[1].i, &a[2].i, &a[3].i, &a[4].i, &a[5].i,
                                       &a[6].i);
       }},
      {"nv4817_set_config_range",
       {{"range", K::integer}},
       [](int id, nv4817_arg* a) { return nv4817_set_config_range(id, a[0].i); }},
      {"nv4817_get_config_range",
       {{"range", K::int_out}},
       [](int id, nv4817_arg* a) { return nv4817_get_config_range(id, &a[0].i); }},
      {"nv4817_set_config_auto_range",
       {{"auto_range_low", K::integer}, {"auto_range_high", K::integer}},
       [](int id, nv4817_arg* a) { return nv4817_set_config_auto_range(id, a[0].i, a[1].i); }},
      {"nv4817_get_config_auto_range",
       {{"auto_range_low", K::int_out}, {"auto_range_high", K::int_out}},
       [](int id, nv4817_arg* a) { return nv4817_get_config_auto_range(id, &a[0].i, &a[1].i); }},
      {"nv4817_set_config_display_mode",
       {{"display_mode", K::integer}, {"reference_value", K::real}, {"resolution", K::integer}},
       [](int id, nv4817_arg* a) {
         // The kinds are mixed: the reference value sits at index 1 and is read from .d, while the
         // indices on either side use .i. The caller has to fill the field that matches each
         // descriptor's kind, or the lambda picks up whatever that field held before.
         return nv4817_set_config_display_mode(id, a[0].i, a[1].d, a[2].i);
       }},
      {"nv4817_get_config_display_mode",
       {{"display_mode", K::int_out}, {"reference_value", K::real_out}, {"resolution", K::int_out}},
       [](int id, nv4817_arg* a) {
         // This is the output twin of the setter above, with the same index-to-field pattern. The
         // results arrive in a[0].i, a[1].d and a[2].i.
         return nv4817_get_config_display_mode(id, &a[0].i, &a[1].d, &a[2].i);
       }},
      {"nv4817_meas_start", {}, [](int id, nv4817_arg*) { return nv4817_meas_start(id); }},
      {"nv4817_meas_stop", {}, [](int id, nv4817_arg*) { return nv4817_meas_stop(id); }},
      {"nv4817_meas_read",
       {{"value", K::real_out}, {"unit", K::text_out, NV4817_ANSWER_SIZE}},
       [](int id, nv4817_arg* a) { return nv4817_meas_read(id, &a[0].d, a[1].text); }},
      {"nv4817_meas_read_string",
       {{"text", K::text_out, NV4817_ANSWER_SIZE}},
       [](int id, nv4817_arg* a) { return nv4817_meas_read_string(id, a[0].text); }},
      {"nv4817_spoll",
       {{"status_byte", K::int_out}},
       [](int id, nv4817_arg* a) { return nv4817_spoll(id, &a[0].i); }},
      {"nv4817_read_oper_event_reg",
       {{"value", K::int_out}},
       [](int id, nv4817_arg* a) { return nv4817_read_oper_event_reg(id, &a[0].i); }},
      {"nv4817_read_quest_reg",
       {{"value", K::int_out}},
       [](int id, nv4817_arg* a) { return nv4817_read_quest_reg(id, &a[0].i); }},
      {"nv4817_read_std_event_reg",
       {{"value", K::int_out}},
       [](int id, nv4817_arg* a) { return nv4817_read_std_event_reg(id, &a[0].i); }},
      {"nv4817_read_quest_fres_reg",
       {{"value", K::int_out}},
       [](int id, nv4817_arg* a) { return nv4817_read_quest_fres_reg(id, &a[0].i); }},
      {"nv4817_system_error", {}, [](int id, nv4817_arg*) { return nv4817_system_error(id); }},
      {"nv4817_get_exe_error", {}, [](int id, nv4817_arg*) { return nv4817_get_exe_error(id); }},
      {"nv4817_set_envelope_state",
       {{"state", K::integer}},
       [](int id, nv4817_arg* a) { return nv4817_set_envelope_state(id, a[0].i); }},
      {"nv4817_get_envelope_state",
       {{"state", K::int_out}},
       [](int id, nv4817_arg* a) { return nv4817_get_envelope_state(id, &a[0].i); }},
      {"nv4817_envelope_read_report",
       {{"report_text1", K::text_out, NV4817_REPORT_SIZE},
        {"report_text2", K::text_out, NV4817_REPORT_SIZE},
        {"report_text3", K::text_out, NV4817_REPORT_SIZE}},
       [](int id, nv4817_arg* a) {
         // Each text_out descriptor carries NV4817_REPORT_SIZE, but the lambda passes only the
         // bare .text pointer and no length. The buffer behind each of a[0].text to a[2].text
         // therefore has to be at least as large as the descriptor states before the call.
         return nv4817_envelope_read_report(id, a[0].text, a[1].text, a[2].text);
       }},
      {"nv4817_envelope_clear", {}, [](int id, nv4817_arg*) { return nv4817_envelope_clear(id); }},
      {"nv4817_set_config_comparator_mode",
       {{"state", K::integer}, {"relative", K::integer}, {"fault_mode", K::integer}},
       [](int id, nv4817_arg* a) {
         // The three comparator settings are integer inputs at a[0] to a[2], in descriptor order.
         return nv4817_set_config_comparator_mode(id, a[0].i, a[1].i, a[2].i);
       }},
      {"nv4817_get_config_comparator_mode",
       {{"state", K::int_out}, {"relative", K::int_out}, {"fault_mode", K::int_out}},
       [](int id, nv4817_arg* a) {
         // This reads back the same three settings into a[0].i, a[1].i and a[2].i through their
         // addresses.
         return nv4817_get_config_comparator_mode(id, &a[0].i, &a[1].i, &a[2].i);
       }},
      {"nv4817_set_config_2_limit_comparator",
       {{"lower", K::real}, {"upper", K::real}},
       [](int id, nv4817_arg* a) {
         // The two limits are real inputs, so the lambda reads a[0].d for the lower limit and
         // a[1].d for the upper one.
         return nv4817_set_config_2_limit_comparator(id, a[0].d, a[1].d);
       }},
      {"nv4817_get_config_2_limit_comparator",
       {{"lower", K::real_out}, {"upper", K::real_out}},
       [](int id, nv4817_arg* a) {
         // The two limits are returned into the .d fields of the first two array elements.
         return nv4817_get_config_2_limit_comparator(id, &a[0].d, &a[1].d);
       }},
      {"nv4817_set_config_4_limit_comparator",
       {{"gw1", K::real}, {"gw2", K::real}, {"gw3", K::real}, {"gw4", K::real}},
       [](int id, nv4817_arg* a) {
         // There are four real inputs, named gw1 to gw4, read from a[0].d through a[3].d in that
         // order.
         return nv4817_set_config_4_limit_comparator(id, a[0].d, a[1].d, a[2].d, a[3].d);
       }},
      {"nv4817_get_config_4_limit_comparator",
       {{"gw1", K::real_out}, {"gw2", K::real_out}, {"gw3", K::real_out}, {"gw4", K::real_out}},
       [](int id, nv4817_arg* a) {
         // The four real outputs are written through the addresses of a[0].d to a[3].d.
         return nv4817_get_config_4_limit_comparator(id, &a[0].d, &a[1].d, &a[2].d, &a[3].d);
       }},
      {"nv4817_comparator_2_limit_report",
       {{"count1", K::int_out}, {"count2", K::int_out}, {"count3", K::int_out}},
       [](int id, nv4817_arg* a) {
         // The three counts come back as integers in a[0].i to a[2].i.
         return nv4817_comparator_2_limit_report(id, &a[0].i, &a[1].i, &a[2].i);
       }},
      {"nv4817_comparator_4_limit_report",
       {{"count1", K::int_out},
        {"count2", K::int_out},
        {"count3", K::int_out},
        {"count4", K::int_out},
        {"count5", K::int_out}},
       [](int id, nv4817_arg* a) {
         // The five count descriptors map to a[0] through a[4], so the caller's array must have at
         // least five elements. This is two more than the two-limit report above needs.
         return nv4817_comparator_4_limit_report(id, &a[0].i, &a[1].i, &a[2].i, &a[3].i, &a[4].i);
       }},
      {"nv4817_comparator_clear",
       {},
       [](int id, nv4817_arg*) { return nv4817_comparator_clear(id); }},
      {"nv4817_set_config_temp_compensation",
       {{"state", K::integer},
        {"sensor", K::integer},
        {"reference_temperature", K::real},
        {"manual_temperature", K::real}},
       [](int id, nv4817_arg* a) {
         // The kinds switch halfway through the list: state and sensor are integers at indices 0
         // and 1, and the two temperatures are reals at indices 2 and 3.
         return nv4817_set_config_temp_compensation(id, a[0].i, a[1].i, a[2].d, a[3].d);
       }},
      {"nv4817_get_config_temp_compensation",
       {{"state", K::int_out},
        {"sensor", K::int_out},
        {"reference_temperature", K::real_out},
        {"manual_temperature", K::real_out}},
       [](int id, nv4817_arg* a) {
         // The outputs follow the same split, with .i written at indices 0 and 1 and .d written at
         // indices 2 and 3.
         return nv4817_get_config_temp_compensation(id, &a[0].i, &a[1].i, &a[2].d, &a[3].d);
       }},
      {"nv4817_get_temp_value",
       {{"temperature", K::real_out}},
       [](int id, nv4817_arg* a) { return nv4817_get_temp_value(id, &a[0].d); }},
      {"nv4817_set_config_scale_pt100",
       {{"scale1", K::real}, {"scale2", K::real}, {"scale3", K::real}},
       [](int id, nv4817_arg* a) {
         // The three scale factors are real inputs read from a[0].d to a[2].d.
         return nv4817_set_config_scale_pt100(id, a[0].d, a[1].d, a[2].d);
       }},
      {"nv4817_get_config_scale_pt100",
       {{"scale1", K::real_out}, {"scale2", K::real_out}, {"scale3", K::real_out}},
       [](int id, nv4817_arg* a) {
         // The three scale factors come back in the .d fields of the first three elements.
         return nv4817_get_config_scale_pt100(id, &a[0].d, &a[1].d, &a[2].d);
       }},
      {"nv4817_set_config_scale_ui_input",
       {{"input", K::integer},
        {"signal_low", K::real},
        {"signal_high", K::real},
        {"temperature_low", K::real},
        {"temperature_high", K::real}},
       [](int id, nv4817_arg* a) {
         // The first argument selects the input as an integer in .i. The four scaling values that
         // follow are reals in a[1].d to a[4].d.
         return nv4817_set_config_scale_ui_input(id, a[0].i, a[1].d, a[2].d, a[3].d, a[4].d);
       }},
      {"nv4817_get_config_scale_ui_input",
       {{"input", K::integer},
        {"signal_low", K::real_out},
        {"signal_high", K::real_out},
        {"temperature_low", K::real_out},
        {"temperature_high", K::real_out}},
       [](int id, nv4817_arg* a) {
         // The input selector stays an integer input even in this getter, so the caller must set
         // a[0].i before the call. Only a[1] through a[4] receive results.
         return nv4817_get_config_scale_ui_input(id, a[0].i, &a[1].d, &a[2].d, &a[3].d, &a[4].d);
       }},
      {"nv4817_set_config_temp_coefficient",
       {{"number", K::integer}, {"coefficient", K::integer}},
       [](int id, nv4817_arg* a) {
         // Both the coefficient number and its value are integer inputs.
         return nv4817_set_config_temp_coefficient(id, a[0].i, a[1].i);
       }},
      {"nv4817_get_config_temp_coefficient",
       {{"number", K::integer}, {"coefficient", K::int_out}},
       [](int id, nv4817_arg* a) {
         // The number is an input that picks which coefficient to read, and the value is written
         // back into a[1].i.
         return nv4817_get_config_temp_coefficient(id, a[0].i, &a[1].i);
       }},
      {"nv4817_set_active_temp_coefficient",
       {{"number", K::integer}},
       [](int id, nv4817_arg* a) { return nv4817_set_active_temp_coefficient(id, a[0].i); }},
      {"nv4817_get_active_temp_coefficient",
       {{"selection", K::int_out}},
       [](int id, nv4817_arg* a) { return nv4817_get_active_temp_coefficient(id, &a[0].i); }},
      {"nv4817_set_datalogger_state",
       {{"state", K::integer}},
       [](int id, nv4817_arg* a) { return nv4817_set_datalogger_state(id, a[0].i); }},
      {"nv4817_get_datalogger_state",
       {{"state", K::int_out}},
       [](int id, nv4817_arg* a) { return nv4817_get_datalogger_state(id, &a[0].i); }},
      {"nv4817_set_datalogger_name",
       {{"block", K::integer}, {"name", K::text_in}},
       [](int id, nv4817_arg* a) { return nv4817_set_datalogger_name(id, a[0].i, a[1].text); }},
      {"nv4817_get_datalogger_name",
       {{"block", K::integer}, {"name", K::text_out, NV4817_NAME_SIZE}},
       [](int id, nv4817_arg* a) { return nv4817_get_datalogger_name(id, a[0].i, a[1].text); }},
      {"nv4817_set_datalogger_block_size",
       {{"block", K::integer}, {"size", K::integer}},
       [](int id, nv4817_arg* a) { return nv4817_set_datalogger_block_size(id, a[0].i, a[1].i); }},
      {"nv4817_get_datalogger_block_size",
       {{"block", K::integer}, {"size", K::int_out}},
       [](int id, nv4817_arg* a) { return nv4817_get_datalogger_block_size(id, a[0].i, &a[1].i); }},
      {"nv4817_set_datalogger_filter",
       {{"block", K::integer},
        {"filter", K::integer},
        {"every_nth", K::integer},
        {"interval_hours", K::integer},
        {"interval_minutes", K::integer},
        {"interval_seconds", K::integer},
        {"delta", K::real}},
       [](int id, nv4817_arg* a) {
         // The first six arguments are integers and the last is a real. The delta value must
         // therefore be placed in a[6].d, not a[6].i.
         return nv4817_set_datalogger_filter(id, a[0].i, a[1].i, a[2].i, a[3].i, a[4].i, a[5].i,
                                             a[6].d);
       }},
      {"nv4817_get_datalogger_filter",
       {{"block", K::integer},
        {"filter", K::int_out},
        {"every_nth", K::int_out},
        {"interval_hours", K::int_out},
        {"interval_minutes", K::int_out},
        {"interval_seconds", K::int_out},
        {"delta", K::real_out}},
       [](int id, nv4817_arg* a) {
         // The block at index 0 is an input that the caller fills. Indices 1 to 6 are outputs,
         // written into five .i fields and one .d field.
         return nv4817_get_datalogger_filter(id, a[0].i, &a[1].i, &a[2].i, &a[3].i, &a[4].i,
                                             &a[5].i, &a[6].d);
       }},
      {"nv4817_datalogger_clear_block",
       {{"block", K::integer}},
       [](int id, nv4817_arg* a) { return nv4817_datalogger_clear_block(id, a[0].i); }},
      {"nv4817_set_active_datalogger_block",
       {{"by_name", K::integer}, {"block", K::integer}, {"name", K::text_in}},
       [](int id, nv4817_arg* a) {
         // The name at index 2 is a text input, passed as the caller's pointer, alongside the two
         // integer inputs by_name and block.
         return nv4817_set_active_datalogger_block(id, a[0].i, a[1].i, a[2].text);
       }},
      {"nv4817_get_active_datalogger_block",
       {{"block", K::int_out}},
       [](int id, nv4817_arg* a) { return nv4817_get_active_datalogger_block(id, &a[0].i); }},
      {"nv4817_datalogger_read_num_counts",
       {{"block", K::integer}, {"count", K::int_out}},
       [](int id, nv4817_arg* a) {
         // The block is an input, and the count of stored entries returns in a[1].i.
         return nv4817_datalogger_read_num_counts(id, a[0].i, &a[1].i);
       }},
      {"nv4817_datalogger_read_block",
       {{"block", K::integer},
        {"index", K::integer},
        {"value_text", K::text_out, NV4817_LOG_VALUE_SIZE},
        {"date_text", K::text_out, NV4817_LOG_DATE_SIZE},
        {"time_text", K::text_out, NV4817_LOG_TIME_SIZE}},
       [](int id, nv4817_arg* a) {
         // Block and index are integer inputs. The three text outputs each take their own size
         // constant for value, date and time, so the caller must size the three buffers
         // individually rather than all alike.
         return nv4817_datalogger_read_block(id, a[0].i, a[1].i, a[2].text, a[3].text, a[4].text);
       }},
      {"nv4817_datalogger_read_eval_values",
       {{"block", K::integer},
        {"minimum", K::text_out, NV4817_STAT_TEXT_SIZE},
        {"maximum", K::text_out, NV4817_STAT_TEXT_SIZE},
        {"average", K::text_out, NV4817_STAT_TEXT_SIZE},
        {"deviation", K::text_out, NV4817_STAT_TEXT_SIZE}},
       [](int id, nv4817_arg* a) {
         // Block is the only input. The minimum, maximum, average and deviation arrive as text,
         // not as reals, each in a buffer of NV4817_STAT_TEXT_SIZE.
         return nv4817_datalogger_read_eval_values(id, a[0].i, a[1].text, a[2].text, a[3].text,
                                                   a[4].text);
       }},
      {"nv4817_set_config_device_access",
       {{"meas", K::integer},
        {"expr", K::integer},
        {"prin", K::integer},
        {"comp", K::integer},
        {"cont", K::integer},
        {"mem", K::integer},
        {"comm", K::integer},
        {"stat", K::integer},
        {"reg", K::integer},
        {"scal", K::integer},
        {"dat", K::integer},
        {"cal", K::integer},
        {"date", K::integer},
        {"fast", K::integer},
        {"lim_conf", K::integer},
        {"lim_eval", K::integer},
        {"env_conf", K::integer},
        {"env_eval", K::integer},
        {"manr", K::integer}},
       [](int id, nv4817_arg* a) {
         // Nineteen integer flags are forwarded, a[0] through a[18], in the same order as the
         // descriptors. The caller's array therefore needs at least nineteen elements.
         return nv4817_set_config_device_access(
             id, a[0].i, a[1].i, a[2].i, a[3].i, a[4].i, a[5].i, a[6].i, a[7].i, a[8].i, a[9].i,
             a[10].i, a[11].i, a[12].i, a[13].i, a[14].i, a[15].i, a[16].i, a[17].i, a[18].i);
       }},
      {"nv4817_get_config_device_access",
       {{"meas", K::int_out},
        {"expr", K::int_out},
        {"prin", K::int_out},
        {"comp", K::int_out},
        {"cont", K::int_out},
        {"mem", K::int_out},
        {"comm", K::int_out},
        {"stat", K::int_out},
        {"reg", K::int_out},
        {"scal", K::int_out},
        {"dat", K::int_out},
        {"cal", K::int_out},
        {"date", K::int_out},
        {"fast", K::int_out},
        {"lim_conf", K::int_out},
        {"lim_eval", K::int_out},
        {"env_conf", K::int_out},
        {"env_eval", K::int_out},
        {"manr", K::int_out}},
       [](int id, nv4817_arg* a) {
         // This mirrors the setter with nineteen int_out descriptors, so every one of the nineteen
         // .i fields is written through its address.
         return nv4817_get_config_device_access(id, &a[0].i, &a[1].i, &a[2].i, &a[3].i, &a[4].i,
                                                &a[5].i, &a[6].i, &a[7].i, &a[8].i, &a[9].i,
                                                &a[10].i, &a[11].i, &a[12].i, &a[13].i, &a[14].i,
                                                &a[15].i, &a[16].i, &a[17].i, &a[18].i);
       }},
      {"nv4817_set_config_printer_state",
       {{"state", K::integer}},
       [](int id, nv4817_arg* a) { return nv4817_set_config_printer_state(id, a[0].i); }},
      {"nv4817_printer_counter_reset",
       {},
       [](int id, nv4817_arg*) { return nv4817_printer_counter_reset(id); }},
      {"nv4817_set_config_printer_mode",
       {{"item_temperature", K::integer},
        {"item_number", K::integer},
        {"item_label", K::integer},
        {"item_time", K::integer},
        {"item_date", K::integer},
        {"header_interval", K::integer},
        {"label_text", K::text_in},
        {"interval_hours", K::integer},
        {"interval_minutes", K::integer},
        {"interval_seconds", K::integer}},
       [](int id, nv4817_arg* a) {
         // A text input sits in the middle of the list at index 6, so the lambda reads a[6].text
         // there. The .i fields resume at indices 7 to 9 for the interval.
         return nv4817_set_config_printer_mode(id, a[0].i, a[1].i, a[2].i, a[3].i, a[4].i, a[5].i,
                                               a[6].text, a[7].i, a[8].i, a[9].i);
       }},
      {"nv4817_get_config_printer_mode",
       {{"item_temperature", K::int_out},
        {"item_number", K::int_out},
        {"item_label", K::int_out},
        {"item_time", K::int_out},
        {"item_date", K::int_out},
        {"header_interval", K::int_out},
        {"label_text", K::text_out, NV4817_PRINT_LABEL_SIZE},
        {"interval_hours", K::int_out},
        {"interval_minutes", K::int_out},
        {"interval_seconds", K::int_out}},
       [](int id, nv4817_arg* a) {
         // The label output at index 6 is a text buffer of NV4817_PRINT_LABEL_SIZE, passed as a
         // pointer. Every other output is passed as the address of an .i field.
         return nv4817_get_config_printer_mode(id, &a[0].i, &a[1].i, &a[2].i, &a[3].i, &a[4].i,
                                               &a[5].i, a[6].text, &a[7].i, &a[8].i, &a[9].i);
       }},
      {"nv4817_set_config_memory",
       {{"memory", K::integer}},
       [](int id, nv4817_arg* a) { return nv4817_set_config_memory(id, a[0].i); }},
      {"nv4817_get_config_memory",
       {{"memory", K::integer}},
       [](int id, nv4817_arg* a) { return nv4817_get_config_memory(id, a[0].i); }},
      {"nv4817_set_config_memory_label",
       {{"memory", K::integer}, {"label", K::text_in}},
       [](int id, nv4817_arg* a) { return nv4817_set_config_memory_label(id, a[0].i, a[1].text); }},
      {"nv4817_get_config_memory_label",
       {{"memory", K::integer}, {"label", K::text_out, NV4817_NAME_SIZE}},
       [](int id, nv4817_arg* a) { return nv4817_get_config_memory_label(id, a[0].i, a[1].text); }},
      {"nv4817_set_config_display_options",
       {{"rang", K::integer},
        {"curr", K::integer},
        {"temp", K::integer},
        {"samp", K::integer},
        {"trig", K::integer},
        {"auto", K::integer},
        {"load", K::integer},
        {"meas", K::integer}},
       [](int id, nv4817_arg* a) {
         // The eight display flags are integer inputs read from a[0].i to a[7].i.
         return nv4817_set_config_display_options(id, a[0].i, a[1].i, a[2].i, a[3].i, a[4].i,
                                                  a[5].i, a[6].i, a[7].i);
       }},
      {"nv4817_get_config_display_options",
       {{"rang", K::int_out},
        {"curr", K::int_out},
        {"temp", K::int_out},
        {"samp", K::int_out},
        {"trig", K::int_out},
        {"auto", K::int_out},
        {"load", K::int_out},
        {"meas", K::int_out}},
       [](int id, nv4817_arg* a) {
         // The eight display flags come back in the .i fields of a[0] to a[7].
         return nv4817_get_config_display_options(id, &a[0].i, &a[1].i, &a[2].i, &a[3].i, &a[4].i,
                                                  &a[5].i, &a[6].i, &a[7].i);
       }},
      {"nv4817_set_config_display_contrast",
       {{"contrast", K::real}},
       [](int id, nv4817_arg* a) { return nv4817_set_config_display_contrast(id, a[0].d); }},
      {"nv4817_get_config_display_contrast",
       {{"contrast", K::real_out}},
       [](int id, nv4817_arg* a) { return nv4817_get_config_display_contrast(id, &a[0].d); }},
      {"nv4817_system_set_register",
       {{"output1", K::integer}, {"output2", K::integer}, {"output3", K::integer}},
       [](int id, nv4817_arg* a) {
         // The setter takes three integer outputs, while the matching getter below returns four
         // inputs. The two descriptor lists differ in length and are not mirror images of each
         // other.
         return nv4817_system_set_register(id, a[0].i, a[1].i, a[2].i);
       }},
      {"nv4817_system_get_register",
       {{"input1", K::int_out},
        {"input2", K::int_out},
        {"input3", K::int_out},
        {"input4", K::int_out}},
       [](int id, nv4817_arg* a) {
         // The four input states are written into a[0].i to a[3].i.
         return nv4817_system_get_register(id, &a[0].i, &a[1].i, &a[2].i, &a[3].i);
       }},
      {"nv4817_system_date_time",
       {{"hour", K::integer},
        {"minute", K::integer},
        {"second", K::integer},
        {"day", K::integer},
        {"month", K::integer},
        {"year", K::integer}},
       [](int id, nv4817_arg* a) {
         // The arguments are passed in the order hour, minute, second, day, month, year. The
         // caller must fill a[0] to a[5] in exactly that order, because the lambda forwards them
         // unchanged.
         return nv4817_system_date_time(id, a[0].i, a[1].i, a[2].i, a[3].i, a[4].i, a[5].i);
       }},
      {"nv4817_system_keyboard",
       {{"lock", K::integer}},
       [](int id, nv4817_arg* a) { return nv4817_system_keyboard(id, a[0].i); }},
      {"nv4817_cal_state",
       {{"state", K::integer}},
       [](int id, nv4817_arg* a) { return nv4817_cal_state(id, a[0].i); }},
      {"nv4817_cal_fres",
       {{"cal_range", K::integer}, {"value", K::real}},
       [](int id, nv4817_arg* a) { return nv4817_cal_fres(id, a[0].i, a[1].d); }},
      {"nv4817_cal_20mV_mode",
       {{"level", K::integer}},
       [](int id, nv4817_arg* a) { return nv4817_cal_20mV_mode(id, a[0].i); }},
      {"nv4817_cal_20mV_init", {}, [](int id, nv4817_arg*) { return nv4817_cal_20mV_init(id); }},
      {"nv4817_cal_20mV",
       {{"value1", K::real}, {"value2", K::real}, {"value3", K::real}},
       [](int id, nv4817_arg* a) { return nv4817_cal_20mV(id, a[0].d, a[1].d, a[2].d); }},
      {"nv4817_cal_voltage_mode",
       {{"level", K::integer}},
       [](int id, nv4817_arg* a) { return nv4817_cal_voltage_mode(id, a[0].i); }},
      {"nv4817_cal_voltage_init",
       {},
       [](int id, nv4817_arg*) { return nv4817_cal_voltage_init(id); }},
      {"nv4817_cal_voltage",
       {{"value1", K::real}, {"value2", K::real}},
       [](int id, nv4817_arg* a) { return nv4817_cal_voltage(id, a[0].d, a[1].d); }},
      {"nv4817_cal_current",
       {{"value", K::real}},
       [](int id, nv4817_arg* a) { return nv4817_cal_current(id, a[0].d); }},
      {"nv4817_cal_pt100_mode",
       {{"level", K::integer}, {"value", K::real}},
       [](int id, nv4817_arg* a) { return nv4817_cal_pt100_mode(id, a[0].i, a[1].d); }},
      {"nv4817_cal_pt100", {}, [](int id, nv4817_arg*) { return nv4817_cal_pt100(id); }},
      {"nv4817_get_cal_status",
       {{"busy", K::int_out}},
       [](int id, nv4817_arg* a) { return nv4817_get_cal_status(id, &a[0].i); }},
  };
  // The result is returned by reference, so callers see the single static vector and no copy is
  // made.
  return operations;
}

}  // namespace

// The span is built from the const static vector and views its storage directly. Its begin pointer
// and length stay valid for the program's lifetime, because the table is never resized after it is
// built.
std::span<const nv4817_operation> nv4817_operations() { return table(); }

// Looks up an operation by its full name, including the nv4817_ prefix, using an exact,
// case-sensitive comparison. For example, "nv4817_meas_start" matches, but "meas_start" and
// "NV4817_meas_start" do not.
const nv4817_operation* nv4817_find_operation(const char* name) {
  // A null name returns early, because passing a null pointer to strcmp is undefined behavior.
  if (!name) return nullptr;
  // The search is a linear scan in table order, so if two entries shared a name the earlier one
  // would win. Each lookup costs one strcmp per entry until a match is found.
  for (const nv4817_operation& op : table())
    if (std::strcmp(op.name, name) == 0) return &op;
  // An unknown name yields nullptr, which the caller has to check before using the descriptors or
  // calling the lambda.
  return nullptr;
}
