#pragma once
// UTF-8 steps with Go's rules (unicode/utf8).

#include <cstddef>
#include <string>
#include <string_view>

namespace tidedeck::utils {

inline constexpr char32_t kRuneError = 0xFFFD;

// Go's utf8.DecodeRune on s[i:]: the code point and its length in bytes, or kRuneError and 1
// for an invalid byte (surrogates, overlong forms and values beyond U+10FFFF included).
char32_t DecodeRune(std::string_view s, std::size_t i, std::size_t& len);

// Appends the UTF-8 form of a valid code point.
void AppendRune(std::string& out, char32_t r);

}  // namespace tidedeck::utils
