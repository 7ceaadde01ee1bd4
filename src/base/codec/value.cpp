/*
 * Builds, reads and compares values that carry a wire type beside their data. The type tag decides
 * which storage counts: scalars share one union, text and binary share s_, and arrays and maps
 * have vectors of their own. The getters that return an optional test the tag before they touch
 * the storage and give nothing on a mismatch, so a caller can tell a wrong type from a zero.
 */
#include "base/codec/value.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace tidedeck::codec {

Value Value::Integer(Type type, std::int64_t v) {
  Value out;
  out.type_ = type;
  // The range tests here and in GetInteger rely on the order of the enumerators: Int8 to Int64 and
  // Uint8 to Uint64 must stay contiguous.
  if (type >= Type::Uint8 && type <= Type::Uint64)
    out.u_ = static_cast<std::uint64_t>(v);
  else
    out.i_ = v;
  return out;
}

// The cast to signed keeps the bits and Integer casts them back, so 18446744073709551615 passes
// through as -1 and is stored whole in u_.
Value Value::Unsigned(Type type, std::uint64_t v) { return Integer(type, static_cast<std::int64_t>(v)); }

Value Value::Binary(std::string_view bytes) {
  Value out;
  out.type_ = Type::Bin;
  out.s_ = std::string(bytes);
  return out;
}

Value Value::MakeMap(Map members) {
  Value out;
  out.type_ = Type::Map;
  out.map_ = std::move(members);
  return out;
}

std::string_view Value::TypeName() const {
  switch (type_) {
    case Type::Nil: return "<nil>";
    case Type::Bool: return "bool";
    case Type::Int8: return "int8";
    case Type::Int16: return "int16";
    case Type::Int32: return "int32";
    case Type::Int64: return "int64";
    case Type::Uint8: return "uint8";
    case Type::Uint16: return "uint16";
    case Type::Uint32: return "uint32";
    case Type::Uint64: return "uint64";
    case Type::Float32: return "float32";
    case Type::Float64: return "float64";
    case Type::Str: return "string";
    case Type::Bin: return "[]uint8";
    case Type::Array: return "[]interface {}";
    case Type::Map: return "map[string]interface {}";
  }
  return "?";
}

std::optional<std::int64_t> Value::GetInt64() const {
  if (type_ != Type::Int64) return std::nullopt;
  return i_;
}

std::optional<std::string> Value::GetText() const {
  if (type_ != Type::Str) return std::nullopt;
  return s_;
}

std::optional<double> Value::GetDecimal() const {
  if (type_ != Type::Bin || s_.empty()) return std::nullopt;
  const char* first = s_.data();
  const char* last = first + s_.size();
  if (*first == '+') ++first;  // strconv.ParseFloat takes a leading plus
  double v = 0;
  auto [end, ec] = std::from_chars(first, last, v);
  // The whole text must be one finite number: "12.50" gives 12.5, while "12.5x" stops before the
  // end and "inf" parses but is refused.
  if (ec != std::errc() || end != last || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::optional<std::int64_t> Value::GetInteger() const {
  if (type_ >= Type::Int8 && type_ <= Type::Int64) return i_;
  if (type_ >= Type::Uint8 && type_ <= Type::Uint64) {
    // 9223372036854775807 still fits; one more would turn negative in the cast, so it gives
    // nothing.
    if (u_ > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u_);
  }
  return std::nullopt;
}

std::optional<bool> Value::GetBool() const {
  if (type_ != Type::Bool) return std::nullopt;
  return b_;
}

std::optional<double> Value::GetFloat() const {
  if (type_ != Type::Float32 && type_ != Type::Float64) return std::nullopt;
  return f_;
}

// A linear search in wire order, so the first of duplicate keys wins. The pointer leads into map_
// and lasts only until that vector changes.
const Value* Value::Find(std::string_view key) const {
  for (const auto& m : map_)
    if (m.key.type_ == Type::Str && m.key.s_ == key) return &m.value;
  return nullptr;
}

bool operator==(const Value& a, const Value& b) {
  // Width is part of equality: an int8 5 and an int64 5 differ.
  if (a.type_ != b.type_) return false;
  using T = Value::Type;
  switch (a.type_) {
    case T::Nil: return true;
    case T::Bool: return a.b_ == b.b_;
    case T::Int8:
    case T::Int16:
    case T::Int32:
    case T::Int64: return a.i_ == b.i_;
    case T::Uint8:
    case T::Uint16:
    case T::Uint32:
    case T::Uint64: return a.u_ == b.u_;
    case T::Float32:
    // Two NaNs count as equal here, unlike with the plain operator.
    case T::Float64: return a.f_ == b.f_ || (std::isnan(a.f_) && std::isnan(b.f_));
    case T::Str:
    case T::Bin: return a.s_ == b.s_;
    case T::Array: return a.array_ == b.array_;
    // Members are compared pairwise, so the same entries in another order are unequal.
    case T::Map: return a.map_ == b.map_;
  }
  return false;
}

}  // namespace tidedeck::codec
