/*
 * Keeps every received message in memory and, once open is given a path, also appends each message
 * to that file and flushes it straight away. One mutex guards both the list and the file handle,
 * so messages from several threads never interleave. open closes any earlier file first.
 */
#include "MessageLog.h"

#include <cerrno>
#include <cstring>

namespace tsim {

MessageLog::~MessageLog() { close(); }

bool MessageLog::open(const std::string& path, std::string* error) {
  std::lock_guard lock(mu_);
  if (file_) std::fclose(file_);
  file_ = nullptr;
  if (path.empty()) return true;
  file_ = std::fopen(path.c_str(), "ab");
  if (file_) return true;
  if (error) *error = "cannot open log " + path + ": " + std::strerror(errno);
  return false;
}

void MessageLog::close() {
  std::lock_guard lock(mu_);
  if (file_) std::fclose(file_);
  file_ = nullptr;
}

void MessageLog::add(std::string_view message) {
  std::lock_guard lock(mu_);
  messages_.emplace_back(message);
  if (!file_) return;
  std::fwrite(message.data(), 1, message.size(), file_);
  std::fflush(file_);
}

std::vector<std::string> MessageLog::messages() const {
  std::lock_guard lock(mu_);
  return messages_;
}

void MessageLog::clear() {
  std::lock_guard lock(mu_);
  messages_.clear();
}

}  // namespace tsim
