// Data logger: 32 blocks with name, size and filter; the active block,
// stored values, their count and the block statistics.
#include <string>

#include "NV4817.h"
#include "nv4817_area_support.h"

namespace {

const char kState[] = "DAT:STAT %i";
const char kAskState[] = "DAT:STAT?";
const char kName[] = "DAT:STATE:DEF %s,%i";
const char kAskName[] = "DAT:STATE:NAME? %i";
const char kSize[] = "DAT:SIZE %i,%i";
const char kAskSize[] = "DAT:SIZE? %i";

const char kFilter[] = "DAT:FILT %i,%s";
const char kEveryNth[] = "DAT:FILT:XVAL %i,%i";
const char kInterval[] = "DAT:FILT:YTIM %d,%d[w2p0],%d[w2p0],%d[w2p0]";
const char kDelta[] = "DAT:FILT:DELT %i,%f";
const char kAskFilter[] = "DAT:FILT? %i";
const char kAskEveryNth[] = "DAT:FILT:XVAL? %d";
const char kAskInterval[] = "DAT:FILT:YTIM? %d";
const char kAskDelta[] = "DAT:FILT:DELT? %d";
// By filter index: the word sent, and the word the meter answers.
const char* const kFilterWords[] = {"ALL", "NOFAIL", "FAIL", "XVAL", "YTIME", "DELTA"};
// set_from_word maps an answer to its position here: the answer NOF gives filter 1.
const char* const kFilterAnswers[] = {"ALL", "NOF", "FAIL", "XVAL", "YTIM", "DELT"};
constexpr int kEveryNthFilter = 3;
constexpr int kIntervalFilter = 4;
constexpr int kDeltaFilter = 5;

const char kClear[] = "DAT:CLEAR %i";
const char kSelectBlock[] = "DAT:SEL:BLOCK %i";
const char kSelectName[] = "DAT:SEL:NAME %s";
const char kAskSelectedBlock[] = "DAT:SEL:BLOCK?";
const char kAskCount[] = "DAT:COUNT? %d";
const char kAskStoredValue[] = "dat:data:all? %d,%d";
// "max" in lower case, as the meter has always been asked.
const char* const kAskStatistics[] = {"DAT:MIN? %d", "DAT:max? %d", "DAT:AVER? %d", "DAT:DEV? %d"};

// Blocks are numbered 0 to 31.
constexpr int kLastBlock = 31;
// This is the largest block size and also the highest index read_block accepts.
constexpr int kMaxBlockSize = 20000;
// One stored value has eight fields: the value, three for the date and four for the time.
constexpr int kStoredValueFields = 8;
constexpr size_t kStoredFieldMax = 15;  // date and time fields of a stored value

using namespace nv4817_area;

// The caller's code is passed through, so each function reports a bad block under the code it
// chose.
int invalid_block(int block, int code) {
  return nv4817_invalid_integer_range(block, 0, kLastBlock, code);
}

// Unlike query_count, any integer is taken without a range test.
int query_int(int instr_id, const char* pattern, std::initializer_list<Arg> args, int* out) {
  char answer[NV4817_BUFFER_SIZE];
  const int status = query(instr_id, answer, pattern, args);
  if (status) return status;
  nv4817_leading_int(answer, out);
  return 0;
}

// A count or size of values no logger holds is a garbled answer: callers
// size their buffers by it.
int query_count(int instr_id, const char* pattern, std::initializer_list<Arg> args, int* out) {
  char answer[NV4817_BUFFER_SIZE];
  const int status = query(instr_id, answer, pattern, args);
  if (status) return status;
  int value = 0;
  if (!nv4817_leading_int(answer, &value)) return 0;  // as any answer without a number
  // A negative value fails with NV4817_ERR_BAD_ANSWER, and so does one above NV4817_LOGGER_MEMORY;
  // *out is only written once the value passes.
  if (value < 0 || value > NV4817_LOGGER_MEMORY) return fail(NV4817_ERR_BAD_ANSWER);
  *out = value;
  return 0;
}

// Joins fields first..last of a stored value, each cut to its maximum.
std::string join(const std::vector<std::string_view>& fields, size_t first, size_t last,
                 char separator) {
  std::string text;
  // Separators are added even for fields past the end. With fields {"1.5","12","03"}, join(fields,
  // 1, 3, '.') gives "12.03.": the date always keeps its two dots.
  for (size_t i = first; i <= last; ++i) {
    if (i > first) text += separator;
    if (i < fields.size()) text += fields[i].substr(0, kStoredFieldMax);
  }
  return text;
}

}  // namespace

