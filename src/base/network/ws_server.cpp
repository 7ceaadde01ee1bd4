#include "base/network/ws_server.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <array>
#include <atomic>
#include <mutex>
#include <optional>

#include "base/log/log.h"
#include "base/network/listen.h"
#include "base/monitor/monitor.h"
#include "base/runtime/runtime.h"
#include "base/utils/fault.h"
#include "base/utils/stack.h"
#include "base/utils/task.h"

namespace tidedeck::network {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using boost::system::error_code;
using namespace std::chrono_literals;

namespace {

std::atomic<std::int64_t> g_open_connections{0};

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

// Go's http server reads a header of MaxHeaderBytes (1024 here) plus its 4096-byte allowance.
constexpr std::size_t kHeaderLimit = 1024 + 4096;
// Time allowed for the close frame that ends a connection (read limit, peer's close).
constexpr auto kCloseFrameTimeout = 1s;
// TCP keep-alive probes on accepted connections, as the platform's servers set them.
constexpr int kKeepAliveSeconds = 15;

TCPAddr ToAddr(const tcp::endpoint& ep) {
  auto ip = ep.address();
  if (ip.is_v6() && ip.to_v6().is_v4_mapped()) ip = asio::ip::make_address_v4(asio::ip::v4_mapped, ip.to_v6());
  return TCPAddr{ip.to_string(), ep.port()};
}

void TuneSocket(tcp::socket& s) {
  error_code ec;
  s.set_option(tcp::no_delay(true), ec);
  s.set_option(asio::socket_base::keep_alive(true), ec);
  int secs = kKeepAliveSeconds;
  ::setsockopt(s.native_handle(), IPPROTO_TCP, TCP_KEEPIDLE, &secs, sizeof secs);
  ::setsockopt(s.native_handle(), IPPROTO_TCP, TCP_KEEPINTVL, &secs, sizeof secs);
}

// A FIFO of outgoing messages that holds no memory while it is empty.
class MsgQueue {
 public:
  std::size_t size() const { return items_.size() - head_; }
  bool empty() const { return size() == 0; }
  void push(std::string s) { items_.push_back(std::move(s)); }
  std::string pop() {
    std::string s = std::move(items_[head_++]);
    if (head_ == items_.size()) {
      clear();
    } else if (head_ >= 64 && head_ * 2 >= items_.size()) {
      items_.erase(items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(head_));
      head_ = 0;
    }
    return s;
  }
  void clear() {
    std::vector<std::string>().swap(items_);
    head_ = 0;
  }

 private:
  std::vector<std::string> items_;
  std::size_t head_ = 0;
};

// One accepted connection over Stream (beast::tcp_stream or a TLS stream over it).
//
// The writer is a chain of write completions that runs only while there is something to
// send: it costs nothing on an idle connection.
template <class Stream>
class Conn final : public WSConn, public std::enable_shared_from_this<Conn<Stream>> {
 public:
  Conn(websocket::stream<Stream>&& ws, asio::io_context::executor_type ex, std::size_t capacity, bool binary,
       TCPAddr local, TCPAddr remote)
      : ws_(std::move(ws)), ex_(ex), capacity_(capacity), local_(std::move(local)), remote_(std::move(remote)) {
    ws_.binary(binary);
  }

  // No coroutine frame of its own: an idle connection holds only Beast's read operation.
  asio::awaitable<std::pair<std::string, Error>> ReadMsg() override {
    return asio::async_initiate<const asio::use_awaitable_t<>&, void(std::pair<std::string, Error>)>(
        [self = this->shared_from_this()](auto handler) { self->startRead(std::move(handler)); },
        asio::use_awaitable);
  }

  void AsyncReadMsg(ReadHandler done) override {
    startRead([done = std::move(done)](std::pair<std::string, Error> result) mutable {
      done(std::move(result.first), std::move(result.second));
    });
  }

  Error WriteData(std::string data) override {
    bool start;
    {
      std::lock_guard lk(mu_);
      if (close_flag_) return Error("closing");
      start = doWrite(std::move(data), false);
    }
    if (start) startWriter();
    return Error();
  }

  void Close() override {
    bool start;
    {
      std::lock_guard lk(mu_);
      if (close_flag_) return;
      start = doWrite(std::string(), true);
      log::Debug("wsConn.Close()");
      close_flag_ = true;
    }
    if (start) startWriter();
  }

