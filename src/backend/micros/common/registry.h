#pragma once
// The Consul key/value registry of this process's own RPC services, the layout that the
// platform's discovery reads:
//
//   <base>                    "rpcx_path"
//   <base>/<name>             <name>
//   <base>/<name>/<address>   the server's metadata in URL query form; lives 20 s
//
// The server entry is held by a Consul session (TTL 10 s, behaviour delete) that every
// rewrite renews, so it disappears about 20 s after the refreshes stop. Each refresh sets
// "calls" and "connections" in the metadata to the mean rates per second since the start.

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "base/utils/error.h"

namespace tidedeck::micros {

// The registry's directory value.
inline constexpr const char* kRegistryPathValue = "rpcx_path";
// Time to live of the server entry; its session lives half of it.
inline constexpr std::chrono::seconds kServerEntryTtl{20};

struct RegistryOptions {
  std::string serviceAddress;  // "tcp@ip:port"
  std::string consulAddr;      // "host:port" of the agent
  std::string basePath;        // a leading "/" is dropped
  std::chrono::milliseconds updateInterval{std::chrono::seconds(10)};
};

class ConsulRegistry : public std::enable_shared_from_this<ConsulRegistry> {
 public:
  // Remote calls served and connections accepted so far, read at each refresh.
  using Counters = std::function<std::pair<std::uint64_t, std::uint64_t>()>;

  static std::shared_ptr<ConsulRegistry> New(RegistryOptions options, Counters counters);
  ConsulRegistry(RegistryOptions options, Counters counters);
  ~ConsulRegistry();

  // Writes the base path entry and starts the refresh on the calling coroutine's executor.
  // An error (the agent cannot be reached) means the registry did not start.
  boost::asio::awaitable<Error> Start();
  // Writes the service's entries; the refresh keeps its server entry from then on.
  boost::asio::awaitable<Error> Register(std::string name, std::string metadata);
  // Ends the refresh; the entries lapse on their own.
  void Stop();

  // <base>/<name>/<address>
  std::string NodePath(const std::string& name) const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace tidedeck::micros