int nv4817_set_datalogger_state(int instr_id, int state) {
  if (begin(instr_id)) return last_status;
  if (nv4817_invalid_integer_range(state, 0, 1, -2)) return last_status;
  return send(instr_id, kState, {state});
}

int nv4817_get_datalogger_state(int instr_id, int* state) {
  if (begin(instr_id)) return last_status;
  return query_int(instr_id, kAskState, {}, state);
}

int nv4817_set_datalogger_name(int instr_id, int block, char* name) {
  if (begin(instr_id)) return last_status;
  // replace_blanks runs only after both tests pass, so a rejected call leaves name as the caller
  // gave it.
  if (invalid_block(block, -2) || invalid_text_length(name, NV4817_LABEL_MAX, -4))
    return last_status;
  replace_blanks(name);
  return send(instr_id, kName, {name, block});
}

int nv4817_get_datalogger_name(int instr_id, int block, char* name) {
  if (begin(instr_id)) return last_status;
  if (invalid_block(block, -2)) return last_status;
  char answer[NV4817_BUFFER_SIZE];
  const int status = query(instr_id, answer, kAskName, {block});
  if (status) return status;
  // Only the first word of the answer goes to name, limited to NV4817_NAME_SIZE.
  first_word(answer, name, NV4817_NAME_SIZE);
  return 0;
}

int nv4817_set_datalogger_block_size(int instr_id, int block, int size) {
  if (begin(instr_id)) return last_status;
  // A size of 0 is accepted, as is any size up to 20000.
  if (invalid_block(block, -2) || nv4817_invalid_integer_range(size, 0, kMaxBlockSize, -3))
    return last_status;
  return send(instr_id, kSize, {block, size});
}

int nv4817_get_datalogger_block_size(int instr_id, int block, int* size) {
  if (begin(instr_id)) return last_status;
  if (invalid_block(block, -2)) return last_status;
  return query_count(instr_id, kAskSize, {block}, size);
}

int nv4817_set_datalogger_filter(int instr_id, int block, int filter, int every_nth,
                                 int interval_hours, int interval_minutes, int interval_seconds,
                                 double delta) {
  if (begin(instr_id)) return last_status;
  // every_nth is tested whatever the filter, so callers keep it in range.
  if (invalid_block(block, -2) || nv4817_invalid_integer_range(filter, 0, 5, -3) ||
      nv4817_invalid_integer_range(every_nth, 2, 9999, -4))
    return last_status;
  // The hours, minutes and seconds are tested only for the interval filter, and delta only for the
  // delta filter. With filter 3, a delta of 0 passes.
  if (filter == kIntervalFilter && (nv4817_invalid_integer_range(interval_hours, 0, 99, -7) ||
                                    nv4817_invalid_integer_range(interval_minutes, 0, 59, -8) ||
                                    nv4817_invalid_integer_range(interval_seconds, 0, 59, -9)))
    return last_status;
  if (filter == kDeltaFilter && nv4817_invalid_real_range(delta, 0.00001, 200000.0, -10))
    return last_status;

  int status;
  // The filter word goes first. If it fails, the setting command is not sent. Filters 0 to 2 need
  // nothing more.
  if ((status = send(instr_id, kFilter, {block, kFilterWords[filter]}))) return status;
  switch (filter) {
    case kEveryNthFilter:
      return send(instr_id, kEveryNth, {block, every_nth});
    case kIntervalFilter:
      return send(instr_id, kInterval, {block, interval_hours, interval_minutes, interval_seconds});
    case kDeltaFilter:
      return send(instr_id, kDelta, {block, delta});
    default:
      return 0;
  }
}

