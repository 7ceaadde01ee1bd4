#pragma once
// Records described once. A record is a plain struct with zero-initialised public members and
// a BOOST_DESCRIBE_STRUCT; from that one description come the MessagePack encoder and decoder
// (base/codec/msgpack.h), the JSON writer and reader (base/codec/json.h) and Go's %v / %+v
// rendering for log lines.
//
//   struct ItemPack {
//     std::int64_t ItemId = 0;
//     std::int64_t Count = 0;
//     std::int64_t Day = 0;
//   };
//   BOOST_DESCRIBE_STRUCT(ItemPack, (), (ItemId, Count, Day))
//   // JSON options next to the record, in the words of Go's struct tags.
//   inline codec::Tags CodecTags(const ItemPack*) { return codec::Tags().OmitEmptyAll(); }
//
// Member types and how they travel (Go type in brackets):
//   bool, std::int8_t..std::int64_t [int], unsigned types, double [float64], float [float32],
//   std::string, codec::Bytes [[]byte: MessagePack bin, JSON base64],
//   codec::FixedInt64 [int64: always MessagePack 0xd3 + 8 bytes],
//   std::vector<T> (never nil: MessagePack array, JSON []),
//   std::optional<std::vector<T>> / std::optional<std::map<K, V>> (nil-able list or map: nil, null),
//   std::optional<Rec> (pointer to a record: nil, null), std::map<std::string or integer, V>,
//   described records (nested map / object), codec::Value (a value of any type),
//   codec::Embed<Rec> (an embedded record, below), enums (as their underlying integer).
//
// Embedded records: a member `codec::Embed<::ns::Request> Request;` named like the embedded type
// stands for Go's embedded field, at its place in the member list. MessagePack lists its fields
// inline, unless one of them has the name of an earlier entry of the outer record: then it
// travels as one nested map under the member's name (the ladder `Request`'s "GameRoomInfo").
// JSON always promotes the fields, with Go's rules on name clashes (the shallowest wins, equal
// depths cancel out). A described public base counts as an embed that leads the record.
//
// A member named like its type must name the type qualified: `::tidedeck::x::VipInfo VipInfo;`.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/describe/bases.hpp>
#include <boost/describe/class.hpp>
#include <boost/describe/members.hpp>

#include "base/utils/gofmt.h"

namespace tidedeck::codec {

class Value;

// A list of bytes: MessagePack bin, JSON base64 text (Go's []byte).
using Bytes = std::vector<std::uint8_t>;

// A signed 64-bit integer that always travels as MessagePack int 64 (0xd3 and eight bytes),
// Go's int64 field; plain integer members take the shortest form.
struct FixedInt64 {
  std::int64_t value = 0;

  constexpr FixedInt64() = default;
  constexpr FixedInt64(std::int64_t v) : value(v) {}  // NOLINT(google-explicit-constructor)
  constexpr operator std::int64_t() const { return value; }  // NOLINT(google-explicit-constructor)
  constexpr FixedInt64& operator=(std::int64_t v) {
    value = v;
    return *this;
  }
  constexpr FixedInt64& operator+=(std::int64_t v) {
    value += v;
    return *this;
  }
  constexpr FixedInt64& operator-=(std::int64_t v) {
    value -= v;
    return *this;
  }
};

// An embedded record (Go's anonymous struct field); see the header comment. It is a T, so the
// embedded fields read as `rec.Request.UserId` and the member passes wherever a T is expected.
template <class T>
struct Embed : T {
  Embed() = default;
  Embed(const T& v) : T(v) {}             // NOLINT(google-explicit-constructor)
  Embed(T&& v) : T(std::move(v)) {}       // NOLINT(google-explicit-constructor)
  Embed& operator=(const T& v) {
    static_cast<T&>(*this) = v;
    return *this;
  }
  Embed& operator=(T&& v) {
    static_cast<T&>(*this) = std::move(v);
    return *this;
  }
};

// JSON options of one record, Go struct tags by member: "name", "name,omitempty", ",omitempty".
// Tags change only the JSON form; MessagePack always uses the member names and every field.
// Found through `codec::Tags CodecTags(const Rec*)` declared next to the record.
class Tags {
 public:
  struct Entry {
    std::ptrdiff_t offset;
    std::string_view tag;
  };

