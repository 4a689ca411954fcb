// Splitting a "DV?" answer as the host reads it: the value up to a comma,
// then exactly the date width and 11 time characters, records joined by commas.
#pragma once

#include <string>
#include <vector>

struct LoggerRecord {
  std::string value, date, time;
};

inline std::vector<LoggerRecord> split_logger_records(const std::string& answer,
                                                      size_t date_width) {
  std::vector<LoggerRecord> records;
  size_t pos = 0;
  while (pos < answer.size()) {
    const size_t comma = answer.find(',', pos);
    if (comma == std::string::npos) break;
    records.push_back({answer.substr(pos, comma - pos), answer.substr(comma + 1, date_width),
                       answer.substr(comma + 2 + date_width, 11)});
    pos = comma + 2 + date_width + 11 + 1;
  }
  return records;
}
