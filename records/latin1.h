// German texts are written in UTF-8 in the sources but live as Latin-1
// bytes in records, files and answer buffers. `"Gelöscht"_latin1` converts a
// literal at compile time; a character outside Latin-1 does not compile.
#pragma once

#include <cstddef>

namespace state {

template <std::size_t N>
struct latin1_literal {
  char bytes[N] = {};  // never longer than the UTF-8 form

  consteval latin1_literal(const char (&utf8)[N]) {
    std::size_t out = 0;
    for (std::size_t i = 0; i < N; ++i) {
      const auto lead = static_cast<unsigned char>(utf8[i]);
      if (lead < 0x80) {
        bytes[out++] = static_cast<char>(lead);
        continue;
      }
      // Latin-1 above 0x7F is U+0080..U+00FF: two UTF-8 bytes, C2 or C3 first.
      if ((lead != 0xC2 && lead != 0xC3) || i + 1 >= N) throw "text is not Latin-1";
      const auto next = static_cast<unsigned char>(utf8[++i]);
      if ((next & 0xC0) != 0x80) throw "malformed UTF-8";
      bytes[out++] = static_cast<char>(((lead & 0x03) << 6) | (next & 0x3F));
    }
  }
};

inline namespace literals {
template <latin1_literal text>
constexpr const char* operator""_latin1() {
  return text.bytes;
}
}  // namespace literals

}  // namespace state