int nv4817_get_datalogger_filter(int instr_id, int block, int* filter, int* every_nth,
                                 int* interval_hours, int* interval_minutes, int* interval_seconds,
                                 double* delta) {
  if (begin(instr_id)) return last_status;
  if (invalid_block(block, -2)) return last_status;
  char answer[NV4817_BUFFER_SIZE];
  char word[NV4817_BUFFER_SIZE];
  int status;
  // All four settings are asked whatever the filter, in order: filter, every-nth, interval, delta.
  // A failure returns with the earlier outputs already written.
  if ((status = query(instr_id, answer, kAskFilter, {block}))) return status;
  // Only the first word is matched against kFilterAnswers.
  first_word(answer, word, sizeof word);
  set_from_word(word, kFilterAnswers, filter);
  if ((status = query_int(instr_id, kAskEveryNth, {block}, every_nth))) return status;
  if ((status = query(instr_id, answer, kAskInterval, {block}))) return status;
  // The interval answer holds hours, minutes and seconds, separated by commas.
  const auto fields = split(answer, ',', 3);
  int* const interval[] = {interval_hours, interval_minutes, interval_seconds};
  for (size_t i = 0; i < fields.size(); ++i) leading_int(fields[i], interval[i]);
  if ((status = query(instr_id, answer, kAskDelta, {block}))) return status;
  leading_real(answer, delta);
  return 0;
}

int nv4817_datalogger_clear_block(int instr_id, int block) {
  if (begin(instr_id)) return last_status;
  if (invalid_block(block, -2)) return last_status;
  return send(instr_id, kClear, {block});
}

int nv4817_set_active_datalogger_block(int instr_id, int by_name, int block, char* name) {
  if (begin(instr_id)) return last_status;
  // The name is tested even when the block is chosen by number.
  if (nv4817_invalid_integer_range(by_name, 0, 1, -2) || invalid_block(block, -3) ||
      invalid_text_length(name, NV4817_LABEL_MAX, -4))
    return last_status;
  if (by_name == 0) return send(instr_id, kSelectBlock, {block});
  replace_blanks(name);
  return send(instr_id, kSelectName, {name});
}

int nv4817_get_active_datalogger_block(int instr_id, int* block) {
  if (begin(instr_id)) return last_status;
  return query_int(instr_id, kAskSelectedBlock, {}, block);
}

int nv4817_datalogger_read_num_counts(int instr_id, int block, int* count) {
  if (begin(instr_id)) return last_status;
  if (invalid_block(block, -2)) return last_status;
  return query_count(instr_id, kAskCount, {block}, count);
}

int nv4817_datalogger_read_block(int instr_id, int block, int index, char* value_text,
                                 char* date_text, char* time_text) {
  if (begin(instr_id)) return last_status;
  // The index counts from 1, so 0 is rejected; the top is kMaxBlockSize.
  if (invalid_block(block, -2) || nv4817_invalid_integer_range(index, 1, kMaxBlockSize, -3))
    return last_status;
  char answer[NV4817_BUFFER_SIZE];
  const int status = query(instr_id, answer, kAskStoredValue, {block, index});
  if (status) return status;
  // value, day, month, year, then four time fields; missing ones read empty.
  const auto fields = split(answer, ',', kStoredValueFields);
  copy_field(fields[0], value_text, NV4817_LOG_VALUE_SIZE);
  // The date joins fields 1 to 3 with dots and the time joins fields 4 to 7 with colons. Each is
  // then limited by its output size.
  nv4817_copy_text(date_text, NV4817_LOG_DATE_SIZE, join(fields, 1, 3, '.').c_str());
  nv4817_copy_text(time_text, NV4817_LOG_TIME_SIZE, join(fields, 4, 7, ':').c_str());
  return 0;
}

int nv4817_datalogger_read_eval_values(int instr_id, int block, char* minimum, char* maximum,
                                       char* average, char* deviation) {
  // No begin call here, so last_status is reset directly. The block test comes before the handle
  // test, so a bad block with a bad handle reports -2.
  last_status = 0;
  // The block comes first here, before the handle.
  if (invalid_block(block, -2) || nv4817_check_handle(instr_id)) return last_status;
  char* const outputs[] = {minimum, maximum, average, deviation};
  char answer[NV4817_BUFFER_SIZE];
  for (int i = 0; i < 4; ++i) {
    // Asked in order: minimum, maximum, average, deviation. Each answer is copied whole as text,
    // with no parsing.
    const int status = query(instr_id, answer, kAskStatistics[i], {block});
    if (status) return status;
    nv4817_copy_text(outputs[i], NV4817_STAT_TEXT_SIZE, answer);
  }
  return 0;
}
