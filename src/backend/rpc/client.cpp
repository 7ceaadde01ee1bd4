#include "backend/rpc/client.h"

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <unordered_map>
#include <vector>

#include "base/network/ready_socket.h"
#include "base/network/socket_options.h"
#include "base/utils/gofmt.h"
#include "base/utils/task.h"

namespace tidedeck::rpc {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

class Connection;

// The records of a call in flight. The connection and the calls' coroutines hold them, so they
// are not file-local (HACKING.md, "Unity build").
namespace client_detail {

// What a connection reports for one frame sent.
struct Outcome {
  Error error;
  bool written = false;  // the whole request frame reached the socket
  Message reply;
};

// A waiting call: its handler and the executor it resumes on.
struct Waiter {
  asio::any_io_executor ex;
  asio::any_completion_handler<void(Outcome)> handler;
};

}  // namespace client_detail

using client_detail::Outcome;
using client_detail::Waiter;

namespace {

constexpr auto kClientAwait = asio::as_tuple(asio::use_awaitable);

// Resumes a waiting call on its own executor.
void Complete(Waiter w, Outcome outcome) {
  auto ex = w.ex;
  asio::post(ex, [h = std::move(w.handler), o = std::move(outcome)]() mutable { std::move(h)(std::move(o)); });
}

// Names one io_context for the life of the process (connections are kept per calling
// io_context, and an address can be taken again by a later one), and lets the connections
// opened on it go when it ends.
class ContextTag : public asio::execution_context::service {
 public:
  static inline asio::execution_context::id id;
  explicit ContextTag(asio::execution_context& ctx)
      : service(ctx), value(next.fetch_add(1, std::memory_order_relaxed)) {}
  const std::uint64_t value;
  void Add(const std::shared_ptr<Connection>& conn);

 private:
  void shutdown() override;
  static inline std::atomic<std::uint64_t> next{1};
  std::mutex mu_;
  std::vector<std::weak_ptr<Connection>> conns_;
};

ContextTag& TagOf(const asio::any_io_executor& ex) {
  return asio::use_service<ContextTag>(asio::query(ex, asio::execution::context));
}

std::mt19937_64& Rng() {
  thread_local std::mt19937_64 rng{std::random_device{}()};
  return rng;
}

// "tcp@host:port" -> network and address; a key without '@' is a TCP address.
void SplitNetworkAndAddress(const std::string& key, std::string& network, std::string& host, std::string& port) {
  auto at = key.find('@');
  network = at == std::string::npos ? "tcp" : key.substr(0, at);
  std::string addr = at == std::string::npos ? key : key.substr(at + 1);
  auto colon = addr.rfind(':');
  host = colon == std::string::npos ? addr : addr.substr(0, colon);
  port = colon == std::string::npos ? "" : addr.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
}

}  // namespace

// One TCP connection to one server from one io_context: the client keeps one per server and
// calling io_context, so a call is written, answered and resumed on its own thread. Every
// socket operation runs on the connection's io_context; calls only touch the queue and the
// table of waiting calls under the mutex.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  using OnClose = std::function<void(const std::shared_ptr<Connection>&, bool established)>;

  Connection(asio::any_io_executor ex, std::string key, const ClientOptions& options, OnClose on_close,
             bool retired = false)
      : ex_(std::move(ex)),
        key_(std::move(key)),
        options_(options),
        socket_(std::in_place, ex_),
        on_close_(std::move(on_close)),
        draining_(retired) {}

  void Start() { utils::Go(ex_, Run(shared_from_this()), "rpc connection"); }

  const std::string& Key() const { return key_; }
  const asio::any_io_executor& Executor() const { return ex_; }

  bool Closed() {
    std::lock_guard lk(mu_);
    return state_ == State::kClosed;
  }

  // Queues the frame (its sequence number is filled in here) and waits for the reply,
  // or only for the write when one-way.
  asio::awaitable<Outcome> Send(std::string frame, bool oneway) {
    return asio::async_initiate<const asio::use_awaitable_t<>&, void(Outcome)>(
        [self = shared_from_this(), frame = std::move(frame), oneway](auto handler) mutable {
          asio::any_io_executor ex = asio::get_associated_executor(handler);
          self->Enqueue(std::move(frame), oneway,
                        Waiter{std::move(ex), asio::any_completion_handler<void(Outcome)>(std::move(handler))});
        },
        asio::use_awaitable);
  }

