/*
 * Lets a test drive Boost.Beast coroutines through blocking calls on its own thread. A client call
 * that has to wait builds one coroutine over the plain or the TLS stream and runs it on the
 * client's own io_context until it ends or its time is up; a time-out closes the socket. Dial
 * comes first, because it creates the stream that the later calls check for, and Upgrade then
 * turns it into a WebSocket. Side results such as the close code, the pongs and the chosen ALPN
 * protocol stay in the shared Impl. HTTP requests use the same runner with a context and socket of
 * their own.
 */
#include "testkit/ws_client.h"
#include "base/utils/openssl_init.h"

#include <openssl/ssl.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <algorithm>
#include <cctype>
#include <optional>

namespace tidedeck::testkit {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

// Makes each awaited operation return its error code as a tuple member instead of throwing, so the
// coroutines below can turn it into an Error.
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

using Plain = websocket::stream<beast::tcp_stream>;
using Secure = websocket::stream<asio::ssl::stream<beast::tcp_stream>>;

// Runs one coroutine on ioc for at most timeout; nothing when the time ran out (the
// connection is closed then, so the coroutine ends before this returns).
template <class T, class OnTimeout>
std::optional<T> RunWithin(asio::io_context& ioc, std::chrono::milliseconds timeout, asio::awaitable<T> task,
                           OnTimeout on_timeout) {
  // An io_context that ran out of work stays stopped; without the restart the next call would
  // return at once and never run its task.
  ioc.restart();
  std::optional<T> out;
  // If an exception leaves the task, out stays empty, as it does when no result came.
  asio::co_spawn(ioc, std::move(task), [&out](std::exception_ptr e, T v) {
    if (!e) out = std::move(v);
  });
  ioc.run_for(timeout);
  // run_for leaves the context stopped when all work is done, and not stopped when the time ran
  // out first.
  if (!ioc.stopped()) {
    on_timeout();
    ioc.restart();
    // Closing the socket makes the pending operations fail; this run lets the coroutine see that
    // and finish. Its completion handler writes to out on this stack, so it must not be left
    // behind.
    ioc.run();
    return std::nullopt;
  }
  return out;
}

Error FromEC(const error_code& ec) { return ec ? Error(ec.message()) : Error(); }

}  // namespace

// State of one connection. Dial fills plain or secure according to opts.tls, and the other calls
// look at secure first. The io_context is declared before the streams so that it is destroyed
// after them.
struct WSClient::Impl {
  asio::io_context ioc;
  // Members are initialised in the order they are declared, so this one has to stay above ssl; the
  // comma expression only gives the call a value to store.
  bool openssl = (utils::InitOpenSsl(), true);  // before the first context
  asio::ssl::context ssl{asio::ssl::context::tls_client};
  std::unique_ptr<Plain> plain;
  std::unique_ptr<Secure> secure;
  WSDialOptions opts;
  beast::flat_buffer buf;
  bool last_binary = false;
  int close_code = 0;
  std::vector<std::string> pongs;
  int local_port = 0;
  std::string alpn;

  // Needs a stream: with neither set it would dereference a null pointer, which is why the callers
  // test both pointers first.
  beast::tcp_stream& Lowest() {
    return secure ? beast::get_lowest_layer(*secure) : beast::get_lowest_layer(*plain);
  }
  void CloseSocket() {
    if (!plain && !secure) return;
    error_code ec;
    Lowest().socket().close(ec);
  }
  // Keeps two kinds of failure apart: the pair's second member is set when no result came in time,
  // while an error of the operation itself travels inside T. Callers look at the second member
  // first.
  template <class T>
  std::pair<T, Error> Run(std::chrono::milliseconds timeout, asio::awaitable<T> task) {
    auto r = RunWithin(ioc, timeout, std::move(task), [this] { CloseSocket(); });
    if (!r) return {T{}, Error("timeout")};
    return {std::move(*r), Error()};
  }

