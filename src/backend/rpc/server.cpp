#include "backend/rpc/server.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <utility>
#include <vector>

#include "base/log/log.h"
#include "base/network/listen.h"
#include "base/network/ready_socket.h"
#include "base/network/socket_options.h"
#include "base/runtime/runtime.h"
#include "base/utils/fault.h"
#include "base/utils/gofmt.h"
#include "base/utils/task.h"

namespace tidedeck::rpc {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {
constexpr auto kServerAwait = asio::as_tuple(asio::use_awaitable);
// A connection's first read buffer; it grows with the frame that arrives.
constexpr std::size_t kReadBuffer = 4096;
// At most one error line about connections closed past the bound per this time.
constexpr auto kRefusalLineEvery = std::chrono::minutes(1);

std::string PeerText(const tcp::socket& s) {
  boost::system::error_code ec;
  auto ep = s.remote_endpoint(ec);
  if (ec) return "?";
  return ep.address().to_string() + ":" + std::to_string(ep.port());
}
}  // namespace



// One accepted connection; everything it does runs on its socket's io_context.
class ServerConn : public std::enable_shared_from_this<ServerConn> {
 public:
  ServerConn(std::shared_ptr<Server::Impl> server, tcp::socket socket, const ServerOptions& options)
      : server_(std::move(server)),
        socket_(std::move(socket)),
        peer_(PeerText(socket_)),
        max_queued_(options.max_queued),
        first_frame_time_(options.first_frame_time),
        first_frame_(socket_.get_executor()) {
    boost::system::error_code ignored;
    socket_.non_blocking(true, ignored);  // reads and the writes made at once never block
    first_frame_.expires_after(first_frame_time_);
  }

  asio::any_io_executor Executor() { return socket_.get_executor(); }

  // Spawned coroutines hold their connection through `self`.
  asio::awaitable<void> Run(std::shared_ptr<ServerConn> self);

  // From any thread.
  void Close() {
    asio::post(socket_.get_executor(), [self = shared_from_this()] { self->Shutdown(); });
  }

 private:
  asio::awaitable<void> Serve(std::shared_ptr<ServerConn> self, Message request);
  // Once the handler that answers is done, every answer queued by then leaves in one write,
  // made at once; what the socket does not take goes on through the writer.
  void Queue(const Message& m) {
    if (closed_) return;
    AppendFrame(out_, m);
    // A peer that does not read its answers is dropped once they pile up past the bound.
    if (out_.size() + in_flight_ > max_queued_) {
      log::Debug("rpc server: connection from %v ended: %v bytes of answers unread", peer_, out_.size() + in_flight_);
      Shutdown();
      return;
    }
    if (writing_) return;
    writing_ = true;
    asio::post(socket_.get_executor(), [self = shared_from_this()] { self->Flush(); });
  }
  void Flush() {
    if (closed_ || out_.empty()) {
      writing_ = false;
      return;
    }
    boost::system::error_code ec;
    std::size_t n = socket_.write_some(asio::buffer(out_), ec);
    if (network::WouldBlock(ec)) {
      n = 0;
      ec.clear();
    }
    if (ec) {
      writing_ = false;
      Shutdown();
      return;
    }
    out_.erase(0, n);
    if (out_.empty()) {
      writing_ = false;
      return;
    }
    utils::Go(socket_.get_executor(), WriteLoop(shared_from_this()), "rpc server writer");
  }
  asio::awaitable<void> WriteLoop(std::shared_ptr<ServerConn> self) {
    std::string buf;
    while (!closed_ && !out_.empty()) {
      buf.clear();
      std::swap(buf, out_);
      in_flight_ = buf.size();
      auto [err, n] = co_await asio::async_write(socket_, asio::buffer(buf), kServerAwait);
      in_flight_ = 0;
      if (err) {
        Shutdown();
        break;
      }
    }
    writing_ = false;
  }
  // Until the first whole frame: a connection that stays silent ends when the time is up.
  void AwaitFirstFrame() {
    if (first_frame_time_.count() <= 0) return;
    first_frame_.async_wait([weak = weak_from_this()](boost::system::error_code ec) {
      auto self = weak.lock();
      if (ec || !self || self->closed_) return;
      log::Debug("rpc server: connection from %v ended: no whole frame within %v of its accept", self->peer_,
                 self->first_frame_time_);
      self->Shutdown();
    });
  }
  void FrameCame() {
    if (got_frame_) return;
    got_frame_ = true;
    first_frame_.cancel();
  }
  void Shutdown() {
    if (closed_) return;
    closed_ = true;
    first_frame_.cancel();
    std::string().swap(out_);
    boost::system::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
  }

  std::shared_ptr<Server::Impl> server_;
  network::ReadySocket socket_;
  const std::string peer_;
  const std::size_t max_queued_;  // answers unread past this end the connection
  const std::chrono::milliseconds first_frame_time_;
  asio::steady_timer first_frame_;  // runs until the first whole frame
  bool got_frame_ = false;
  std::string out_;
  std::size_t in_flight_ = 0;  // bytes of the write under way
  bool writing_ = false;
  bool closed_ = false;
};

struct Server::Impl : std::enable_shared_from_this<Server::Impl> {
  explicit Impl(const ServerOptions& o) : options(o), buffered(o.max_buffered) {}

