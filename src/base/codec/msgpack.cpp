/*
 * Converts C++ objects to MessagePack and back by walking their TypeInfo at run time. EncodeTo and
 * DecodeFrom, at the end, are the entry points. Encoding recurses through Encode, which appends to
 * one output string and hands dynamic Value trees to EncodeValue. Decoding creates one Decoder per
 * input: Next reads a header into an Item, then DecodeItem and its helpers consume the payload and
 * write into the target. The decoder's methods share a read position, the path of record fields
 * and the first error, and a false return unwinds the whole recursion.
 */
#include "base/codec/msgpack.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "base/codec/internal.h"

namespace tidedeck::codec::msgpack::detail {
namespace {

using codec::detail::Kind;
using codec::detail::TypeInfo;

// ---- Encoding ----

void PutBE(std::string& out, std::uint64_t v, int bytes) {
  // Most significant byte first. Higher bytes of v are dropped, so a sign-extended negative comes
  // out in two's complement of the asked width: -2 in two bytes is ff fe.
  for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Takes the smallest form that holds v: 127 is the single byte 7f, 128 is cc 80, 256 is cd 01 00.
void PutUint(std::string& out, std::uint64_t v) {
  if (v <= 0x7F) {
    out += static_cast<char>(v);
  } else if (v <= 0xFF) {
    out += '\xcc';
    PutBE(out, v, 1);
  } else if (v <= 0xFFFF) {
    out += '\xcd';
    PutBE(out, v, 2);
  } else if (v <= 0xFFFFFFFF) {
    out += '\xce';
    PutBE(out, v, 4);
  } else {
    out += '\xcf';
    PutBE(out, v, 8);
  }
}

void PutInt(std::string& out, std::int64_t v) {
  if (v >= 0) {
    // Non-negative values share the unsigned forms, so 200 becomes cc c8 and not a signed 16-bit
    // form.
    PutUint(out, static_cast<std::uint64_t>(v));
  } else if (v >= -32) {
    // From -32 to -1 the low byte is already the one-byte code: -1 is ff, -32 is e0.
    out += static_cast<char>(v);
  } else if (v >= INT8_MIN) {
    // -33 is the first value that needs a marker; it becomes d0 df.
    out += '\xd0';
    PutBE(out, static_cast<std::uint64_t>(v), 1);
  } else if (v >= INT16_MIN) {
    out += '\xd1';
    PutBE(out, static_cast<std::uint64_t>(v), 2);
  } else if (v >= INT32_MIN) {
    out += '\xd2';
    PutBE(out, static_cast<std::uint64_t>(v), 4);
  } else {
    out += '\xd3';
    PutBE(out, static_cast<std::uint64_t>(v), 8);
  }
}

// Leaves out the shortest-form choice, so the value takes nine bytes whatever its size.
void PutFixed64(std::string& out, std::int64_t v) {
  out += '\xd3';
  PutBE(out, static_cast<std::uint64_t>(v), 8);
}

// Size 4 narrows v to float before taking its bits, so 1.5 is written as ca 3f c0 00 00. Other
// sizes keep the full double.
void PutFloat(std::string& out, double v, int size) {
  if (size == 4) {
    out += '\xca';
    PutBE(out, std::bit_cast<std::uint32_t>(static_cast<float>(v)), 4);
  } else {
    out += '\xcb';
    PutBE(out, std::bit_cast<std::uint64_t>(v), 8);
  }
}

// A length header: the fix form below fix_limit (none when 0), then the 8, 16 and 32-bit forms
// (a zero marker: that width does not exist for the type).
void PutLength(std::string& out, std::size_t n, unsigned fix, std::size_t fix_limit, unsigned char m8,
               unsigned char m16, unsigned char m32) {
  // The limit is where the count stops fitting beside the fix bits: 31 text bytes give a0 | 1f =
  // bf, 32 give d9 20. With a limit of 0 the test is false for any n, as n is unsigned.
  if (n < fix_limit) {
    out += static_cast<char>(fix | n);
  } else if (m8 != 0 && n <= 0xFF) {
    out += static_cast<char>(m8);
    PutBE(out, n, 1);
  } else if (n <= 0xFFFF) {
    out += static_cast<char>(m16);
    PutBE(out, n, 2);
  } else {
    out += static_cast<char>(m32);
    PutBE(out, n, 4);
  }
}

void PutStr(std::string& out, std::string_view s) {
  PutLength(out, s.size(), 0xA0, 32, 0xD9, 0xDA, 0xDB);
  out.append(s);
}
void PutBin(std::string& out, std::string_view s) {
  PutLength(out, s.size(), 0, 0, 0xC4, 0xC5, 0xC6);
  out.append(s);
}
// The zero m8 sends 16 elements straight to the 16-bit form, dc 00 10; 15 still fit in the single
// byte 9f.
void PutArrayHeader(std::string& out, std::size_t n) { PutLength(out, n, 0x90, 16, 0, 0xDC, 0xDD); }
void PutMapHeader(std::string& out, std::size_t n) { PutLength(out, n, 0x80, 16, 0, 0xDE, 0xDF); }

// Writes a dynamic value in the width its type names, not in the shortest form: a Uint16 holding 5
// is cd 00 05. DecodeValue picks the type from the code, so this is what keeps the type across a
// round trip.
void EncodeValue(std::string& out, const Value& v) {
  using T = Value::Type;
  switch (v.type()) {
    case T::Nil: out += '\xc0'; return;
    case T::Bool: out += v.bool_value() ? '\xc3' : '\xc2'; return;
    case T::Int8:
      // Int8 has two forms, the single byte and d0; DecodeValue turns both back into Int8.
      if (v.int_value() >= -32 && v.int_value() <= 0x7F) {
        out += static_cast<char>(v.int_value());
      } else {
        out += '\xd0';
        PutBE(out, static_cast<std::uint64_t>(v.int_value()), 1);
      }
      return;
    case T::Int16: out += '\xd1'; PutBE(out, static_cast<std::uint64_t>(v.int_value()), 2); return;
    case T::Int32: out += '\xd2'; PutBE(out, static_cast<std::uint64_t>(v.int_value()), 4); return;
    case T::Int64: PutFixed64(out, v.int_value()); return;
    case T::Uint8: out += '\xcc'; PutBE(out, v.uint_value(), 1); return;
    case T::Uint16: out += '\xcd'; PutBE(out, v.uint_value(), 2); return;
    case T::Uint32: out += '\xce'; PutBE(out, v.uint_value(), 4); return;
    case T::Uint64: out += '\xcf'; PutBE(out, v.uint_value(), 8); return;
    case T::Float32: PutFloat(out, v.float_value(), 4); return;
    case T::Float64: PutFloat(out, v.float_value(), 8); return;
    case T::Str: PutStr(out, v.bytes()); return;
    case T::Bin: PutBin(out, v.bytes()); return;
    case T::Array:
      PutArrayHeader(out, v.array().size());
      for (const auto& e : v.array()) EncodeValue(out, e);
      return;
    case T::Map:
      PutMapHeader(out, v.map().size());
      for (const auto& m : v.map()) {
        EncodeValue(out, m.key);
        EncodeValue(out, m.value);
      }
      return;
  }
}

void Encode(std::string& out, const TypeInfo& t, const void* p);

void EncodeRecord(std::string& out, const TypeInfo& t, const void* p) {
  // The plan is a flat list whose offsets count from the start of this record, members of
  // flattened embedded records included, so one pass over it matches the count in the header.
  const auto& mp = codec::detail::PlansOf(t).mp;
  PutMapHeader(out, mp.size());
  for (const auto& e : mp) {
    PutStr(out, e.key);
    Encode(out, *e.type, static_cast<const char*>(p) + e.offset);
  }
}

void Encode(std::string& out, const TypeInfo& t, const void* p) {
  switch (t.kind) {
    case Kind::Bool: out += codec::detail::Load<bool>(p) ? '\xc3' : '\xc2'; return;
    // The member's size decides how it is read, the value decides how it is written: an 8-byte
    // member holding 3 takes one byte.
    case Kind::Int: PutInt(out, codec::detail::LoadInt(t, p)); return;
    case Kind::Uint: PutUint(out, codec::detail::LoadUint(t, p)); return;
    case Kind::Fixed64: PutFixed64(out, codec::detail::Load<std::int64_t>(p)); return;
    case Kind::Float: PutFloat(out, codec::detail::LoadFloat(t, p), t.size); return;
    case Kind::String: PutStr(out, *static_cast<const std::string*>(p)); return;
    case Kind::Bytes: {
      const auto& b = *static_cast<const Bytes*>(p);
      PutBin(out, std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
      return;
    }
    case Kind::List: {
      std::size_t n = t.list->size(p);
      PutArrayHeader(out, n);
      for (std::size_t i = 0; i < n; ++i) Encode(out, *t.elem, t.list->at(p, i));
      return;
    }
    case Kind::Optional:
      if (t.opt->has(p))
        Encode(out, *t.elem, t.opt->get(p));
      else
        out += '\xc0';
      return;
    case Kind::Map: {
      PutMapHeader(out, t.map->size(p));
      struct Ctx {
        std::string* out;
        const TypeInfo* t;
      } ctx{&out, &t};
      // The lambda captures nothing; the output and the type reach it through ctx. The number of
      // callbacks has to equal the count already written in the header, or a reader would take the
      // wrong bytes as entries.
      t.map->each(p, &ctx, [](void* c, const void* k, const void* v) {
        auto& x = *static_cast<Ctx*>(c);
        Encode(*x.out, *x.t->key, k);
        Encode(*x.out, *x.t->elem, v);
      });
      return;
    }
    case Kind::Record: EncodeRecord(out, t, p); return;
    case Kind::Value: EncodeValue(out, *static_cast<const Value*>(p)); return;
  }
}

// ---- Decoding ----

enum class Wire { Nil, Bool, Int, Uint, Float32, Float64, Str, Bin, Array, Map, Ext, Invalid };

const char* WireName(Wire w) {
  switch (w) {
    case Wire::Nil: return "nil";
    case Wire::Bool: return "bool";
    case Wire::Int:
    case Wire::Uint: return "integer";
    case Wire::Float32:
    case Wire::Float64: return "float";
    case Wire::Str: return "str";
    case Wire::Bin: return "bin";
    case Wire::Array: return "array";
    case Wire::Map: return "map";
    case Wire::Ext: return "ext";
    case Wire::Invalid: return "invalid code";
  }
  return "?";
}

// One decoded header: the kind, the integer or float, or the length of str/bin/array/map/ext.
struct Item {
  Wire wire = Wire::Invalid;
  // DecodeValue needs the exact code, since cc and cd, for example, both arrive as Wire::Uint.
  unsigned char code = 0;
  std::int64_t i = 0;
  // Also carries a bool, as 0 or 1.
  std::uint64_t u = 0;
  double f = 0;
  // Counts bytes for str, bin and ext, elements for an array, and key-value pairs for a map.
  std::size_t len = 0;
};

class Decoder {
 public:
  explicit Decoder(std::string_view in) : p_(reinterpret_cast<const unsigned char*>(in.data())), n_(in.size()) {}

  ::tidedeck::Error Run(const TypeInfo& t, void* into) {
    // The fallback text matters because Run judges the outcome by error_ alone: a false return
    // with no text would be reported as success.
    if (!Decode(t, into, 0) && error_.empty()) error_ = "msgpack: decode failed";
    if (!error_.empty()) return ::tidedeck::Error(error_);
    return {};
  }

 private:
  std::size_t Remaining() const { return n_ - pos_; }

  bool Fail(std::string text) {
    // The first error wins, so callers may fail again while unwinding without hiding the cause.
    // The path is read here, while it still names the failing field, giving a suffix such as
    // (field Task.owner.id).
    if (error_.empty()) {
      if (!path_.empty()) {
        text += " (field ";
        for (std::size_t i = 0; i < path_.size(); ++i) {
          if (i) text += '.';
          text += path_[i];
        }
        text += ')';
      }
      error_ = std::move(text);
    }
    return false;
  }
  bool Truncated() { return Fail("msgpack: unexpected end of input"); }

  bool Take(std::size_t k, std::uint64_t& v) {
    // Checked before any byte is read. It also keeps pos_ from passing n_, without which Remaining
    // would wrap round to a huge number.
    if (Remaining() < k) return Truncated();
    v = 0;
    // Big-endian: the bytes 01 02 give 1 * 256 + 2 = 258.
    for (std::size_t i = 0; i < k; ++i) v = (v << 8) | p_[pos_ + i];
    pos_ += k;
    return true;
  }

  // Reads one header; the payload of str, bin and ext stays for the caller.
  bool Next(Item& it) {
    if (Remaining() < 1) return Truncated();
    unsigned char c = p_[pos_++];
    it.code = c;
    std::uint64_t v = 0;
    if (c <= 0x7F) {
      it.wire = Wire::Uint;
      it.u = c;
      return true;
    }
    if (c >= 0xE0) {
      it.wire = Wire::Int;
      // The cast to a signed byte restores the sign: e0 is -32 and ff is -1.
      it.i = static_cast<std::int8_t>(c);
      return true;
    }
    // The low bits of these three ranges hold the count: 83 is a map of 3 entries, a5 a text of 5
    // bytes.
    if ((c & 0xF0) == 0x80) return Length(it, Wire::Map, c & 0x0F);
    if ((c & 0xF0) == 0x90) return Length(it, Wire::Array, c & 0x0F);
    if ((c & 0xE0) == 0xA0) return Length(it, Wire::Str, c & 0x1F);
    switch (c) {
      case 0xC0: it.wire = Wire::Nil; return true;
      case 0xC2:
      case 0xC3: it.wire = Wire::Bool; it.u = c == 0xC3; return true;
      case 0xC4: return Take(1, v) && Length(it, Wire::Bin, v);
      case 0xC5: return Take(2, v) && Length(it, Wire::Bin, v);
      case 0xC6: return Take(4, v) && Length(it, Wire::Bin, v);
      // The ext type byte is added to the data length so that Skip passes over both: c7 03 stands
      // for 1 + 3 = 4 more bytes. The fixed ext codes below use the same sum, from 1 + 1 = 2 to 16
      // + 1 = 17.
      case 0xC7: return Take(1, v) && Length(it, Wire::Ext, v + 1);
      case 0xC8: return Take(2, v) && Length(it, Wire::Ext, v + 1);
      case 0xC9: return Take(4, v) && Length(it, Wire::Ext, v + 1);
      case 0xCA:
        if (!Take(4, v)) return false;
        it.wire = Wire::Float32;
        it.f = std::bit_cast<float>(static_cast<std::uint32_t>(v));
        return true;
      case 0xCB:
        if (!Take(8, v)) return false;
        it.wire = Wire::Float64;
        it.f = std::bit_cast<double>(v);
        return true;
      case 0xCC: it.wire = Wire::Uint; return Take(1, it.u);
      case 0xCD: it.wire = Wire::Uint; return Take(2, it.u);
      case 0xCE: it.wire = Wire::Uint; return Take(4, it.u);
      case 0xCF: it.wire = Wire::Uint; return Take(8, it.u);
      // In the signed forms the cast to the wire's own width comes first, so that the sign
      // extends: d1 ff fe gives -2, not 65534.
      case 0xD0: it.wire = Wire::Int; if (!Take(1, v)) return false; it.i = static_cast<std::int8_t>(v); return true;
      case 0xD1: it.wire = Wire::Int; if (!Take(2, v)) return false; it.i = static_cast<std::int16_t>(v); return true;
      case 0xD2: it.wire = Wire::Int; if (!Take(4, v)) return false; it.i = static_cast<std::int32_t>(v); return true;
      case 0xD3: it.wire = Wire::Int; if (!Take(8, v)) return false; it.i = static_cast<std::int64_t>(v); return true;
      case 0xD4: return Length(it, Wire::Ext, 2);
      case 0xD5: return Length(it, Wire::Ext, 3);
      case 0xD6: return Length(it, Wire::Ext, 5);
      case 0xD7: return Length(it, Wire::Ext, 9);
      case 0xD8: return Length(it, Wire::Ext, 17);
      case 0xD9: return Take(1, v) && Length(it, Wire::Str, v);
      case 0xDA: return Take(2, v) && Length(it, Wire::Str, v);
      case 0xDB: return Take(4, v) && Length(it, Wire::Str, v);
      case 0xDC: return Take(2, v) && Length(it, Wire::Array, v);
      case 0xDD: return Take(4, v) && Length(it, Wire::Array, v);
      case 0xDE: return Take(2, v) && Length(it, Wire::Map, v);
      case 0xDF: return Take(4, v) && Length(it, Wire::Map, v);
      default: it.wire = Wire::Invalid; return Fail("msgpack: invalid code");
    }
  }

  // Every element of an array takes at least one byte, every map entry two, so a length
  // beyond the remaining input is refused before anything is allocated.
  bool Length(Item& it, Wire w, std::uint64_t len) {
    it.wire = w;
    it.len = static_cast<std::size_t>(len);
    // Computed in 64 bits, so doubling a 32-bit map count cannot overflow. A map of 3 entries
    // needs at least 6 more bytes.
    std::uint64_t need = w == Wire::Map ? len * 2 : len;
    if (need > Remaining()) return Truncated();
    return true;
  }

  // Call it once per item and only after Length has accepted the header, since it moves pos_ on
  // without a check of its own. The view points into the input buffer and is valid only as long as
  // that is.
  std::string_view Payload(const Item& it) {
    std::string_view s(reinterpret_cast<const char*>(p_ + pos_), it.len);
    pos_ += it.len;
    return s;
  }

  bool Mismatch(const Item& it, const TypeInfo& t) {
    return Fail(std::string("msgpack: cannot decode ") + WireName(it.wire) + " into " + codec::detail::GoTypeName(t));
  }

  // Skips one complete value.
  bool Skip() {
    // A counter of values still to read replaces recursion, so nesting inside an unknown entry
    // uses no stack and does not count towards kMaxDepth. For 92 01 02 it goes 1, 0, 2, 1, 0.
    std::uint64_t pending = 1;
    while (pending > 0) {
      --pending;
      Item it;
      if (!Next(it)) return false;
      switch (it.wire) {
        case Wire::Str:
        case Wire::Bin:
        case Wire::Ext: pos_ += it.len; break;
        case Wire::Array: pending += it.len; break;
        case Wire::Map: pending += 2 * static_cast<std::uint64_t>(it.len); break;
        default: break;
      }
    }
    return true;
  }

  bool Deeper(int depth) {
    // Depth is the number of levels already open, 0 at the top, so kMaxDepth levels pass and the
    // next one fails. An optional counts as a level too.
    if (depth >= codec::detail::kMaxDepth) return Fail("msgpack: exceeded max depth");
    return true;
  }

  bool Decode(const TypeInfo& t, void* p, int depth) {
    Item it;
    if (!Next(it)) return false;
    return DecodeItem(it, t, p, depth);
  }

  // Works on a header that is already read, which lets an optional look at it first and pass the
  // same item on to its element.
  bool DecodeItem(const Item& it, const TypeInfo& t, void* p, int depth) {
    if (it.wire == Wire::Ext || it.wire == Wire::Invalid) return Fail("msgpack: ext types are not supported");
    // Tested before the kind, so nil is accepted for any target and an optional is reset without
    // being filled first.
    if (it.wire == Wire::Nil) {
      DecodeNil(t, p);
      return true;
    }
    switch (t.kind) {
      case Kind::Bool:
        if (it.wire != Wire::Bool) return Mismatch(it, t);
        codec::detail::Store(p, it.u != 0);
        return true;
      case Kind::Int:
      case Kind::Fixed64: {
        std::int64_t v;
        if (it.wire == Wire::Int) {
          v = it.i;
        } else if (it.wire == Wire::Uint) {
          // From 2^63 upwards the cast would produce a negative number.
          if (it.u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return OutOfRange(t);
          v = static_cast<std::int64_t>(it.u);
        } else {
          return Mismatch(it, t);
        }
        // StoreInt compares with the member's own width: 200 is refused for a one-byte member and
        // accepted for a two-byte one.
        if (!codec::detail::StoreInt(t, p, v)) return OutOfRange(t);
        return true;
      }
      case Kind::Uint: {
        std::uint64_t v;
        if (it.wire == Wire::Uint) {
          v = it.u;
        } else if (it.wire == Wire::Int) {
          // Only the sign matters, not the wire form: d1 00 05 is a signed form, yet its 5 fits an
          // unsigned member.
          if (it.i < 0) return OutOfRange(t);
          v = static_cast<std::uint64_t>(it.i);
        } else {
          return Mismatch(it, t);
        }
        if (!codec::detail::StoreUint(t, p, v)) return OutOfRange(t);
        return true;
      }
      case Kind::Float:
        if (it.wire == Wire::Float32 || it.wire == Wire::Float64)
          codec::detail::StoreFloat(t, p, it.f);
        else if (it.wire == Wire::Int)
          codec::detail::StoreFloat(t, p, static_cast<double>(it.i));
        else if (it.wire == Wire::Uint)
          codec::detail::StoreFloat(t, p, static_cast<double>(it.u));
        else
          return Mismatch(it, t);
        return true;
      case Kind::String:
        // Text and byte members both accept str and bin, so a sender that does not tell the two
        // apart can still be read.
        if (it.wire != Wire::Str && it.wire != Wire::Bin) return Mismatch(it, t);
        static_cast<std::string*>(p)->assign(Payload(it));
        return true;
      case Kind::Bytes: {
        if (it.wire != Wire::Str && it.wire != Wire::Bin) return Mismatch(it, t);
        auto s = Payload(it);
        static_cast<Bytes*>(p)->assign(s.begin(), s.end());
        return true;
      }
      case Kind::List: {
        if (it.wire != Wire::Array) return Mismatch(it, t);
        if (!Deeper(depth)) return false;
        // Old elements go first and new ones are decoded in place, so an error leaves the list
        // with what was read up to then.
        t.list->clear(p);
        for (std::size_t i = 0; i < it.len; ++i)
          if (!Decode(*t.elem, t.list->append(p), depth + 1)) return false;
        return true;
      }
      case Kind::Optional:
        if (!Deeper(depth)) return false;
        return DecodeItem(it, *t.elem, t.opt->emplace(p), depth + 1);
      case Kind::Map: return DecodeMap(it, t, p, depth);
      case Kind::Record: return DecodeRecord(it, t, p, depth);
      case Kind::Value: return DecodeValue(it, *static_cast<Value*>(p), depth);
    }
    return Mismatch(it, t);
  }

  bool OutOfRange(const TypeInfo& t) {
    return Fail("msgpack: integer out of range for " + codec::detail::GoTypeName(t));
  }

  // Zero fits any width, so the results of StoreInt and StoreUint can be ignored here.
  static void DecodeNil(const TypeInfo& t, void* p) {
    switch (t.kind) {
      case Kind::Bool: codec::detail::Store(p, false); return;
      case Kind::Int:
      case Kind::Fixed64: codec::detail::StoreInt(t, p, 0); return;
      case Kind::Uint: codec::detail::StoreUint(t, p, 0); return;
      case Kind::Float: codec::detail::StoreFloat(t, p, 0); return;
      case Kind::String: static_cast<std::string*>(p)->clear(); return;
      case Kind::Bytes: static_cast<Bytes*>(p)->clear(); return;
      case Kind::List: t.list->clear(p); return;
      case Kind::Optional: t.opt->reset(p); return;
      case Kind::Map: t.map->clear(p); return;
      case Kind::Record: return;  // unchanged
      case Kind::Value: *static_cast<Value*>(p) = Value(); return;
    }
  }

  bool DecodeMap(const Item& it, const TypeInfo& t, void* p, int depth) {
    if (it.wire != Wire::Map) return Mismatch(it, t);
    if (!Deeper(depth)) return false;
    // Unlike a list, the map is not cleared first: incoming entries are added to what the target
    // already holds.
    for (std::size_t i = 0; i < it.len; ++i) {
      Item k;
      if (!Next(k)) return false;
      // The key has to be complete before insert can give the place for the value, so it is read
      // into a MapKey and not decoded in place.
      codec::detail::MapKey key;
      const TypeInfo& kt = *t.key;
      if (kt.kind == Kind::String) {
        if (k.wire != Wire::Str && k.wire != Wire::Bin) return Mismatch(k, kt);
        key.text = Payload(k);
      } else if (kt.kind == Kind::Int) {
        if (k.wire == Wire::Int) {
          key.i = k.i;
        } else if (k.wire == Wire::Uint && k.u <= static_cast<std::uint64_t>(INT64_MAX)) {
          key.i = static_cast<std::int64_t>(k.u);
        } else {
          return Mismatch(k, kt);
        }
        // A scratch target of eight bytes has room for the widest store; only the returned range
        // check counts. It runs before insert, so a refused key adds no entry.
        std::int64_t probe = 0;
        if (!codec::detail::StoreInt(kt, &probe, key.i)) return OutOfRange(kt);
      } else {
        if (k.wire == Wire::Uint) {
          key.u = k.u;
        } else if (k.wire == Wire::Int && k.i >= 0) {
          key.u = static_cast<std::uint64_t>(k.i);
        } else {
          return Mismatch(k, kt);
        }
        std::uint64_t probe = 0;
        if (!codec::detail::StoreUint(kt, &probe, key.u)) return OutOfRange(kt);
      }
      if (!Decode(*t.elem, t.map->insert(p, key), depth + 1)) return false;
    }
    return true;
  }

  bool DecodeRecord(const Item& it, const TypeInfo& t, void* p, int depth) {
    if (it.wire != Wire::Map) return Mismatch(it, t);
    if (!Deeper(depth)) return false;
    const auto& rec = t.record();
    const auto& mp = codec::detail::PlansOf(t).mp;
    // Only the outermost record puts its type name on the path; nested ones appear under their
    // field's key. Lists and maps add nothing.
    bool top = path_.empty();
    if (top) path_.push_back(rec.name);
    for (std::size_t i = 0; i < it.len; ++i) {
      Item k;
      if (!Next(k)) return false;
      if (k.wire != Wire::Str && k.wire != Wire::Bin) return Fail("msgpack: a record's key is not a string");
      std::string_view key = Payload(k);
      const codec::detail::MpEntry* entry = nullptr;
      for (const auto& e : mp)
        if (e.key == key) entry = &e;  // the last of equal names, as a Go map of fields keeps
      if (entry == nullptr) {
        // The value has to be consumed although nobody wants it, or the next round would read it
        // as a key.
        if (!Skip()) return false;
        continue;
      }
      path_.push_back(entry->key);
      if (!Decode(*entry->type, static_cast<char*>(p) + entry->offset, depth + 1)) return false;
      // Popped on success only. After a failure the path no longer matters, as Fail has already
      // copied it into the error.
      path_.pop_back();
    }
    if (top) path_.pop_back();
    return true;
  }

  bool DecodeValue(const Item& it, Value& v, int depth) {
    using T = Value::Type;
    switch (it.wire) {
      case Wire::Nil: v = Value(); return true;
      case Wire::Bool: v = Value(it.u != 0); return true;
      case Wire::Int:
      case Wire::Uint: {
        unsigned char c = it.code;
        // The single-byte form names no width, so 05 and ff both become Int8. Otherwise the type
        // follows the code and not the value: cd 00 05 is a Uint16.
        if (c <= 0x7F || c >= 0xE0) v = Value::Integer(T::Int8, it.wire == Wire::Int ? it.i : static_cast<std::int64_t>(it.u));
        else if (c == 0xCC) v = Value::Unsigned(T::Uint8, it.u);
        else if (c == 0xCD) v = Value::Unsigned(T::Uint16, it.u);
        else if (c == 0xCE) v = Value::Unsigned(T::Uint32, it.u);
        else if (c == 0xCF) v = Value::Unsigned(T::Uint64, it.u);
        else if (c == 0xD0) v = Value::Integer(T::Int8, it.i);
        else if (c == 0xD1) v = Value::Integer(T::Int16, it.i);
        else if (c == 0xD2) v = Value::Integer(T::Int32, it.i);
        else v = Value::Integer(T::Int64, it.i);
        return true;
      }
      case Wire::Float32: v = Value(static_cast<float>(it.f)); return true;
      case Wire::Float64: v = Value(it.f); return true;
      case Wire::Str: v = Value(Payload(it)); return true;
      case Wire::Bin: v = Value::Binary(Payload(it)); return true;
      case Wire::Array: {
        if (!Deeper(depth)) return false;
        v = Value(Value::Array{});
        auto& arr = v.array();
        // Length has already limited len to the bytes left in the input, so a short message cannot
        // ask for a reserve of billions of elements.
        arr.reserve(it.len);
        for (std::size_t i = 0; i < it.len; ++i) {
          Item e;
          if (!Next(e)) return false;
          if (!DecodeValue(e, arr.emplace_back(), depth + 1)) return false;
        }
        return true;
      }
      case Wire::Map: {
        if (!Deeper(depth)) return false;
        v = Value::MakeMap({});
        auto& map = v.map();
        map.reserve(it.len);
        for (std::size_t i = 0; i < it.len; ++i) {
          // Key and value are decoded straight into the new entry. Keys may be of any type, and
          // equal keys stay as separate entries.
          auto& m = map.emplace_back();
          Item k;
          if (!Next(k) || !DecodeValue(k, m.key, depth + 1)) return false;
          Item e;
          if (!Next(e) || !DecodeValue(e, m.value, depth + 1)) return false;
        }
        return true;
      }
      case Wire::Ext:
      case Wire::Invalid: return Fail("msgpack: ext types are not supported");
    }
    return false;
  }

  const unsigned char* p_;
  std::size_t n_;
  std::size_t pos_ = 0;
  std::string error_;
  // Views of record names and plan keys; the record descriptions are never freed, so they outlast
  // the decoder.
  std::vector<std::string_view> path_;
};

}  // namespace

void EncodeTo(std::string& out, const TypeInfo& type, const void* value) { Encode(out, type, value); }

::tidedeck::Error DecodeFrom(std::string_view bytes, const TypeInfo& type, void* into) {
  return Decoder(bytes).Run(type, into);
}

}  // namespace tidedeck::codec::msgpack::detail