  asio::awaitable<Error> DoDial() {
    error_code ec;
    auto ip = asio::ip::make_address(opts.host, ec);
    if (ec) co_return FromEC(ec);
    beast::tcp_stream stream(ioc);
    auto [cec] = co_await stream.async_connect(tcp::endpoint(ip, static_cast<unsigned short>(opts.port)), use_tuple);
    if (cec) co_return FromEC(cec);
    local_port = stream.socket().local_endpoint(ec).port();
    if (!opts.tls) {
      plain = std::make_unique<Plain>(std::move(stream));
      co_return Error();
    }
    // Stored before the handshake so that a time-out during the handshake finds the socket to
    // close.
    secure = std::make_unique<Secure>(std::move(stream), ssl);
    auto& tls = secure->next_layer();
    // The host is a numeric address, which the server name extension does not carry, so a fixed
    // name is sent.
    SSL_set_tlsext_host_name(tls.native_handle(), "localhost");
    if (!opts.alpn.empty()) {
      std::string wire;
      for (const auto& p : opts.alpn) {
        // ALPN lists each name after a length byte: "h2" and "http/1.1" become 02 h2 08 http/1.1,
        // 12 bytes in all. A name must therefore have 1 to 255 bytes.
        wire += static_cast<char>(p.size());
        wire += p;
      }
      SSL_set_alpn_protos(tls.native_handle(), reinterpret_cast<const unsigned char*>(wire.data()),
                          static_cast<unsigned>(wire.size()));
    }
    auto [hec] = co_await tls.async_handshake(asio::ssl::stream_base::client, use_tuple);
    if (hec) co_return FromEC(hec);
    const unsigned char* sel = nullptr;
    unsigned len = 0;
    // sel points to memory owned by OpenSSL without a closing zero, so the length is needed for
    // the copy. It stays null when the server chose no protocol.
    SSL_get0_alpn_selected(tls.native_handle(), &sel, &len);
    if (sel != nullptr) alpn.assign(reinterpret_cast<const char*>(sel), len);
    co_return Error();
  }

  template <class WS>
  asio::awaitable<Error> DoUpgrade(WS& ws) {
    auto headers = opts.headers;
    ws.set_option(websocket::stream_base::decorator([headers](websocket::request_type& req) {
      // set replaces a field of the same name, so of two headers with equal names the later one is
      // sent.
      for (const auto& [k, v] : headers) req.set(k, v);
    }));
    ws.read_message_max(64 * 1024 * 1024);
    // Sends every message as a single frame, however long, so the server sees the frame borders
    // the test expects.
    ws.auto_fragment(false);
    // Pings and close frames arrive here too and are passed over; Beast answers them itself.
    ws.control_callback([this](websocket::frame_type kind, beast::string_view payload) {
      if (kind == websocket::frame_type::pong) pongs.emplace_back(payload.data(), payload.size());
    });
    auto [ec] = co_await ws.async_handshake(opts.host, opts.target, use_tuple);
    co_return FromEC(ec);
  }

  template <class WS>
  asio::awaitable<std::pair<std::string, Error>> DoRead(WS& ws) {
    buf.clear();
    auto [ec, n] = co_await ws.async_read(buf, use_tuple);
    if (ec) {
      // The close frame may have arrived even when answering it failed.
      close_code = ws.reason().code;
      co_return std::pair<std::string, Error>{std::string(), FromEC(ec)};
    }
    last_binary = ws.got_binary();
    co_return std::pair<std::string, Error>{beast::buffers_to_string(buf.data()), Error()};
  }

  // data is taken by value so that it lives in the coroutine's frame until the write ends, also
  // when DoExchange runs this detached.
  template <class WS>
  asio::awaitable<Error> DoSend(WS& ws, std::string data, bool binary) {
    ws.binary(binary);
    auto [ec, n] = co_await ws.async_write(asio::buffer(data), use_tuple);
    co_return FromEC(ec);
  }

  // With TLS the bytes still pass through the TLS stream; only the WebSocket framing is left out.
  asio::awaitable<Error> DoSendRaw(std::string bytes) {
    Error err;
    if (secure) {
      auto [ec, n] = co_await asio::async_write(secure->next_layer(), asio::buffer(bytes), use_tuple);
      err = FromEC(ec);
    } else {
      auto [ec, n] = co_await asio::async_write(plain->next_layer(), asio::buffer(bytes), use_tuple);
      err = FromEC(ec);
    }
    co_return err;
  }

  template <class WS>
  asio::awaitable<std::pair<std::string, Error>> DoExchange(WS& ws, std::string data, bool binary) {
    // The write is started but not awaited, so the read below is pending at the same time; Beast
    // allows one of each. The context runs dry only when both have ended, so a write still stuck
    // at the deadline counts as a time-out too.
    asio::co_spawn(ioc, DoSend(ws, std::move(data), binary), asio::detached);
    co_return co_await DoRead(ws);
  }

  template <class WS>
  asio::awaitable<Error> DoClose(WS& ws) {
    auto [ec] = co_await ws.async_close(websocket::close_code::normal, use_tuple);
    co_return FromEC(ec);
  }