  void Destroy() override {
    bool start = false;
    {
      std::lock_guard lk(mu_);
      closeSocketLocked();
      if (!close_flag_) {
        start = closeQueueLocked();
        close_flag_ = true;
      }
    }
    if (start) startWriter();
  }

  TCPAddr LocalAddr() const override { return local_; }
  TCPAddr RemoteAddr() const override { return remote_; }
  asio::any_io_executor Executor() const override { return ex_; }

 private:
  enum class Writer { idle, running, done };
  static constexpr std::size_t kKeptReadBuffer = 4096;

  template <class Handler>
  void startRead(Handler handler) {
    // The stream is only touched on its own executor.
    if (!ex_.running_in_this_thread()) {
      asio::post(ex_, [self = this->shared_from_this(), h = std::move(handler)]() mutable {
        self->startRead(std::move(h));
      });
      return;
    }
    ws_.async_read(rbuf_, [self = this->shared_from_this(), h = std::move(handler)](error_code ec,
                                                                                   std::size_t) mutable {
      std::pair<std::string, Error> result;
      if (ec) {
        result.second = Error(ec.message());
      } else {
        result.first.assign(static_cast<const char*>(self->rbuf_.cdata().data()), self->rbuf_.size());
        self->rbuf_.consume(self->rbuf_.size());
        // A large message's buffer is given back; the frame-sized one is kept for the next read.
        if (self->rbuf_.capacity() > kKeptReadBuffer) self->rbuf_.shrink_to_fit();
      }
      auto ex = asio::get_associated_executor(h, self->ex_);
      asio::dispatch(ex, [h = std::move(h), result = std::move(result)]() mutable { std::move(h)(std::move(result)); });
    });
  }

  // Queues one entry (or the end marker); a full queue drops the client instead. True
  // when the idle writer must be started (after the lock is released).
  bool doWrite(std::string data, bool end_marker) {
    std::size_t queued = queue_.size() + (end_queued_ ? 1 : 0);
    if (queued >= capacity_) {
      log::Debug("close conn: channel full");
      closeSocketLocked();
      if (close_flag_) return false;
      close_flag_ = true;
      return closeQueueLocked();
    }
    if (end_marker) {
      end_queued_ = true;
    } else if (writer_ == Writer::idle) {
      // Straight to the idle writer, as the one it writes next.
      out_ = std::move(data);
      out_ready_ = true;
    } else {
      queue_.push(std::move(data));
    }
    return claimWriterLocked();
  }

  bool closeQueueLocked() {
    queue_closed_ = true;
    queue_.clear();
    return claimWriterLocked();
  }

  bool claimWriterLocked() {
    if (writer_ != Writer::idle) return false;
    writer_ = Writer::running;
    return true;
  }

  // On the connection's own thread the first write goes out at once, as in any plain
  // server; from elsewhere the writer is started on the connection's executor. A message
  // handed over while a write is in flight waits in the queue.
  void startWriter() {
    if (ex_.running_in_this_thread())
      writeNext();
    else
      asio::post(ex_, [self = this->shared_from_this()] { self->writeNext(); });
  }

  // On the executor: writes the next queued message, or goes idle, or ends the writer
  // (end marker, closed queue, failed write).
  void writeNext() {
    {
      std::lock_guard lk(mu_);
      // After Destroy or a drop nothing more goes out, even what Close left queued.
      bool stop = queue_closed_ || socket_closing_;
      if (!stop && out_ready_) {
        out_ready_ = false;
      } else if (!stop && queue_.empty()) {
        if (!end_queued_) {
          writer_ = Writer::idle;
          std::string().swap(out_);
          return;
        }
        log::Debug("exiting write routine by nil message");
        stop = true;
      } else if (!stop) {
        out_ = queue_.pop();
      }
      if (stop) {
        endWriterLocked();
        return;
      }
    }
    ws_.async_write(asio::buffer(out_), [self = this->shared_from_this()](error_code ec, std::size_t) {
      if (!ec) return self->writeNext();
      log::Debug("exiting write routine by WriteMessage error %v", ec.message());
      std::lock_guard lk(self->mu_);
      self->endWriterLocked();
    });
  }

  // The writer's end: the socket closes and nothing is written any more.
  void endWriterLocked() {
    closeSocketNow();
    log::Debug("exiting write routine");
    close_flag_ = true;
    writer_ = Writer::done;
    queue_closed_ = true;
    queue_.clear();
    out_ready_ = false;
    std::string().swap(out_);
  }

