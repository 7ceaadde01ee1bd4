#pragma once
// Shared by the codec's .cpp files only: the per-record plans and small value helpers.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/codec/record.h"
#include "base/codec/value.h"
#include "base/utils/utf8.h"

namespace tidedeck::codec::detail {

// Nesting deeper than this is refused by both decoders (and by the JSON syntax check).
inline constexpr int kMaxDepth = 1000;

// One entry of a record's MessagePack map, embedded records already resolved.
struct MpEntry {
  std::string_view key;
  std::size_t offset;    // from the start of the record
  const TypeInfo* type;  // a nested embed: the embedded record's type
};

// One key of a record's JSON object, after Go's promotion rules.
struct JsonField {
  std::string_view key;
  std::string folded;  // ASCII lower case, for the case-insensitive match
  std::string escaped; // "\"key\":" as written
  std::size_t offset;
  const TypeInfo* type;
  bool omit_empty;
};

struct Plans {
  std::vector<MpEntry> mp;
  std::vector<JsonField> json;
};

inline const Plans& PlansOf(const TypeInfo& t) { return *t.record().plans; }

template <class T>
inline T Load(const void* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <class T>
inline void Store(void* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

// Integers of any width (t.size bytes); Fixed64 is an 8-byte signed integer.
std::int64_t LoadInt(const TypeInfo& t, const void* p);
std::uint64_t LoadUint(const TypeInfo& t, const void* p);
double LoadFloat(const TypeInfo& t, const void* p);
// False when v does not fit the member's width; the member is left unchanged then.
bool StoreInt(const TypeInfo& t, void* p, std::int64_t v);
bool StoreUint(const TypeInfo& t, void* p, std::uint64_t v);
void StoreFloat(const TypeInfo& t, void* p, double v);

// Go's spelling of the type: "int", "int64", "[]uint8", "*task.Task", "map[string]int".
std::string GoTypeName(const TypeInfo& t);

using utils::AppendRune;
using utils::DecodeRune;

// Standard base64 with padding, as Go writes []byte in JSON.
void AppendBase64(std::string& out, const unsigned char* p, std::size_t n);
// False for text that is not standard base64 (line ends are skipped, as Go does).
bool DecodeBase64(std::string_view in, Bytes& out);

}  // namespace tidedeck::codec::detail
