// Reads arbitrary text as JSON into a record and into a dynamic value. A syntax error must
// leave the record untouched; what reads must write and read again to the same text.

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
  t.Head.Name = "sentinel";
  const std::string before = codec::msgpack::Encode(t);
  auto err = codec::json::Unmarshal(in, t);
  if (err && err.Message().find("json: cannot unmarshal") != 0 && err.Message().find("json: illegal base64") != 0) {
    // A syntax error changes nothing.
    if (codec::msgpack::Encode(t) != before) std::abort();
  }
  std::string text = codec::json::Marshal(t);
  if (!text.empty()) {
    fuzz::Target again;
    if (codec::json::Unmarshal(text, again)) std::abort();
    if (codec::json::Marshal(again) != text) std::abort();
  }
  (void)gofmt::Sprintf("%v", t);

  codec::Value v;
  if (!codec::json::Unmarshal(in, v)) {
    std::string once = codec::json::Marshal(v);
    codec::Value again;
    if (!once.empty() && codec::json::Unmarshal(once, again)) std::abort();
  }
  return 0;
}
