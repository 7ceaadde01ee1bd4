// An echo server on network::WSServer with the gate's limits (20000 connections, 1000
// queued messages, 65535-byte messages, 10 s handshake): the per-connection cost of the
// server as the hall uses it, minus the session's own work.
//
//   ws_echo_tidedeck [--port 0] [--threads 4]
// Prints "port <n>" once it listens, then serves until killed.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "base/log/log.h"
#include "base/network/ws_server.h"
#include "base/runtime/runtime.h"

using namespace tidedeck;
using namespace std::chrono_literals;

class EchoAgent : public network::Agent {
 public:
  explicit EchoAgent(std::shared_ptr<network::WSConn> conn) : conn_(std::move(conn)) {}
  boost::asio::awaitable<void> Run() override {
    for (;;) {
      auto [data, err] = co_await conn_->ReadMsg();
      if (err) co_return;
      conn_->WriteData(std::move(data));
    }
  }
  void OnClose() override {}

 private:
  std::shared_ptr<network::WSConn> conn_;
};

int main(int argc, char** argv) {
  int port = 0;
  int threads = 4;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--port")) port = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--threads")) threads = std::atoi(argv[i + 1]);
  }
  // Per-connection debug lines would measure the console instead of the server.
  log::Export(log::Logger::New("release", "release", "").first);
  runtime::Runtime rt(static_cast<std::size_t>(threads));
  network::WSServer server;
  server.Addr = "127.0.0.1:" + std::to_string(port);
  server.MaxConnNum = 20000;
  server.PendingWriteNum = 1000;
  server.MaxMsgLen = 65535;
  server.HTTPTimeout = 10s;
  server.Runtime = &rt;
  server.NewAgent = [](std::shared_ptr<network::WSConn> conn) { return std::make_shared<EchoAgent>(std::move(conn)); };
  server.Start();
  std::printf("port %d\n", server.Port());
  std::fflush(stdout);
  for (;;) std::this_thread::sleep_for(1h);
}