  // Ends the connection from any thread; waiting calls fail with err.
  void Close(Error err) {
    if (Closed()) return;
    asio::post(ex_, [self = shared_from_this(), err = std::move(err)]() mutable { self->Fail(std::move(err)); });
  }

  // From any thread: the calls already queued or sent still get their answers here; the
  // connection closes once none waits any more.
  void Retire() {
    if (Closed()) return;
    asio::post(ex_, [self = shared_from_this()] {
      {
        std::lock_guard lk(self->mu_);
        self->draining_ = true;
      }
      self->CloseIfDrained();
    });
  }

  // While its io_context ends (no thread runs it any more): the connection counts as closed
  // and its socket goes before the io_context's services do.
  void Orphan() {
    std::unordered_map<std::uint64_t, Pending> waiting;
    {
      std::lock_guard lk(mu_);
      state_ = State::kClosed;
      close_error_ = Error("rpc client is shut down");
      waiting.swap(pending_);
      out_.clear();
      out_index_.clear();
    }
    ready_.clear();
    socket_.reset();
  }

 private:
  enum class State { kConnecting, kOpen, kClosed };

  struct Pending {
    Waiter waiter;
    bool oneway = false;
    bool written = false;
    asio::executor_work_guard<asio::any_io_executor> work;
  };

  void Enqueue(std::string frame, bool oneway, Waiter waiter) {
    std::unique_lock lk(mu_);
    if (state_ == State::kClosed) {
      Error err = close_error_;
      lk.unlock();
      Complete(std::move(waiter), Outcome{std::move(err), false, {}});
      return;
    }
    const std::uint64_t seq = next_seq_++;
    for (int i = 11; i >= 4; --i) frame[i] = static_cast<char>(seq >> (8 * (11 - i)));
    auto work = asio::make_work_guard(waiter.ex);
    pending_.emplace(seq, Pending{std::move(waiter), oneway, false, std::move(work)});
    out_ += frame;
    out_index_.emplace_back(seq, out_.size());
    bool kick = state_ == State::kOpen && !writing_;
    if (kick) writing_ = true;
    lk.unlock();
    if (kick) asio::post(ex_, [self = shared_from_this()] { self->Flush(); });
  }

  // Spawned coroutines hold their connection through `self`.
  asio::awaitable<void> Run(std::shared_ptr<Connection> self) {
    std::string network, host, port;
    SplitNetworkAndAddress(key_, network, host, port);
    if (network != "tcp") {
      Fail(Error(gofmt::Sprintf("unsupported network %v", network)));
      co_return;
    }
    // The connect time-out covers resolving and connecting.
    tcp::resolver resolver(ex_);
    asio::steady_timer timer(ex_);
    bool timed_out = false, done = false;
    timer.expires_after(options_.connect_timeout);
    timer.async_wait([&, self](boost::system::error_code ec) {
      if (ec || done) return;
      timed_out = true;
      resolver.cancel();
      boost::system::error_code ignored;
      socket_->close(ignored);
    });
    boost::system::error_code cerr;
    boost::system::error_code literal_err;
    auto literal = asio::ip::make_address(host, literal_err);
    if (!literal_err) {
      std::uint16_t port_number = 0;
      try {
        port_number = static_cast<std::uint16_t>(std::stoul(port));
      } catch (...) {
      }
      auto [e] = co_await socket_->async_connect(tcp::endpoint(literal, port_number), kClientAwait);
      cerr = e;
    } else {
      auto [rerr, endpoints] = co_await resolver.async_resolve(host, port, kClientAwait);
      cerr = rerr;
      if (!rerr && !timed_out) {
        auto [e, ep] = co_await asio::async_connect(*socket_, endpoints, kClientAwait);
        cerr = e;
      }
    }
    done = true;
    timer.cancel();
    const std::string where = host.find(':') == std::string::npos ? host + ":" + port : "[" + host + "]:" + port;
    if (timed_out) {
      Fail(Error(gofmt::Sprintf("dial tcp %v: i/o timeout", where)));
      co_return;
    }
    if (cerr) {
      Fail(Error(gofmt::Sprintf("dial tcp %v: %v", where, cerr.message())));
      co_return;
    }
    SetSocketOptions();
    bool kick = false;
    {
      std::lock_guard lk(mu_);
      if (state_ == State::kClosed) co_return;  // closed while connecting
      state_ = State::kOpen;
      established_ = true;
      kick = !out_.empty();
      writing_ = kick;
    }
    if (kick) Flush();
    co_await ReadLoop();
  }

