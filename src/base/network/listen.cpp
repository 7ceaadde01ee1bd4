/*
 * Opens listening TCP sockets from address texts and feeds accepted connections to a callback.
 * Listen prepares the acceptor and must succeed before StartAccepting launches AcceptLoop as a
 * coroutine on the acceptor's executor. The loop then runs until StopAccepting closes the
 * acceptor.
 */
#include "base/network/listen.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <charconv>
#include <chrono>
#include <utility>

#include "base/log/log.h"
#include "base/runtime/runtime.h"
#include "base/utils/gofmt.h"
#include "base/utils/task.h"

namespace tidedeck::network {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

// An empty second value means success. The split is at the last colon, so "[::1]:8080" gives host
// "[::1]" and port 8080.
std::pair<tcp::endpoint, std::string> ParseListenAddr(const std::string& addr) {
  auto colon = addr.rfind(':');
  if (colon == std::string::npos) return {{}, "missing port in address"};
  std::string host = addr.substr(0, colon);
  std::string port_text = addr.substr(colon + 1);
  int port = -1;
  auto [p, perr] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  // The number must use up the whole text, so "80x" is refused, while 0 passes and lets the system
  // choose a port.
  if (perr != std::errc() || p != port_text.data() + port_text.size() || port < 0 || port > 65535)
    return {{}, "unknown port"};
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (host.empty()) return {tcp::endpoint(tcp::v6(), static_cast<unsigned short>(port)), ""};
  error_code ec;
  auto ip = asio::ip::make_address(host, ec);
  if (!ec) return {tcp::endpoint(ip, static_cast<unsigned short>(port)), ""};
  asio::io_context io;
  tcp::resolver resolver(io);
  // This lookup blocks the calling thread; the first address found is used.
  auto results = resolver.resolve(host, port_text, ec);
  if (ec || results.empty()) return {{}, ec ? ec.message() : "no such host"};
  return {results.begin()->endpoint(), ""};
}

asio::awaitable<void> AcceptLoop(std::shared_ptr<tcp::acceptor> acc, NextContext next, ServeFunc serve,
                                 std::string who) {
  using namespace std::chrono_literals;
  std::chrono::milliseconds delay{0};
  asio::steady_timer backoff(acc->get_executor());
  for (;;) {
    // Chosen before the accept, because the new socket is bound to this context for its whole
    // life.
    asio::io_context& ctx = next();
    auto [ec, sock] = co_await acc->async_accept(ctx, asio::as_tuple(asio::use_awaitable));
    if (ec) {
      if (ec == asio::error::operation_aborted || !acc->is_open()) co_return;
      // The wait doubles from 5 ms through 10, 20 and so on to 640 ms, then stays at 1 s; a
      // successful accept resets it. Without it, a lasting error such as running out of
      // descriptors would spin the loop.
      delay = delay.count() == 0 ? 5ms : std::min<std::chrono::milliseconds>(delay * 2, 1s);
      log::Release("%s: Accept error: %v; retrying in %v", who, ec.message(), delay);
      backoff.expires_after(delay);
      co_await backoff.async_wait(asio::as_tuple(asio::use_awaitable));
      continue;
    }
    delay = 0ms;
    serve(tcp::socket(std::move(sock)), ctx);
  }
}

}  // namespace

void StartAccepting(std::shared_ptr<tcp::acceptor> acceptor, NextContext next, ServeFunc serve, std::string who) {
  // Taken first, as the acceptor is moved away in the next statement.
  auto ex = acceptor->get_executor();
  utils::Go(ex, AcceptLoop(std::move(acceptor), std::move(next), std::move(serve), std::move(who)), "accept");
}

void StartAccepting(std::shared_ptr<tcp::acceptor> acceptor, runtime::Runtime& rt, ServeFunc serve, std::string who) {
  // Holds a reference, so the runtime must outlive the accept loop.
  NextContext next = [&rt]() -> asio::io_context& { return rt.Next(); };
  StartAccepting(std::move(acceptor), std::move(next), std::move(serve), std::move(who));
}

void StopAccepting(const std::shared_ptr<tcp::acceptor>& acceptor) {
  if (!acceptor) return;
  // Posted because an acceptor must not be used from two threads at once. The lambda keeps it
  // alive until then, and the close may happen after this function has returned.
  asio::post(acceptor->get_executor(), [acceptor] {
    error_code ec;
    acceptor->close(ec);
  });
}

Error Listen(tcp::acceptor& acc, const std::string& addr) {
  auto [ep, err] = ParseListenAddr(addr);
  if (!err.empty()) return Error(gofmt::Sprintf("listen tcp %v: %v", addr, err));
  bool any6 = ep.address().is_v6() && ep.address().is_unspecified();
  error_code ec;
  acc.open(ep.protocol(), ec);
  // A host without IPv6 cannot open this socket, so the wildcard address falls back to IPv4.
  if (ec && any6) {
    ep = tcp::endpoint(tcp::v4(), ep.port());
    any6 = false;
    acc.open(ep.protocol(), ec);
  }
  if (ec) return Error(gofmt::Sprintf("listen tcp %v: socket: %v", addr, ec.message()));
  // Both options must be set before bind. Address reuse lets a restart bind while old connections
  // linger, and clearing v6_only lets the one wildcard socket take IPv4 clients too.
  acc.set_option(asio::socket_base::reuse_address(true), ec);
  if (any6) acc.set_option(asio::ip::v6_only(false), ec);
  acc.bind(ep, ec);
  if (ec) return Error(gofmt::Sprintf("listen tcp %v: bind: %v", addr, ec.message()));
  acc.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return Error(gofmt::Sprintf("listen tcp %v: listen: %v", addr, ec.message()));
  return Error();
}

}  // namespace tidedeck::network
