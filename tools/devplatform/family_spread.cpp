// The local platform's spread programme on the fake core: an empty member page; applying and the
// spread gift keep the fake core's {RetCode 1, Data ""}.

#include "tools/devplatform/families.h"

namespace tidedeck::devplatform {

void ServeSpread(Backends& b) { b.core.Answer("SpreadMembers", coreservice::Response{.RetCode = 1, .Data = "[]"}); }

}  // namespace tidedeck::devplatform