  const ServerOptions options;
  FrameBudget buffered;
  mutable std::shared_mutex handlers_mu;
  std::map<std::string, std::map<std::string, Handler, std::less<>>, std::less<>> handlers;

  // The listener belongs to the accept loop once serving, so it goes away on its own
  // io_context; others reach it only through the weak handle, on that io_context.
  std::shared_ptr<tcp::acceptor> listening;  // between Listen and Serve
  std::weak_ptr<tcp::acceptor> acceptor;
  std::mutex acceptor_mu;
  int port = 0;
  std::atomic<std::uint64_t> calls{0}, accepts{0}, refused{0};
  std::mutex refusals_mu;
  bool refusal_logged = false;
  std::chrono::steady_clock::time_point last_refusal_line;
  std::uint64_t refused_unlogged = 0;  // since the last line about them

  std::mutex conns_mu;
  // Weak: a connection keeps the server alive, not the other way round.
  std::map<ServerConn*, std::weak_ptr<ServerConn>> conns;

  runtime::Runtime& Workers() { return options.runtime ? *options.runtime : runtime::Default(); }

  // On the acceptor's thread: a new connection, or its close at once past the bound.
  void Take(const std::shared_ptr<Impl>& self, tcp::socket socket) {
    {
      std::unique_lock lk(conns_mu);
      if (options.max_connections > 0 && conns.size() >= options.max_connections) {
        lk.unlock();
        Refuse(socket);
        return;
      }
    }
    ++accepts;
    network::TuneAccepted(socket);
    auto conn = std::make_shared<ServerConn>(self, std::move(socket), options);
    {
      std::lock_guard lk(conns_mu);
      conns.emplace(conn.get(), conn);
    }
    utils::Go(conn->Executor(), conn->Run(conn), "rpc server connection");
  }

  void Refuse(tcp::socket& socket) {
    ++refused;  // counted before the peer can see its end
    boost::system::error_code ignored;
    socket.close(ignored);
    const auto now = std::chrono::steady_clock::now();
    std::uint64_t count = 0;
    {
      std::lock_guard lk(refusals_mu);
      ++refused_unlogged;
      if (refusal_logged && now - last_refusal_line < kRefusalLineEvery) return;
      refusal_logged = true;
      last_refusal_line = now;
      count = std::exchange(refused_unlogged, 0);
    }
    log::Error("rpc server on port %v: refused connections: %v since the last such line (one a minute at most); %v "
               "are open, the most it holds",
               port, count, options.max_connections);
  }

  void Forget(ServerConn* c) {
    std::lock_guard lk(conns_mu);
    conns.erase(c);
  }