  void closeSocketLocked() {
    if (socket_closing_) return;
    socket_closing_ = true;
    // Closing completes nothing inline (aborted operations are posted), so it may run
    // under the lock.
    if (ex_.running_in_this_thread())
      closeSocketNow();
    else
      asio::post(ex_, [self = this->shared_from_this()] { self->closeSocketNow(); });
  }

  // On the executor: closes the TCP socket without a close frame; pending reads and
  // writes end with an error.
  void closeSocketNow() {
    error_code ec;
    beast::get_lowest_layer(ws_).socket().close(ec);
  }

  websocket::stream<Stream> ws_;
  const asio::io_context::executor_type ex_;
  const std::size_t capacity_;
  const TCPAddr local_;
  const TCPAddr remote_;
  beast::flat_buffer rbuf_;  // the reader's

  std::mutex mu_;  // guards everything below; out_ is also used by the write in flight
  std::string out_;  // the message being written, or next to be written when out_ready_
  bool out_ready_ = false;
  MsgQueue queue_;
  bool end_queued_ = false;
  bool queue_closed_ = false;
  bool close_flag_ = false;
  bool socket_closing_ = false;
  Writer writer_ = Writer::idle;
};

// Offers "http/1.1" by ALPN; a client that offers something else goes on without ALPN.
int SelectAlpn(SSL*, const unsigned char** out, unsigned char* outlen, const unsigned char* in, unsigned int inlen,
               void*) {
  static const unsigned char kProtos[] = "\x08http/1.1";
  unsigned char* chosen = nullptr;
  if (SSL_select_next_proto(&chosen, outlen, kProtos, sizeof kProtos - 1, in, inlen) != OPENSSL_NPN_NEGOTIATED)
    return SSL_TLSEXT_ERR_NOACK;
  *out = chosen;
  return SSL_TLSEXT_ERR_OK;
}

// Loads the key pair; the error text names the file that failed.
std::pair<std::unique_ptr<asio::ssl::context>, std::string> LoadTLS(const std::string& cert, const std::string& key) {
  auto ctx = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
  ctx->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                   asio::ssl::context::no_sslv3 | asio::ssl::context::single_dh_use);
  SSL_CTX_set_min_proto_version(ctx->native_handle(), TLS1_2_VERSION);
  // Idle TLS connections give their record buffers back.
  SSL_CTX_set_mode(ctx->native_handle(), SSL_MODE_RELEASE_BUFFERS);
  error_code ec;
  ctx->use_certificate_chain_file(cert, ec);
  if (ec) return {nullptr, gofmt::Sprintf("tls: certificate file %q: %v", cert, ec.message())};
  ctx->use_private_key_file(key, asio::ssl::context::pem, ec);
  if (ec) return {nullptr, gofmt::Sprintf("tls: key file %q: %v", key, ec.message())};
  if (SSL_CTX_check_private_key(ctx->native_handle()) != 1)
    return {nullptr, "tls: private key does not match public key"};
  SSL_CTX_set_alpn_select_cb(ctx->native_handle(), &SelectAlpn, nullptr);
  return {std::move(ctx), std::string()};
}

}  // namespace

class WSHandler : public std::enable_shared_from_this<WSHandler> {
 public:
  runtime::Runtime* rt = nullptr;
  std::size_t maxConnNum = 0;
  std::size_t pendingWriteNum = 0;
  std::uint32_t maxMsgLen = 0;
  std::chrono::nanoseconds timeout{0};
  NewAgentFunc newAgent;
  bool isBinary = true;
  std::vector<std::string> trusted;  // canonical IP texts
  std::unique_ptr<asio::ssl::context> tls;
  std::shared_ptr<tcp::acceptor> acceptor;
  int port = 0;

  mutable std::mutex mutexConns;
  std::size_t conns = 0;  // guarded by mutexConns

  bool Trusted(const std::string& ip) const {
    for (const auto& t : trusted)
      if (t == ip) return true;
    return false;
  }

  void Release() {
    std::lock_guard lk(mutexConns);
    --conns;
    g_open_connections.fetch_sub(1, std::memory_order_relaxed);
  }

  asio::awaitable<void> Serve(tcp::socket sock, asio::io_context& ctx);
  template <class Stream>
  asio::awaitable<void> Upgrade(Stream stream, asio::io_context& ctx, TCPAddr local, TCPAddr peer);
};

