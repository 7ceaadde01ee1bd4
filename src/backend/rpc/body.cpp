/*
 * Formats the missing-codec error: type 2 gives "can not find codec for 2".
 */
#include "backend/rpc/body.h"

#include "base/utils/gofmt.h"

namespace tidedeck::rpc {

std::string UnknownCodecText(SerializeType t) {
  return gofmt::Sprintf("can not find codec for %d", static_cast<int>(t));
}

}  // namespace tidedeck::rpc
