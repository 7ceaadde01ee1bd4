/*
 * Runs a small HTTP or HTTPS server on a runtime of its own with a single loop. Listen binds the
 * port, Serve starts the accept loop, and each accepted connection gets a session coroutine that
 * reads requests, awaits the handler and writes the answers. The acceptor, the set of open streams
 * and the stopped flag are left to the loop thread once serving has begun, so they need no lock;
 * Stop posts its work there and waits. Clients that connect between Listen and Serve wait in the
 * listen queue.
 */
#include "testkit/http_server.h"
#include "base/utils/openssl_init.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/url/parse.hpp>

#include <openssl/ssl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <future>
#include <set>

#include "base/runtime/runtime.h"
#include "base/utils/task.h"

namespace tidedeck::testkit {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

namespace {
// Completions give their error code as the first tuple element instead of throwing, so each await
// below has to check it.
constexpr auto kAwait = asio::as_tuple(asio::use_awaitable);

// Compares without regard to case, so "content-type" matches "Content-Type". The sizes are
// compared first because std::equal reads as many characters of b as a has. The casts are needed
// since tolower is undefined for negative char values.
bool EqualFold(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}
}  // namespace

// The first value wins when a key is repeated. A key with an empty value gives an empty string, an
// absent key nullopt.
std::optional<std::string> HttpRequest::Query(std::string_view key) const {
  for (const auto& [k, v] : query)
    if (k == key) return v;
  return std::nullopt;
}

// The view points into this request and must not outlive it. An absent header and an empty one
// look the same.
std::string_view HttpRequest::Header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (EqualFold(k, name)) return v;
  return {};
}

struct HttpServer::Impl {
  HttpHandler handler;
  std::string host;
  int port = 0;
  std::unique_ptr<runtime::Runtime> rt;
  std::unique_ptr<asio::ssl::context> tls;  // set for https
  std::unique_ptr<tcp::acceptor> acceptor;  // loop thread only
  std::set<beast::tcp_stream*> streams;     // loop thread only
  bool stopped = false;                     // loop thread only
  std::atomic<bool> serving{false};

  asio::awaitable<void> Accept() {
    for (;;) {
      auto [err, socket] = co_await acceptor->async_accept(kAwait);
      // Closing the acceptor ends a pending accept with an error. The flag covers a connection
      // that was accepted before the stop but is resumed after it.
      if (err || stopped) co_return;
      utils::Go(acceptor->get_executor(), Session(std::move(socket)), "http fake session");
    }
  }

  asio::awaitable<void> Session(tcp::socket socket) {
    if (!tls) {
      beast::tcp_stream stream(std::move(socket));
      co_await Serve(stream, stream, "");
      co_return;
    }
    asio::ssl::stream<beast::tcp_stream> stream(beast::tcp_stream(std::move(socket)), *tls);
    auto& tcp_stream = stream.next_layer();
    // Limits the handshake alone, so a silent client cannot hold the session open; the limit is
    // lifted before requests are read.
    tcp_stream.expires_after(std::chrono::seconds(10));
    auto [herr] = co_await stream.async_handshake(asio::ssl::stream_base::server, kAwait);
    // The stream joins streams only in Serve, so a stop during the handshake does not close it,
    // and the flag has to be checked here.
    if (herr || stopped) co_return;
    tcp_stream.expires_never();
    // Null when the client sent no server name.
    const char* name = SSL_get_servername(stream.native_handle(), TLSEXT_NAMETYPE_host_name);
    co_await Serve(stream, tcp_stream, name ? name : "");
  }

  // The request loop over a plain or TLS stream; layer is the socket layer that Stop closes.
  template <class Stream>
  asio::awaitable<void> Serve(Stream& stream, beast::tcp_stream& layer, std::string server_name) {
    streams.insert(&layer);
    // Takes the pointer out of streams on every way out of the coroutine, before the stream in
    // Session's frame is destroyed.
    struct Drop {
      Impl* self;
      beast::tcp_stream* s;
      ~Drop() { self->streams.erase(s); }
    } drop{this, &layer};
    // Kept across requests because a read can bring in bytes of the next one; the parser serves
    // one message and is made anew.
    beast::flat_buffer buffer;
    for (;;) {
      beast::http::request_parser<beast::http::string_body> parser;
      // 64 << 20 is 67108864 bytes. A larger body fails the read, and the session ends without an
      // answer.
      parser.body_limit(64 << 20);
      auto [rerr, n] = co_await beast::http::async_read(stream, buffer, parser, kAwait);
      if (rerr) co_return;
      auto& msg = parser.get();
      HttpRequest req;
      req.method = std::string(msg.method_string());
      req.target = std::string(msg.target());
      for (const auto& f : msg) req.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
      req.body = std::move(msg.body());
      req.server_name = server_name;
      // Path and parameters are percent-decoded: "/a%20b?x=1" gives path "/a b" and query x = "1",
      // while target keeps the raw text. A target in another form becomes the path whole, with no
      // query.
      if (auto u = boost::urls::parse_origin_form(req.target)) {
        req.path = std::string(u->path());
        for (auto p : u->params()) req.query.emplace_back(std::string(p.key), std::string(p.value));
      } else {
        req.path = req.target;
      }
      HttpResponse resp;
      try {
        resp = co_await handler(req);
      } catch (const std::exception& e) {
        resp = HttpResponse{500, {}, e.what()};
      }
      // The handler may have waited while the server was stopped, or have called Stop itself; its
      // answer is then dropped.
      if (stopped) co_return;
      beast::http::response<beast::http::string_body> out;
      out.version(11);
      out.result(static_cast<unsigned>(resp.status));
      out.set(beast::http::field::content_type, resp.content_type);
      // set replaces, so a Content-Type among the handler's headers overrides content_type, and
      // the last of a repeated name wins.
      for (const auto& [k, v] : resp.headers) out.set(k, v);
      out.keep_alive(msg.keep_alive());
      out.body() = std::move(resp.body);
      // Derives Content-Length from the body, so it has to follow the assignment of the body.
      out.prepare_payload();
      auto [werr, wn] = co_await beast::http::async_write(stream, out, kAwait);
      if (werr || !out.keep_alive()) {
        beast::error_code ignored;
        layer.socket().shutdown(tcp::socket::shutdown_send, ignored);
        co_return;
      }
    }
  }

