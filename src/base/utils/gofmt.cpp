/*
 * Walks a format string, copies its literal text and turns each percent sequence into a Directive,
 * which the next type-erased argument renders through its Formatter. For the basic types that
 * leads back to the Format functions here, which build the sign, digits or text and mostly leave
 * the width to Pad. A malformed format does not fail: a marker such as %!d(string=x) is written
 * into the output instead. Everything is appended to the caller's string, and no state is shared
 * between calls.
 */
#include "base/utils/gofmt.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "base/utils/utf8.h"

namespace tidedeck::gofmt {
namespace detail {
namespace {

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so "é", two bytes long,
// counts as one.
std::size_t RuneCount(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

void AppendPadding(Out& out, std::size_t n, char c) { out.append(n, c); }

// Decodes one UTF-8 sequence at s[i]; returns the code point or -1 for an invalid byte.
int DecodeRune(std::string_view s, std::size_t i, std::size_t& len) {
  char32_t r = utils::DecodeRune(s, i, len);
  // A real U+FFFD in the text takes three bytes, so the error rune with length 1 can only mean an
  // invalid byte.
  return r == utils::kRuneError && len == 1 ? -1 : static_cast<int>(r);
}

void EncodeRune(Out& out, int r) { utils::AppendRune(out, static_cast<char32_t>(r)); }

const char kHexLower[] = "0123456789abcdef";
const char kHexUpper[] = "0123456789ABCDEF";

// Writes r as it stands inside a quoted literal. Only the quote in use is escaped, so a double
// quote stays bare between single ones.
void AppendQuotedRune(Out& out, int r, char quote) {
  switch (r) {
    case '\a': out += "\\a"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\v': out += "\\v"; return;
    case '\\': out += "\\\\"; return;
    default: break;
  }
  if (r == quote) {
    out += '\\';
    out += quote;
    return;
  }
  if (r < 0x20 || r == 0x7F) {
    out += "\\x";
    out += kHexLower[(r >> 4) & 0xF];
    out += kHexLower[r & 0xF];
    return;
  }
  bool printable = !(r >= 0x80 && r < 0xA0) && r != 0xAD && r != 0x2028 && r != 0x2029 && r != 0xFEFF;
  if (!printable) {
    // The longest escape, \U with eight digits, takes 11 bytes with its terminator.
    char buf[12];
    if (r < 0x10000) {
      std::snprintf(buf, sizeof buf, "\\u%04x", r);
    } else {
      std::snprintf(buf, sizeof buf, "\\U%08x", r);
    }
    out += buf;
    return;
  }
  EncodeRune(out, r);
}

// Takes the magnitude and the sign apart, so signed and unsigned values share one path. Character
// verbs and unknown verbs finish inside the switch; the numeric ones only choose base and digits.
// Then come precision zeros, prefix and width zeros, in that order: 42 with %#08x gives 2a, the
// prefix 0x and four zeros between them, 0x00002a.
void AppendInteger(Out& out, const Directive& directive, unsigned long long mag, bool neg, std::string_view type) {
  char verb = directive.verb;
  int base = 10;
  const char* digits = kHexLower;
  switch (verb) {
    case 'v':
    case 'd':
      break;
    case 'x':
      base = 16;
      break;
    case 'X':
      base = 16;
      digits = kHexUpper;
      break;
    case 'o':
    case 'O':
      base = 8;
      break;
    case 'b':
      base = 2;
      break;
    case 'c': {
      int r = static_cast<int>(mag);
      // Surrogates and values past 0x10FFFF are not characters and become U+FFFD. The range test
      // uses mag, because narrowing to int could hide a large value.
      if (neg || mag > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = 0xFFFD;
      std::string body;
      EncodeRune(body, r);
      Pad(out, directive, body);
      return;
    }
    case 'q': {
      std::string body = "'";
      int r = static_cast<int>(mag);
      if (neg || mag > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = 0xFFFD;
      AppendQuotedRune(body, r, '\'');
      body += '\'';
      Pad(out, directive, body);
      return;
    }
    case 'U': {
      char buf[24];
      std::snprintf(buf, sizeof buf, "U+%04llX", mag);
      Pad(out, directive, buf);
      return;
    }
    default: {
      std::string v = neg ? "-" : "";
      v += std::to_string(mag);
      BadVerb(out, directive, type, v);
      return;
    }
  }
  std::string num;
  if (mag == 0) {
    // Zero with an explicit precision of 0 prints no digits at all.
    if (directive.prec != 0) num = "0";
  } else {
    unsigned long long m = mag;
    // Digits come out lowest first and are reversed below.
    while (m) {
      num += digits[m % base];
      m /= base;
    }
    std::reverse(num.begin(), num.end());
  }
  // Precision is a minimum count of digits: 7 with %.3d becomes 007.
  if (directive.prec > 0 && static_cast<int>(num.size()) < directive.prec) num.insert(0, directive.prec - num.size(), '0');
  std::string prefix;
  if (neg)
    prefix = "-";
  else if (directive.plus)
    prefix = "+";
  else if (directive.space)
    prefix = " ";
  if (directive.sharp) {
    if (base == 16) prefix += (verb == 'X' ? "0X" : "0x");
    // A leading zero, from the precision or the value itself, already marks octal, so no second
    // one is added.
    if (base == 8 && (num.empty() || num[0] != '0')) prefix += "0";
    if (base == 2) prefix += "0b";
  }
  // Width zeros go between sign and digits: -42 with %06d becomes -00042. An explicit precision
  // turns this off, and spaces fill the width instead.
  if (directive.zero && !directive.minus && directive.prec < 0 && directive.width > 0) {
    int total = static_cast<int>(prefix.size() + num.size());
    if (total < directive.width) num.insert(0, directive.width - total, '0');
  }
  // The zero flag is cleared because Pad would put its zeros in front of the sign.
  Directive nopad = directive;
  nopad.zero = false;
  Pad(out, nopad, prefix + num);
}

}  // namespace

// Measures the width in runes and never cuts: a body that is too wide goes out whole. With the
// zero flag set, the left fill is zeros, so callers with a signed number must clear it first.
void Pad(Out& out, const Directive& directive, std::string_view body) {
  if (directive.width <= 0) {
    out += body;
    return;
  }
  std::size_t n = RuneCount(body);
  if (n >= static_cast<std::size_t>(directive.width)) {
    out += body;
    return;
  }
  std::size_t fill = directive.width - n;
  if (directive.minus) {
    out += body;
    AppendPadding(out, fill, ' ');
  } else {
    AppendPadding(out, fill, directive.zero ? '0' : ' ');
    out += body;
  }
}

// Bypasses Pad, so the directive's width has no effect on the marker.
void BadVerb(Out& out, const Directive& directive, std::string_view type, std::string_view value) {
  out += "%!";
  out += directive.verb;
  out += '(';
  out += type;
  out += '=';
  out += value;
  out += ')';
}

void FormatSigned(Out& out, const Directive& directive, long long v, std::string_view type) {
  bool neg = v < 0;
  // Unsigned negation is defined even for the lowest long long, whose magnitude does not fit the
  // signed type.
  unsigned long long mag = neg ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
  AppendInteger(out, directive, mag, neg, type);
}

void FormatUnsigned(Out& out, const Directive& directive, unsigned long long v, std::string_view type) {
  AppendInteger(out, directive, v, false, type);
}

void FormatBool(Out& out, const Directive& directive, bool v) {
  if (directive.verb == 'v' || directive.verb == 't') {
    Pad(out, directive, v ? "true" : "false");
  } else {
    BadVerb(out, directive, "bool", v ? "true" : "false");
  }
}

void FormatFloat(Out& out, const Directive& directive, double v, int bits) {
  char verb = directive.verb;
  std::chars_format cf;
  int prec = directive.prec;
  bool upper = false;
  switch (verb) {
    case 'v':
    case 'g':
      cf = std::chars_format::general;
      break;
    case 'G':
      cf = std::chars_format::general;
      upper = true;
      break;
    case 'f':
    case 'F':
      cf = std::chars_format::fixed;
      // Without a precision this verb shows six decimals, while v and g keep -1, which selects the
      // shortest text below.
      if (prec < 0) prec = 6;
      break;
    case 'e':
      cf = std::chars_format::scientific;
      if (prec < 0) prec = 6;
      break;
    case 'E':
      cf = std::chars_format::scientific;
      if (prec < 0) prec = 6;
      upper = true;
      break;
    default: {
      // A default Directive has the verb v, so this recursion goes one level deep and yields the
      // value for the marker.
      Directive g;
      std::string val;
      FormatFloat(val, g, v, bits);
      BadVerb(out, directive, bits == 32 ? "float32" : "float64", val);
      return;
    }
  }
  std::string num;
  if (std::isnan(v)) {
    num = (directive.plus ? "+NaN" : directive.space ? " NaN" : "NaN");
    // Zeros in front of NaN would make no sense, so the width is filled with spaces.
    Directive s = directive;
    s.zero = false;
    Pad(out, s, num);
    return;
  }
  if (std::isinf(v)) {
    // Positive infinity carries its plus even without the flag; the space flag alone replaces it
    // with a blank.
    num = v > 0 ? (directive.space && !directive.plus ? " Inf" : "+Inf") : "-Inf";
    Directive s = directive;
    s.zero = false;
    Pad(out, s, num);
    return;
  }
  char buf[400];
  std::to_chars_result r;
  if (bits == 32) {
    // Narrowed back so that the shortest text is the float's own: 0.1f prints as 0.1, not as
    // 0.10000000149011612.
    auto f = static_cast<float>(v);
    r = prec < 0 ? std::to_chars(buf, buf + sizeof buf, f, cf) : std::to_chars(buf, buf + sizeof buf, f, cf, prec);
  } else {
    r = prec < 0 ? std::to_chars(buf, buf + sizeof buf, v, cf) : std::to_chars(buf, buf + sizeof buf, v, cf, prec);
  }
  num.assign(buf, r.ptr);
  if (upper)
    for (auto& c : num)
      if (c == 'e') c = 'E';
  // The sign is read from the text, not from a comparison with 0, so negative zero keeps its
  // minus.
  bool neg = !num.empty() && num[0] == '-';
  std::string digits = neg ? num.substr(1) : num;
  std::string sign = neg ? "-" : directive.plus ? "+" : directive.space ? " " : "";
  // -1.5 with %07.1f writes the sign, 7 - 1 - 3 = 3 zeros and then 1.5, giving -0001.5.
  if (directive.zero && !directive.minus && directive.width > static_cast<int>(sign.size() + digits.size())) {
    out += sign;
    AppendPadding(out, directive.width - sign.size() - digits.size(), '0');
    out += digits;
    return;
  }
  Directive s = directive;
  s.zero = false;
  Pad(out, s, sign + digits);
}

void FormatString(Out& out, const Directive& directive, std::string_view v) {
  if (directive.verb == 'v' && directive.sharp) {
    // Go syntax: the quoted string.
    Pad(out, directive, Quote(v));
    return;
  }
  switch (directive.verb) {
    case 'v':
    case 's': {
      if (directive.prec >= 0) {
        // Precision limits the number of runes.
        std::size_t i = 0;
        // Stepping by whole runes keeps the cut from splitting a multi-byte sequence.
        int runes = 0;
        while (i < v.size() && runes < directive.prec) {
          std::size_t len;
          DecodeRune(v, i, len);
          i += len;
          ++runes;
        }
        v = v.substr(0, i);
      }
      Pad(out, directive, v);
      return;
    }
    case 'q':
      Pad(out, directive, Quote(v));
      return;
    case 'x':
    case 'X': {
      const char* d = directive.verb == 'x' ? kHexLower : kHexUpper;
      std::string body;
      for (unsigned char c : v) {
        body += d[c >> 4];
        body += d[c & 0xF];
      }
      Pad(out, directive, body);
      return;
    }
    default:
      BadVerb(out, directive, "string", v);
  }
}

void FormatBytes(Out& out, const Directive& directive, std::span<const std::uint8_t> v) {
  FormatString(out, directive, std::string_view(reinterpret_cast<const char*>(v.data()), v.size()));
}

void FormatNil(Out& out, const Directive& directive) { Pad(out, directive, "<nil>"); }

// Fills buf from its end: w is the index of the first used byte and moves left, so a unit is
// written before its digits. Below one second a single unit (ns, µs or ms) is used. From there on,
// minutes and hours appear once the value reaches them, so one hour is 1h0m0s.
void FormatDuration(Out& out, const Directive& directive, std::int64_t d) {
  // Go's time.Duration.String.
  char buf[40];
  int w = sizeof buf;
  unsigned long long u = static_cast<unsigned long long>(d);
  bool neg = d < 0;
  if (neg) u = 0ULL - u;
  // Takes prec digits off the low end, drops trailing zeros and returns the whole part: 1500 with
  // prec 3 writes .5 and returns 1.
  auto fmt_frac = [&](unsigned long long v, int prec) {
    bool print = false;
    for (int i = 0; i < prec; ++i) {
      int digit = static_cast<int>(v % 10);
      print = print || digit != 0;
      if (print) buf[--w] = static_cast<char>('0' + digit);
      v /= 10;
    }
    if (print) buf[--w] = '.';
    return v;
  };
  auto fmt_int = [&](unsigned long long v) {
    if (v == 0) {
      buf[--w] = '0';
    } else {
      while (v > 0) {
        buf[--w] = static_cast<char>('0' + v % 10);
        v /= 10;
      }
    }
  };
  constexpr unsigned long long kSecond = 1000000000ULL;
  if (u < kSecond) {
    int prec = 0;
    buf[--w] = 's';
    if (u == 0) {
      buf[--w] = '0';
      Pad(out, directive, std::string_view(buf + w, sizeof buf - w));
      return;
    }
    if (u < 1000ULL) {
      prec = 0;
      buf[--w] = 'n';
    } else if (u < 1000000ULL) {
      prec = 3;
      // The UTF-8 bytes of the micro sign, second byte first because the buffer fills leftwards.
      buf[--w] = '\xB5';
      buf[--w] = '\xC2';
    } else {
      prec = 6;
      buf[--w] = 'm';
    }
    u = fmt_frac(u, prec);
    fmt_int(u);
  } else {
    buf[--w] = 's';
    u = fmt_frac(u, 9);
    fmt_int(u % 60);
    u /= 60;
    if (u > 0) {
      buf[--w] = 'm';
      fmt_int(u % 60);
      u /= 60;
      if (u > 0) {
        buf[--w] = 'h';
        fmt_int(u);
      }
    }
  }
  if (neg) buf[--w] = '-';
  Pad(out, directive, std::string_view(buf + w, sizeof buf - w));
}

}  // namespace detail

std::string Quote(std::string_view s) {
  std::string out = "\"";
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t len;
    int r = detail::DecodeRune(s, i, len);
    // An invalid byte is shown by its value, so byte 0xFF becomes \xff and is not confused with a
    // real U+FFFD.
    if (r < 0) {
      auto b = static_cast<unsigned char>(s[i]);
      out += "\\x";
      out += detail::kHexLower[b >> 4];
      out += detail::kHexLower[b & 0xF];
    } else {
      detail::AppendQuotedRune(out, r, '"');
    }
    i += len;
  }
  out += '"';
  return out;
}

// Arguments are consumed strictly in order, one for each verb except %%. Missing or surplus
// arguments leave a marker and the rest of the text is still written.
void Append(Out& out, std::string_view format, std::span<const Arg> args) {
  std::size_t argi = 0;
  std::size_t i = 0;
  const std::size_t n = format.size();
  while (i < n) {
    std::size_t pct = format.find('%', i);
    if (pct == std::string_view::npos) {
      out.append(format.substr(i));
      break;
    }
    out.append(format.substr(i, pct - i));
    i = pct + 1;
    if (i >= n) {
      out += "%!(NOVERB)";
      break;
    }
    Directive directive;
    // Flags.
    for (; i < n; ++i) {
      char c = format[i];
      if (c == '+')
        directive.plus = true;
      else if (c == '-')
        directive.minus = true;
      else if (c == '#')
        directive.sharp = true;
      else if (c == ' ')
        directive.space = true;
      else if (c == '0')
        directive.zero = true;
      else
        break;
    }
    // Zeros on the right would change the number, so minus wins over zero whichever flag came
    // first.
    if (directive.minus) directive.zero = false;
    // Width.
    if (i < n && format[i] >= '0' && format[i] <= '9') {
      // A leading 0 was already taken as a flag, so %08d reaches this point at the 8.
      directive.width = 0;
      while (i < n && format[i] >= '0' && format[i] <= '9') directive.width = directive.width * 10 + (format[i++] - '0');
    }
    // Precision.
    if (i < n && format[i] == '.') {
      ++i;
      // A point without digits means precision 0, while no point leaves -1: %.f prints 3.7 as 4.
      directive.prec = 0;
      while (i < n && format[i] >= '0' && format[i] <= '9') directive.prec = directive.prec * 10 + (format[i++] - '0');
    }
    if (i >= n) {
      out += "%!(NOVERB)";
      break;
    }
    char verb = format[i++];
    if (verb == '%') {
      out += '%';
      continue;
    }
    directive.verb = verb;
    if (argi >= args.size()) {
      out += "%!";
      out += verb;
      out += "(MISSING)";
      continue;
    }
    args[argi++].Format(out, directive);
  }
  if (argi < args.size()) {
    out += "%!(EXTRA ";
    for (std::size_t k = argi; k < args.size(); ++k) {
      if (k != argi) out += ", ";
      Directive v;
      args[k].Format(out, v);
    }
    out += ')';
  }
}

}  // namespace tidedeck::gofmt
