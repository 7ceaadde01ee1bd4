/*
 * Copies a JSON text in one left-to-right pass without parsing it, and puts an empty string
 * literal in place of the values of listed keys. BlankSecrets finds the end of a literal with
 * StringEnd and looks for a colon behind it; only then does IsSecret fold the literal through
 * FoldedKey and compare it with the list. Nesting is not tracked: the read index is the only
 * position kept.
 */
#include "base/codec/secrets.h"

#include <array>
#include <cctype>

#include "base/log/log.h"

namespace tidedeck::codec::json {

namespace {

// Entries must be in lower case, since FoldedKey lowers the key and the comparison is exact.
constexpr std::array<std::string_view, 8> kSecretKeys = {
    "password", "epassword", "token", "cardno", "sms.accesssecret", "sms.testcode", "smsfixedcode", "smscode",
};

// The end of the string literal that opens at text[i] (one past its closing quote), or npos.
std::size_t StringEnd(std::string_view text, std::size_t i) {
  for (std::size_t j = i + 1; j < text.size(); ++j) {
    // Steps over the escaped character, so the \" in "a\"b" does not end the literal.
    if (text[j] == '\\')
      ++j;
    else if (text[j] == '"')
      return j + 1;
  }
  return std::string_view::npos;
}

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The literal's text in ASCII lower case, escapes resolved (non-ASCII escapes become '?').
std::string FoldedKey(std::string_view lit) {
  std::string out;
  for (std::size_t i = 0; i < lit.size(); ++i) {
    char c = lit[i];
    if (c == '\\' && i + 1 < lit.size()) {
      char e = lit[++i];
      if (e == 'u' && i + 4 < lit.size()) {
        int v = 0;
        for (int k = 1; k <= 4 && v >= 0; ++k) {
          int h = Hex(lit[i + k]);
          v = h < 0 ? -1 : v * 16 + h;
        }
        i += 4;
        c = v >= 0 && v < 0x80 ? static_cast<char>(v) : '?';
      } else {
        c = e;  // \" \\ \/ and the control escapes, which no key holds
      }
    }
    out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

bool IsSecret(std::string_view lit) {
  std::string key = FoldedKey(lit);
  for (auto k : kSecretKeys)
    if (key == k) return true;
  return false;
}

std::size_t SkipSpace(std::string_view text, std::size_t i) {
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
  return i;
}

}  // namespace

std::string BlankSecrets(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '"') {
      out += text[i++];
      continue;
    }
    std::size_t end = StringEnd(text, i);
    if (end == std::string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    out.append(text.substr(i, end - i));
    std::size_t colon = SkipSpace(text, end);
    // end is one past the closing quote, so taking 2 off the length drops both quotes.
    bool secret = colon < text.size() && text[colon] == ':' && IsSecret(text.substr(i + 1, end - i - 2));
    i = end;
    if (!secret) continue;
    std::size_t value = SkipSpace(text, colon + 1);
    out.append(text.substr(i, value - i));
    i = value;
    // i stays on the bracket, so the main loop goes on to check the keys inside.
    if (i >= text.size() || text[i] == '{' || text[i] == '[') continue;
    std::size_t value_end;
    if (text[i] == '"') {
      value_end = StringEnd(text, i);
      // An unterminated value is dropped up to the end of the text.
      if (value_end == std::string_view::npos) value_end = text.size();
    } else {
      // A number, true, false or null runs up to a delimiter, which the main loop then copies.
      value_end = i;
      while (value_end < text.size() && text[value_end] != ',' && text[value_end] != '}' && text[value_end] != ']' &&
             text[value_end] != ' ' && text[value_end] != '\n' && text[value_end] != '\r' && text[value_end] != '\t')
        ++value_end;
    }
    out += "\"\"";
    i = value_end;
  }
  return out;
}

// Blanked first: a cut could leave a secret's value without its closing quote, which the blanking
// would no longer find.
std::string LoggedText(std::string_view text) { return log::Bounded(BlankSecrets(text)); }

}  // namespace tidedeck::codec::json
