/*
 * Serves HTTP by running one coroutine per connection, which reads a request, calls the handler,
 * sends the reply and repeats while the connection is kept alive. Listen comes first, as it
 * creates the acceptor that the other steps use. After that, a server without a runtime blocks in
 * Serve on its own io_context until Stop, while one with a runtime calls Start, which returns and
 * spreads connections over the runtime's contexts.
 */
#include "base/http/server.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <chrono>
#include <ctime>
#include <exception>
#include <optional>

#include "base/log/log.h"
#include "base/network/listen.h"
#include "base/runtime/runtime.h"
#include "base/utils/fault.h"
#include "base/utils/gofmt.h"
#include "base/utils/task.h"

namespace tidedeck::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;
using namespace std::chrono_literals;

// Shared by the Server, the accept callback and the sessions, so a session can finish with its
// handler and options after the Server is gone.
struct Server::State {
  ServerHandler handler;
  ServerOptions options;
  asio::io_context ctx{1};  // Serve's
  std::shared_ptr<tcp::acceptor> acceptor;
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
  } catch (...) {
    // The exception ends here, so a throwing handler costs one 500 reply and the connection goes
    // on.
    log::Error("[Recovery] %v %v: panic recovered: %v", req.method, req.target, utils::FaultText());
  }
  return ServerReply{500, ""};
}

template <class Response>
asio::awaitable<error_code> Write(beast::tcp_stream& stream, Response& res, const ServerReply& r, bool keep) {
  res.set(bhttp::field::content_type, r.content_type);
  // set replaces a field of the same name, so a handler's header overrides the content type above,
  // and the last of duplicate names wins.
  for (const auto& [name, value] : r.headers) res.set(name, value);
  res.keep_alive(keep);
  auto [ec, n] = co_await bhttp::async_write(stream, res, use_tuple);
  co_return ec;
}

// Writes the reply; a HEAD request gets the header with the body's length only.
asio::awaitable<error_code> Send(beast::tcp_stream& stream, ServerReply r, std::optional<bhttp::file_body::value_type> file,
                                 unsigned version, bool head, bool keep) {
  const auto status = static_cast<bhttp::status>(r.status);
  if (head) {
    bhttp::response<bhttp::empty_body> res{status, version};
    // A file's size or the body's length is announced as a GET would have it, but empty_body sends
    // no bytes: a 5-byte body gives Content-Length 5 alone.
    res.content_length(file ? file->size() : r.body.size());
    co_return co_await Write(stream, res, r, keep);
  }
  if (file) {
    bhttp::response<bhttp::file_body> res{status, version};
    res.body() = std::move(*file);
    // Sets the length from the body, so it must follow the move into res.
    res.prepare_payload();
    co_return co_await Write(stream, res, r, keep);
  }
  bhttp::response<bhttp::string_body> res{status, version};
  res.body() = std::move(r.body);
  res.prepare_payload();
  co_return co_await Write(stream, res, r, keep);
}

// The state is taken by value: the coroutine's frame then owns a reference across each suspension,
// which keeps the options reference below valid.
asio::awaitable<void> Session(std::shared_ptr<Server::State> state, tcp::socket sock) {
  const ServerOptions& options = state->options;
  beast::tcp_stream stream(std::move(sock));
  error_code rec;
  const auto peer = stream.socket().remote_endpoint(rec);
  const std::string remote = rec ? std::string() : peer.address().to_string();
  // Lives outside the loop because a read may take in the start of the next request; a buffer per
  // request would lose those bytes.
  beast::flat_buffer buf(16 * 1024);
  for (;;) {
    // A parser handles a single message, so each round needs a new one with its limits set again.
    bhttp::request_parser<bhttp::string_body> parser;
    parser.header_limit(static_cast<std::uint32_t>(options.header_limit));
    parser.body_limit(options.body_limit);
    // Covers the idle wait for the next request as well as its reading, so a silent kept-alive
    // connection ends after 30 seconds.
    stream.expires_after(30s);
    auto [ec, n] = co_await bhttp::async_read(stream, buf, parser, use_tuple);
    // End of stream, a time-out, malformed input and an exceeded limit all end the session without
    // a reply.
    if (ec) break;
    const auto& req = parser.get();
    const auto started = std::chrono::steady_clock::now();
    const ServerRequest in{std::string(req.method_string()), std::string(req.target()), remote};
    // A plain call, not awaited: this thread serves no other session until the handler returns.
    ServerReply r = Handle(state->handler, in);
    std::optional<bhttp::file_body::value_type> file;
    if (!r.file.empty()) {
      file.emplace();
      error_code fec;
      // Opened before the log line and the header are written, so a file that cannot be opened
      // still turns into a logged 404.
      file->open(r.file.c_str(), beast::file_mode::read, fec);
      if (fec) {
        file.reset();
        r.status = 404;
        r.content_type = "text/plain; charset=utf-8";
        r.body = "404 page not found\n";
      }
    }
    // Covers the handler and the opening of the file, not the sending.
    const std::chrono::nanoseconds latency = std::chrono::steady_clock::now() - started;
    if (options.log_requests)
      log::Release("[HTTP] %v | %3d | %13v | %15s | %-7s %#v", Stamp(), r.status, latency, in.remote, in.method,
                   in.target);
    const bool keep = req.keep_alive();
    const bool head = req.method() == bhttp::verb::head;
    stream.expires_after(options.write_timeout);
    const error_code wec = co_await Send(stream, std::move(r), std::move(file), req.version(), head, keep);
    if (wec || !keep) break;
  }
  error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
  stream.close();
}

void Accept(const std::shared_ptr<Server::State>& state, network::NextContext next) {
  network::StartAccepting(state->acceptor, std::move(next), [state](tcp::socket sock, asio::io_context& ctx) {
    utils::Go(ctx.get_executor(), Session(state, std::move(sock)), "http request");
  });
}

}  // namespace

Server::Server(ServerHandler handler, ServerOptions options) : state_(std::make_shared<State>()) {
  state_->handler = std::move(handler);
  state_->options = std::move(options);
}

Server::~Server() { Stop(); }

Error Server::Listen(const std::string& addr) {
  asio::io_context& ctx = state_->options.runtime ? state_->options.runtime->Next() : state_->ctx;
  state_->acceptor = std::make_shared<tcp::acceptor>(ctx);
  if (Error err = network::Listen(*state_->acceptor, addr)) return err;
  // Read back from the socket, so that an address with port 0 yields the port the system chose.
  state_->port = state_->acceptor->local_endpoint().port();
  return Error();
}

int Server::Port() const { return state_->port; }

void Server::Serve() {
  Accept(state_, [st = state_.get()]() -> asio::io_context& { return st->ctx; });
  state_->ctx.run();
  // Stopped: the pending accept holds the state, which holds this io_context. Closing the
  // listener lets it end, so the state goes with the server.
  state_->ctx.restart();
  error_code ignored;
  state_->acceptor->close(ignored);
  // Runs the handlers that are ready, such as the accept ended by the close, without waiting. On a
  // context still marked stopped it would return at once, hence the restart before it.
  state_->ctx.poll();
}

void Server::Start() {
  // Without a runtime this does nothing; such a server accepts in Serve.
  if (!state_->options.runtime) return;
  runtime::Runtime* rt = state_->options.runtime;
  Accept(state_, [rt]() -> asio::io_context& { return rt->Next(); });
}

void Server::Stop() {
  if (state_->options.runtime)
    network::StopAccepting(state_->acceptor);
  else
    state_->ctx.stop();
}

}  // namespace tidedeck::http