  void SetSocketOptions() {
    boost::system::error_code ignored;
    socket_->non_blocking(true, ignored);  // the reads and the writes made at once never block
    network::TuneConnection(*socket_, static_cast<int>(options_.keepalive.count()));
  }

  using Index = std::vector<std::pair<std::uint64_t, std::size_t>>;  // seq, end offset

  // On the executor: a retired connection on which no call waits closes.
  void CloseIfDrained() {
    {
      std::lock_guard lk(mu_);
      if (!draining_ || state_ == State::kClosed || !pending_.empty() || !out_.empty()) return;
    }
    Fail(Error("rpc client is shut down"));
  }

  // The frames of index that end within the first n bytes are out; one-way calls are done.
  void MarkWritten(const Index& index, std::size_t n) {
    std::vector<Pending> sent;
    {
      std::lock_guard lk(mu_);
      for (const auto& [seq, end] : index) {
        if (end > n) break;
        auto it = pending_.find(seq);
        if (it == pending_.end()) continue;
        it->second.written = true;
        if (it->second.oneway) {
          sent.push_back(std::move(it->second));
          pending_.erase(it);
        }
      }
    }
    for (auto& p : sent) Complete(std::move(p.waiter), Outcome{Error{}, true, {}});
    if (!sent.empty()) CloseIfDrained();
  }

  // On the executor, once the handlers that queued frames are done: every frame queued by
  // then leaves in one write, made at once; what the socket does not take goes on through the
  // writer coroutine.
  void Flush() {
    for (;;) {
      std::string buf;
      Index index;
      if (!TakeQueued(buf, index)) return;
      boost::system::error_code err;
      std::size_t n = socket_->write_some(asio::buffer(buf), err);
      if (network::WouldBlock(err)) {
        n = 0;
        err.clear();
      }
      MarkWritten(index, n);
      if (err) return Fail(Error(gofmt::Sprintf("write tcp %v: %v", key_, err.message())));
      if (n < buf.size()) {
        utils::Go(ex_, WriteLoop(shared_from_this(), std::move(buf), std::move(index), n), "rpc connection writer");
        return;
      }
    }
  }

  // Writes buf from done on, then whatever was queued meanwhile, until nothing is left.
  asio::awaitable<void> WriteLoop(std::shared_ptr<Connection> self, std::string buf, Index index, std::size_t done) {
    for (;;) {
      auto [err, n] =
          co_await asio::async_write(*socket_, asio::buffer(buf.data() + done, buf.size() - done), kClientAwait);
      MarkWritten(index, done + n);
      if (err) {
        Fail(Error(gofmt::Sprintf("write tcp %v: %v", key_, err.message())));
        co_return;
      }
      buf.clear();
      index.clear();
      done = 0;
      if (!TakeQueued(buf, index)) co_return;
    }
  }

  // The frames queued so far, moved into the empty buf and index; false when there are none
  // (or the connection is no longer open), and then nobody is writing any more.
  bool TakeQueued(std::string& buf, Index& index) {
    std::lock_guard lk(mu_);
    if (state_ != State::kOpen || out_.empty()) {
      writing_ = false;
      return false;
    }
    std::swap(buf, out_);
    std::swap(index, out_index_);
    return true;
  }

  asio::awaitable<void> ReadLoop() {
    FrameBuffer frames(options_.max_frame);
    Message msg;
    // The replies are read until the socket would block (see ready_socket.h); then the next
    // read waits for them. A turn takes in at most network::kReadTurnBytes before others run.
    bool drained = true;
    std::size_t budget = network::kReadTurnBytes;
    for (;;) {
      ParseResult r;
      bool answered = false;
      while ((r = frames.Next(msg)).status == ParseStatus::kFrame) answered |= Deliver(msg);
      FlushReady();
      if (r.status == ParseStatus::kError) {
        Fail(std::move(r.error));
        co_return;
      }
      if (answered) {
        CloseIfDrained();
        if (Closed()) co_return;
      }
      auto [space, room] = frames.Space();
      boost::system::error_code err;
      if (drained) {
        std::tie(err) = co_await socket_->AsyncWaitReadable(kClientAwait);
        budget = network::kReadTurnBytes;
      } else if (budget == 0) {
        co_await asio::post(ex_, asio::use_awaitable);
        budget = network::kReadTurnBytes;
      }
      const std::size_t n = err ? 0 : socket_->ReadSome(space, std::min(room, budget), err, drained);
      budget -= std::min(n, budget);
      if (network::WouldBlock(err)) continue;
      if (err) {
        Fail(Error(err == asio::error::eof ? std::string("EOF")
                                           : gofmt::Sprintf("read tcp %v: %v", key_, err.message())));
        co_return;
      }
      frames.Commit(n);
    }
  }

