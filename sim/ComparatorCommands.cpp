// Comparator (two or four limits, class counters) and envelope monitoring.
#include "Commands.h"
#include "MeasureArgs.h"
#include "Measurement.h"
#include "MeterState.h"

namespace tsim {

namespace {

MeasureSettings& ms(Call& c) { return c.meter.settings.measure; }

void set_state(Call& c) { switch_arg(c, 0, ms(c).comparator_on); }
void state(Call& c) { answer_switch(c, ms(c).comparator_on); }

void set_relative(Call& c) { switch_arg(c, 0, ms(c).relative_limits); }
void relative(Call& c) { answer_switch(c, ms(c).relative_limits); }

void set_fault(Call& c) {
  int i;
  // Index 0 is NONE and 1 is UPPer; the query answers the short form "UPP".
  if (choice_arg(c, 0, {"NONE", "UPPer"}, i)) ms(c).fault_upper = i == 1;
}
void fault(Call& c) { c.answer(ms(c).fault_upper ? "UPP" : "NONE"); }

void set_count(Call& c) {
  long v;
  // integer_arg admits 2..4, so 3 is turned away separately with the same range error.
  if (!c.integer_arg(0, 2, 4, v)) return;
  if (v == 3) {
    c.error(-222, "Data out of range");
    return;
  }
  // The classes change with the count; counts of the old ones mean nothing.
  if (ms(c).limit_count != int(v)) c.meter.measure_rt.class_counts = {};
  // Stored even when unchanged; the counts are kept then.
  ms(c).limit_count = int(v);
}
void count(Call& c) { c.answer(std::to_string(ms(c).limit_count)); }

// Limit handlers by index into GW1..GW4; two limits use GW2 and GW3.
template <int Index>
void set_limit(Call& c) {
  resistance_arg(c, 0, ms(c).limits[Index]);
}
template <int Index>
void limit(Call& c) {
  // Formatted by setting_text against range_now, the range currently in use.
  c.answer(setting_text(ms(c).limits[Index], range_now(c.meter)));
}

// Answers as a switch whether limits_consistent accepts the current limits; no limit is changed.
void acknowledge(Call& c) { answer_switch(c, limits_consistent(ms(c))); }

// "LOW 0,PASS 12,HIGH 1": one item per class, lowest first.
void report(Call& c) {
  // n limits make n + 1 classes, so two limits give three items from class_counts[0..2] and four
  // give five.
  const int n = ms(c).limit_count;
  std::string text;
  for (int cls = 1; cls <= n + 1; ++cls) {
    if (cls > 1) text += ',';
    text += class_label(n, cls);
    // class_counts is indexed from 0 while classes count from 1.
    text += ' ' + std::to_string(c.meter.measure_rt.class_counts[cls - 1]);
  }
  c.answer(text);
}
// Only the counters are zeroed; limits and count stay.
void clear_counts(Call& c) { c.meter.measure_rt.class_counts = {}; }

void set_envelope(Call& c) { switch_arg(c, 0, ms(c).envelope_on); }
void envelope(Call& c) { answer_switch(c, ms(c).envelope_on); }
void envelope_data(Call& c) { c.answer(envelope_report(c.meter)); }
// Zeros envelope_count alone; envelope_on keeps its value.
void envelope_clear(Call& c) { c.meter.measure_rt.envelope_count = 0; }

}  // namespace

// LOWer/UPPer and GW2/GW3 reach the same handlers, so either name sets and reads the same limit;
// each setting has a "?" twin that answers it.
std::vector<CommandSpec> comparator_commands() {
  return {
      {"CALCulate:LIMit:STATe", 1, set_state},
      {"CALCulate:LIMit:STATe?", 0, state},
      {"CALCulate:LIMit:RELative", 1, set_relative},
      {"CALCulate:LIMit:RELative?", 0, relative},
      {"CALCulate:LIMit:FAULt", 1, set_fault},
      {"CALCulate:LIMit:FAULt?", 0, fault},
      {"CALCulate:LIMit:COUNt", 1, set_count},
      {"CALCulate:LIMit:COUNt?", 0, count},
      {"CALCulate:LIMit:LOWer", 1, set_limit<1>},
      {"CALCulate:LIMit:LOWer?", 0, limit<1>},
      {"CALCulate:LIMit:UPPer", 1, set_limit<2>},
      {"CALCulate:LIMit:UPPer?", 0, limit<2>},
      {"CALCulate:LIMit:GW1", 1, set_limit<0>},
      {"CALCulate:LIMit:GW1?", 0, limit<0>},
      {"CALCulate:LIMit:GW2", 1, set_limit<1>},
      {"CALCulate:LIMit:GW2?", 0, limit<1>},
      {"CALCulate:LIMit:GW3", 1, set_limit<2>},
      {"CALCulate:LIMit:GW3?", 0, limit<2>},
      {"CALCulate:LIMit:GW4", 1, set_limit<3>},
      {"CALCulate:LIMit:GW4?", 0, limit<3>},
      {"CALCulate:LIMit:ACKNowledge?", 0, acknowledge},
      {"CALCulate:LIMit:REPort?", 0, report},
      {"CALCulate:LIMit:CLEar", 0, clear_counts},
      {"SENSe:ENVelope:STATe", 1, set_envelope},
      {"SENSe:ENVelope:STATe?", 0, envelope},
      {"SENSe:ENVelope:REPort[:DATA]?", 0, envelope_data},
      {"SENSe:ENVelope:CLEar", 0, envelope_clear},
  };
}

}  // namespace tsim
