/*
 * Joins a fake Consul and a fake RPC host: registering a service writes keys into the first that
 * lead to the address of the second. Only Get() also points the process-wide client pool at them.
 */
#include "testkit/service_harness.h"

#include "backend/rpc/clientpool.h"
#include "backend/rpc/discovery.h"

namespace tidedeck::testkit {

ServiceHarness& ServiceHarness::Get() {
  // Never destroyed: pooled clients may still hold connections to it at exit.
  static ServiceHarness* h = [] {
    auto* harness = new ServiceHarness(Options{});
    rpc::PoolOptions options;
    options.serviceBasePath = harness->BasePath();
    rpc::SetDefaultPoolOptions(options);
    rpc::SetConsulAddr(harness->Consul().Address());
    return harness;
  }();
  return *h;
}

ServiceHarness::ServiceHarness(Options options)
    : base_path_(std::move(options.base_path)),
      consul_(FakeConsul::Options{.port = options.consul_port}),
      host_(options.rpc_port) {}

std::string ServiceHarness::Prefix(const std::string& service) const { return rpc::ServicePrefix(base_path_, service); }

void ServiceHarness::Register(const std::string& service) {
  // For "money" under the default base path this writes "tidedeck_test/money" and, below it, one
  // key ending in the host's address. Registering again writes the same two keys.
  const std::string base = Prefix(service);
  consul_.Put(base, service);
  consul_.Put(base + "/" + host_.Address(), "");
}

// The trailing slash keeps the service's own key, and a neighbour such as "money2", out of the
// deletion.
void ServiceHarness::Unregister(const std::string& service) { consul_.Delete(Prefix(service) + "/", true); }

}  // namespace tidedeck::testkit
