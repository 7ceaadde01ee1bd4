#include "testkit/service_harness.h"

#include "backend/rpc/clientpool.h"

namespace tidedeck::testkit {

ServiceHarness& ServiceHarness::Get() {
  // Never destroyed: pooled clients may still hold connections to it at exit.
  static ServiceHarness* h = new ServiceHarness();
  return *h;
}

ServiceHarness::ServiceHarness() {
  rpc::PoolOptions options;
  options.serviceBasePath = kBasePath;
  rpc::SetDefaultPoolOptions(options);
  rpc::SetConsulAddr(consul_.Address());
}

void ServiceHarness::Register(const std::string& service) {
  std::string base = std::string(kBasePath) + "/" + service;
  consul_.Put(base, service);
  consul_.Put(base + "/" + host_.Address(), "");
}

void ServiceHarness::Unregister(const std::string& service) {
  consul_.Delete(std::string(kBasePath) + "/" + service + "/", true);
}

}  // namespace tidedeck::testkit
