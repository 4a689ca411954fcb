// System side of the meter beside the logger: keyboard access flags, the
// built-in printer, the settings memories and their labels, the display,
// the register lines, the clock and the keyboard lock.
#include <cstdio>
#include <ctime>
#include <sstream>
#include <utility>

#include "Commands.h"
#include "MeterState.h"
#include "SystemSupport.h"

namespace tsim {

namespace {

using namespace system_support;
using SysClock = std::chrono::system_clock;

// Settings live in c.meter.settings and so travel with *SAV and *RCL. The runtime block sits
// beside them, and a recall leaves it unchanged.
SystemSettings& settings(Call& c) { return c.meter.settings.system; }
SystemRuntime& runtime(Call& c) { return c.meter.system_rt; }

// Flags that are only switched and read back: the set header, the query
// header and the dump key, by index into their settings array.
struct FlagHeaders {
  // Header of the one-argument command that stores 0 or 1 into the flag.
  const char* set;
  // Header of the query that answers the stored value as a decimal integer.
  const char* ask;
  // Name after the area prefix in dump_system_areas, as in "access.meas=1".
  const char* key;
};

// Position i here pairs with element i of SystemSettings::access. add_flags and dump_flags both
// index the two in step, so reordering one alone swaps which flag a command touches.
const FlagHeaders kAccess[kAccessFlagCount] = {
    {"ACCess:MEASure", "ACCess:MEASure?", "meas"},
    {"ACCess:EXPRession", "ACCess:EXPRession?", "expr"},
    {"ACCess:PRINter", "ACCess:PRINter?", "prin"},
    {"ACCess:COMParator", "ACCess:COMParator?", "comp"},
    {"ACCess:CONTinuous", "ACCess:CONTinuous?", "cont"},
    {"ACCess:MEMory", "ACCess:MEMory?", "mem"},
    {"ACCess:COMMunication", "ACCess:COMMunication?", "comm"},
    {"ACCess:STATus", "ACCess:STATus?", "stat"},
    {"ACCess:REGister", "ACCess:REGister?", "reg"},
    {"ACCess:SCALe", "ACCess:SCALe?", "scal"},
    {"ACCess:DATa", "ACCess:DATa?", "dat"},
    {"ACCess:CALibration", "ACCess:CALibration?", "cal"},
    {"ACCess:DATE", "ACCess:DATE?", "date"},
    {"ACCess:FAST", "ACCess:FAST?", "fast"},
    {"ACCess:LIMit:CONFig", "ACCess:LIMit:CONFig?", "lim_conf"},
    {"ACCess:LIMit:EVALuation", "ACCess:LIMit:EVALuation?", "lim_eval"},
    {"ACCess:ENVelope:CONFig", "ACCess:ENVelope:CONFig?", "env_conf"},
    {"ACCess:ENVelope:EVALuation", "ACCess:ENVelope:EVALuation?", "env_eval"},
    {"ACCess:MANRange", "ACCess:MANRange?", "manr"},
};

// Indexed in step with SystemSettings::display, as kAccess is with access.
const FlagHeaders kDisplay[kDisplayOptionCount] = {
    {"DISPlay:RANGe", "DISPlay:RANGe?", "rang"},
    {"DISPlay:CURRent", "DISPlay:CURRent?", "curr"},
    {"DISPlay:TEMPerature", "DISPlay:TEMPerature?", "temp"},
    {"DISPlay:SAMPle", "DISPlay:SAMPle?", "samp"},
    {"DISPlay:TRIGger", "DISPlay:TRIGger?", "trig"},
    {"DISPlay:AUTO", "DISPlay:AUTO?", "auto"},
    {"DISPlay:LOAD", "DISPlay:LOAD?", "load"},
    {"DISPlay:MEASure", "DISPlay:MEASure?", "meas"},
};

// Indexed in step with printer.items, so entry i names item i.
const FlagHeaders kPrintItems[kPrintItemCount] = {
    {"HCOPy:ITEM:TEMPerature:STATe", "HCOPy:ITEM:TEMPerature:STATe?", "temp"},
    {"HCOPy:ITEM:NUMber:STATe", "HCOPy:ITEM:NUMber:STATe?", "num"},
    {"HCOPy:ITEM:LABel:STATe", "HCOPy:ITEM:LABel:STATe?", "lab"},
    {"HCOPy:ITEM:TIME:STATe", "HCOPy:ITEM:TIME:STATe?", "time"},
    {"HCOPy:ITEM:DATE:STATe", "HCOPy:ITEM:DATE:STATe?", "date"},
};

// Accessors passed to the templates below as non-type arguments, so one set_flag/flag pair serves
// every table.
std::array<int, kAccessFlagCount>& access_flags(Call& c) { return settings(c).access; }
std::array<int, kDisplayOptionCount>& display_flags(Call& c) { return settings(c).display; }
std::array<int, kPrintItemCount>& print_items(Call& c) { return settings(c).printer.items; }

// There is one instantiation per table position: set_flag<access_flags, 0> backs "ACCess:MEASure".
// A value other than 0 or 1 leaves the flag unchanged, and flag_arg has already queued the error.
template <auto Flags, size_t I>
void set_flag(Call& c) {
  int v;
  if (flag_arg(c, 0, v)) Flags(c)[I] = v;
}
template <auto Flags, size_t I>
void flag(Call& c) {
  c.answer(std::to_string(Flags(c)[I]));
}

// The two folds register every setter of a table first and then every query, each bound to its
// index at compile time. The index_sequence is made from the table's own count, so each position
// gets both commands.
template <auto Flags, size_t... I>
void add_flags(std::vector<CommandSpec>& out, const FlagHeaders* headers,
               std::index_sequence<I...>) {
  (out.push_back({headers[I].set, 1, set_flag<Flags, I>}), ...);
  (out.push_back({headers[I].ask, 0, flag<Flags, I>}), ...);
}

// ---- printer ----

void print_start(Call& c) { runtime(c).printing = true; }
// Only switches the runtime flag that the dump reports; nothing is printed here.
void print_abort(Call& c) { runtime(c).printing = false; }
// Counts the resets rather than resetting a number, so the dump shows how many arrived.
void print_numbering_reset(Call& c) { ++runtime(c).numbering_resets; }

void set_print_header(Call& c) {
  long v;
  // Accepts 1 to 1000; outside that range the stored interval is kept.
  if (c.integer_arg(0, 1, 1000, v)) settings(c).printer.header_interval = static_cast<int>(v);
}
void print_header(Call& c) { c.answer(std::to_string(settings(c).printer.header_interval)); }

void set_print_label(Call& c) {
  std::string label;
  // The label is limited to kNameMax characters under text_arg's character rules.
  if (text_arg(c, 0, kNameMax, label)) settings(c).printer.label = label;
}
void print_label(Call& c) { c.answer(settings(c).printer.label); }

void set_print_interval(Call& c) {
  long h, m, s;
  // All three parts are checked before any is stored: 1,60,0 fails on the minutes and leaves the
  // hours untouched too.
  if (!c.integer_arg(0, 0, 99, h) || !c.integer_arg(1, 0, 59, m) || !c.integer_arg(2, 0, 59, s))
    return;
  PrinterSettings& p = settings(c).printer;
  p.hours = static_cast<int>(h);
  p.minutes = static_cast<int>(m);
  p.seconds = static_cast<int>(s);
}
void print_interval(Call& c) {
  const PrinterSettings& p = settings(c).printer;
  char text[48];
  // Two-digit zero padding: 1 h 5 min 0 s answers "01,05,00".
  std::snprintf(text, sizeof text, "%02d,%02d,%02d", p.hours, p.minutes, p.seconds);
  c.answer(text);
}

// ---- settings memories ----

void save(Call& c) {
  long n;
  // The default set (32) is fixed: saving into it is out of range.
  if (!c.integer_arg(0, 0, kDefaultMemory - 1, n)) return;
  // Copies the whole settings, system part included. The label and the saved flag live in the
  // runtime block instead.
  c.meter.memories[n] = c.meter.settings;
  runtime(c).memory_saved[n] = true;
}

void recall(Call& c) {
  long n;
  if (!c.integer_arg(0, 0, kDefaultMemory, n)) return;
  // The default memory loads value-initialized Settings rather than a stored slot. memory_saved is
  // not consulted, so any slot below the default can be recalled.
  c.meter.settings = n == kDefaultMemory ? MeterState::Settings{} : c.meter.memories[n];
  // Recalled settings may select another logger block, so its filter starts counting afresh.
  restart_logger_filter(runtime(c));
}

void set_memory_label(Call& c) {
  std::string label;
  long n;
  // The label comes first and the memory number second, and the default memory may be labelled
  // too. Both must pass before the label is stored.
  if (text_arg(c, 0, kNameMax, label) && c.integer_arg(1, 0, kDefaultMemory, n))
    runtime(c).memory_labels[n] = label;
}
void memory_label(Call& c) {
  long n;
  if (c.integer_arg(0, 0, kDefaultMemory, n)) c.answer(runtime(c).memory_labels[n]);
}

// ---- display ----

void set_contrast(Call& c) {
  double v;
  if (real_arg(c, 0, 0.0, 1.0, v)) settings(c).contrast = v;
}
void contrast(Call& c) {
  char text[48];
  // "%f" gives six decimals: 0.5 answers "0.500000".
  std::snprintf(text, sizeof text, "%f", settings(c).contrast);
  c.answer(text);
}

// ---- register lines ----

void set_register_outputs(Call& c) {
  long v;
  // Outputs accept 0 to 7. The inputs have no setter here and report whatever the runtime holds.
  if (c.integer_arg(0, 0, 7, v)) runtime(c).register_outputs = static_cast<int>(v);
}
void register_outputs(Call& c) { c.answer(std::to_string(runtime(c).register_outputs)); }
void register_inputs(Call& c) { c.answer(std::to_string(runtime(c).register_inputs)); }

// ---- clock ----

struct MeterTime {
  // Broken-down local time in whole seconds.
  std::tm tm{};
  // The remainder below the second, carried along so setting the date does not drop it.
  SysClock::duration subsecond{};
};

MeterTime meter_time(const SystemRuntime& rt) {
  const SysClock::time_point now = meter_now(rt.clock_offset);
  // to_time_t may round instead of truncating. A rounded-up second leaves a negative remainder,
  // which is clamped to zero below.
  const std::time_t t = SysClock::to_time_t(now);
  MeterTime mt;
  localtime_r(&t, &mt.tm);
  mt.subsecond = now - SysClock::from_time_t(t);
  if (mt.subsecond < SysClock::duration::zero()) mt.subsecond = {};
  return mt;
}

// The meter keeps its clock as an offset to the system clock.
void set_meter_time(SystemRuntime& rt, MeterTime mt) {
  // Lets mktime decide daylight saving for the new date itself, so a date moved across a change
  // does not come out an hour off.
  mt.tm.tm_isdst = -1;
  const std::time_t t = std::mktime(&mt.tm);
  // The offset is the target minus the system clock now. Setting 10:00:30 while the system reads
  // 10:00:00 stores +30 s, which meter_now adds from then on.
  rt.clock_offset = SysClock::from_time_t(t) + mt.subsecond - SysClock::now();
}

int days_in_month(long year, long month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // 1900 is not a leap year (divisible by 100 but not 400) while 2000 is, so February gives 28 and
  // 29 days.
  return month == 2 && leap ? 29 : kDays[month - 1];
}

void set_date(Call& c) {
  long year, month, day;
  // The || chain evaluates left to right, so the day's upper bound is computed only after year and
  // month have passed. Month 1 to 12 keeps kDays indexed in range. 2023,2,29 is rejected and
  // 2024,2,29 accepted.
  if (!c.integer_arg(0, 1900, 3000, year) || !c.integer_arg(1, 1, 12, month) ||
      !c.integer_arg(2, 1, days_in_month(year, month), day))
    return;
  // Starts from the meter's current time so the time of day and the subsecond survive a date
  // change.
  MeterTime mt = meter_time(runtime(c));
  mt.tm.tm_year = static_cast<int>(year - 1900);
  mt.tm.tm_mon = static_cast<int>(month - 1);
  mt.tm.tm_mday = static_cast<int>(day);
  set_meter_time(runtime(c), mt);
}
void date(Call& c) {
  const std::tm tm = meter_time(runtime(c)).tm;
  char text[48];
  std::snprintf(text, sizeof text, "%04d,%02d,%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  c.answer(text);
}

void set_time(Call& c) {
  long hour, minute, second;
  if (!c.integer_arg(0, 0, 23, hour) || !c.integer_arg(1, 0, 59, minute) ||
      !c.integer_arg(2, 0, 59, second))
    return;
  MeterTime mt = meter_time(runtime(c));
  mt.tm.tm_hour = static_cast<int>(hour);
  mt.tm.tm_min = static_cast<int>(minute);
  mt.tm.tm_sec = static_cast<int>(second);
  // Setting the time zeroes the subsecond, while the date is kept from the current meter time.
  mt.subsecond = {};
  set_meter_time(runtime(c), mt);
}
void time_of_day(Call& c) {
  const std::tm tm = meter_time(runtime(c)).tm;
  char text[48];
  std::snprintf(text, sizeof text, "%02d,%02d,%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
  c.answer(text);
}

void set_keyboard_lock(Call& c) {
  int v;
  // Any accepted nonzero value locks.
  if (flag_arg(c, 0, v)) runtime(c).keyboard_locked = v != 0;
}
void keyboard_lock(Call& c) { c.answer(runtime(c).keyboard_locked ? "1" : "0"); }

template <size_t N>
void dump_flags(std::ostringstream& out, const char* area, const FlagHeaders (&headers)[N],
                const std::array<int, N>& values) {
  // One line per position, made of area prefix and table key, such as "display.rang=0". N is
  // deduced from the header table and must equal the settings array size.
  for (size_t i = 0; i < N; ++i) out << area << '.' << headers[i].key << '=' << values[i] << '\n';
}

}  // namespace

// Flag commands come first, setters then queries per table, followed by the fixed list. Each
// number is the argument count the command expects.
std::vector<CommandSpec> system_commands() {
  std::vector<CommandSpec> all;
  add_flags<access_flags>(all, kAccess, std::make_index_sequence<kAccessFlagCount>{});
  add_flags<display_flags>(all, kDisplay, std::make_index_sequence<kDisplayOptionCount>{});
  add_flags<print_items>(all, kPrintItems, std::make_index_sequence<kPrintItemCount>{});
  const std::vector<CommandSpec> rest = {
      {"HCOPy", 0, print_start},
      {"HCOPy:ABORt", 0, print_abort},
      {"HCOPy:NUMber:RESet", 0, print_numbering_reset},
      {"HCOPy:HEADer", 1, set_print_header},
      {"HCOPy:HEADer?", 0, print_header},
      {"HCOPy:ITEM:LABel:TEXT", 1, set_print_label},
      {"HCOPy:ITEM:LABel:TEXT?", 0, print_label},
      {"HCOPy:TDST", 3, set_print_interval},
      {"HCOPy:TDST?", 0, print_interval},
      {"*SAV", 1, save},
      {"*RCL", 1, recall},
      {"MEMory:STATe:DEFine", 2, set_memory_label},
      {"MEMory:STATe:NAME?", 1, memory_label},
      {"DISPlay:CONTrast", 1, set_contrast},
      {"DISPlay:CONTrast?", 0, contrast},
      {"REGister:OUTPut", 1, set_register_outputs},
      {"REGister:OUTPut?", 0, register_outputs},
      {"REGister:INPut?", 0, register_inputs},
      {"SYSTem:DATE", 3, set_date},
      {"SYSTem:DATE?", 0, date},
      {"SYSTem:TIME", 3, set_time},
      {"SYSTem:TIME?", 0, time_of_day},
      {"SYSTem:KLOCk", 1, set_keyboard_lock},
      {"SYSTem:KLOCk?", 0, keyboard_lock},
  };
  all.insert(all.end(), rest.begin(), rest.end());
  return all;
}

std::string dump_system_areas(const MeterState& meter) {
  const SystemSettings& s = meter.settings.system;
  const SystemRuntime& rt = meter.system_rt;
  std::ostringstream out;
  // Logger lines lead, and the system areas follow in a fixed order.
  out << dump_logger(meter);
  dump_flags(out, "access", kAccess, s.access);
  dump_flags(out, "printer.item", kPrintItems, s.printer.items);
  out << "printer.header=" << s.printer.header_interval << '\n'
      << "printer.label=" << s.printer.label << '\n'
      << "printer.interval=" << s.printer.hours << ',' << s.printer.minutes << ','
      << s.printer.seconds << '\n'
      << "printer.printing=" << rt.printing << '\n'
      << "printer.numbering_resets=" << rt.numbering_resets << '\n';
  for (int i = 0; i < kMemoryCount; ++i) {
    out << "memory." << i << ".label=" << rt.memory_labels[i] << '\n';
    // Every memory gets a label line. Saved flags exist only below kDefaultMemory, since the
    // default set cannot be saved into.
    if (i < kDefaultMemory) out << "memory." << i << ".saved=" << rt.memory_saved[i] << '\n';
  }
  dump_flags(out, "display", kDisplay, s.display);
  out << "display.contrast=" << s.contrast << '\n'
      << "register.outputs=" << rt.register_outputs << '\n'
      << "register.inputs=" << rt.register_inputs << '\n'
      << "clock.offset_ms="
      << std::chrono::duration_cast<std::chrono::milliseconds>(rt.clock_offset).count() << '\n'
      << "keyboard.locked=" << rt.keyboard_locked << '\n';
  return out.str();
}

}  // namespace tsim
