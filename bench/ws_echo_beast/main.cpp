// The reference echo server: Boost.Beast and Asio coroutines, one io_context per thread,
// the read buffer shrunk after each message. It is what a plain Beast server holds per
// connection, so the WSServer echo is measured against it.
//
//   ws_echo_beast [--port 0] [--threads 4]
// Prints "port <n>" once it listens, then serves until killed.

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

// Echoes WebSocket messages, with errors returned in tuples by this completion token instead of
// thrown. One acceptor on the first context deals new sockets to the contexts in turn, and each
// Session then stays on its context's single thread, so it needs no locks.
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

asio::awaitable<void> Session(tcp::socket sock) {
  sock.set_option(tcp::no_delay(true));
  websocket::stream<beast::tcp_stream> ws(std::move(sock));
  // Ten seconds for the handshake, no idle limit and no keep-alive pings, so a silent connection
  // stays open and costs no traffic.
  ws.set_option(websocket::stream_base::timeout{10s, websocket::stream_base::none(), false});
  ws.read_message_max(65535);
  auto [aec] = co_await ws.async_accept(use_tuple);
  if (aec) co_return;
  beast::flat_buffer buf;
  for (;;) {
    auto [ec, n] = co_await ws.async_read(buf, use_tuple);
    if (ec) break;
    // Must follow the read: got_binary describes the message just received, and the echo keeps its
    // text or binary kind.
    ws.binary(ws.got_binary());
    auto [wec, wn] = co_await ws.async_write(buf.data(), use_tuple);
    if (wec) break;
    // Without this the next read would append and the echo would repeat old data. Emptying first
    // also lets the shrink release the whole allocation.
    buf.consume(buf.size());
    buf.shrink_to_fit();
  }
}

asio::awaitable<void> Accept(tcp::acceptor& acc, std::vector<std::unique_ptr<asio::io_context>>& ctxs) {
  std::size_t next = 0;
  for (;;) {
    auto& ctx = *ctxs[next++ % ctxs.size()];
    // The socket is created on the chosen context, so its completions run on that thread and not
    // on the acceptor's.
    auto [ec, sock] = co_await acc.async_accept(ctx, use_tuple);
    if (ec) continue;
    asio::co_spawn(ctx, Session(tcp::socket(std::move(sock))), asio::detached);
  }
}

int main(int argc, char** argv) {
  int port = 0;
  int threads = 4;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--port")) port = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--threads")) threads = std::atoi(argv[i + 1]);
  }
  std::vector<std::unique_ptr<asio::io_context>> ctxs;
  for (int i = 0; i < threads; ++i) ctxs.push_back(std::make_unique<asio::io_context>(1));
  tcp::acceptor acc(*ctxs[0], tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
  acc.listen(asio::socket_base::max_listen_connections);
  // Asks the socket rather than printing the option, since port 0 lets the system choose.
  std::printf("port %d\n", acc.local_endpoint().port());
  std::fflush(stdout);
  asio::co_spawn(*ctxs[0], Accept(acc, ctxs), asio::detached);
  std::vector<std::thread> workers;
  for (auto& c : ctxs) {
    workers.emplace_back([ctx = c.get()] {
      // Keeps run() from returning while a context has no connection yet.
      auto guard = asio::make_work_guard(*ctx);
      ctx->run();
    });
  }
  for (auto& w : workers) w.join();
}