  // True when the reply answered a waiting call.
  bool Deliver(Message& msg) {
    if (msg.header.GetMessageType() != MessageType::Response) return false;  // the client serves nothing
    std::unique_lock lk(mu_);
    auto it = pending_.find(msg.header.Seq());
    if (it == pending_.end() || it->second.oneway) return false;
    Pending p = std::move(it->second);
    pending_.erase(it);
    lk.unlock();
    ready_.emplace_back(std::move(p), Outcome{Error{}, true, std::move(msg)});
    msg = Message{};
    return true;
  }

  // Resumes the calls whose replies one read brought, with one hand-over per executor
  // rather than one per call.
  void FlushReady() {
    if (ready_.empty()) return;
    std::vector<std::pair<asio::any_io_executor, std::vector<std::pair<Pending, Outcome>>>> groups;
    for (auto& r : ready_) {
      auto g = std::find_if(groups.begin(), groups.end(), [&](const auto& x) { return x.first == r.first.waiter.ex; });
      if (g == groups.end()) {
        groups.emplace_back(r.first.waiter.ex, std::vector<std::pair<Pending, Outcome>>{});
        g = std::prev(groups.end());
      }
      g->second.push_back(std::move(r));
    }
    ready_.clear();
    for (auto& [ex, group] : groups)
      asio::post(ex, [group = std::move(group)]() mutable {
        for (auto& [p, o] : group) std::move(p.waiter.handler)(std::move(o));
      });
  }

  // Ends the connection (on its executor): every waiting call fails, and the owner is told.
  void Fail(Error err) {
    std::unordered_map<std::uint64_t, Pending> waiting;
    bool established;
    {
      std::lock_guard lk(mu_);
      if (state_ == State::kClosed) return;
      state_ = State::kClosed;
      close_error_ = err;
      waiting.swap(pending_);
      out_.clear();
      out_index_.clear();
      established = established_;
    }
    boost::system::error_code ignored;
    socket_->shutdown(tcp::socket::shutdown_both, ignored);
    socket_->close(ignored);
    const Error lost = Error::Unanswered(gofmt::Sprintf("connection is shut down: %v", err));
    for (auto& [seq, p] : waiting) {
      // A call whose request went out learns that its answer is lost; the others get the cause.
      Error e = p.written ? lost : err;
      Complete(std::move(p.waiter), Outcome{std::move(e), p.written, {}});
    }
    if (on_close_) on_close_(shared_from_this(), established);
  }

  asio::any_io_executor ex_;
  const std::string key_;
  const ClientOptions options_;
  // Executor only; gone once the io_context ends (see ContextTag).
  std::optional<network::ReadySocket> socket_;
  OnClose on_close_;

  std::mutex mu_;
  State state_ = State::kConnecting;
  bool established_ = false;
  bool writing_ = false;
  bool draining_ = false;  // retired: closes once no call waits
  Error close_error_;  // why the connection ended
  std::uint64_t next_seq_ = 0;
  std::string out_;
  std::vector<std::pair<std::uint64_t, std::size_t>> out_index_;  // seq, end offset in out_
  std::unordered_map<std::uint64_t, Pending> pending_;
  std::vector<std::pair<Pending, Outcome>> ready_;  // executor only
};

void ContextTag::Add(const std::shared_ptr<Connection>& conn) {
  std::lock_guard lk(mu_);
  if (conns_.size() >= 16 && conns_.size() == conns_.capacity())
    std::erase_if(conns_, [](const std::weak_ptr<Connection>& c) { return c.expired(); });
  conns_.push_back(conn);
}

void ContextTag::shutdown() {
  std::vector<std::weak_ptr<Connection>> conns;
  {
    std::lock_guard lk(mu_);
    conns.swap(conns_);
  }
  for (auto& weak : conns)
    if (auto c = weak.lock()) c->Orphan();
}

struct Client::Impl : std::enable_shared_from_this<Client::Impl> {
  std::string service_path;
  ClientOptions options;
  std::shared_ptr<ServiceDiscovery> discovery;
  std::uint64_t watch_id = 0;

