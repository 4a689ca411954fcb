// The export writers with hostile formats and values: a format file's
// bytes, a comment, and measured-value and logger texts, written into
// memory. Whatever comes, an accepted format must give files whose every
// line ends in CR LF and whose data lines have their columns, quoted cells
// included; a refused one must name a line of the four.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "EXPORT.h"
#include "FuzzSupport.h"
#include "LoggerData.h"
#include "records.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::init_headless_program();
  return 0;
}

namespace {

// The input's parts, split at the record separator byte.
std::vector<std::string> parts_of(const uint8_t* data, size_t size) {
  std::vector<std::string> parts(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0x1E) {
      parts.emplace_back();
      continue;
    }
    parts.back() += static_cast<char>(data[i]);
  }
  return parts;
}

std::vector<std::string> split(const std::string& text, char at) {
  std::vector<std::string> out(1);
  for (char c : text) {
    if (c == at) {
      out.emplace_back();
      continue;
    }
    out.back() += c;
  }
  return out;
}

// The columns of one written line, quoted cells kept whole.
int columns(std::string_view line, char separator) {
  int count = 1;
  bool quoted = false;
  for (char c : line) {
    if (c == '"') quoted = !quoted;
    else if (c == separator && !quoted) ++count;
  }
  if (quoted) std::abort();  // a quote left open swallows the rest of the file
  return count;
}

// Lines of what was written; every line break must be CR LF.
std::vector<std::string> lines_of(const std::string& bytes) {
  std::vector<std::string> lines;
  std::string line;
  bool quoted = false;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '"') quoted = !quoted;
    if (c == '\n') {
      if (line.empty() || line.back() != '\r') std::abort();
      if (!quoted) {
        line.pop_back();
        lines.push_back(line);
        line.clear();
        continue;
      }
    }
    line += c;
  }
  if (!line.empty()) std::abort();  // the last line ends too
  return lines;
}

std::string written(const std::vector<std::string>& values, const std::string& comment, bool logger) {
  char* buffer = nullptr;
  size_t size = 0;
  std::FILE* stream = open_memstream(&buffer, &size);
  if (!stream || open_export_stream(stream) != 1) std::abort();
  if (logger) {
    if (export_datalogger(comment.c_str()) != 1) std::abort();
  } else {
    if (export_header(comment.c_str()) != 1) std::abort();
    for (const std::string& v : values)
      if (export_measure_value(v.c_str()) != 1) std::abort();
  }
  close_export_file();
  std::string bytes(buffer, size);
  std::free(buffer);
  return bytes;
}

void fill_readout(const std::vector<std::string>& values, int values_only) {
  dl_data.clear();
  for (const std::string& v : values) {
    dl_record r{};
    const std::vector<std::string> fields = split(v, '|');
    state::set_record_text(r.value, fields[0].c_str());
    if (fields.size() > 1) state::set_record_text(r.date, fields[1].c_str());
    if (fields.size() > 2) state::set_record_text(r.time, fields[2].c_str());
    dl_data.push_back(r);
  }
  dl_buffers_allocated = 1;
  dl_mem_counts = static_cast<int>(dl_data.size());
  dl_readout = {3, 1, static_cast<int>(dl_data.size()), values_only, 0};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> parts = parts_of(data, size);
  ascii_export format{};
  const int damaged = export_format_from_bytes(parts[0].data(), parts[0].size(), &format);
  if (damaged < 0 || damaged > 4) std::abort();
  if (damaged != 0) return 0;
  ascii_exp = format;
  const std::string comment = parts.size() > 1 ? parts[1] : "";
  std::vector<std::string> values;
  for (size_t i = 2; i < parts.size() && values.size() < 64; ++i)
    for (const std::string& v : split(parts[i], '\n'))
      if (!v.empty() && values.size() < 64) values.push_back(v.substr(0, 200));
  const char S = ascii_exp.column_separator;
  // Blanks stand around every cell: with a blank between the columns the
  // file has no countable columns, only its line ends are checked.
  const bool countable = S != ' ';

  // The measured-value file: the head, then one line of four cells per value.
  state::compare.state = 0;
  const std::vector<std::string> file = lines_of(written(values, comment, false));
  if (file.size() != 4 + values.size()) std::abort();
  for (size_t i = 4; i < file.size(); ++i)
    if (countable && columns(file[i], S) != 5) std::abort();

  // The logger file, with and without dates.
  for (const int values_only : {0, 1}) {
    fill_readout(values, values_only);
    const std::vector<std::string> logger = lines_of(written(values, comment, true));
    if (logger.size() != 5 + values.size()) std::abort();
    for (size_t i = 5; i < logger.size(); ++i)
      if (countable && columns(logger[i], S) != (values_only ? 4 : 6)) std::abort();
  }
  return 0;
}
