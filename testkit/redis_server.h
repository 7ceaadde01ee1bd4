#pragma once
// A real redis-server for tests: started on a free loopback port in a temporary directory,
// with no persistence (save "", appendonly no) and an optional password; restartable on
// the same port. scripts/setup.sh installs the package.
//
//   testkit::RedisServer server;                 // or RedisServer server("secret");
//   redis::Pool pool({.address = server.Address(), .password = server.Password()});
//   server.Command({"TTL", "k"});                // checks over a separate client
//   server.Stop(); server.Start();               // a restart on the same port
//
// The server is killed when the thread that started it ends (PR_SET_PDEATHSIG), so a
// crashed test leaves no server behind: start it from the test's own thread.

#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace tidedeck::testkit {

class RedisServer {
 public:
  // Starts the server; throws std::runtime_error when it cannot.
  explicit RedisServer(std::string password = "");
  ~RedisServer();
  RedisServer(const RedisServer&) = delete;
  RedisServer& operator=(const RedisServer&) = delete;

  // Starts the server again on the same port (no-op while it runs). Throws on failure.
  void Start();
  // Ends the server and waits until it is gone (no-op when stopped).
  void Stop();
  bool Running() const { return pid_ > 0; }

  int Port() const { return port_; }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
  const std::string& Password() const { return password_; }

  // Runs one command on a fresh connection of its own (AUTH and SELECT db first) and gives the
  // reply as text: strings, status and errors as they are, integers in decimal, nil as "",
  // arrays one element per line. Throws when the server cannot be reached.
  std::string Command(const std::vector<std::string>& args, int db = 0) const;
  // A numeric field of INFO ("connected_clients", "total_connections_received").
  long long Info(std::string_view field) const;

 private:
  bool Launch();  // false: the server did not come up (port taken)

  std::string password_;
  std::string dir_;
  int port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace tidedeck::testkit
