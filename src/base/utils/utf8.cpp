/*
 * Converts between UTF-8 bytes and code points, one at a time. DecodeRune derives the sequence
 * length and the second byte's range from the first byte, and raises len above 1 only once the
 * whole sequence has passed. AppendRune chooses one to four bytes by the value's size and does not
 * validate it.
 */
#include "base/utils/utf8.h"

namespace tidedeck::utils {

char32_t DecodeRune(std::string_view s, std::size_t i, std::size_t& len) {
  len = 1;
  auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  // The read is unchecked: i must be below s.size().
  unsigned char b0 = at(i);
  if (b0 < 0x80) return b0;
  std::size_t n = s.size() - i;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  int need;
  char32_t cp;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    // E0 9F BF would be U+07FF, which fits two bytes.
    if (b0 == 0xE0) lo = 0xA0;
    // ED A0 80 would be U+D800, the first surrogate.
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0xFFFD;
  }
  if (n <= static_cast<std::size_t>(need)) return 0xFFFD;
  unsigned char b1 = at(i + 1);
  if (b1 < lo || b1 > hi) return 0xFFFD;
  cp = (cp << 6) | (b1 & 0x3F);
  for (int k = 2; k <= need; ++k) {
    unsigned char b = at(i + k);
    if ((b & 0xC0) != 0x80) return 0xFFFD;
    cp = (cp << 6) | (b & 0x3F);
  }
  len = need + 1;
  return cp;
}

void AppendRune(std::string& out, char32_t r) {
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    // U+00E9 gives C3 A9.
    out += static_cast<char>(0xC0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    out += static_cast<char>(0xE0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (r >> 18));
    out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  }
}

}  // namespace tidedeck::utils
