// Measurement configuration, ranges and display mode; the state dump of
// the whole measuring side.
#include <cmath>
#include <sstream>

#include "Commands.h"
#include "MeasureArgs.h"
#include "Measurement.h"
#include "MeterState.h"

namespace tsim {

namespace {

// Shorthand for the meter's measurement settings. Every setter and query below reads and writes
// the same MeasureSettings through it.
MeasureSettings& ms(Call& c) { return c.meter.settings.measure; }

// The answer tables are indexed by the enum's integer value. Their order must match the enum and
// the choice lists in the setters: "REPeat" is choice 1, stored as AverageType(1), and answered as
// kAverageAnswers[1], "REP".
const char* const kAverageAnswers[] = {"MOV", "REP"};
const char* const kSequenceAnswers[] = {"REFC", "NONC", "ONEC", "STAN"};
const char* const kSpeedAnswers[] = {"MIN", "MED", "MAX", "STAN"};
const char* const kDisplayAnswers[] = {"OHM", "DELTA", "LIMIT"};
// Used only by the dump, for temp_source. Its order follows the TempSource cases Manual, Pt100,
// VoltageInput and CurrentInput.
const char* const kSourceNames[] = {"MAN", "PT100", "UINP", "IINP"};
// These are the only two resolutions set_resolution accepts. fine_resolution records which of them
// is in force.
constexpr double kCoarseResolution = 0.0005;
constexpr double kFineResolution = 0.00005;

// The setting changes only when choice_arg matches the argument. The matched index becomes the
// enum value directly.
void set_average_type(Call& c) {
  int i;
  if (choice_arg(c, 0, {"MOVing", "REPeat"}, i)) ms(c).average_type = AverageType(i);
}
void average_type(Call& c) { c.answer(kAverageAnswers[int(ms(c).average_type)]); }

// Accepts counts from 0 to 100. The engine treats 0 like 1, because averaged_samples takes at
// least one. The moving window is cleared so that samples gathered under the old count are not
// averaged with new ones.
void set_average_count(Call& c) {
  long v;
  if (c.integer_arg(0, 0, 100, v)) {
    ms(c).average_count = int(v);
    c.meter.measure_rt.moving_window.clear();
  }
}
void average_count(Call& c) { c.answer(std::to_string(ms(c).average_count)); }

void set_load(Call& c) {
  int i;
  // Only the second choice, "COMPlex", selects the inductive load.
  if (choice_arg(c, 0, {"REAL", "COMPlex"}, i)) ms(c).inductive_load = i == 1;
}
void load(Call& c) { c.answer(ms(c).inductive_load ? "COMP" : "REAL"); }

// switch_arg writes straight into the setting field.
void set_continuous(Call& c) { switch_arg(c, 0, ms(c).continuous); }
void continuous(Call& c) { answer_switch(c, ms(c).continuous); }

void set_voltage_limit(Call& c) { switch_arg(c, 0, ms(c).voltage_limit); }
void voltage_limit(Call& c) { answer_switch(c, ms(c).voltage_limit); }

void set_sequence(Call& c) {
  int i;
  if (choice_arg(c, 0, {"REFC", "NONC", "ONEC", "STANdard"}, i)) ms(c).sequence = Sequence(i);
}
void sequence(Call& c) { c.answer(kSequenceAnswers[int(ms(c).sequence)]); }

void set_speed(Call& c) {
  int i;
  if (choice_arg(c, 0, {"MINimum", "MEDium", "MAXimum", "STANdard"}, i)) ms(c).speed = Speed(i);
}
void speed(Call& c) { c.answer(kSpeedAnswers[int(ms(c).speed)]); }

void set_auto_range(Call& c) { switch_arg(c, 0, ms(c).auto_range); }
void auto_range(Call& c) { answer_switch(c, ms(c).auto_range); }

// The early return on a bad range leaves both the manual range and automatic ranging as they were.
void set_manual_range(Call& c) {
  int range;
  if (!range_arg(c, 0, range)) return;
  ms(c).manual_range = range;
  ms(c).auto_range = false;  // choosing a range ends automatic ranging
}
void manual_range(Call& c) { c.answer(range_text(ms(c).manual_range)); }
// The range is worked out from the settings and the current resistance, not taken from the last
// reading. For example, with automatic ranging, limits 3..5 and 150 ohms, range_for returns 4,
// "200OHM".
void range_in_use(Call& c) { c.answer(range_text(range_now(c.meter))); }

// The limits are stored as given and may cross for a while. range_for orders them before
// searching.
void set_range_low(Call& c) { range_arg(c, 0, ms(c).auto_low); }
void range_low(Call& c) { c.answer(range_text(ms(c).auto_low)); }
void set_range_high(Call& c) { range_arg(c, 0, ms(c).auto_high); }
void range_high(Call& c) { c.answer(range_text(ms(c).auto_high)); }

void set_display_mode(Call& c) {
  int i;
  if (choice_arg(c, 0, {"OHM", "DELTa", "LIMit"}, i)) ms(c).display_mode = DisplayMode(i);
}
void display_mode(Call& c) { c.answer(kDisplayAnswers[int(ms(c).display_mode)]); }

void set_reference(Call& c) { resistance_arg(c, 0, ms(c).reference_ohms); }
// The reference is stored in ohms. The query shows it in the scale of the range in use now, so the
// same value reads in OHM or KOHM depending on that range.
void reference(Call& c) { c.answer(setting_text(ms(c).reference_ohms, range_now(c.meter))); }

// real_arg first bounds the value to 0..1. After that, only a value within 1e-9 of one of the two
// resolutions is accepted. For example, 0.00005 selects fine and 0.0005 selects coarse, while
// 0.001 passes real_arg but raises -222 and leaves the setting unchanged.
void set_resolution(Call& c) {
  double v;
  if (!real_arg(c, 0, 0.0, 1.0, v)) return;
  if (std::fabs(v - kCoarseResolution) < 1e-9) {
    ms(c).fine_resolution = false;
  } else if (std::fabs(v - kFineResolution) < 1e-9) {
    ms(c).fine_resolution = true;
  } else {
    c.error(-222, "Data out of range");
  }
}
void resolution(Call& c) { c.answer(ms(c).fine_resolution ? "0.00005" : "0.0005"); }

// Formats switches as "1" or "0" for the dump lines.
const char* on_off(bool on) { return on ? "1" : "0"; }

}  // namespace

// Pairs each setter, which takes one argument, with its query, which ends in '?' and takes none.
// Each entry holds the command header, its argument count and its handler.
std::vector<CommandSpec> measurement_commands() {
  return {
      {"SENSe:AVERage:TCONtrol", 1, set_average_type},
      {"SENSe:AVERage:TCONtrol?", 0, average_type},
      {"SENSe:AVERage:COUNt", 1, set_average_count},
      {"SENSe:AVERage:COUNt?", 0, average_count},
      {"SENSe:FRESistance:LOAD", 1, set_load},
      {"SENSe:FRESistance:LOAD?", 0, load},
      {"INITiate:CONTinuous", 1, set_continuous},
      {"INITiate:CONTinuous?", 0, continuous},
      {"SOURce:VOLTage:LIMit[:STATe]", 1, set_voltage_limit},
      {"SOURce:VOLTage:LIMit[:STATe]?", 0, voltage_limit},
      {"SENSe:FRESistance:MODE", 1, set_sequence},
      {"SENSe:FRESistance:MODE?", 0, sequence},
      {"SENSe:FRESistance:NPLCycles", 1, set_speed},
      {"SENSe:FRESistance:NPLCycles?", 0, speed},
      {"SENSe:FRESistance:RANGe:AUTO", 1, set_auto_range},
      {"SENSe:FRESistance:RANGe:AUTO?", 0, auto_range},
      {"SENSe:FRESistance:RANGe:MANual", 1, set_manual_range},
      {"SENSe:FRESistance:RANGe:MANual?", 0, manual_range},
      {"SENSe:FRESistance:RANGe?", 0, range_in_use},
      {"SENSe:FRESistance:RANGe:LOWer", 1, set_range_low},
      {"SENSe:FRESistance:RANGe:LOWer?", 0, range_low},
      {"SENSe:FRESistance:RANGe:UPPer", 1, set_range_high},
      {"SENSe:FRESistance:RANGe:UPPer?", 0, range_high},
      {"CALCulate:MATH:EXPRession", 1, set_display_mode},
      {"CALCulate:MATH:EXPRession?", 0, display_mode},
      {"SENSe:FRESistance:REFerence", 1, set_reference},
      {"SENSe:FRESistance:REFerence?", 0, reference},
      {"SENSe:FRESistance:RESolution", 1, set_resolution},
      {"SENSe:FRESistance:RESolution?", 0, resolution},
  };
}

// Builds key=value lines of the measurement settings and runtime state without changing either.
// The temperature line reads the live source at the current steady-clock time.
std::string dump_measurement_areas(const MeterState& m) {
  const MeasureSettings& s = m.settings.measure;
  const MeasureRuntime& rt = m.measure_rt;
  const auto now = std::chrono::steady_clock::now();
  std::ostringstream out;
  out << "resistance_ohms=" << fixed6(rt.resistance_ohms) << '\n'
      << "average_type=" << kAverageAnswers[int(s.average_type)] << '\n'
      << "average_count=" << s.average_count << '\n'
      << "load=" << (s.inductive_load ? "COMP" : "REAL") << '\n'
      << "continuous=" << on_off(s.continuous) << '\n'
      << "voltage_limit=" << on_off(s.voltage_limit) << '\n'
      << "sequence=" << kSequenceAnswers[int(s.sequence)] << '\n'
      << "speed=" << kSpeedAnswers[int(s.speed)] << '\n'
      << "range_auto=" << on_off(s.auto_range) << '\n'
      << "range_manual=" << range_text(s.manual_range) << '\n'
      << "range_low=" << range_text(s.auto_low) << '\n'
      << "range_high=" << range_text(s.auto_high) << '\n'
      << "range_in_use=" << range_text(range_now(m)) << '\n'
      << "display_mode=" << kDisplayAnswers[int(s.display_mode)] << '\n'
      << "reference_ohms=" << fixed6(s.reference_ohms) << '\n'
      << "resolution=" << (s.fine_resolution ? "0.00005" : "0.0005") << '\n'
      << "comparator_state=" << on_off(s.comparator_on) << '\n'
      << "comparator_relative=" << on_off(s.relative_limits) << '\n'
      << "comparator_fault=" << (s.fault_upper ? "UPP" : "NONE") << '\n'
      << "comparator_limit_count=" << s.limit_count << '\n';
  // All four limits are listed even when only two are in use.
  for (int i = 0; i < 4; ++i) out << "comparator_gw" << i + 1 << '=' << fixed6(s.limits[i]) << '\n';
  // Reported as acknowledged exactly when the limits are in strictly rising order for the current
  // limit count.
  out << "comparator_acknowledged=" << on_off(limits_consistent(s)) << '\n';
  // Runs limit_count + 1 times: 3 classes for two limits, 5 for four. Class i + 1 is labelled by
  // class_label and counted in class_counts[i].
  for (int i = 0; i <= s.limit_count; ++i)
    out << "comparator_count." << class_label(s.limit_count, i + 1) << '=' << rt.class_counts[i]
        << '\n';
  out << "envelope_state=" << on_off(s.envelope_on) << '\n'
      << "envelope_report=" << envelope_report(m) << '\n'
      << "tcomp_state=" << on_off(s.tcomp_on) << '\n'
      << "tcomp_source=" << kSourceNames[int(s.temp_source)] << '\n'
      << "tcomp_reference_temperature=" << fixed6(s.reference_temperature) << '\n'
      << "tcomp_manual_temperature=" << fixed6(s.manual_temperature) << '\n'
      << "tcomp_temperature=" << fixed6(current_temperature(m, now)) << '\n';
  // Lists all ten coefficients, the same range that measure clamps selected_coefficient to.
  for (int i = 0; i < 10; ++i)
    out << "tcomp_coefficient." << i + 1 << '=' << s.coefficients[i] << '\n';
  out << "tcomp_selected=" << s.selected_coefficient << '\n'
      << "scale_pt100=" << fixed6(s.pt100_scale[0]) << ',' << fixed6(s.pt100_scale[1]) << ','
      << fixed6(s.pt100_scale[2]) << '\n'
      << "scale_voltage=" << fixed6(s.voltage_scale[0]) << ',' << fixed6(s.voltage_scale[1])
      << ',' << fixed6(s.voltage_scale[2]) << ',' << fixed6(s.voltage_scale[3]) << '\n'
      << "scale_current=" << fixed6(s.current_scale[0]) << ',' << fixed6(s.current_scale[1])
      << ',' << fixed6(s.current_scale[2]) << ',' << fixed6(s.current_scale[3]) << '\n'
      << "cal_state=" << on_off(rt.cal_mode) << '\n'
      << "cal_steps=" << rt.cal_steps << '\n';
  // Ranges are numbered from 1, but cal_fres is indexed from 0.
  for (int r = 1; r <= kRangeCount; ++r)
    out << "cal_fres." << range_text(r) << '=' << fixed6(rt.cal_fres[r - 1]) << '\n';
  out << "cal_20mv=" << (rt.cal_20mv_level ? "HIGH" : "LOW") << ',' << fixed6(rt.cal_20mv[0])
      << ',' << fixed6(rt.cal_20mv[1]) << ',' << fixed6(rt.cal_20mv[2]) << '\n'
      << "cal_voltage=" << (rt.cal_voltage_level ? "HIGH" : "LOW") << ','
      << fixed6(rt.cal_voltage[0]) << ',' << fixed6(rt.cal_voltage[1]) << '\n'
      << "cal_current=" << fixed6(rt.cal_current) << '\n'
      << "cal_pt100=" << fixed6(rt.cal_pt100[0]) << ',' << fixed6(rt.cal_pt100[1]) << '\n';
  return out.str();
}

}  // namespace tsim