  mutable std::mutex mu;
  std::vector<std::string> servers;
  // By server key and the io_context of the calls that use it.
  using ConnKey = std::pair<std::string, std::uint64_t>;
  std::map<ConnKey, std::shared_ptr<Connection>> conns;
  std::vector<std::shared_ptr<ConnectionClosePlugin>> plugins;
  bool closed = false;
  bool retired = false;  // new connections close once their calls are answered

  // Sorted by key, without the servers marked inactive.
  void SetServers(const ServerList& list) {
    ServerList sorted = list;
    std::sort(sorted.begin(), sorted.end(), [](const KVPair& a, const KVPair& b) { return a.Key < b.Key; });
    std::vector<std::string> active;
    for (const auto& kv : sorted)
      if (QueryValue(kv.Value, "state") != "inactive") active.push_back(kv.Key);
    std::lock_guard lk(mu);
    servers = std::move(active);
  }

  std::shared_ptr<Connection> GetConnection(const std::string& key, const asio::any_io_executor& ex) {
    std::shared_ptr<Connection> conn;
    ContextTag& tag = TagOf(ex);
    const std::uint64_t context = tag.value;
    {
      std::lock_guard lk(mu);
      if (closed) return nullptr;
      if (auto it = conns.find({key, context}); it != conns.end() && !it->second->Closed()) return it->second;
      // Connections of io_contexts that ended stay behind closed: they go here.
      std::erase_if(conns, [](const auto& kv) { return kv.second->Closed(); });
      std::weak_ptr<Impl> weak = weak_from_this();
      conn = std::make_shared<Connection>(
          ex, key, options,
          [weak, context](const std::shared_ptr<Connection>& c, bool established) {
            if (auto self = weak.lock()) self->ConnectionClosed(c, context, established);
          },
          retired);
      conns[{key, context}] = conn;
    }
    tag.Add(conn);
    conn->Start();
    return conn;
  }

  void DropConnection(const std::shared_ptr<Connection>& conn, std::uint64_t context) {
    std::lock_guard lk(mu);
    if (auto it = conns.find({conn->Key(), context}); it != conns.end() && it->second == conn) conns.erase(it);
  }

  void ConnectionClosed(const std::shared_ptr<Connection>& conn, std::uint64_t context, bool established) {
    DropConnection(conn, context);
    if (!established) return;
    std::vector<std::shared_ptr<ConnectionClosePlugin>> hooks;
    {
      std::lock_guard lk(mu);
      hooks = plugins;
    }
    for (auto& h : hooks) h->ClientConnectionClose(conn->Key());
  }

  // The call: a server drawn, then the attempts; counted in the service's figures when it has
  // them. `self` keeps the client alive for the whole call.
  asio::awaitable<CallResult> Invoke(std::shared_ptr<Impl> self, std::string method, std::string payload, bool oneway,
                                     SerializeType serialize, Metadata metadata, const BodyDecoder* decode) {
    CallResult res;
    // Finished however the call ends; failed unless it gave no error. It reads the result after
    // co_return moved it out, which leaves whether it holds an error as it was.
    struct InFlight {
      CallFigures::Slot* slot;
      const CallResult& res;
      ~InFlight() {
        if (!slot) return;
        slot->in_flight.fetch_sub(1, std::memory_order_relaxed);
        if (res.error) slot->failed.fetch_add(1, std::memory_order_relaxed);
      }
    } flight{options.figures ? &options.figures->Mine() : nullptr, res};
    if (flight.slot) {
      flight.slot->calls.fetch_add(1, std::memory_order_relaxed);
      flight.slot->in_flight.fetch_add(1, std::memory_order_relaxed);
    }
    std::string key;
    {
      std::lock_guard lk(mu);
      if (closed) {
        res.error = Error("rpc client is shut down");
        co_return res;
      }
      if (servers.empty()) {
        res.error = Error(gofmt::Sprintf("no server available for service %v", service_path));
        co_return res;
      }
      key = servers[std::uniform_int_distribution<std::size_t>(0, servers.size() - 1)(Rng())];
    }
    Message m;
    m.header.SetMessageType(MessageType::Request);
    m.header.SetOneway(oneway);
    m.header.SetSerializeType(serialize);
    m.service_path = service_path;
    m.service_method = std::move(method);
    m.metadata = std::move(metadata);
    m.payload = std::move(payload);
    const std::string frame = EncodeFrame(m);

    auto ex = co_await asio::this_coro::executor;
    for (int attempt = 0; attempt <= options.retries; ++attempt) {
      auto conn = GetConnection(key, ex);
      if (!conn) {
        res.error = Error("rpc client is shut down");
        co_return res;
      }
      Outcome out = co_await conn->Send(frame, oneway);
      if (out.error) {
        res.error = std::move(out.error);
        // Once the request is out it may have been served: never send it again.
        if (out.written) co_return res;
        DropConnection(conn, TagOf(ex).value);
        continue;
      }
      res.error = Error{};
      if (oneway) co_return res;
      Message& reply = out.reply;
      res.serialize_type = reply.header.GetSerializeType();
      if (reply.header.GetMessageStatusType() == MessageStatusType::Error) {
        res.service_error = true;
        auto it = reply.metadata.find(kServiceError);
        res.error = Error(it == reply.metadata.end() ? std::string() : it->second);
      }
      res.metadata = std::move(reply.metadata);
      res.payload = std::move(reply.payload);
      if (decode && *decode && !res.payload.empty()) {
        if (Error derr = (*decode)(res.serialize_type, res.payload)) {
          conn->Close(derr);
          // The server acted on the request, but what it answered cannot be read.
          if (!res.service_error) res.error = Error::Unanswered(derr.Message());
        }
      }
      co_return res;
    }
    co_return res;
  }
};

