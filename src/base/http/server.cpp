#include "base/http/server.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <chrono>
#include <ctime>
#include <exception>

#include "base/log/log.h"
#include "base/network/listen.h"
#include "base/utils/gofmt.h"
#include "base/utils/task.h"

namespace tidedeck::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;
using namespace std::chrono_literals;

struct Server::State {
  ServerHandler handler;
  asio::io_context ctx{1};
  tcp::acceptor acceptor{ctx};
  int port = 0;
};

namespace {

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

// "2006/01/02 - 15:04:05" in local time.
std::string Stamp() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return gofmt::Sprintf("%d/%02d/%02d - %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                        tm.tm_min, tm.tm_sec);
}

// The handler's reply; a handler that throws gives 500 and a recovery line.
ServerReply Handle(const ServerHandler& handler, const ServerRequest& req) {
  try {
    return handler(req);
  } catch (const std::exception& e) {
    log::Error("[Recovery] %v %v: panic recovered: %v", req.method, req.target, e.what());
  } catch (...) {
    log::Error("[Recovery] %v %v: panic recovered: unknown exception", req.method, req.target);
  }
  return ServerReply{500, ""};
}

asio::awaitable<void> Session(std::shared_ptr<Server::State> state, tcp::socket sock) {
  beast::tcp_stream stream(std::move(sock));
  error_code rec;
  const auto peer = stream.socket().remote_endpoint(rec);
  const std::string remote = rec ? std::string() : peer.address().to_string();
  beast::flat_buffer buf(16 * 1024);
  for (;;) {
    bhttp::request_parser<bhttp::string_body> parser;
    parser.header_limit(16 * 1024);
    parser.body_limit(64 * 1024);
    stream.expires_after(30s);
    auto [ec, n] = co_await bhttp::async_read(stream, buf, parser, use_tuple);
    if (ec) break;
    const auto& req = parser.get();
    const auto started = std::chrono::steady_clock::now();
    const ServerRequest in{std::string(req.method_string()), std::string(req.target()), remote};
    ServerReply r = Handle(state->handler, in);
    const bool keep = req.keep_alive();
    bhttp::response<bhttp::string_body> res{static_cast<bhttp::status>(r.status), req.version()};
    res.set(bhttp::field::content_type, r.content_type);
    res.keep_alive(keep);
    const std::size_t size = r.body.size();
    if (req.method() != bhttp::verb::head) res.body() = std::move(r.body);
    res.prepare_payload();
    if (req.method() == bhttp::verb::head) res.content_length(size);
    const std::chrono::nanoseconds latency = std::chrono::steady_clock::now() - started;
    log::Release("[HTTP] %v | %3d | %13v | %15s | %-7s %#v", Stamp(), r.status, latency, in.remote, in.method,
                 in.target);
    stream.expires_after(30s);
    auto [wec, wn] = co_await bhttp::async_write(stream, res, use_tuple);
    if (wec || !keep) break;
  }
  error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
  stream.close();
}

asio::awaitable<void> Accept(std::shared_ptr<Server::State> state) {
  for (;;) {
    auto [ec, sock] = co_await state->acceptor.async_accept(use_tuple);
    if (ec == asio::error::operation_aborted || !state->acceptor.is_open()) co_return;
    if (ec) {
      // Descriptors used up and the like: try again shortly.
      log::Error("http: accept: %v", ec.message());
      asio::steady_timer pause(state->ctx, 50ms);
      co_await pause.async_wait(use_tuple);
      continue;
    }
    utils::Go(state->ctx.get_executor(), Session(state, std::move(sock)), "http request");
  }
}

}  // namespace

Server::Server(ServerHandler handler) : state_(std::make_shared<State>()) { state_->handler = std::move(handler); }

Server::~Server() { Stop(); }

Error Server::Listen(const std::string& addr) {
  if (Error err = network::Listen(state_->acceptor, addr)) return err;
  state_->port = state_->acceptor.local_endpoint().port();
  return Error();
}

int Server::Port() const { return state_->port; }

void Server::Serve() {
  utils::Go(state_->ctx.get_executor(), Accept(state_), "http accept");
  state_->ctx.run();
}

void Server::Stop() { state_->ctx.stop(); }

}  // namespace tidedeck::http
