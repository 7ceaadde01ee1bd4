#pragma once
// One fake platform per test program for the service clients: a fake Consul agent and a fake
// RPC host on loopback, with the process-wide client pool pointed at them. A service is found
// once it is registered; handlers are set on Host().
//
//   auto& h = testkit::ServiceHarness::Get();
//   h.Register("money");
//   h.Host().Handle<money::Request, money::Response>("money", "BankIn", [](auto& q, auto& p) { ...; return Error(); });

#include <string>

#include "testkit/fake_consul.h"
#include "testkit/fake_rpc_host.h"

namespace tidedeck::testkit {

class ServiceHarness {
 public:
  // The registry base path the test pool is configured with.
  static constexpr const char* kBasePath = "tidedeck_test";

  struct Options {
    int consul_port = 0;  // 0: a free port
    int rpc_port = 0;     // 0: a free port
    std::string base_path = kBasePath;
  };

  // Made on first use; it configures the process-wide pool before anything else uses it.
  static ServiceHarness& Get();
  // A harness of its own (the local platform); it leaves the process-wide pool alone.
  explicit ServiceHarness(Options options);
  ServiceHarness(const ServiceHarness&) = delete;
  ServiceHarness& operator=(const ServiceHarness&) = delete;

  // The registry base path services are registered under.
  const std::string& BasePath() const { return base_path_; }
  // The registry directory of a service: the base path without its leading slash, "/", the service.
  std::string Prefix(const std::string& service) const;

  FakeConsul& Consul() { return consul_; }
  FakeRpcHost& Host() { return host_; }
  // Registers the host as the one server of the service (idempotent).
  void Register(const std::string& service);
  // Takes the service's servers out of the registry (a service without servers).
  void Unregister(const std::string& service);

 private:
  std::string base_path_;
  FakeConsul consul_;
  FakeRpcHost host_;
};

}  // namespace tidedeck::testkit
