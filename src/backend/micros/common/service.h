#pragma once
// The start of a side RPC service of this process (the notification subscriber): a listener
// on a port drawn from 6000-6999, its Consul key/value registration and the agent service
// registration with a TCP check.
//
//   auto service = co_await micros::run(name, [&](rpc::Server& s, const std::string& n) {
//     s.Handle<Req, Rep>(n, "OnNotification", fn);
//   }, rpc::ConsulAddr());
//   if (!service) ...;  // nothing listens and nothing is registered
//
// The port is taken by binding the listener itself (no probe that another process could
// race), and the service is registered only once its listener is bound.

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "backend/micros/common/registry.h"

namespace tidedeck::rpc {
class Server;
}

namespace tidedeck::micros {

// The connections a side service holds open at once. Its callers (the notification service)
// open one per process that calls it, so a few are open at a time; past the bound a new one is
// closed at once.
inline constexpr std::size_t kSideServiceMaxConnections = 1024;
// How long a new connection may take to send its first whole frame. Its callers connect when
// they have a call to make and write that call at once; the agent's TCP check closes its
// connection at once.
inline constexpr std::chrono::milliseconds kSideServiceFirstFrameTime{5000};

struct RunOptions {
  // 0 draws a port from 6000-6999.
  int port = 0;
  // Interface to listen on; "" is every interface.
  std::string listen_host;
  // Period of the registry refresh.
  std::chrono::milliseconds refresh_interval{std::chrono::seconds(10)};
};

// Registers the receiver's methods under the service name.
using Receiver = std::function<void(rpc::Server& server, const std::string& service)>;

// A running side service; it serves and stays registered while this object lives.
struct SideService {
  std::string name;
  std::string serviceId;  // "<name>_<local ip>_<port>", the agent service ID
  std::string address;    // "tcp@<local ip>:<port>"
  int port = 0;
  std::shared_ptr<rpc::Server> server;
  std::shared_ptr<ConsulRegistry> registry;

  SideService() = default;
  SideService(const SideService&) = delete;
  SideService& operator=(const SideService&) = delete;
  ~SideService();
  // Stops the refresh and the server; the registry entries lapse on their own.
  void Close();
};

// Starts the service: listener, registry, agent registration, methods, serving. Null when
// no port could be bound or the registry could not start.
boost::asio::awaitable<std::shared_ptr<SideService>> run(std::string name, Receiver receiver, std::string consulAddr,
                                                         RunOptions options = {});

// Draws up to 100 ports 6000 + [0, 999] and returns the first one that bind took. After
// 100 failures logs "getRandomPort failed" and returns 6999, which bind did not take.
int getRandomPort(const std::function<bool(int port)>& bind);

// The first IPv4 address of the host's interfaces that is not a loopback address, in
// dotted form; "" when there is none.
std::string getLocalIp();

// "tcp@<local ip>:<port>"
std::string getServiceAddress(int port);

// Starts the Consul registry of the service (refresh every interval) and registers the
// agent service; false, with the error logged, when the registry cannot start.
boost::asio::awaitable<bool> addRegistryPlugin(SideService& service, std::string consulAddr,
                                               std::chrono::milliseconds interval);

// Registers the agent service "<name>_<ip>_<port>" with a TCP check on ip:port. The
// outcome is not checked.
boost::asio::awaitable<void> registerConsul(std::string consulAddr, std::string name, int port);

}  // namespace tidedeck::micros
