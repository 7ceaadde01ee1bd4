// The JSON writer, after Go's encoding/json output rules.

#include <algorithm>
#include <charconv>
#include <cmath>

#include "base/codec/internal.h"
#include "base/codec/json.h"

namespace tidedeck::codec::json::detail {
namespace {

using codec::detail::Kind;
using codec::detail::TypeInfo;

const char kHex[] = "0123456789abcdef";

template <class I>
void AppendInt(std::string& out, I v) {
  // The longest 64-bit values, -9223372036854775808 and 18446744073709551615, take 20 characters,
  // so to_chars cannot run out of room.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// Go's floatEncoder: the shortest digits that read back as the same value, laid out in fixed
// notation from 1e-6 up to 1e21 (padded with zeros, never the value's exact digits), in
// exponent notation outside.
bool AppendFloat(std::string& out, double v, int bits, ::tidedeck::Error& err) {
  // to_chars would spell these as words, which JSON has no form for. Nothing has been appended yet
  // when this returns.
  if (std::isnan(v) || std::isinf(v)) {
    err = ::tidedeck::Error(std::string("json: unsupported value: ") + (std::isnan(v) ? "NaN" : v > 0 ? "+Inf" : "-Inf"));
    return false;
  }
  char buf[64];
  // The shortest digits depend on the width: 0.1 held in a float needs only 1e-01, but printed as
  // a double it would become 1.0000000149011612e-01.
  std::to_chars_result r = bits == 32 ? std::to_chars(buf, buf + sizeof buf, static_cast<float>(v), std::chars_format::scientific)
                                      : std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));  // [-]d[.ddd]e±xx
  double a = std::fabs(v);
  bool exp = false;
  if (a != 0) {
    // For 32 bits both sides are compared as floats. The float nearest to 1e-6 is slightly smaller
    // than the double 1e-6, so a comparison in double would push it into exponent notation.
    if (bits == 64)
      exp = a < 1e-6 || a >= 1e21;
    else
      exp = static_cast<float>(a) < 1e-6f || static_cast<float>(a) >= 1e21f;
  }
  const std::size_t e_at = sci.find('e');
  if (exp) {
    // Copies the mantissa, the e and the sign, such as `1.5e-`, and leaves the digits of the power
    // for the next step.
    out.append(sci.substr(0, e_at + 2));
    std::string_view power = sci.substr(e_at + 2);
    // to_chars writes at least two exponent digits. Only negative powers can have a zero to drop,
    // since positive ones start at 21 here.
    if (power.size() == 2 && power[0] == '0' && sci[e_at + 1] == '-') power.remove_prefix(1);  // e-07 → e-7
    out.append(power);
    return true;
  }
  std::string_view mantissa = sci.substr(0, e_at);
  if (!mantissa.empty() && mantissa[0] == '-') {
    out += '-';
    mantissa.remove_prefix(1);
  }
  std::string digits;
  for (char c : mantissa)
    if (c != '.') digits += c;
  int power = 0;
  // from_chars does not accept a plus sign, so that is stepped over, while a minus is left for it
  // to read.
  std::from_chars(sci.data() + e_at + (sci[e_at + 1] == '+' ? 2 : 1), sci.data() + sci.size(), power);
  // The decimal point sits after `point` digits.
  const int point = power + 1;
  const int n = static_cast<int>(digits.size());
  // Three layouts: 0.00025 has digits 25 and point -3, giving "0.", three zeros and 25. 1500 has
  // digits 15 and point 4, giving 15 and two zeros. 12.5 has digits 125 and point 2, giving 12,
  // the point and 5. Zero has digit 0 and point 1, so it takes the second way and comes out as 0,
  // or -0 when negative.
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (point >= n) {
    out += digits;
    out.append(static_cast<std::size_t>(point - n), '0');
  } else {
    out.append(digits, 0, static_cast<std::size_t>(point));
    out += '.';
    out.append(digits, static_cast<std::size_t>(point));
  }
  return true;
}

bool IsEmpty(const TypeInfo& t, const void* p) {
  switch (t.kind) {
    case Kind::Bool: return !codec::detail::Load<bool>(p);
    case Kind::Int:
    case Kind::Fixed64: return codec::detail::LoadInt(t, p) == 0;
    case Kind::Uint: return codec::detail::LoadUint(t, p) == 0;
    // Negative zero compares equal to 0 and is left out too. A NaN does not, so it reaches the
    // writer and fails there.
    case Kind::Float: return codec::detail::LoadFloat(t, p) == 0;
    case Kind::String: return static_cast<const std::string*>(p)->empty();
    case Kind::Bytes: return static_cast<const Bytes*>(p)->empty();
    case Kind::List: return t.list->size(p) == 0;
    case Kind::Optional:
      // A set optional counts as present even when it holds 0, false or an empty string; only the
      // three container kinds below are looked into.
      if (!t.opt->has(p)) return true;
      // A nil-able list or map is Go's slice or map: empty when it has no elements.
      if (t.elem->kind == Kind::List || t.elem->kind == Kind::Map || t.elem->kind == Kind::Bytes)
        return IsEmpty(*t.elem, t.opt->get(p));
      return false;
    case Kind::Map: return t.map->size(p) == 0;
    case Kind::Record: return false;
    // Only nil is empty here: a Value holding 0, false or an empty text is still written.
    case Kind::Value: return static_cast<const Value*>(p)->IsNil();
  }
  return false;
}

class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}

  // False means err_ is set and out_ ends in an unfinished text. Each level passes the false
  // straight up, and MarshalTo() cuts the text off.
  bool Write(const TypeInfo& t, const void* p) {
    switch (t.kind) {
      case Kind::Bool: out_ += codec::detail::Load<bool>(p) ? "true" : "false"; return true;
      case Kind::Int: AppendInt(out_, codec::detail::LoadInt(t, p)); return true;
      case Kind::Fixed64: AppendInt(out_, codec::detail::Load<std::int64_t>(p)); return true;
      case Kind::Uint: AppendInt(out_, codec::detail::LoadUint(t, p)); return true;
      case Kind::Float: return AppendFloat(out_, codec::detail::LoadFloat(t, p), t.size * 8, err_);
      case Kind::String: AppendString(out_, *static_cast<const std::string*>(p)); return true;
      case Kind::Bytes: {
        const auto& b = *static_cast<const Bytes*>(p);
        out_ += '"';
        codec::detail::AppendBase64(out_, b.data(), b.size());
        out_ += '"';
        return true;
      }
      case Kind::List: {
        out_ += '[';
        std::size_t n = t.list->size(p);
        for (std::size_t i = 0; i < n; ++i) {
          if (i) out_ += ',';
          if (!Write(*t.elem, t.list->at(p, i))) return false;
        }
        out_ += ']';
        return true;
      }
      case Kind::Optional:
        if (!t.opt->has(p)) {
          out_ += "null";
          return true;
        }
        return Write(*t.elem, t.opt->get(p));
      case Kind::Map: return WriteMap(t, p);
      case Kind::Record: return WriteRecord(t, p);
      case Kind::Value: return WriteValue(*static_cast<const Value*>(p));
    }
    return true;
  }

  const ::tidedeck::Error& error() const { return err_; }

 private:
  bool WriteRecord(const TypeInfo& t, const void* p) {
    out_ += '{';
    // The position in the plan cannot tell whether a comma is due, because omitted members leave
    // gaps: if the first is left out, the second must not start with one.
    bool first = true;
    for (const auto& f : codec::detail::PlansOf(t).json) {
      // Promoted members are listed in the plan with offsets that apply to p directly, so embedded
      // records need no recursion.
      const void* fp = static_cast<const char*>(p) + f.offset;
      if (f.omit_empty && IsEmpty(*f.type, fp)) continue;
      if (!first) out_ += ',';
      first = false;
      out_ += f.escaped;
      if (!Write(*f.type, fp)) return false;
    }
    out_ += '}';
    return true;
  }

  bool WriteMap(const TypeInfo& t, const void* p) {
    struct Item {
      std::string key;
      // Points into the map, which must not change until the text is written.
      const void* value;
    };
    std::vector<Item> items;
    items.reserve(t.map->size(p));
    struct Ctx {
      std::vector<Item>* items;
      const TypeInfo* key;
    } ctx{&items, t.key};
    // The callback captures nothing; the item list and the key type reach it through the void
    // pointer.
    t.map->each(p, &ctx, [](void* c, const void* k, const void* v) {
      auto& x = *static_cast<Ctx*>(c);
      std::string key;
      if (x.key->kind == Kind::String)
        key = *static_cast<const std::string*>(k);
      else if (x.key->kind == Kind::Int)
        AppendInt(key, codec::detail::LoadInt(*x.key, k));
      else
        AppendInt(key, codec::detail::LoadUint(*x.key, k));
      x.items->push_back({std::move(key), v});
    });
    // Integer keys are ordered by their text, so 2 and 10 come out as "10", "2". String keys are
    // not sorted here: their order is the one in which each() visits them.
    if (t.key->kind != Kind::String)
      std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.key < b.key; });
    out_ += '{';
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i) out_ += ',';
      AppendString(out_, items[i].key);
      out_ += ':';
      if (!Write(*t.elem, items[i].value)) return false;
    }
    out_ += '}';
    return true;
  }

  bool WriteValue(const Value& v) {
    using T = Value::Type;
    switch (v.type()) {
      case T::Nil: out_ += "null"; return true;
      case T::Bool: out_ += v.bool_value() ? "true" : "false"; return true;
      case T::Int8:
      case T::Int16:
      case T::Int32:
      case T::Int64: AppendInt(out_, v.int_value()); return true;
      case T::Uint8:
      case T::Uint16:
      case T::Uint32:
      case T::Uint64: AppendInt(out_, v.uint_value()); return true;
      case T::Float32: return AppendFloat(out_, v.float_value(), 32, err_);
      case T::Float64: return AppendFloat(out_, v.float_value(), 64, err_);
      case T::Str: AppendString(out_, v.bytes()); return true;
      case T::Bin:
        out_ += '"';
        codec::detail::AppendBase64(out_, reinterpret_cast<const unsigned char*>(v.bytes().data()), v.bytes().size());
        out_ += '"';
        return true;
      case T::Array:
        out_ += '[';
        for (std::size_t i = 0; i < v.array().size(); ++i) {
          if (i) out_ += ',';
          if (!WriteValue(v.array()[i])) return false;
        }
        out_ += ']';
        return true;
      case T::Map: {
        std::vector<std::pair<std::string, const Value*>> items;
        for (const auto& m : v.map()) {
          std::string key;
          // Keys are compared as text from here on, so the integer 1 and the string "1" become the
          // same key, and the later of the two supplies the value.
          if (m.key.type() == T::Str) {
            key = m.key.bytes();
          } else if (auto i = m.key.GetInteger()) {
            AppendInt(key, *i);
          } else if (m.key.type() >= T::Uint8 && m.key.type() <= T::Uint64) {
            AppendInt(key, m.key.uint_value());
          } else {
            // The message names the key's type, not its content. No brace has been written for
            // this map yet, but an enclosing value may already be half written.
            err_ = ::tidedeck::Error("json: unsupported type: map with " + std::string(m.key.TypeName()) + " keys");
            return false;
          }
          // A repeated key keeps its last value, as a Go map would.
          auto same = std::find_if(items.begin(), items.end(), [&](const auto& it) { return it.first == key; });
          if (same != items.end())
            same->second = &m.value;
          else
            items.emplace_back(std::move(key), &m.value);
        }
        // Has to follow the merging above, which relies on the input order to know which value
        // came last. The items hold pointers, so no Value is copied.
        std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        out_ += '{';
        for (std::size_t i = 0; i < items.size(); ++i) {
          if (i) out_ += ',';
          AppendString(out_, items[i].first);
          out_ += ':';
          if (!WriteValue(*items[i].second)) return false;
        }
        out_ += '}';
        return true;
      }
    }
    return true;
  }

  std::string& out_;
  ::tidedeck::Error err_;
};

}  // namespace

