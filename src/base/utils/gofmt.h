#pragma once
// Go-style formatting of the log and message texts: Sprintf("%v run cost %v", name, elapsed)
// follows the verbs, flags, widths and value rendering of Go's fmt package, so the texts
// of the platform's lines come out the same. Values are always arguments, never formats.
//
// Supported verbs: %v %+v %d %s %q %x %X %o %b %c %t %f %F %e %E %g %G %T %%,
// flags '+' '-' '#' ' ' '0', width and precision. Errors in the format render like Go's
// ("%!d(string=x)", "%!v(MISSING)", "%!(EXTRA int=1)").
//
// Other types plug in by specialising Formatter<T> (a static Format(Out&, const Directive&, const T&)).

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "base/utils/error.h"

namespace tidedeck::gofmt {

struct Directive {
  char verb = 'v';
  bool plus = false;   // '+': sign for numbers, field names for records (%+v)
  bool minus = false;  // '-': pad on the right
  bool sharp = false;  // '#': alternate form
  bool space = false;  // ' '
  bool zero = false;   // '0': pad numbers with zeros
  int width = -1;
  int prec = -1;
};

using Out = std::string;

// Customisation point; specialise for your own types.
template <class T, class Enable = void>
struct Formatter;

namespace detail {

void FormatSigned(Out& out, const Directive& directive, long long v, std::string_view type);
void FormatUnsigned(Out& out, const Directive& directive, unsigned long long v, std::string_view type);
void FormatFloat(Out& out, const Directive& directive, double v, int bits);
void FormatBool(Out& out, const Directive& directive, bool v);
void FormatString(Out& out, const Directive& directive, std::string_view v);
void FormatBytes(Out& out, const Directive& directive, std::span<const std::uint8_t> v);
void FormatNil(Out& out, const Directive& directive);
void FormatDuration(Out& out, const Directive& directive, std::int64_t nanoseconds);
// Appends body to out with the width and justification of directive.
void Pad(Out& out, const Directive& directive, std::string_view body);
// "%!d(string=abc)"
void BadVerb(Out& out, const Directive& directive, std::string_view type, std::string_view value);

template <class T>
concept HasFormatter = requires(Out& o, const Directive& s, const T& v) { Formatter<T>::Format(o, s, v); };

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
concept Sequence = !std::is_convertible_v<const T&, std::string_view> && requires(const T& v) {
  v.begin();
  v.end();
  v.size();
  typename T::value_type;
} && !requires { typename T::mapped_type; };

template <class T>
concept Mapping = requires(const T& v) {
  typename T::key_type;
  typename T::mapped_type;
  v.begin();
};

}  // namespace detail

// Formats one value with a directive. Used by Sprintf and by formatters of composite values.
template <class T>
void FormatValue(Out& out, const Directive& directive, const T& v);

template <>
struct Formatter<bool> {
  static void Format(Out& out, const Directive& s, bool v) { detail::FormatBool(out, s, v); }
};

template <class T>
struct Formatter<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static void Format(Out& out, const Directive& s, T v) {
    if constexpr (std::is_signed_v<T>)
      detail::FormatSigned(out, s, static_cast<long long>(v), sizeof(T) == 8 ? "int64" : "int");
    else
      detail::FormatUnsigned(out, s, static_cast<unsigned long long>(v), sizeof(T) == 1 ? "uint8" : "uint");
  }
};

template <class T>
struct Formatter<T, std::enable_if_t<std::is_enum_v<T>>> {
  static void Format(Out& out, const Directive& s, T v) {
    FormatValue(out, s, static_cast<std::underlying_type_t<T>>(v));
  }
};

template <class T>
struct Formatter<T, std::enable_if_t<std::is_floating_point_v<T>>> {
  static void Format(Out& out, const Directive& s, T v) {
    detail::FormatFloat(out, s, static_cast<double>(v), sizeof(T) == 4 ? 32 : 64);
  }
};

template <>
struct Formatter<std::string> {
  static void Format(Out& out, const Directive& s, const std::string& v) { detail::FormatString(out, s, v); }
};
template <>
struct Formatter<std::string_view> {
  static void Format(Out& out, const Directive& s, std::string_view v) { detail::FormatString(out, s, v); }
};
template <>
struct Formatter<const char*> {
  static void Format(Out& out, const Directive& s, const char* v) {
    if (v == nullptr)
      detail::FormatNil(out, s);
    else
      detail::FormatString(out, s, v);
  }
};
template <>
struct Formatter<char*> : Formatter<const char*> {};
template <std::size_t N>
struct Formatter<char[N]> {
  static void Format(Out& out, const Directive& s, const char (&v)[N]) {
    detail::FormatString(out, s, std::string_view(v, v[N - 1] == '\0' ? N - 1 : N));
  }
};

template <>
struct Formatter<std::nullptr_t> {
  static void Format(Out& out, const Directive& s, std::nullptr_t) { detail::FormatNil(out, s); }
};

