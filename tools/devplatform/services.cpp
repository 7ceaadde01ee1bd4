// The platform configuration service, answered from the ledger's settings.

#include "tools/devplatform/services.h"

#include "backend/micros/platformconfig/platformconfig.h"

namespace tidedeck::devplatform {

// Reads and writes named settings in the ledger over RPC: both handlers hold it by reference, so a
// SetConfig shows in the next GetConfig, and the ledger must outlive the harness's handlers.
void ServePlatformConfig(testkit::ServiceHarness& h, Ledger& ledger) {
  namespace pc = micros::platformconfig;
  h.Register(pc::kService);
  On<pc::Request, pc::Response>(h, pc::kService, "GetConfig", [&ledger](const pc::Request& q, pc::Response& p) {
    p.Data = ledger.GetConfig(q.Name);
    return Error();
  });
  On<pc::Request, pc::Response>(h, pc::kService, "SetConfig", [&ledger](const pc::Request& q, pc::Response&) {
    // An empty name stores nothing, yet the caller still gets no error.
    if (!q.Name.empty()) ledger.SetConfig(q.Name, q.Value);
    return Error();
  });
}

}  // namespace tidedeck::devplatform