  template <class C, class M>
  Tags& Json(M C::*member, std::string_view tag) {
    entries_.push_back({OffsetOf(member), tag});
    return *this;
  }
  template <class C, class... M>
  Tags& OmitEmpty(M C::*... members) {
    (entries_.push_back({OffsetOf(members), ",omitempty"}), ...);
    return *this;
  }
  // Every field of the record is omitted when empty.
  Tags& OmitEmptyAll() {
    omit_all_ = true;
    return *this;
  }

  const std::vector<Entry>& entries() const { return entries_; }
  bool omit_all() const { return omit_all_; }

  template <class C, class M>
  static std::ptrdiff_t OffsetOf(M C::*member) {
    static_assert(sizeof(member) == sizeof(std::ptrdiff_t));
    // Itanium C++ ABI: a data member pointer holds the member's offset.
    return std::bit_cast<std::ptrdiff_t>(member);
  }

 private:
  std::vector<Entry> entries_;
  bool omit_all_ = false;
};

namespace detail {

// Type-erased description of the member types, read by the codecs compiled once in .cpp files.
enum class Kind : std::uint8_t { Bool, Int, Uint, Fixed64, Float, String, Bytes, List, Optional, Map, Record, Value };

struct RecordInfo;

struct ListOps {
  std::size_t (*size)(const void*);
  const void* (*at)(const void*, std::size_t);
  void* (*append)(void*);  // appends a zero element and returns it
  void (*clear)(void*);
};
struct OptionalOps {
  bool (*has)(const void*);
  const void* (*get)(const void*);
  void* (*emplace)(void*);  // the value, made zero when there was none
  void (*reset)(void*);
};
// A map key while decoding: text, or an integer in range of the key type.
struct MapKey {
  std::string_view text;
  std::int64_t i = 0;
  std::uint64_t u = 0;
};
struct MapOps {
  std::size_t (*size)(const void*);
  void (*each)(const void*, void* ctx, void (*fn)(void* ctx, const void* key, const void* value));
  void* (*insert)(void*, const MapKey&);  // the key's value slot, made zero
  void (*clear)(void*);
};

struct TypeInfo {
  Kind kind;
  std::uint8_t size = 0;  // bytes of Int, Uint and Float
  const TypeInfo* elem = nullptr;  // List, Optional, Map value
  const TypeInfo* key = nullptr;   // Map key
  const ListOps* list = nullptr;
  const OptionalOps* opt = nullptr;
  const MapOps* map = nullptr;
  const RecordInfo& (*record)() = nullptr;
};

struct FieldInfo {
  std::string_view name;  // the member's name: MessagePack key and Go field name
  std::size_t offset = 0;
  const TypeInfo* type = nullptr;
  bool embed = false;  // an embedded record (Embed<T> member or a described base)
  const char* base_pretty = nullptr;  // a base: its PrettyName, which names the field
  std::string_view json_name = {};     // from the JSON tag; empty: the member's name
  bool omit_empty = false;
};

struct Plans;

struct RecordInfo {
  std::string name;     // Go's type name, "Request"
  std::string go_type;  // with its package, "ladderservice.Request"
  std::vector<FieldInfo> fields;
  const Plans* plans = nullptr;        // built once, never freed
};

// Builds the record description from the raw member list (record.cpp).
const RecordInfo* FinishRecord(const FieldInfo* fields, std::size_t count, const char* pretty_name, const Tags* tags);

template <class T>
struct IsEmbedT : std::false_type {};
template <class T>
struct IsEmbedT<Embed<T>> : std::true_type {
  using type = T;
};
template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsMap : std::false_type {};
template <class K, class V, class C, class A>
struct IsMap<std::map<K, V, C, A>> : std::true_type {};

template <class T>
inline constexpr bool kIsRecord = std::is_class_v<T> && boost::describe::has_describe_members<T>::value;

template <class T>
const RecordInfo& RecordOf();

template <class T>
struct ListOpsOf {
  using E = typename T::value_type;
  static std::size_t Size(const void* p) { return static_cast<const T*>(p)->size(); }
  static const void* At(const void* p, std::size_t i) { return static_cast<const T*>(p)->data() + i; }
  static void* Append(void* p) { return &static_cast<T*>(p)->emplace_back(); }
  static void Clear(void* p) { static_cast<T*>(p)->clear(); }
  static constexpr ListOps kOps{&Size, &At, &Append, &Clear};
};

template <class T>
struct OptionalOpsOf {
  static bool Has(const void* p) { return static_cast<const T*>(p)->has_value(); }
  static const void* Get(const void* p) { return &**static_cast<const T*>(p); }
  static void* Emplace(void* p) {
    auto* o = static_cast<T*>(p);
    if (!o->has_value()) o->emplace();
    return &**o;
  }
  static void Reset(void* p) { static_cast<T*>(p)->reset(); }
  static constexpr OptionalOps kOps{&Has, &Get, &Emplace, &Reset};
};

template <class T>
struct MapOpsOf {
  using K = typename T::key_type;
  static std::size_t Size(const void* p) { return static_cast<const T*>(p)->size(); }
  static void Each(const void* p, void* ctx, void (*fn)(void*, const void*, const void*)) {
    for (const auto& [k, v] : *static_cast<const T*>(p)) fn(ctx, &k, &v);
  }
  // Both decoders give each entry a fresh value, as Go's do.
  static void* Insert(void* p, const MapKey& key) {
    auto& m = *static_cast<T*>(p);
    typename T::mapped_type* slot;
    if constexpr (std::is_same_v<K, std::string>)
      slot = &m[std::string(key.text)];
    else if constexpr (std::is_signed_v<K>)
      slot = &m[static_cast<K>(key.i)];
    else
      slot = &m[static_cast<K>(key.u)];
    *slot = typename T::mapped_type{};
    return slot;
  }
  static void Clear(void* p) { static_cast<T*>(p)->clear(); }
  static constexpr MapOps kOps{&Size, &Each, &Insert, &Clear};
};

template <class T>
constexpr TypeInfo MakeType();

// The description of one member type; constant, one per type in the program.
template <class T>
inline constexpr TypeInfo kType = MakeType<T>();

template <class T>
constexpr TypeInfo MakeType() {
  if constexpr (std::is_same_v<T, bool>) {
    return {Kind::Bool, 1};
  } else if constexpr (std::is_same_v<T, FixedInt64>) {
    return {Kind::Fixed64, 8};
  } else if constexpr (std::is_enum_v<T>) {
    return MakeType<std::underlying_type_t<T>>();
  } else if constexpr (std::is_integral_v<T>) {
    return {std::is_signed_v<T> ? Kind::Int : Kind::Uint, sizeof(T)};
  } else if constexpr (std::is_floating_point_v<T>) {
    static_assert(sizeof(T) == 4 || sizeof(T) == 8, "float or double");
    return {Kind::Float, sizeof(T)};
  } else if constexpr (std::is_same_v<T, std::string>) {
    return {Kind::String};
  } else if constexpr (std::is_same_v<T, Bytes>) {
    return {Kind::Bytes};
  } else if constexpr (IsEmbedT<T>::value) {
    return MakeType<typename IsEmbedT<T>::type>();
  } else if constexpr (IsVector<T>::value) {
    static_assert(!std::is_same_v<typename T::value_type, bool>, "std::vector<bool> is not a list of the codec");
    return {Kind::List, 0, &kType<typename T::value_type>, nullptr, &ListOpsOf<T>::kOps};
  } else if constexpr (IsOptional<T>::value) {
    return {Kind::Optional, 0, &kType<typename T::value_type>, nullptr, nullptr, &OptionalOpsOf<T>::kOps};
  } else if constexpr (IsMap<T>::value) {
    using K = typename T::key_type;
    static_assert(std::is_same_v<K, std::string> || (std::is_integral_v<K> && !std::is_same_v<K, bool>),
                  "map keys are texts or integers");
    return {Kind::Map, 0, &kType<typename T::mapped_type>, &kType<K>, nullptr, nullptr, &MapOpsOf<T>::kOps};
  } else if constexpr (kIsRecord<T>) {
    return {Kind::Record, 0, nullptr, nullptr, nullptr, nullptr, nullptr, &RecordOf<T>};
  } else {
    static_assert(sizeof(T) == 0, "type is not supported by the codec: describe it with BOOST_DESCRIBE_STRUCT");
    return {Kind::Bool};
  }
}

template <>
constexpr TypeInfo MakeType<Value>() {
  return {Kind::Value};
}

template <class P>
struct MemberOf;
template <class C, class M>
struct MemberOf<M C::*> {
  using type = M;
};

template <class T>
const char* PrettyName() {
  return __PRETTY_FUNCTION__;
}

template <class T, class B>
std::size_t BaseOffset() {
  // The base's offset inside T, from a pointer cast that reads no memory.
  alignas(T) unsigned char probe[sizeof(T)];
  const T* t = reinterpret_cast<const T*>(probe);
  return static_cast<std::size_t>(reinterpret_cast<const unsigned char*>(static_cast<const B*>(t)) - probe);
}

template <class D>
using MemberTypeOf = typename MemberOf<std::remove_cv_t<decltype(D::pointer)>>::type;

// The raw lists of BOOST_DESCRIBE_STRUCT: every described base is public, every member a
// public data member, so the descriptor lists need no filtering (which costs compile time).
template <class T>
using BasesOf = boost::describe::detail::_describe_bases<T>;
template <class T>
using MembersOf = boost::describe::detail::_describe_public_members<T>;

template <class T, template <class...> class LB, class... B, template <class...> class LM, class... D>
const RecordInfo* BuildRecord(LB<B...>, LM<D...>) {
  const FieldInfo fields[] = {
      FieldInfo{"", BaseOffset<T, typename B::type>(), &kType<typename B::type>, true,
                PrettyName<typename B::type>()}...,
      FieldInfo{D::name, static_cast<std::size_t>(Tags::OffsetOf(D::pointer)), &kType<MemberTypeOf<D>>,
                IsEmbedT<MemberTypeOf<D>>::value}...,
      FieldInfo{}};  // keeps the array non-empty
  const Tags* tags = nullptr;
  Tags own;
  if constexpr (requires(const T* p) { CodecTags(p); }) {
    own = CodecTags(static_cast<const T*>(nullptr));
    tags = &own;
  }
  return FinishRecord(fields, sizeof...(B) + sizeof...(D), PrettyName<T>(), tags);
}

template <class T>
const RecordInfo& RecordOf() {
  static const RecordInfo* const info = BuildRecord<T>(BasesOf<T>{}, MembersOf<T>{});
  return *info;
}

// Go's %v / %+v of a value of the described type (record.cpp).
void FormatAny(gofmt::Out& out, const gofmt::Directive& directive, const TypeInfo& type, const void* value);

}  // namespace detail

// True for the types that the codecs take as a record.
template <class T>
concept Record = detail::kIsRecord<T>;

}  // namespace tidedeck::codec

namespace tidedeck::gofmt {

// %v prints a record as Go does: {a b}; %+v with field names: {Name:a Value:b}.
template <class T>
struct Formatter<T, std::enable_if_t<codec::detail::kIsRecord<T>>> {
  static void Format(Out& out, const Directive& s, const T& v) {
    codec::detail::FormatAny(out, s, codec::detail::kType<T>, &v);
  }
};
template <class T>
struct Formatter<codec::Embed<T>> {
  static void Format(Out& out, const Directive& s, const codec::Embed<T>& v) {
    codec::detail::FormatAny(out, s, codec::detail::kType<T>, static_cast<const T*>(&v));
  }
};
template <>
struct Formatter<codec::FixedInt64> {
  static void Format(Out& out, const Directive& s, codec::FixedInt64 v) { FormatValue(out, s, v.value); }
};

}  // namespace tidedeck::gofmt