template <>
struct Formatter<Error> {
  static void Format(Out& out, const Directive& s, const Error& e) {
    if (e.IsNil())
      detail::FormatNil(out, s);
    else
      detail::FormatString(out, s, e.Message());
  }
};

template <class Rep, class Period>
struct Formatter<std::chrono::duration<Rep, Period>> {
  static void Format(Out& out, const Directive& s, const std::chrono::duration<Rep, Period>& d) {
    if (s.verb == 'd' || s.verb == 'x' || s.verb == 'X') {
      FormatValue(out, s, static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count()));
      return;
    }
    detail::FormatDuration(out, s, std::chrono::duration_cast<std::chrono::nanoseconds>(d).count());
  }
};

// A nil optional prints like Go's nil of its kind: "[]" for lists, "map[]" for maps, else "<nil>".
template <class T>
struct Formatter<std::optional<T>> {
  static void Format(Out& out, const Directive& s, const std::optional<T>& v) {
    if (v) {
      FormatValue(out, s, *v);
    } else if constexpr (detail::Mapping<T>) {
      detail::Pad(out, s, "map[]");
    } else if constexpr (detail::Sequence<T>) {
      detail::Pad(out, s, "[]");
    } else {
      detail::FormatNil(out, s);
    }
  }
};

// Lists print as [a b c]; a byte list with %s or %q prints as text, with %x as hex.
template <detail::Sequence T>
struct Formatter<T> {
  static void Format(Out& out, const Directive& s, const T& v) {
    using E = std::remove_cv_t<typename T::value_type>;
    if constexpr (std::is_same_v<E, std::uint8_t> && requires { v.data(); }) {
      if (s.verb == 's' || s.verb == 'q' || s.verb == 'x' || s.verb == 'X') {
        detail::FormatBytes(out, s, std::span<const std::uint8_t>(v.data(), v.size()));
        return;
      }
    }
    Directive inner = s;
    inner.width = -1;
    Out body = "[";
    bool first = true;
    for (const auto& e : v) {
      if (!first) body += ' ';
      first = false;
      FormatValue(body, inner, e);
    }
    body += ']';
    detail::Pad(out, s, body);
  }
};

// Maps print as map[k:v k2:v2] with keys sorted (as Go's fmt does).
template <detail::Mapping T>
struct Formatter<T> {
  static void Format(Out& out, const Directive& s, const T& v) {
    Directive inner = s;
    inner.width = -1;
    std::vector<std::pair<const typename T::key_type*, const typename T::mapped_type*>> items;
    for (const auto& [k, val] : v) items.emplace_back(&k, &val);
    std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return *a.first < *b.first; });
    Out body = "map[";
    bool first = true;
    for (const auto& [k, val] : items) {
      if (!first) body += ' ';
      first = false;
      FormatValue(body, inner, *k);
      body += ':';
      FormatValue(body, inner, *val);
    }
    body += ']';
    detail::Pad(out, s, body);
  }
};

template <class T>
void FormatValue(Out& out, const Directive& directive, const T& v) {
  using U = std::remove_cvref_t<T>;
  if constexpr (detail::HasFormatter<U>) {
    Formatter<U>::Format(out, directive, v);
  } else if constexpr (std::is_base_of_v<std::exception, U>) {
    detail::FormatString(out, directive, v.what());
  } else if constexpr (requires { v.message(); v.value(); }) {  // std::error_code
    detail::FormatString(out, directive, v.message());
  } else {
    static_assert(sizeof(U) == 0, "no gofmt::Formatter for this type");
  }
}

// One type-erased argument of Sprintf.
class Arg {
 public:
  template <class T>
  Arg(const T& v) : p_(&v), fn_(&Call<T>) {}  // NOLINT(google-explicit-constructor)
  Arg(const char* v) : cstr_(v), p_(&cstr_), fn_(&Call<const char*>) {}  // NOLINT

  void Format(Out& out, const Directive& s) const { fn_(out, s, p_); }

 private:
  template <class T>
  static void Call(Out& out, const Directive& s, const void* p) {
    FormatValue(out, s, *static_cast<const T*>(p));
  }
  const char* cstr_ = nullptr;
  const void* p_;
  void (*fn_)(Out&, const Directive&, const void*);
};

// Appends the formatted text to out.
void Append(Out& out, std::string_view format, std::span<const Arg> args);

template <class... A>
std::string Sprintf(std::string_view format, const A&... args) {
  std::string out;
  if constexpr (sizeof...(A) == 0) {
    Append(out, format, {});
  } else {
    const Arg list[] = {Arg(args)...};
    Append(out, format, list);
  }
  return out;
}

// Go's %v of a value alone.
template <class T>
std::string ToString(const T& v) {
  std::string out;
  FormatValue(out, Directive{}, v);
  return out;
}

// Go's strconv.Quote.
std::string Quote(std::string_view s);

}  // namespace tidedeck::gofmt
