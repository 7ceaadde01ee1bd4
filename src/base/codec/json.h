#pragma once
// JSON texts with Go's encoding/json rules, from the record descriptions (base/codec/record.h).
//
// Writing: keys in declaration order, embedded fields promoted; omit-empty members left out
// when 0, false, "", an unset optional, or an empty list or map (a record is never empty);
// map keys sorted as text; "<", ">", "&", U+2028 and U+2029 escaped, invalid UTF-8 as \ufffd;
// floats in the shortest form that reads back, fixed notation unless below 1e-6 or from 1e21
// on. NaN and infinities cannot be written: Marshal gives "" and MarshalTo the error.
//
// Reading (into the caller's value): a syntax error changes nothing; keys match the JSON keys
// exactly first, then without regard to ASCII case; unknown keys are ignored; null leaves a
// record or scalar as it is and resets optionals and lists; a value of the wrong type skips that
// member only, the rest still decodes, and the first such error is returned at the end.
// Integer members take only integer numbers (1.0 is refused). Error texts name types, fields
// and offsets, never the input's values.
//
// Dynamic texts: a codec::Value (base/codec/value.h) or std::map<std::string, codec::Value>
// writes as Go writes map[string]interface{}; reading into a Value gives Go's generic form
// (numbers as float 64).

#include <string>
#include <string_view>

#include "base/codec/record.h"
#include "base/utils/error.h"

namespace tidedeck::codec::json {

namespace detail {
::tidedeck::Error MarshalTo(std::string& out, const codec::detail::TypeInfo& type, const void* value);
::tidedeck::Error UnmarshalFrom(std::string_view text, const codec::detail::TypeInfo& type, void* into);
// Go's JSON string literal of s (escaped, HTML-safe).
void AppendString(std::string& out, std::string_view s);
}  // namespace detail

// Appends the JSON text of value to out; on an error out is left as it was.
template <class T>
::tidedeck::Error MarshalTo(std::string& out, const T& value) {
  return detail::MarshalTo(out, codec::detail::kType<T>, &value);
}

// The JSON text of value; the empty text when it holds a NaN or an infinity (as Go's callers
// get nothing then).
template <class T>
std::string Marshal(const T& value) {
  std::string out;
  if (detail::MarshalTo(out, codec::detail::kType<T>, &value)) return {};
  return out;
}

template <class T>
::tidedeck::Error Unmarshal(std::string_view text, T& into) {
  return detail::UnmarshalFrom(text, codec::detail::kType<T>, &into);
}

// s as a JSON string literal, with Go's escaping.
inline std::string Quote(std::string_view s) {
  std::string out;
  detail::AppendString(out, s);
  return out;
}

}  // namespace tidedeck::codec::json
