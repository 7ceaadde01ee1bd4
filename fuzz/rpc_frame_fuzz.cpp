// Feeds arbitrary bytes to the RPC frame reader as a stream of frames: it must never
// crash, read out of bounds or allocate past its caps, and every frame it accepts must
// come out the same after being written again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "backend/rpc/frame.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tidedeck::rpc;
  std::string_view in(reinterpret_cast<const char*>(data), size);
  constexpr std::size_t kCap = 1 << 20;
  while (!in.empty()) {
    Message m;
    ParseResult r = ParseFrame(in, kCap, m);
    if (r.status != ParseStatus::kFrame) break;
    if (r.size == 0 || r.size > in.size()) std::abort();
    if (m.payload.size() > kCap) std::abort();
    Message again;
    std::string bytes = EncodeFrame(m);
    if (ParseFrame(bytes, kCap + 64 * 1024, again).status != ParseStatus::kFrame) std::abort();
    if (again.service_path != m.service_path || again.service_method != m.service_method ||
        again.metadata != m.metadata || again.payload != m.payload)
      std::abort();
    in.remove_prefix(r.size);
  }
  return 0;
}