  void Listen(HttpHandler h, std::string on_host, int on_port);
  void Serve() {
    // A second call does nothing; otherwise two accept loops would share one acceptor.
    if (serving.exchange(true)) return;
    utils::Go(rt->At(0).get_executor(), Accept(), "http fake accept");
  }

  void StopOnLoop() {
    if (stopped) return;
    stopped = true;
    beast::error_code ignored;
    if (acceptor) acceptor->close(ignored);
    // Closing makes pending reads and writes complete with an error, but their coroutines resume
    // later from the loop, so streams does not change during this iteration.
    for (auto* s : streams) s->socket().close(ignored);
  }
};

// The host must be a numeric address, as make_address resolves no names. These calls throw on
// failure, which makes the HttpServer constructor fail. With on_port 0 the system picks the port,
// so it is read back from the acceptor.
void HttpServer::Impl::Listen(HttpHandler h, std::string on_host, int on_port) {
  handler = std::move(h);
  host = std::move(on_host);
  rt = std::make_unique<runtime::Runtime>(1);
  auto& ctx = rt->At(0);
  acceptor = std::make_unique<tcp::acceptor>(ctx);
  tcp::endpoint ep(asio::ip::make_address(host), static_cast<unsigned short>(on_port));
  acceptor->open(ep.protocol());
  acceptor->set_option(tcp::acceptor::reuse_address(true));
  acceptor->bind(ep);
  acceptor->listen();
  port = acceptor->local_endpoint().port();
}

HttpServer::HttpServer(HttpHandler handler, std::string host, int port, bool serve_now)
    : impl_(std::make_shared<Impl>()) {
  impl_->Listen(std::move(handler), std::move(host), port);
  if (serve_now) impl_->Serve();
}

HttpServer::HttpServer(HttpHandler handler, HttpServerTls tls, std::string host, int port)
    : impl_(std::make_shared<Impl>()) {
  utils::InitOpenSsl();
  // Set before Serve, because Session chooses between plain and TLS by whether tls is present.
  impl_->tls = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
  impl_->tls->use_certificate_chain_file(tls.cert_file);
  impl_->tls->use_private_key_file(tls.key_file, asio::ssl::context::pem);
  impl_->Listen(std::move(handler), std::move(host), port);
  impl_->Serve();
}

void HttpServer::Serve() { impl_->Serve(); }

// Stop needs a running loop, so it comes first. The acceptor goes before the runtime whose context
// it uses. The runtime is reset here by hand because session frames destroyed with it still touch
// streams, which member destruction would remove before rt.
HttpServer::~HttpServer() {
  Stop();
  impl_->rt->Stop();
  impl_->acceptor.reset();
  impl_->rt.reset();
}

int HttpServer::Port() const { return impl_->port; }

std::string HttpServer::Address() const {
  // An IPv6 host needs brackets to set its colons apart from the port: "::1" with port 8080 gives
  // "[::1]:8080".
  if (impl_->host.find(':') != std::string::npos) return "[" + impl_->host + "]:" + std::to_string(impl_->port);
  return impl_->host + ":" + std::to_string(impl_->port);
}

asio::any_io_executor HttpServer::Executor() const { return impl_->rt->At(0).get_executor(); }

void HttpServer::Stop() {
  auto& ctx = impl_->rt->At(0);
  // On the loop thread, waiting for a posted task would block the very thread that has to run it,
  // so the work is done directly.
  if (ctx.get_executor().running_in_this_thread()) {
    impl_->StopOnLoop();
    return;
  }
  std::promise<void> done;
  // Capturing locals by reference is fine because this function waits until the task has run.
  // Repeated calls are harmless while the loop runs.
  asio::post(ctx, [&] {
    impl_->StopOnLoop();
    done.set_value();
  });
  done.get_future().wait();
}

}  // namespace tidedeck::testkit
