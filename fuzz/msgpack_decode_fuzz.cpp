// Decodes arbitrary bytes as a MessagePack body into a record and into a dynamic value; what
// decodes must encode and decode again to the same bytes.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/codec/json.h"
#include "base/codec/msgpack.h"
#include "fuzz_records.h"

using namespace tidedeck;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  fuzz::Target t;
  if (!codec::msgpack::Decode(in, t)) {
    std::string once = codec::msgpack::Encode(t);
    fuzz::Target again;
    if (codec::msgpack::Decode(once, again)) std::abort();
    if (codec::msgpack::Encode(again) != once) std::abort();
  }
  // A partly decoded record still writes.
  (void)codec::json::Marshal(t);
  (void)gofmt::Sprintf("%+v", t);

  codec::Value v;
  if (!codec::msgpack::Decode(in, v)) {
    std::string once = codec::msgpack::Encode(v);
    codec::Value again;
    if (codec::msgpack::Decode(once, again)) std::abort();
    if (codec::msgpack::Encode(again) != once) std::abort();
    (void)codec::json::Marshal(v);
  }
  return 0;
}
