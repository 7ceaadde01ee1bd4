#pragma once
// Request and reply bodies of typed calls and handlers, by the serialisation in the frame
// header: MessagePack (3) and JSON (1, 5). Other numbers have no codec here.

#include <string>
#include <string_view>
#include <type_traits>

#include "backend/rpc/frame.h"
#include "base/codec/json.h"
#include "base/codec/msgpack.h"
#include "base/utils/error.h"

namespace tidedeck::rpc {

// The request of a call that sends no record: its body is nil (0xc0).
struct NoArgs {};

// "can not find codec for %d"
std::string UnknownCodecText(SerializeType t);

inline bool HasCodec(SerializeType t) {
  return t == SerializeType::MsgPack || t == SerializeType::JSON || t == SerializeType::JSONAlt;
}

// Decodes body into the caller's record in place.
template <class T>
Error DecodeBody(SerializeType t, std::string_view body, T& into) {
  switch (t) {
    case SerializeType::MsgPack:
      return codec::msgpack::Decode(body, into);
    case SerializeType::JSON:
    case SerializeType::JSONAlt:
      return codec::json::Unmarshal(body, into);
    default:
      return Error(UnknownCodecText(t));
  }
}

template <class T>
Error EncodeBody(SerializeType t, const T& value, std::string& out) {
  if constexpr (std::is_same_v<T, NoArgs>) {
    out = codec::msgpack::EncodeNil();
    return {};
  } else {
    switch (t) {
      case SerializeType::MsgPack:
        out = codec::msgpack::Encode(value);
        return {};
      case SerializeType::JSON:
      case SerializeType::JSONAlt:
        out.clear();
        return codec::json::MarshalTo(out, value);
      default:
        return Error(UnknownCodecText(t));
    }
  }
}

}  // namespace tidedeck::rpc