  asio::awaitable<Error> DoWaitEOF() {
    std::array<char, 4096> sink;
    for (;;) {
      // Reads raw TCP bytes, below TLS as well, so the stream is of no use for messages
      // afterwards. An orderly end and a reset both count as closed.
      auto [ec, n] = co_await Lowest().async_read_some(asio::buffer(sink), use_tuple);
      if (ec == asio::error::eof || ec == asio::error::connection_reset) co_return Error();
      if (ec) co_return FromEC(ec);
    }
  }
};

WSClient::WSClient() : impl_(std::make_unique<Impl>()) { impl_->ssl.set_verify_mode(asio::ssl::verify_none); }

// Runs the context once more after closing, so that handlers of cancelled operations finish while
// the streams they refer to still exist.
WSClient::~WSClient() {
  impl_->CloseSocket();
  impl_->ioc.restart();
  impl_->ioc.run();
}

Error WSClient::Dial(const WSDialOptions& options) {
  impl_->opts = options;
  auto [err, terr] = impl_->Run(options.timeout, impl_->DoDial());
  return terr ? terr : err;
}

Error WSClient::Upgrade() {
  if (!impl_->plain && !impl_->secure) return Error("not dialled");
  // Only builds the coroutine; its body starts when Run spawns it.
  auto task = impl_->secure ? impl_->DoUpgrade(*impl_->secure) : impl_->DoUpgrade(*impl_->plain);
  auto [err, terr] = impl_->Run(impl_->opts.timeout, std::move(task));
  return terr ? terr : err;
}

Error WSClient::Connect(const WSDialOptions& options) {
  if (auto err = Dial(options)) return err;
  return Upgrade();
}

Error WSClient::Send(std::string_view data, bool binary) {
  if (!impl_->plain && !impl_->secure) return Error("not connected");
  std::string copy(data);
  auto task = impl_->secure ? impl_->DoSend(*impl_->secure, std::move(copy), binary)
                            : impl_->DoSend(*impl_->plain, std::move(copy), binary);
  auto [err, terr] = impl_->Run(impl_->opts.timeout, std::move(task));
  return terr ? terr : err;
}

std::pair<std::string, Error> WSClient::Read(std::chrono::milliseconds timeout) {
  if (!impl_->plain && !impl_->secure) return {std::string(), Error("not connected")};
  auto task = impl_->secure ? impl_->DoRead(*impl_->secure) : impl_->DoRead(*impl_->plain);
  auto [res, terr] = impl_->Run(timeout, std::move(task));
  if (terr) return {std::string(), terr};
  return res;
}

std::pair<std::string, Error> WSClient::Exchange(std::string_view data, bool binary,
                                                std::chrono::milliseconds timeout) {
  if (!impl_->plain && !impl_->secure) return {std::string(), Error("not connected")};
  std::string copy(data);
  auto task = impl_->secure ? impl_->DoExchange(*impl_->secure, std::move(copy), binary)
                            : impl_->DoExchange(*impl_->plain, std::move(copy), binary);
  auto [res, terr] = impl_->Run(timeout, std::move(task));
  if (terr) return {std::string(), terr};
  return res;
}

std::string ClientFrame(unsigned char first, const std::string& payload) {
  std::string f(1, static_cast<char>(first));
  // The second byte holds the mask bit 0x80 plus the length, so 5 gives 0x85. From 126 on it is
  // 0xfe (0x80 | 126) and two length bytes follow, high byte first: 300 gives 01 2c. The payload
  // must stay below 65536 bytes, as the eight-byte length form is not built.
  if (payload.size() < 126) {
    f += static_cast<char>(0x80 | payload.size());
  } else {
    f += '\xfe';
    f += static_cast<char>(payload.size() >> 8);
    f += static_cast<char>(payload.size() & 0xff);
  }
  const char key[4] = {'\x5a', '\x01', '\xc3', '\x7e'};
  f.append(key, 4);
  // Masks by XOR with the key repeated every four bytes: a first byte 'H' (0x48) becomes 0x48 ^
  // 0x5a = 0x12.
  for (std::size_t i = 0; i < payload.size(); ++i) f += static_cast<char>(payload[i] ^ key[i % 4]);
  return f;
}

std::string CloseBody(int code, const std::string& reason) {
  // The code goes first, high byte first: 1000 is 0x03e8 and gives 03 e8, then the reason text.
  return std::string{static_cast<char>(code >> 8), static_cast<char>(code & 0xff)} + reason;
}

