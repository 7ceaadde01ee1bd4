#pragma once
// The players' WebSocket listener, plain or TLS. The owner fills the settings, then
// calls Start; each accepted connection gets an Agent from NewAgent.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/network/ws_conn.h"

namespace tidedeck::runtime {
class Runtime;
}

namespace tidedeck::network {

class WSHandler;

class WSServer {
 public:
  // Listen address: ":port" for every address, or "host:port".
  std::string Addr;
  // Most connections open at once (100 when at or below 0).
  int MaxConnNum = 0;
  // Capacity of each connection's outgoing queue in messages (100 when at or below 0).
  int PendingWriteNum = 0;
  // Largest incoming message in bytes (4096 when 0).
  std::uint32_t MaxMsgLen = 0;
  // Time-out of the upgrade request and handshake (10 s when at or below 0).
  std::chrono::nanoseconds HTTPTimeout{0};
  // PEM certificate chain and key; TLS when either is set.
  std::string CertFile;
  std::string KeyFile;
  NewAgentFunc NewAgent;
  // Outgoing messages are text frames when set, binary frames otherwise.
  bool IsTextMessage = false;
  // Peers whose "X-Real-IP" header is taken as the client address.
  std::vector<std::string> TrustedProxies{"127.0.0.1", "::1"};
  // Worker threads for the listener and the connections; nullptr means runtime::Default().
  runtime::Runtime* Runtime = nullptr;

  WSServer();
  // Stops accepting; open connections live on until they end.
  ~WSServer();
  WSServer(const WSServer&) = delete;
  WSServer& operator=(const WSServer&) = delete;

  // Listens, applies the defaults and serves in a task of its own; returns at once.
  // A listen or certificate failure and a missing NewAgent end the process (fatal line).
  void Start();

  // The bound port (after Start), e.g. for Addr ":0".
  int Port() const;
  // Connections open right now.
  std::size_t ConnCount() const;

 private:
  std::shared_ptr<WSHandler> handler_;
};

// WebSocket connections open in this process, over every server.
std::int64_t OpenConnections();

}  // namespace tidedeck::network
