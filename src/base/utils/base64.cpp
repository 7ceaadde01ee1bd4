/*
 * Converts bytes to padded standard base64 text and back, three bytes to four characters of six
 * bits each. Decoding uses a reverse table built from the encoder's alphabet and returns an error
 * at the first character that does not fit, line breaks included.
 */
#include "base/utils/base64.h"

#include <array>

namespace tidedeck::utils {
namespace {
constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// -1 marks the bytes outside the alphabet, '=' among them.
constexpr std::array<signed char, 256> MakeReverse() {
  std::array<signed char, 256> r{};
  for (auto& v : r) v = -1;
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) r[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
  return r;
}
constexpr auto kReverse = MakeReverse();
}  // namespace

std::string Base64Encode(std::string_view data) {
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    // The casts stop a byte above 127 from being sign-extended over its neighbours. "Man" gives
    // 0x4D616E, split into 19, 22, 5 and 46: "TWFu".
    unsigned v = (unsigned char)data[i] << 16 | (unsigned char)data[i + 1] << 8 | (unsigned char)data[i + 2];
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // One byte left over gives two characters and two '=', two bytes give three and one: "M" becomes
  // "TQ==", "Ma" becomes "TWE=".
  if (std::size_t rest = data.size() - i) {
    unsigned v = (unsigned char)data[i] << 16 | (rest == 2 ? (unsigned char)data[i + 1] << 8 : 0);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// text must not view out's own buffer, since out is cleared first. After an error out may hold the
// groups decoded before it.
Error Base64Decode(std::string_view text, std::string& out) {
  out.clear();
  if (text.size() % 4 != 0) return Error("illegal base64 data: length is not a multiple of 4");
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    int pad = 0;
    unsigned v = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      char c = text[i + j];
      // Padding counts only in the last group, as its fourth character or as both third and
      // fourth; any other '=' goes on to the table and fails.
      if (c == '=' && i + 4 == text.size() && j >= 2 && (j == 3 || text[i + 3] == '=')) {
        ++pad;
        v <<= 6;
        continue;
      }
      int d = kReverse[static_cast<unsigned char>(c)];
      if (d < 0 || pad) return Error("illegal base64 data at input byte " + std::to_string(i + j));
      v = (v << 6) | unsigned(d);
    }
    out += char(v >> 16);
    if (pad < 2) out += char((v >> 8) & 0xff);
    if (pad < 1) out += char(v & 0xff);
  }
  return {};
}

}  // namespace tidedeck::utils