CallFigures::Slot& CallFigures::Mine() {
  static std::atomic<std::size_t> next{0};
  thread_local const std::size_t mine = next.fetch_add(1, std::memory_order_relaxed) % kSlots;
  return slots_[mine];
}

Client::Client(std::string servicePath, std::shared_ptr<ServiceDiscovery> discovery, ClientOptions options)
    : impl_(std::make_shared<Impl>()) {
  impl_->service_path = std::move(servicePath);
  impl_->options = options;
  impl_->discovery = std::move(discovery);
  if (impl_->discovery) {
    impl_->SetServers(impl_->discovery->GetServices());
    std::weak_ptr<Impl> weak = impl_;
    impl_->watch_id = impl_->discovery->WatchService([weak](const ServerList& list) {
      if (auto self = weak.lock()) self->SetServers(list);
    });
  }
}

Client::~Client() { Retire(); }

const std::string& Client::ServicePath() const { return impl_->service_path; }

asio::awaitable<CallResult> Client::CallBytes(std::string method, std::string payload, bool oneway,
                                              SerializeType serialize, Metadata metadata) {
  return impl_->Invoke(impl_, std::move(method), std::move(payload), oneway, serialize, std::move(metadata), nullptr);
}

asio::awaitable<Error> Client::CallBody(std::string method, std::string payload, BodyDecoder decode) {
  const bool oneway = !decode;
  CallResult r = co_await impl_->Invoke(impl_, std::move(method), std::move(payload), oneway, SerializeType::MsgPack,
                                        {}, &decode);
  co_return std::move(r.error);
}

void Client::AddPlugin(std::shared_ptr<ConnectionClosePlugin> plugin) {
  std::lock_guard lk(impl_->mu);
  impl_->plugins.push_back(std::move(plugin));
}

void Client::RemovePlugin(const std::shared_ptr<ConnectionClosePlugin>& plugin) {
  std::lock_guard lk(impl_->mu);
  std::erase(impl_->plugins, plugin);
}

void Client::Close() {
  std::map<Impl::ConnKey, std::shared_ptr<Connection>> conns;
  {
    std::lock_guard lk(impl_->mu);
    if (impl_->closed) return;
    impl_->closed = true;
    conns.swap(impl_->conns);
  }
  if (impl_->discovery && impl_->watch_id) impl_->discovery->RemoveWatcher(impl_->watch_id);
  for (auto& [key, c] : conns) c->Close(Error("rpc client is shut down"));
}

void Client::Retire() {
  std::map<Impl::ConnKey, std::shared_ptr<Connection>> conns;
  {
    std::lock_guard lk(impl_->mu);
    if (impl_->closed || impl_->retired) return;
    impl_->retired = true;
    conns = impl_->conns;
  }
  if (impl_->discovery && impl_->watch_id) impl_->discovery->RemoveWatcher(impl_->watch_id);
  for (auto& [key, c] : conns) c->Retire();
}

std::size_t Client::ConnectionCount() const {
  std::lock_guard lk(impl_->mu);
  return impl_->conns.size();
}

}  // namespace tidedeck::rpc
