// Every message the meter received, in order and byte for byte; optionally
// mirrored to a file that is flushed after each message.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tsim {

class MessageLog {
 public:
  MessageLog() = default;
  ~MessageLog();
  MessageLog(const MessageLog&) = delete;
  MessageLog& operator=(const MessageLog&) = delete;

  // Appends to `path` from now on; an empty path keeps the log in memory only.
  bool open(const std::string& path, std::string* error);
  void close();
  void add(std::string_view message);
  std::vector<std::string> messages() const;
  void clear();  // the in-memory list only; the file keeps its history

 private:
  mutable std::mutex mu_;
  std::vector<std::string> messages_;
  std::FILE* file_ = nullptr;
};

}  // namespace tsim
