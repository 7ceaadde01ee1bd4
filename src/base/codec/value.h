#pragma once
// A value of any type that keeps its wire type (Go's interface{} as the MessagePack decoder
// fills it): the columns of the database engine's rows, dynamic JSON texts, map[string]any.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/codec/record.h"

namespace tidedeck::codec {

class Value {
 public:
  enum class Type : std::uint8_t {
    Nil,
    Bool,
    Int8,
    Int16,
    Int32,
    Int64,
    Uint8,
    Uint16,
    Uint32,
    Uint64,
    Float32,
    Float64,
    Str,
    Bin,
    Array,
    Map,
  };
  struct Member;
  using Array = std::vector<Value>;
  using Map = std::vector<Member>;  // in wire order; JSON writes the keys sorted

  // Constructors are defined below, once Member is complete.
  Value();  // nil
  Value(std::nullptr_t);  // NOLINT(google-explicit-constructor)
  Value(bool v);          // NOLINT(google-explicit-constructor)
  // An integer takes the width of its C++ type: Value(std::int64_t{5}) is an int 64.
  template <class T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
  Value(T v);                // NOLINT(google-explicit-constructor)
  Value(FixedInt64 v);       // NOLINT(google-explicit-constructor)
  Value(double v);           // NOLINT(google-explicit-constructor)
  Value(float v);            // NOLINT(google-explicit-constructor)
  Value(std::string v);      // NOLINT(google-explicit-constructor)
  Value(std::string_view v); // NOLINT(google-explicit-constructor)
  Value(const char* v);      // NOLINT(google-explicit-constructor)
  Value(Array v);            // NOLINT(google-explicit-constructor)

  // An integer of an explicit wire type (Int8..Int64 or Uint8..Uint64); v must fit it.
  static Value Integer(Type type, std::int64_t v);
  static Value Unsigned(Type type, std::uint64_t v);
  // Binary data; the database engine sends decimal columns so, holding their decimal text.
  static Value Binary(std::string_view bytes);
  static Value MakeMap(Map members);

  Type type() const { return type_; }
  bool IsNil() const { return type_ == Type::Nil; }
  // Go's name of the type ("int64", "string", "[]uint8", "<nil>"), for fault texts.
  std::string_view TypeName() const;

  // The readers of the transactions: only the exact wire type, else nothing.
  std::optional<std::int64_t> GetInt64() const;  // int 64 (0xd3) only
  std::optional<std::string> GetText() const;    // str only
  std::optional<double> GetDecimal() const;      // bin holding decimal text only

  // Looser readers.
  std::optional<std::int64_t> GetInteger() const;  // any integer type whose value fits
  std::optional<bool> GetBool() const;
  std::optional<double> GetFloat() const;  // float 32 or float 64
  // The bytes of a str or bin; empty for every other type.
  const std::string& bytes() const { return s_; }
  std::int64_t int_value() const { return i_; }  // Int8..Int64
  std::uint64_t uint_value() const { return u_; }  // Uint8..Uint64
  double float_value() const { return f_; }  // Float32, Float64
  bool bool_value() const { return b_; }
  const Array& array() const { return array_; }
  Array& array() { return array_; }
  const Map& map() const { return map_; }
  Map& map() { return map_; }
  // The value under a text key of a map, or null.
  const Value* Find(std::string_view key) const;

  friend bool operator==(const Value& a, const Value& b);

 private:
  Type type_ = Type::Nil;
  union {
    bool b_;
    std::int64_t i_ = 0;
    std::uint64_t u_;
    double f_;
  };
  std::string s_;
  Array array_;
  Map map_;
};

struct Value::Member {
  Value key;
  Value value;
  friend bool operator==(const Member&, const Member&) = default;
};

inline Value::Value() = default;
inline Value::Value(std::nullptr_t) {}
inline Value::Value(bool v) : type_(Type::Bool), b_(v) {}
template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
inline Value::Value(T v) {
  if constexpr (std::is_signed_v<T>) {
    type_ = sizeof(T) == 1 ? Type::Int8 : sizeof(T) == 2 ? Type::Int16 : sizeof(T) == 4 ? Type::Int32 : Type::Int64;
    i_ = v;
  } else {
    type_ = sizeof(T) == 1 ? Type::Uint8 : sizeof(T) == 2 ? Type::Uint16 : sizeof(T) == 4 ? Type::Uint32 : Type::Uint64;
    u_ = v;
  }
}
inline Value::Value(FixedInt64 v) : type_(Type::Int64), i_(v.value) {}
inline Value::Value(double v) : type_(Type::Float64), f_(v) {}
inline Value::Value(float v) : type_(Type::Float32), f_(v) {}
inline Value::Value(std::string v) : type_(Type::Str), s_(std::move(v)) {}
inline Value::Value(std::string_view v) : type_(Type::Str), s_(v) {}
inline Value::Value(const char* v) : type_(Type::Str), s_(v) {}
inline Value::Value(Array v) : type_(Type::Array), array_(std::move(v)) {}

}  // namespace tidedeck::codec

namespace tidedeck::gofmt {
template <>
struct Formatter<codec::Value> {
  static void Format(Out& out, const Directive& s, const codec::Value& v) {
    codec::detail::FormatAny(out, s, codec::detail::kType<codec::Value>, &v);
  }
};
}  // namespace tidedeck::gofmt
