/*
 * Defines the eleven global records and copies the ten in kRecordSet to and from a flat image;
 * both copy loops walk that one table, so each record's offset in the image is the sum of the
 * sizes before it.
 */
#include "records.h"

#include <algorithm>

namespace state {

device_record device;
measurement_configuration_record measurement_configuration;
datalog_record datalog;
env_record env;
compare_record compare;
print_record print;
upload_record upload;
tempconf_record tempconf;
memory_record memory;
access_record access;
com_record com;

namespace {

struct record_slot {
  void* record;
  std::size_t size;
};

// The order of a record set in files; it never changes.
const record_slot kRecordSet[] = {
    {&device, sizeof device},
    {&measurement_configuration, sizeof measurement_configuration},
    {&datalog, sizeof datalog},
    {&env, sizeof env},
    {&compare, sizeof compare},
    {&print, sizeof print},
    {&upload, sizeof upload},
    {&tempconf, sizeof tempconf},
    {&memory, sizeof memory},
    {&access, sizeof access},
};

}  // namespace

int write_record_set(void* image, std::size_t size) {
  // Checked before any copy, so a wrong size changes nothing; datalog, for example, starts at 132
  // + 56 = 188.
  if (!image || size != RECORD_SET_SIZE) return -1;
  auto* out = static_cast<unsigned char*>(image);
  for (const record_slot& slot : kRecordSet) {
    std::memcpy(out, slot.record, slot.size);
    out += slot.size;
  }
  return 0;
}

int read_record_set(const void* image, std::size_t size) {
  if (!image || size != RECORD_SET_SIZE) return -1;
  const auto* in = static_cast<const unsigned char*>(image);
  for (const record_slot& slot : kRecordSet) {
    std::memcpy(slot.record, in, slot.size);
    in += slot.size;
  }
  return 0;
}

void clear_records() {
  for (const record_slot& slot : kRecordSet) std::memset(slot.record, 0, slot.size);
  // com is outside the table, so it is zeroed here.
  com = com_record{};
}

void set_record_text(char* field, std::size_t capacity, std::string_view text) {
  if (!field || capacity == 0) return;
  const std::size_t end = std::min(text.find('\0'), text.size());
  // Capacity 12 and a 20-byte text copy 11 bytes, leaving room for the terminator.
  const std::size_t n = std::min(end, capacity - 1);
  if (n) std::memcpy(field, text.data(), n);
  // Zeros the terminator and all bytes after it, so no old text stays in the image.
  std::memset(field + n, 0, capacity - n);
}

}  // namespace state