Error WSClient::SendRaw(std::string_view bytes) {
  if (!impl_->plain && !impl_->secure) return Error("not connected");
  auto [err, terr] = impl_->Run(impl_->opts.timeout, impl_->DoSendRaw(std::string(bytes)));
  return terr ? terr : err;
}

Error WSClient::ShutdownSend() {
  if (!impl_->plain && !impl_->secure) return Error("not connected");
  error_code ec;
  // Acts on the TCP socket directly, so with TLS no close_notify goes out before the end of
  // stream.
  impl_->Lowest().socket().shutdown(tcp::socket::shutdown_send, ec);
  return FromEC(ec);
}

bool WSClient::LastBinary() const { return impl_->last_binary; }
int WSClient::CloseCode() const { return impl_->close_code; }
std::vector<std::string> WSClient::Pongs() const { return impl_->pongs; }

Error WSClient::Close() {
  if (!impl_->plain && !impl_->secure) return Error("not connected");
  auto task = impl_->secure ? impl_->DoClose(*impl_->secure) : impl_->DoClose(*impl_->plain);
  auto [err, terr] = impl_->Run(impl_->opts.timeout, std::move(task));
  return terr ? terr : err;
}

Error WSClient::WaitEOF(std::chrono::milliseconds timeout) {
  if (!impl_->plain && !impl_->secure) return Error("not connected");
  auto [err, terr] = impl_->Run(timeout, impl_->DoWaitEOF());
  return terr ? terr : err;
}

std::string WSClient::NegotiatedAlpn() const { return impl_->alpn; }
int WSClient::LocalPort() const { return impl_->local_port; }

namespace {

asio::awaitable<std::pair<HTTPReply, Error>> DoHTTP(asio::io_context& ioc, beast::tcp_stream& stream,
                                                    std::string host, int port, std::string method,
                                                    std::string target, std::string body) {
  error_code ec;
  auto ip = asio::ip::make_address(host, ec);
  if (ec) co_return std::pair<HTTPReply, Error>{HTTPReply{}, FromEC(ec)};
  auto [cec] = co_await stream.async_connect(tcp::endpoint(ip, static_cast<unsigned short>(port)), use_tuple);
  if (cec) co_return std::pair<HTTPReply, Error>{HTTPReply{}, FromEC(cec)};
  http::request<http::string_body> req;
  req.method_string(method);
  req.target(target);
  req.version(11);
  req.set(http::field::host, host);
  req.keep_alive(false);
  req.body() = std::move(body);
  // Derives Content-Length from the body, so it must come after the body is set.
  req.prepare_payload();
  auto [wec, wn] = co_await http::async_write(stream, req, use_tuple);
  if (wec) co_return std::pair<HTTPReply, Error>{HTTPReply{}, FromEC(wec)};
  beast::flat_buffer buf;
  http::response_parser<http::string_body> parser;
  parser.body_limit(64 * 1024 * 1024);
  // A HEAD reply may announce a Content-Length without sending a body; without the skip the read
  // would wait for bytes that never come.
  if (method == "HEAD") parser.skip(true);
  auto [rec, rn] = co_await http::async_read(stream, buf, parser, use_tuple);
  if (rec) co_return std::pair<HTTPReply, Error>{HTTPReply{}, FromEC(rec)};
  HTTPReply reply;
  const auto& res = parser.get();
  // An HTTP error status is not an Error here: a 404 comes back as a reply with status 404.
  reply.status = static_cast<int>(res.result_int());
  reply.body = res.body();
  for (const auto& f : res) {
    std::string name(f.name_string());
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    // A header sent more than once keeps only its last value.
    reply.headers[name] = std::string(f.value());
  }
  co_return std::pair<HTTPReply, Error>{std::move(reply), Error()};
}

}  // namespace

std::pair<HTTPReply, Error> HTTPRequest(const std::string& host, int port, std::string_view method,
                                        std::string_view target, std::string_view body,
                                        std::chrono::milliseconds timeout) {
  asio::io_context ioc;
  beast::tcp_stream stream(ioc);
  // The coroutine refers to ioc and stream on this stack; RunWithin finishes it even after a
  // time-out, so both outlive it.
  auto r = RunWithin(ioc, timeout,
                     DoHTTP(ioc, stream, host, port, std::string(method), std::string(target), std::string(body)),
                     [&stream] {
                       error_code ec;
                       stream.socket().close(ec);
                     });
  if (!r) return {HTTPReply{}, Error("timeout")};
  return *r;
}

}  // namespace tidedeck::testkit
