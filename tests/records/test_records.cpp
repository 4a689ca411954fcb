// The record set is the byte format of configuration and backup files: the
// records in their fixed order, every field at its offset, little-endian.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "records.h"

namespace {

using Image = std::vector<unsigned char>;

// The records are shared state in namespace state, so they are cleared before and after each test;
// otherwise one test's values would show up in another's image.
class RecordSet : public ::testing::Test {
 protected:
  void SetUp() override { state::clear_records(); }
  void TearDown() override { state::clear_records(); }

  // Serializes every record into an image of exactly RECORD_SET_SIZE bytes; write_record_set
  // returns 0 on success.
  static Image written() {
    Image image(state::RECORD_SET_SIZE);
    EXPECT_EQ(state::write_record_set(image.data(), image.size()), 0);
    return image;
  }
};

// Copies the bytes of an object as it lies in memory, for doubles and integers whose patterns are
// not written out by hand.
Image bytes_of(const void* value, std::size_t size) {
  const auto* p = static_cast<const unsigned char*>(value);
  return Image(p, p + size);
}

// One field per record is set, and its expected offset is written as record start plus field
// offset, e.g. 188 + 648 for datalog.delta[0].
TEST_F(RecordSet, FieldsLandAtTheirFileOffsetsInLittleEndian) {
  state::device.new_version = 0x01020304;
  state::set_record_text(state::device.extra_id, "X1");
  state::measurement_configuration.reference_value = 1.5;
  state::datalog.delta[0] = -2.0;
  state::set_record_text(state::datalog.stat_deviation, "1.0OHM");
  state::set_record_text(state::env.report_field1, "F1");
  state::compare.limit[0] = 190.0;
  state::compare.counts[4] = 0x0A0B0C0D;
  state::print.interval_seconds = 59;
  state::upload.to = 20000;
  state::tempconf.coefficient[1] = 3900;
  state::set_record_text(state::memory.label[32], "DEFAULT");
  state::access.manr = 1;

  const Image image = written();
  // The whole record set takes 3900 bytes.
  ASSERT_EQ(image.size(), 3900u);

  struct Expect {
    std::size_t offset;
    Image bytes;
  };
  const double limit = 190.0, delta = -2.0;
  const std::int32_t big = 20000, coefficient = 3900;
  const Expect expected[] = {
      {0, {0x04, 0x03, 0x02, 0x01}},
      {114, {'X', '1', 0}},
      {132 + 48, {0, 0, 0, 0, 0, 0, 0xF8, 0x3F}},  // 1.5
      {188 + 648, bytes_of(&delta, 8)},
      {188 + 2126, {'1', '.', '0', 'O', 'H', 'M', 0}},
      {2348 + 34, {'F', '1', 0}},
      {2444 + 16, bytes_of(&limit, 8)},
      {2444 + 128 + 16, {0x0D, 0x0C, 0x0B, 0x0A}},
      {2596 + 48, {59, 0, 0, 0}},
      {2648 + 16, bytes_of(&big, 4)},
      {2668 + 28 + 4, bytes_of(&coefficient, 4)},
      {2828 + 4 + 32 * 30, {'D', 'E', 'F', 'A', 'U', 'L', 'T', 0}},
      {3824 + 72, {1, 0, 0, 0}},
  };
  // Each checked span is zeroed after its check, so the final comparison proves that no other byte
  // became nonzero.
  Image rest = image;
  for (const Expect& e : expected) {
    const auto at = rest.begin() + static_cast<std::ptrdiff_t>(e.offset);
    EXPECT_EQ(Image(at, at + static_cast<std::ptrdiff_t>(e.bytes.size())), e.bytes)
        << "at offset " << e.offset;
    std::fill(at, at + static_cast<std::ptrdiff_t>(e.bytes.size()), 0);
  }
  // Nothing else was set, so nothing else may show up in the image.
  EXPECT_EQ(rest, Image(state::RECORD_SET_SIZE, 0));
}

// A pattern of i * 7 + 3 gives padding bytes nonzero content, so reading and writing back must
// copy padding too, not only named fields.
TEST_F(RecordSet, ImageRoundTripKeepsEveryByteIncludingPadding) {
  Image original(state::RECORD_SET_SIZE);
  for (std::size_t i = 0; i < original.size(); ++i) original[i] = static_cast<unsigned char>(i * 7 + 3);

  ASSERT_EQ(state::read_record_set(original.data(), original.size()), 0);
  // datalog.padding_644 sits at datalog offset 644, just before delta at 648.
  EXPECT_EQ(std::memcmp(state::datalog.padding_644, &original[188 + 644], 4), 0);
  EXPECT_EQ(std::memcmp(&state::access, &original[3824], sizeof state::access), 0);

  EXPECT_EQ(written(), original);
}

// limit_count is set so that the image is not all zero, and a read that cleared or overwrote the
// records would change it.
TEST_F(RecordSet, WrongSizesAreRefusedWithoutTouchingAnything) {
  state::compare.limit_count = 4;
  const Image before = written();

  // read_record_set accepts only exactly RECORD_SET_SIZE bytes from a non-null buffer; one byte
  // more or less, or null, returns -1.
  Image bigger(state::RECORD_SET_SIZE + 1, 0x5A);
  EXPECT_EQ(state::read_record_set(bigger.data(), bigger.size()), -1);
  EXPECT_EQ(state::read_record_set(bigger.data(), state::RECORD_SET_SIZE - 1), -1);
  EXPECT_EQ(state::read_record_set(nullptr, state::RECORD_SET_SIZE), -1);
  EXPECT_EQ(written(), before);

  // The 0xEE fill, eight bytes longer than a record set, shows that refused writes touch no byte,
  // even when the buffer is larger than needed.
  Image guarded(state::RECORD_SET_SIZE + 8, 0xEE);
  EXPECT_EQ(state::write_record_set(guarded.data(), state::RECORD_SET_SIZE - 1), -1);
  EXPECT_EQ(state::write_record_set(guarded.data(), guarded.size()), -1);
  EXPECT_EQ(state::write_record_set(nullptr, state::RECORD_SET_SIZE), -1);
  EXPECT_EQ(guarded, Image(state::RECORD_SET_SIZE + 8, 0xEE));
}

// set_record_text keeps at most the field size minus one characters and zero-fills the rest. A
// view stops at its given length or at an embedded NUL, and a null pointer stores an empty text.
TEST(RecordText, IsCutToItsFieldAndAlwaysTerminated) {
  struct Case {
    const char* text;
    std::size_t length;  // of the view given; npos: the whole text
    const char* stored;
  };
  const Case cases[] = {
      {"SN-123456789012345678", std::string_view::npos, "SN-12345678901"},  // 14 of 15
      {"SN-12345678901", std::string_view::npos, "SN-12345678901"},
      {"", std::string_view::npos, ""},
      {"V1.97,extra", 5, "V1.97"},  // a field of a comma-separated answer
      {"AB\0CD", 5, "AB"},
  };
  for (const Case& c : cases) {
    char field[15];
    // The 'X' fill reveals any tail byte the call left unwritten.
    std::memset(field, 'X', sizeof field);
    const std::string_view text =
        c.length == std::string_view::npos ? std::string_view(c.text) : std::string_view(c.text, c.length);
    state::set_record_text(field, text);
    EXPECT_STREQ(field, c.stored) << c.text;
    for (std::size_t i = std::strlen(field); i < sizeof field; ++i) EXPECT_EQ(field[i], 0) << c.text;
  }

  char field[4] = {'a', 'b', 'c', 0};
  state::set_record_text(field, static_cast<const char*>(nullptr));
  EXPECT_STREQ(field, "");
}

// Without the fixture this test clears the shared records itself, before and after. A 20-character
// serial is cut to 14 characters plus terminator, and firmware, written first, still reads "FW".
TEST(RecordText, NeverWritesBehindAnArrayField) {
  // Fields lie back to back; cutting must stop at the next field.
  state::clear_records();
  state::set_record_text(state::device.firmware, "FW");
  state::set_record_text(state::device.serial_number, "0123456789ABCDEFGHIJ");
  EXPECT_STREQ(state::device.firmware, "FW");
  EXPECT_EQ(std::strlen(state::device.serial_number), 14u);
  state::clear_records();
}

}  // namespace
