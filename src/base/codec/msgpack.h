#pragma once
// MessagePack bodies of the RPC protocol, from the record descriptions (base/codec/record.h).
//
// Encoding: a record is a map keyed by member name in declaration order, every field present;
// integers in their shortest form (the unsigned family for values >= 0), FixedInt64 always as
// int 64 (0xd3); double as float 64, float as float 32; texts as str; Bytes as bin; lists as
// arrays; maps as maps; an unset optional as nil (0xc0). A call without a record sends EncodeNil().
//
// Decoding works in place on the caller's record: entries match members by exact name, unknown
// entries are skipped, members without an entry keep their value, any integer form fits an
// integer member whose range holds the value, nil leaves a record unchanged (and zeroes a scalar,
// clears a list, resets an optional). On an error the members decoded before it keep their values.

#include <string>
#include <string_view>

#include "base/codec/record.h"
#include "base/utils/error.h"

namespace tidedeck::codec::msgpack {

namespace detail {
void EncodeTo(std::string& out, const codec::detail::TypeInfo& type, const void* value);
::tidedeck::Error DecodeFrom(std::string_view bytes, const codec::detail::TypeInfo& type, void* into);
}  // namespace detail

// The body of a call that sends no record: nil, the single byte 0xc0.
inline std::string EncodeNil() { return std::string(1, '\xc0'); }

template <class T>
std::string Encode(const T& value) {
  std::string out;
  detail::EncodeTo(out, codec::detail::kType<T>, &value);
  return out;
}

// Appends the encoding of value to out.
template <class T>
void AppendEncode(std::string& out, const T& value) {
  detail::EncodeTo(out, codec::detail::kType<T>, &value);
}

template <class T>
::tidedeck::Error Decode(std::string_view bytes, T& into) {
  return detail::DecodeFrom(bytes, codec::detail::kType<T>, &into);
}

}  // namespace tidedeck::codec::msgpack
