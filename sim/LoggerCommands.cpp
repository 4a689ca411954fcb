// The meter's data logger: 32 blocks with name, size and filter, the active
// block that takes the readings while the logger is on, and the answers that
// read stored values back.
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <sstream>

#include "Commands.h"
#include "MeterState.h"
#include "SystemSupport.h"

namespace tsim {

namespace {

using namespace system_support;

// Logger memory counted in stored values, chosen by firmware in total_memory; the sizes of all
// blocks together must fit in it.
constexpr long kNewTotalMemory = 32000;
constexpr long kOldTotalMemory = 20000;
// A DV? answer carries at most this many dated records and a DA? answer at most this many bare
// values, counted from the value asked for.
constexpr int kRecordsPerDvAnswer = 7;
constexpr int kValuesPerDaAnswer = 20;

struct FilterWord {
  LogFilter filter;
  const char* sent;    // as the host writes it
  const char* short_;  // the short form, also accepted
};
// set_filter accepts either spelling of a word, ignoring case; answers use the short form through
// answer_word.
const FilterWord kFilterWords[] = {
    {LogFilter::All, "ALL", "ALL"},         {LogFilter::NoFail, "NOFAIL", "NOF"},
    {LogFilter::Fail, "FAIL", "FAIL"},      {LogFilter::EveryNth, "XVALUE", "XVAL"},
    {LogFilter::Interval, "YTIME", "YTIM"}, {LogFilter::Delta, "DELTA", "DELT"},
};

const char* answer_word(LogFilter filter) {
  for (const FilterWord& w : kFilterWords)
    if (w.filter == filter) return w.short_;
  return "ALL";
}

SystemSettings& settings(Call& c) { return c.meter.settings.system; }
SystemRuntime& runtime(Call& c) { return c.meter.system_rt; }

long total_memory(const MeterState& meter) {
  return new_firmware(meter.identity) ? kNewTotalMemory : kOldTotalMemory;
}

// Adds up the sizes of all blocks except except_block, so set_size can weigh a block's new size
// against what the other blocks reserve; -1 counts every block.
long used_memory(const SystemRuntime& rt, int except_block) {
  long used = 0;
  for (int i = 0; i < kLoggerBlocks; ++i)
    if (i != except_block) used += rt.blocks[i].size;
  return used;
}

bool block_arg(Call& c, size_t index, int& block) {
  long v;
  if (!c.integer_arg(index, 0, kLoggerBlocks - 1, v)) return false;
  block = static_cast<int>(v);
  return true;
}

// A block and the number of one of its stored values (1 = the oldest).
bool stored_value_args(Call& c, int& block, size_t& index) {
  long number;
  if (!block_arg(c, 0, block)) return false;
  const long count = static_cast<long>(runtime(c).blocks[block].values.size());
  if (!c.integer_arg(1, 1, count, number)) return false;  // an empty block has none
  // Turns the 1-based number into a vector index, so number 3 reads values[2].
  index = static_cast<size_t>(number - 1);
  return true;
}

// An over-range reading is stored with a flag and shown as >>> instead of a number.
std::string stored_text(const LoggedValue& v) { return v.over_range ? ">>>" : value_text(v.ohms); }

// Date "dd,mm,yyyy" (older firmware "dd,mm,yy") and time "hh,mm,ss,hh", the
// last field in hundredths of a second.
std::string date_text(const LoggedValue& v, bool four_digit_year) {
  const std::time_t t = std::chrono::system_clock::to_time_t(v.when);
  std::tm tm{};
  localtime_r(&t, &tm);
  char text[48];
  if (four_digit_year) {
    std::snprintf(text, sizeof text, "%02d,%02d,%04d", tm.tm_mday, tm.tm_mon + 1,
                  tm.tm_year + 1900);
  } else {
    // tm_year counts from 1900, a multiple of 100, so tm_year % 100 gives the last two digits of
    // the year.
    std::snprintf(text, sizeof text, "%02d,%02d,%02d", tm.tm_mday, tm.tm_mon + 1, tm.tm_year % 100);
  }
  return text;
}

std::string time_text(const LoggedValue& v) {
  using namespace std::chrono;
  const std::time_t t = system_clock::to_time_t(v.when);
  std::tm tm{};
  localtime_r(&t, &tm);
  // to_time_t may round; take the hundredths from the whole seconds it chose.
  auto rest = duration_cast<milliseconds>(v.when - system_clock::from_time_t(t)).count();
  // A negative remainder is clamped to 0, and the hundredths are capped at 99; 457 ms past the
  // second gives 45.
  if (rest < 0) rest = 0;
  char text[48];
  std::snprintf(text, sizeof text, "%02d,%02d,%02d,%02d", tm.tm_hour, tm.tm_min, tm.tm_sec,
                static_cast<int>(std::min<long long>(rest / 10, 99)));
  return text;
}

std::string record_text(const MeterState& meter, const LoggedValue& v) {
  return stored_text(v) + ',' + date_text(v, new_firmware(meter.identity)) + ',' + time_text(v);
}

// ---- handlers ----

void set_state(Call& c) {
  int on;
  if (!flag_arg(c, 0, on)) return;
  // Turning the logger on from off restarts the filter's count and last kept value; sending ON
  // while it is already on keeps them.
  if (on && !settings(c).logger_on) restart_logger_filter(runtime(c));
  settings(c).logger_on = on != 0;
}
void state(Call& c) { c.answer(settings(c).logger_on ? "1" : "0"); }

void define_name(Call& c) {
  std::string name;
  int block;
  if (!text_arg(c, 0, kNameMax, name) || !block_arg(c, 1, block)) return;
  runtime(c).blocks[block].name = name;
}
void name(Call& c) {
  int block;
  if (block_arg(c, 0, block)) c.answer(runtime(c).blocks[block].name);
}

void set_size(Call& c) {
  int block;
  long size;
  // The size is first checked against the whole memory, then against what the other blocks leave:
  // with 32000 in total and the other blocks holding 30000, any size above 2000 fails with -225.
  if (!block_arg(c, 0, block) || !c.integer_arg(1, 0, total_memory(c.meter), size)) return;
  SystemRuntime& rt = runtime(c);
  if (used_memory(rt, block) + size > total_memory(c.meter)) {
    c.error(-225, "Out of memory");
    return;
  }
  LoggerBlock& b = rt.blocks[block];
  b.size = static_cast<int>(size);
  // Shrinking a block drops the newest values beyond the new size, since values are appended in
  // order; growing it keeps them all.
  if (b.values.size() > static_cast<size_t>(size)) b.values.resize(size);
}
// Without a block: the logger's whole memory in values.
void size(Call& c) {
  if (c.args.empty()) {
    c.answer(std::to_string(total_memory(c.meter)));
    return;
  }
  if (c.args.size() > 1) {
    c.error(-108, "Parameter not allowed");
    return;
  }
  int block;
  if (block_arg(c, 0, block)) c.answer(std::to_string(runtime(c).blocks[block].size));
}

void set_filter(Call& c) {
  int block;
  if (!block_arg(c, 0, block)) return;
  // A match on the long or the short word sets the filter; changing the active block's filter
  // restarts filtering so old counts do not carry over.
  for (const FilterWord& w : kFilterWords) {
    if (strcasecmp(c.args[1].c_str(), w.sent) == 0 ||
        strcasecmp(c.args[1].c_str(), w.short_) == 0) {
      runtime(c).blocks[block].filter = w.filter;
      if (block == settings(c).active_block) restart_logger_filter(runtime(c));
      return;
    }
  }
  c.error(-224, "Illegal parameter value");
}
void filter(Call& c) {
  int block;
  if (block_arg(c, 0, block)) c.answer(answer_word(runtime(c).blocks[block].filter));
}

void set_every_nth(Call& c) {
  int block;
  long n;
  // With n = 3 the 3rd, 6th, 9th and later multiples of the readings seen since the last filter
  // restart are kept.
  if (block_arg(c, 0, block) && c.integer_arg(1, 2, 9999, n))
    runtime(c).blocks[block].every_nth = static_cast<int>(n);
}
void every_nth(Call& c) {
  int block;
  if (block_arg(c, 0, block)) c.answer(std::to_string(runtime(c).blocks[block].every_nth));
}

void set_interval(Call& c) {
  int block;
  long h, m, s;
  if (!block_arg(c, 0, block) || !c.integer_arg(1, 0, 99, h) || !c.integer_arg(2, 0, 59, m) ||
      !c.integer_arg(3, 0, 59, s))
    return;
  LoggerBlock& b = runtime(c).blocks[block];
  b.interval_hours = static_cast<int>(h);
  b.interval_minutes = static_cast<int>(m);
  b.interval_seconds = static_cast<int>(s);
}
void interval(Call& c) {
  int block;
  if (!block_arg(c, 0, block)) return;
  const LoggerBlock& b = runtime(c).blocks[block];
  char text[32];
  // Hours are unpadded, minutes and seconds take two digits: 1 h 5 min 0 s answers "1,05,00".
  std::snprintf(text, sizeof text, "%d,%02d,%02d", b.interval_hours, b.interval_minutes,
                b.interval_seconds);
  c.answer(text);
}

void set_delta(Call& c) {
  int block;
  double delta;
  if (block_arg(c, 0, block) && real_arg(c, 1, 0.00001, 200000.0, delta))
    runtime(c).blocks[block].delta = delta;
}
void delta(Call& c) {
  int block;
  if (!block_arg(c, 0, block)) return;
  char text[32];
  std::snprintf(text, sizeof text, "%f", runtime(c).blocks[block].delta);
  c.answer(text);
}

void clear(Call& c) {
  int block;
  if (!block_arg(c, 0, block)) return;
  runtime(c).blocks[block].values.clear();
  // Clearing the active block also restarts its filtering, so an Interval or Delta filter does not
  // compare against a value no longer stored.
  if (block == settings(c).active_block) restart_logger_filter(runtime(c));
}

void choose_block(Call& c, int block) {
  // Switching to a different block restarts the filter; selecting the active block again keeps its
  // count and last kept value.
  if (block != settings(c).active_block) restart_logger_filter(runtime(c));
  settings(c).active_block = block;
}
void select_block(Call& c) {
  int block;
  if (block_arg(c, 0, block)) choose_block(c, block);
}
void selected_block(Call& c) { c.answer(std::to_string(settings(c).active_block)); }
void select_name(Call& c) {
  std::string wanted;
  if (!text_arg(c, 0, kNameMax, wanted)) return;
  for (int i = 0; i < kLoggerBlocks; ++i) {
    // Names match ignoring case, and the lowest-numbered block with that name is chosen.
    if (strcasecmp(runtime(c).blocks[i].name.c_str(), wanted.c_str()) == 0) {
      choose_block(c, i);
      return;
    }
  }
  c.error(-224, "Illegal parameter value");
}
void selected_name(Call& c) { c.answer(runtime(c).blocks[settings(c).active_block].name); }

void count(Call& c) {
  int block;
  if (block_arg(c, 0, block)) c.answer(std::to_string(runtime(c).blocks[block].values.size()));
}

void stored_record(Call& c) {
  int block;
  size_t index;
  if (stored_value_args(c, block, index))
    c.answer(record_text(c.meter, runtime(c).blocks[block].values[index]));
}
void stored_value(Call& c) {
  int block;
  size_t index;
  if (stored_value_args(c, block, index))
    c.answer(stored_text(runtime(c).blocks[block].values[index]));
}

// Up to `per_answer` stored values from the one asked for, comma-separated.
void stored_run(Call& c, int per_answer, bool with_time) {
  int block;
  size_t index;
  if (!stored_value_args(c, block, index)) return;
  const std::vector<LoggedValue>& values = runtime(c).blocks[block].values;
  // end stops at the last stored value, so an answer near the end is shorter: with 10 values, DA?
  // from number 5 returns values 5 to 10, six in all.
  const size_t end = std::min(values.size(), index + per_answer);
  std::string text;
  for (size_t i = index; i < end; ++i) {
    if (i > index) text += ',';
    text += with_time ? record_text(c.meter, values[i]) : stored_text(values[i]);
  }
  c.answer(text);
}
void records_block(Call& c) { stored_run(c, kRecordsPerDvAnswer, true); }
void values_block(Call& c) { stored_run(c, kValuesPerDaAnswer, false); }

// ---- statistics ----

enum class Statistic { Minimum, Maximum, Average, Deviation };

template <Statistic S>
void statistic(Call& c) {
  int block;
  if (!block_arg(c, 0, block)) return;
  std::vector<double> ohms;
  for (const LoggedValue& v : runtime(c).blocks[block].values)
    if (!v.over_range) ohms.push_back(v.ohms);
  // Emptiness is judged on all stored values, so a block holding only over-range readings answers
  // >>> rather than BLOCK EMPTY.
  if (runtime(c).blocks[block].values.empty()) {
    c.answer("BLOCK EMPTY");
    return;
  }
  if (ohms.empty()) {  // only over-range readings: no number to give
    c.answer(">>>");
    return;
  }
  double result = 0.0;
  double sum = 0.0;
  for (double x : ohms) sum += x;
  // The mean over the readings that are not over range serves both the average and the deviation.
  const double mean = sum / static_cast<double>(ohms.size());
  switch (S) {
    case Statistic::Minimum:
      result = *std::min_element(ohms.begin(), ohms.end());
      break;
    case Statistic::Maximum:
      result = *std::max_element(ohms.begin(), ohms.end());
      break;
    case Statistic::Average:
      result = mean;
      break;
    case Statistic::Deviation: {
      // Sample standard deviation; one value has none.
      double squares = 0.0;
      for (double x : ohms) squares += (x - mean) * (x - mean);
      // For 1, 2 and 3 the mean is 2, the squares add up to 2, and 2 / (3 - 1) gives a deviation
      // of 1.
      result = ohms.size() > 1 ? std::sqrt(squares / static_cast<double>(ohms.size() - 1)) : 0.0;
      break;
    }
  }
  c.answer(value_text(result));
}

// ---- filtering a reading ----

bool passes(const LoggerBlock& b, const SystemRuntime& rt, const Reading& r, const LoggedValue& v) {
  const bool failed = r.fail || r.over_range;
  const std::optional<LoggedValue>& last = rt.filter_last_kept;
  switch (b.filter) {
    case LogFilter::All:
      return true;
    case LogFilter::NoFail:
      return !failed;
    case LogFilter::Fail:
      return failed;
    case LogFilter::EveryNth:
      // filter_seen is raised before passes is called, so with every_nth 3 the 3rd, 6th and later
      // readings seen pass.
      return rt.filter_seen % b.every_nth == 0;
    case LogFilter::Interval: {
      const std::chrono::seconds interval(b.interval_hours * 3600L + b.interval_minutes * 60L +
                                          b.interval_seconds);
      // A reading passes while nothing has been kept since the restart, and later only if it is at
      // least the interval after the last kept one; 0,00,30 keeps at most one reading per 30 s.
      return !last || v.when - last->when >= interval;
    }
    case LogFilter::Delta:
      if (r.over_range) return false;
      // Over-range readings never pass. A reading passes when it differs from the last kept one by
      // at least delta, with a tiny slack so an exact delta survives rounding: with delta 0.5,
      // 10.5 after 10.0 is kept but 10.3 is not.
      return !last || last->over_range || std::fabs(v.ohms - last->ohms) >= b.delta * (1 - 1e-12);
  }
  return false;
}

}  // namespace

namespace system_support {

void restart_logger_filter(SystemRuntime& runtime) {
  // Forgets the count of readings seen and the last kept value, so EveryNth, Interval and Delta
  // filtering start over.
  runtime.filter_seen = 0;
  runtime.filter_last_kept.reset();
}

std::string dump_logger(const MeterState& meter) {
  const SystemSettings& s = meter.settings.system;
  const SystemRuntime& rt = meter.system_rt;
  std::ostringstream out;
  out << "logger.state=" << s.logger_on << '\n'
      << "logger.active_block=" << s.active_block << '\n'
      << "logger.total_memory=" << total_memory(meter) << '\n'
      << "logger.free_memory=" << total_memory(meter) - used_memory(rt, -1) << '\n'
      << "logger.filter_seen=" << rt.filter_seen << '\n';
  for (int i = 0; i < kLoggerBlocks; ++i) {
    const LoggerBlock& b = rt.blocks[i];
    const std::string key = "logger.block." + std::to_string(i) + '.';
    char filter[48];
    switch (b.filter) {
      case LogFilter::EveryNth:
        std::snprintf(filter, sizeof filter, "XVAL %d", b.every_nth);
        break;
      case LogFilter::Interval:
        std::snprintf(filter, sizeof filter, "YTIM %d,%02d,%02d", b.interval_hours,
                      b.interval_minutes, b.interval_seconds);
        break;
      case LogFilter::Delta:
        std::snprintf(filter, sizeof filter, "DELT %f", b.delta);
        break;
      default:
        std::snprintf(filter, sizeof filter, "%s", answer_word(b.filter));
    }
    out << key << "name=" << b.name << '\n'
        << key << "size=" << b.size << '\n'
        << key << "filter=" << filter << '\n'
        << key << "count=" << b.values.size() << '\n';
  }
  return out.str();
}

}  // namespace system_support

std::vector<CommandSpec> logger_commands() {
  return {
      {"DATa:STATe", 1, set_state},
      {"DATa:STATe?", 0, state},
      {"DATa:STATe:DEFine", 2, define_name},
      {"DATa:STATe:NAME?", 1, name},
      {"DATa:SIZE", 2, set_size},
      {"DATa:SIZE?", -1, size},
      {"DATa:FILTer", 2, set_filter},
      {"DATa:FILTer?", 1, filter},
      {"DATa:FILTer:XVALue", 2, set_every_nth},
      {"DATa:FILTer:XVALue?", 1, every_nth},
      {"DATa:FILTer:YTIMe", 4, set_interval},
      {"DATa:FILTer:YTIMe?", 1, interval},
      {"DATa:FILTer:DELTa", 2, set_delta},
      {"DATa:FILTer:DELTa?", 1, delta},
      {"DATa:CLEar", 1, clear},
      {"DATa:SELect:BLOCk", 1, select_block},
      {"DATa:SELect:BLOCk?", 0, selected_block},
      {"DATa:SELect:NAME", 1, select_name},
      {"DATa:SELect:NAME?", 0, selected_name},
      {"DATa:COUNt?", 1, count},
      {"DATa:DATA:ALL?", 2, stored_record},
      {"DATa:DATA:FRESistance?", 2, stored_value},
      {"DATa:MINimum?", 1, statistic<Statistic::Minimum>},
      {"DATa:MAXimum?", 1, statistic<Statistic::Maximum>},
      {"DATa:AVERage?", 1, statistic<Statistic::Average>},
      {"DATa:DEViation?", 1, statistic<Statistic::Deviation>},
      {"DV?", 2, records_block},
      {"DA?", 2, values_block},
  };
}

void logger_on_reading(MeterState& meter, const Reading& reading,
                       std::chrono::system_clock::time_point when) {
  SystemSettings& s = meter.settings.system;
  SystemRuntime& rt = meter.system_rt;
  if (!s.logger_on) return;
  LoggerBlock& block = rt.blocks[s.active_block];
  const size_t capacity = static_cast<size_t>(block.size);
  // A block that is already full switches the logger off on the next reading instead of storing
  // it.
  if (block.values.size() >= capacity) {
    s.logger_on = false;  // a full block takes nothing more
    return;
  }
  // The stored time is the system clock plus rt.clock_offset, so logged dates follow the clock as
  // the meter was set.
  const LoggedValue value{reading.ohms, reading.over_range, when + rt.clock_offset};
  // Every reading offered while the logger is on is counted, whether or not the filter keeps it.
  ++rt.filter_seen;
  if (!passes(block, rt, reading, value)) return;
  block.values.push_back(value);
  rt.filter_last_kept = value;
  // Filling the last slot switches the logger off at once.
  if (block.values.size() >= capacity) s.logger_on = false;
}

}  // namespace tsim
