#pragma once
// The local platform in one object: a fake Consul agent and one fake RPC host on loopback that
// serves the platform's services from an in-memory ledger, and stand-ins of the outside HTTP
// peers (the partner platform, the SMS gateway) on loopback ports of their own.
//
//   devplatform::Platform platform({.consul_port = 8500, .hall_config = text});
//   // the hall's services are found through platform.ConsulAddress()

#include <memory>
#include <string>

namespace tidedeck::devplatform {

class Ledger;

struct Options {
  int consul_port = 8500;  // 0: a free port
  int rpc_port = 0;        // 0: a free port
  std::string base_path = "/services";  // the hall's ServiceBasePath
  std::string hall_config;              // served as "hall_config"
  std::string demo_password = "demo123";
  // A file that gets one line per database procedure call and per game-service report, for
  // the end-to-end tests: "db <procedure> @UserID=<id> @IsOnline=<n>" (only those parameters;
  // never a password) and "game GamePolling <address> <players>". Empty: none.
  std::string call_log;
  // The hall's Redis ("host:port"), where the platform's table-game servers register their
  // rooms. Empty: none registered.
  std::string redis_address;
  // The file the SMS gateway stand-in appends every message it is sent to, one line each (the
  // number and the text with its code), so a phone binding can be completed by hand. Empty: none.
  std::string sms_inbox;
};

class Platform {
 public:
  // Listens and serves at once; throws std::runtime_error when a port cannot be bound.
  explicit Platform(Options options);
  ~Platform();
  Platform(const Platform&) = delete;
  Platform& operator=(const Platform&) = delete;

  std::string ConsulAddress() const;  // "127.0.0.1:port"
  int ConsulPort() const;
  int RpcPort() const;
  // The partner platform stand-in's base address on loopback, "http://127.0.0.1:port/": the
  // hall's PartnerApiBase.
  std::string PartnerApiBase() const;
  Ledger& Accounts();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace tidedeck::devplatform