  // The method for a request, or the error text of the missing service or method.
  Handler Find(const Message& req, Error& err) const {
    std::shared_lock lk(handlers_mu);
    auto s = handlers.find(req.service_path);
    if (s == handlers.end()) {
      err = Error(std::string(kUnknownServicePrefix) + req.service_path);
      return nullptr;
    }
    auto m = s->second.find(req.service_method);
    if (m == s->second.end()) {
      err = Error(std::string(kUnknownMethodPrefix) + req.service_method);
      return nullptr;
    }
    return m->second;
  }
};

asio::awaitable<void> ServerConn::Run(std::shared_ptr<ServerConn> self) {
  FrameBuffer frames(server_->options.max_frame, kReadBuffer, &server_->buffered);
  Error reason;
  bool drained = true;  // read until the socket is empty, then wait
  std::size_t budget = network::kReadTurnBytes;
  AwaitFirstFrame();
  while (!closed_) {
    Message msg;
    ParseResult r = frames.Next(msg);
    if (r.status == ParseStatus::kFrame) {
      FrameCame();
      if (msg.header.IsHeartbeat()) {
        msg.header.SetMessageType(MessageType::Response);
        Queue(msg);
      } else {
        utils::Go(socket_.get_executor(), Serve(self, std::move(msg)), "rpc server request");
      }
      continue;
    }
    if (r.status == ParseStatus::kError) {
      reason = std::move(r.error);
      break;
    }
    if (drained) {
      // Between frames a connection holds no buffer: wait until bytes are there.
      if (frames.Empty()) frames.Release();
      auto [err] = co_await socket_.AsyncWaitReadable(kServerAwait);
      if (err) {
        if (err != asio::error::operation_aborted) reason = Error(err.message());
        break;
      }
      budget = network::kReadTurnBytes;
    } else if (budget == 0) {
      // A peer that keeps sending lets the io_context run the others between turns.
      co_await asio::post(socket_.get_executor(), asio::use_awaitable);
      budget = network::kReadTurnBytes;
      continue;
    }
    auto [space, room] = frames.Space();
    if (room == 0) {
      reason = Error(gofmt::Sprintf("unfinished frames hold the limit of %v bytes", server_->buffered.Limit()));
      break;
    }
    boost::system::error_code err;
    const std::size_t n = socket_.ReadSome(space, std::min(room, budget), err, drained);
    budget -= std::min(n, budget);
    if (network::WouldBlock(err)) continue;
    if (err) {
      if (err != asio::error::eof && err != asio::error::operation_aborted) reason = Error(err.message());
      break;
    }
    frames.Commit(n);
  }
  if (reason) log::Debug("rpc server: connection from %v ended: %v", peer_, reason);
  Shutdown();
  server_->Forget(this);
}

asio::awaitable<void> ServerConn::Serve(std::shared_ptr<ServerConn> self, Message req) {
  ++server_->calls;
  ServerResult result;
  Error missing;
  if (Handler h = server_->Find(req, missing)) {
    try {
      result = co_await h(req);
    } catch (...) {
      log::Error("rpc server: %v.%v failed: %v", req.service_path, req.service_method, utils::FaultText());
      co_return;
    }
  } else {
    result.error = std::move(missing);
  }
  if (result.drop_connection) {
    Shutdown();
    co_return;
  }
  if (req.header.IsOneway() || closed_) co_return;

  Message res;
  res.header = req.header;
  res.header.SetMessageType(MessageType::Response);
  res.header.SetCompressType(CompressType::None);
  if (req.header.GetCompressType() != CompressType::None && result.payload.size() > kCompressThreshold)
    res.header.SetCompressType(req.header.GetCompressType());
  res.service_path = std::move(req.service_path);
  res.service_method = std::move(req.service_method);
  if (result.error) {
    res.header.SetMessageStatusType(MessageStatusType::Error);
    res.metadata.emplace(std::string(kServiceError), result.error.Message());
  } else {
    res.header.SetMessageStatusType(MessageStatusType::Normal);
  }
  res.payload = std::move(result.payload);
  Queue(res);
}

Server::Server(ServerOptions options) : impl_(std::make_shared<Impl>(options)) {}

Server::~Server() { Close(); }

void Server::Register(const std::string& service, const std::string& method, Handler handler) {
  std::unique_lock lk(impl_->handlers_mu);
  impl_->handlers[service][method] = std::move(handler);
}

Error Server::Listen(const std::string& host, int port) {
  boost::system::error_code ec;
  auto addr = asio::ip::make_address(host.empty() ? "0.0.0.0" : host, ec);
  if (ec) return Error(gofmt::Sprintf("listen tcp %v:%v: %v", host, port, ec.message()));
  auto acceptor = std::make_shared<tcp::acceptor>(impl_->Workers().Next());
  tcp::endpoint ep(addr, static_cast<unsigned short>(port));
  acceptor->open(ep.protocol(), ec);
  if (!ec) acceptor->set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor->bind(ep, ec);
  if (!ec) acceptor->listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return Error(gofmt::Sprintf("listen tcp %v:%v: %v", host, port, ec.message()));
  impl_->port = acceptor->local_endpoint().port();
  std::lock_guard lk(impl_->acceptor_mu);
  impl_->acceptor = acceptor;
  impl_->listening = std::move(acceptor);
  return {};
}

void Server::Serve() {
  std::shared_ptr<tcp::acceptor> acceptor;
  {
    std::lock_guard lk(impl_->acceptor_mu);
    acceptor = std::move(impl_->listening);
  }
  if (!acceptor) return;
  std::shared_ptr<Impl> impl = impl_;
  network::StartAccepting(
      std::move(acceptor), [impl]() -> asio::io_context& { return impl->Workers().Next(); },
      [impl](tcp::socket socket, asio::io_context&) { impl->Take(impl, std::move(socket)); }, "rpc server");
}

int Server::Port() const { return impl_->port; }

void Server::CloseConnections() {
  std::vector<std::shared_ptr<ServerConn>> conns;
  {
    std::lock_guard lk(impl_->conns_mu);
    for (auto& [p, w] : impl_->conns)
      if (auto c = w.lock()) conns.push_back(std::move(c));
  }
  for (auto& c : conns) c->Close();
}

void Server::Close() {
  std::weak_ptr<tcp::acceptor> weak;
  std::shared_ptr<tcp::acceptor> unserved;
  {
    std::lock_guard lk(impl_->acceptor_mu);
    weak = impl_->acceptor;
    unserved = std::move(impl_->listening);
  }
  unserved.reset();
  if (auto a = weak.lock()) {
    auto ex = a->get_executor();
    a.reset();
    // The acceptor is touched only on its own io_context.
    asio::post(ex, [weak] {
      if (auto a = weak.lock()) {
        boost::system::error_code ignored;
        a->close(ignored);
      }
    });
  }
  CloseConnections();
}

std::uint64_t Server::CallCount() const { return impl_->calls.load(); }
std::uint64_t Server::AcceptCount() const { return impl_->accepts.load(); }
std::uint64_t Server::RefusedCount() const { return impl_->refused.load(); }
std::size_t Server::ConnectionCount() const {
  std::lock_guard lk(impl_->conns_mu);
  return impl_->conns.size();
}
std::size_t Server::BufferedBytes() const { return impl_->buffered.Held(); }

}  // namespace tidedeck::rpc