namespace {

// A fault of the application's agent ends only its connection; it is logged with the stack.
void LogPanic(const TCPAddr& peer, std::exception_ptr e) {
  log::Error("http: panic serving %v: %v\n%v", peer, utils::FaultText(e), utils::Stack());
}

// Answers a request that is not upgraded, then closes: the send side first, so the
// client reads the answer before the connection goes away.
template <class Stream>
asio::awaitable<void> ReplyAndClose(Stream& stream, http::status status, unsigned version, std::string text) {
  http::response<http::string_body> res{status, version ? version : 11};
  res.set(http::field::content_type, "text/plain; charset=utf-8");
  res.set("X-Content-Type-Options", "nosniff");
  res.keep_alive(false);
  res.body() = std::move(text);
  res.prepare_payload();
  auto& tcp_layer = beast::get_lowest_layer(stream);
  tcp_layer.expires_after(kCloseFrameTimeout);
  auto [ec, n] = co_await http::async_write(stream, res, use_tuple);
  if (!ec) {
    error_code ignored;
    tcp_layer.socket().shutdown(tcp::socket::shutdown_send, ignored);
    // Drain what the client still sends (a request body) for a moment.
    std::array<char, 2048> sink;
    std::size_t total = 0;
    while (total < 256 * 1024) {
      auto [rec, got] = co_await tcp_layer.async_read_some(asio::buffer(sink), use_tuple);
      if (rec) break;
      total += got;
    }
  }
  tcp_layer.close();
}

}  // namespace

asio::awaitable<void> WSHandler::Serve(tcp::socket sock, asio::io_context& ctx) {
  auto self = shared_from_this();
  error_code ec;
  auto peer = sock.remote_endpoint(ec);
  if (ec) co_return;
  auto local = sock.local_endpoint(ec);
  if (ec) co_return;
  beast::tcp_stream stream(std::move(sock));
  // One deadline for the TLS handshake and the upgrade request.
  stream.expires_after(timeout);
  if (!tls) {
    co_await Upgrade(std::move(stream), ctx, ToAddr(local), ToAddr(peer));
    co_return;
  }
  asio::ssl::stream<beast::tcp_stream> secure(std::move(stream), *tls);
  auto [hec] = co_await secure.async_handshake(asio::ssl::stream_base::server, use_tuple);
  if (hec) {
    log::Debug("http: TLS handshake error from %v: %v", ToAddr(peer), hec.message());
    co_return;
  }
  co_await Upgrade(std::move(secure), ctx, ToAddr(local), ToAddr(peer));
}

template <class Stream>
asio::awaitable<void> WSHandler::Upgrade(Stream stream, asio::io_context& ctx, TCPAddr local, TCPAddr peer) {
  beast::flat_buffer buf(kHeaderLimit + 1024);
  http::request_parser<http::empty_body> parser;
  parser.header_limit(kHeaderLimit);
  auto [rec, rn] = co_await http::async_read_header(stream, buf, parser, use_tuple);
  if (rec == http::error::header_limit) {
    co_await ReplyAndClose(stream, http::status::request_header_fields_too_large, 11,
                           "431 Request Header Fields Too Large");
    co_return;
  }
  if (rec) {
    if (rec != http::error::end_of_stream && rec != beast::error::timeout && rec != asio::error::eof &&
        rec != asio::error::connection_reset)
      co_await ReplyAndClose(stream, http::status::bad_request, 11, "400 Bad Request");
    co_return;
  }
  auto& req = parser.get();
  if (req.method_string() != "GET") {
    co_await ReplyAndClose(stream, http::status::method_not_allowed, req.version(), "Method not allowed\n");
    co_return;
  }

  websocket::stream<Stream> ws(std::move(stream));
  beast::get_lowest_layer(ws).expires_never();
  ws.set_option(websocket::stream_base::timeout{timeout, websocket::stream_base::none(), false});
  ws.set_option(websocket::stream_base::decorator([](websocket::response_type& res) {
    res.erase(http::field::server);
  }));
  ws.auto_fragment(false);
  ws.read_message_max(maxMsgLen);
  auto [aec] = co_await ws.async_accept(req, use_tuple);
  if (aec) {
    log::Debug("upgrade error: %v", aec.message());
    co_return;
  }
  // From here on no deadlines, except for the close frame that ends the connection.
  ws.set_option(websocket::stream_base::timeout{kCloseFrameTimeout, websocket::stream_base::none(), false});

  TCPAddr remote = peer;
  std::string_view real_ip(req["X-Real-IP"].data(), req["X-Real-IP"].size());
  if (!real_ip.empty() && Trusted(peer.IP)) remote.IP = ParseIP(real_ip).value_or(std::string());

  {
    std::unique_lock lk(mutexConns);
    if (conns >= maxConnNum) {
      lk.unlock();
      error_code ignored;
      beast::get_lowest_layer(ws).socket().close(ignored);
      log::Debug("too many connections");
      co_return;
    }
    ++conns;
    g_open_connections.fetch_add(1, std::memory_order_relaxed);
  }

  auto conn = std::make_shared<Conn<Stream>>(std::move(ws), ctx.get_executor(), pendingWriteNum, isBinary,
                                             std::move(local), std::move(remote));
  Agent::Ended ended;
  std::optional<asio::awaitable<void>> run;
  try {
    if (std::shared_ptr<Agent> agent = newAgent(conn)) {
      ended = [self = shared_from_this(), conn, agent, peer](std::exception_ptr e) {
        if (e) LogPanic(peer, e);
        conn->Close();
        self->Release();
        try {
          agent->OnClose();
        } catch (...) {
          LogPanic(peer, std::current_exception());
        }
      };
      if (agent->Start(ended)) co_return;
      run.emplace(agent->Run());
    }
  } catch (...) {
    LogPanic(peer, std::current_exception());
  }
  if (!run) {
    conn->Destroy();
    Release();
    co_return;
  }
  // Run is a task of its own, so nothing of the upgrade stays allocated while it serves.
  asio::co_spawn(ctx, std::move(*run), std::move(ended));
}