// s must not be a view into out, because out grows while s is still being read.
void AppendString(std::string& out, std::string_view s) {
  out += '"';
  std::size_t start = 0;
  std::size_t i = 0;
  // start marks the first byte not yet written, and flush appends the run from there up to end.
  // Each escape flushes first and then moves start behind the bytes it replaces; otherwise they
  // would appear twice.
  auto flush = [&](std::size_t end) { out.append(s.substr(start, end - start)); };
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      if (b >= 0x20 && b != '"' && b != '\\' && b != '<' && b != '>' && b != '&') {
        ++i;
        continue;
      }
      flush(i);
      switch (b) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          out += "\\u00";
          out += kHex[b >> 4];
          out += kHex[b & 0xF];
      }
      start = ++i;
      continue;
    }
    std::size_t len;
    char32_t r = codec::detail::DecodeRune(s, i, len);
    // Length 1 tells a broken byte from a genuine U+FFFD, which is three bytes long and stays in
    // the run. Only i + 1 is passed, so the next byte gets its own decoding.
    if (r == 0xFFFD && len == 1) {
      flush(i);
      out += "\\ufffd";
      start = ++i;
      continue;
    }
    // Both are legal in JSON strings, but JavaScript long treated them as line ends inside string
    // literals.
    if (r == 0x2028 || r == 0x2029) {
      flush(i);
      out += r == 0x2028 ? "\\u2028" : "\\u2029";
      i += len;
      start = i;
      continue;
    }
    i += len;
  }
  flush(i);
  out += '"';
}

::tidedeck::Error MarshalTo(std::string& out, const TypeInfo& type, const void* value) {
  // out may already hold the caller's text, so a failure cuts back to this length instead of
  // clearing the string.
  std::size_t mark = out.size();
  Writer w(out);
  if (!w.Write(type, value)) {
    out.resize(mark);
    return w.error();
  }
  return {};
}

}  // namespace tidedeck::codec::json::detail