WSServer::WSServer() = default;

WSServer::~WSServer() {
  if (handler_) StopAccepting(handler_->acceptor);
}

void WSServer::Start() {
  auto h = std::make_shared<WSHandler>();
  h->rt = Runtime != nullptr ? Runtime : &runtime::Default();
  asio::io_context& listen_ctx = h->rt->Next();
  h->acceptor = std::make_shared<tcp::acceptor>(listen_ctx);
  if (auto err = Listen(*h->acceptor, Addr)) log::Fatal("%v", err);
  h->port = h->acceptor->local_endpoint().port();

  if (MaxConnNum <= 0) {
    MaxConnNum = 100;
    log::Release("invalid MaxConnNum, reset to %v", MaxConnNum);
  }
  if (PendingWriteNum <= 0) {
    PendingWriteNum = 100;
    log::Release("invalid PendingWriteNum, reset to %v", PendingWriteNum);
  }
  if (MaxMsgLen == 0) {
    MaxMsgLen = 4096;
    log::Release("invalid MaxMsgLen, reset to %v", MaxMsgLen);
  }
  if (HTTPTimeout <= std::chrono::nanoseconds::zero()) {
    HTTPTimeout = 10s;
    log::Release("invalid HTTPTimeout, reset to %v", HTTPTimeout);
  }
  if (!NewAgent) log::Fatal("NewAgent must not be nil");

  if (!CertFile.empty() || !KeyFile.empty()) {
    auto [ctx, err] = LoadTLS(CertFile, KeyFile);
    if (!ctx) log::Fatal("%v", err);
    h->tls = std::move(ctx);
  }

  h->maxConnNum = static_cast<std::size_t>(MaxConnNum);
  h->pendingWriteNum = static_cast<std::size_t>(PendingWriteNum);
  h->maxMsgLen = MaxMsgLen;
  h->timeout = HTTPTimeout;
  h->newAgent = NewAgent;
  h->isBinary = !IsTextMessage;
  for (const auto& t : TrustedProxies) {
    if (auto ip = ParseIP(t))
      h->trusted.push_back(*ip);
    else
      log::Error("TrustedProxies: %q is not an IP address", t);
  }

  handler_ = h;
  monitor::SetGauge("connections", [] { return OpenConnections(); });
  StartAccepting(h->acceptor, *h->rt, [h](tcp::socket sock, asio::io_context& ctx) {
    TuneSocket(sock);
    utils::Go(ctx.get_executor(), h->Serve(std::move(sock), ctx), "ws upgrade");
  });
}

int WSServer::Port() const { return handler_ ? handler_->port : 0; }

std::size_t WSServer::ConnCount() const {
  if (!handler_) return 0;
  std::lock_guard lk(handler_->mutexConns);
  return handler_->conns;
}

std::int64_t OpenConnections() { return g_open_connections.load(std::memory_order_relaxed); }

}  // namespace tidedeck::network
