#include "base/redis/redis.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <charconv>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <optional>

#include "base/log/log.h"
#include "base/redis/conn.h"
#include "base/runtime/runtime.h"
#include "base/utils/fault.h"
#include "base/utils/task.h"

namespace tidedeck::redis {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

namespace {

const char* const kNotInited = "redis: pool not initialised";
const char* const kClosed = "redis: pool closed";

// strconv.ParseInt(s, 10, 64): an optional sign and decimal digits, nothing else.
std::int64_t ParseDecimal(std::string_view s) {
  if (!s.empty() && s.front() == '+') {
    s.remove_prefix(1);
    if (s.empty() || s.front() < '0' || s.front() > '9') return 0;
  }
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return 0;
  return v;
}

// A command's words. (g++ 12 cannot take a braced list of literals inside a coroutine.)
template <class... A>
std::vector<std::string> Cmd(A&&... words) {
  std::vector<std::string> v;
  v.reserve(sizeof...(A));
  (v.emplace_back(std::forward<A>(words)), ...);
  return v;
}

bool IsText(const Reply& r) { return r.type == Reply::Type::String || r.type == Reply::Type::Status; }

bool SameContext(const asio::any_io_executor& a, const asio::any_io_executor& b) {
  return &asio::query(a, asio::execution::context) == &asio::query(b, asio::execution::context);
}

}  // namespace

struct Pool::Impl {
  explicit Impl(Options o) : opts(std::move(o)) {}

  asio::any_io_executor NextExecutor() const {
    return (opts.runtime != nullptr ? *opts.runtime : runtime::Default()).Next().get_executor();
  }

  // A connection to use, or a reserved place for a new one (conn null), or an error.
  struct Lease {
    std::shared_ptr<Conn> conn;
    Error err;
  };

  // here: the caller's executor; an idle connection that lives there is taken first.
  Lease Acquire(const asio::any_io_executor* here = nullptr) {
    Lease lease;
    std::vector<std::shared_ptr<Conn>> stale;
    {
      std::lock_guard lk(mu);
      if (closed) {
        lease.err = Error(kClosed);
      } else {
        if (opts.idle_timeout.count() > 0) {
          const auto now = Clock::now();
          while (!idle.empty() && now - idle.back()->idle_since >= opts.idle_timeout) {
            stale.push_back(std::move(idle.back()));
            idle.pop_back();
            --open;
          }
        }
        if (!idle.empty()) {
          auto pick = idle.begin();
          if (here != nullptr) {
            for (auto it = idle.begin(); it != idle.end(); ++it) {
              if (SameContext((*it)->executor(), *here)) {
                pick = it;
                break;
              }
            }
          }
          lease.conn = std::move(*pick);
          idle.erase(pick);
        } else if (opts.max_active > 0 && open >= opts.max_active) {
          lease.err = Error("pool exhausted");
        } else {
          ++open;
        }
      }
    }
    // Idle connections have no operation pending and belong to nobody else: safe to close here.
    for (auto& c : stale) c->Close();
    // One that lives on another thread moves to the caller's, so that its commands do not
    // hop over and back. If it cannot move, it is closed and a new one is dialled in its place.
    if (lease.conn && here != nullptr && !SameContext(lease.conn->executor(), *here)) {
      if (lease.conn->MoveTo(*here)) lease.conn.reset();
    }
    return lease;
  }

  // Ends a lease: keeps a healthy connection idle, closes the rest. conn null: the place
  // reserved for a connection that was never made.
  void GiveBack(std::shared_ptr<Conn> conn, bool discard) {
    std::shared_ptr<Conn> victim;
    {
      std::lock_guard lk(mu);
      if (!conn || discard || closed || conn->Broken() || opts.max_idle <= 0) {
        --open;
        victim = std::move(conn);
      } else {
        conn->idle_since = Clock::now();
        idle.push_front(std::move(conn));
        if (static_cast<int>(idle.size()) > opts.max_idle) {
          victim = std::move(idle.back());
          idle.pop_back();
          --open;
        }
      }
    }
    if (victim) victim->Close();
  }

  // Something that Close must stop, on the executor it lives on. 0: the pool is closed.
  std::uint64_t Register(asio::any_io_executor ex, std::function<void()> stop) {
    std::lock_guard lk(mu);
    if (closed) return 0;
    std::uint64_t id = next_id++;
    stoppers.emplace(id, Stopper{std::move(ex), std::move(stop)});
    return id;
  }
  void Unregister(std::uint64_t id) {
    std::lock_guard lk(mu);
    stoppers.erase(id);
  }
  bool IsClosed() const {
    std::lock_guard lk(mu);
    return closed;
  }

  void Close() {
    std::deque<std::shared_ptr<Conn>> idle_conns;
    std::map<std::uint64_t, Stopper> stops;
    {
      std::lock_guard lk(mu);
      if (closed) return;
      closed = true;
      idle_conns.swap(idle);
      open -= static_cast<int>(idle_conns.size());
      stops.swap(stoppers);
    }
    for (auto& c : idle_conns) c->Close();
    for (auto& [id, s] : stops) asio::post(s.ex, std::move(s.stop));
  }

  const Options opts;
  mutable std::mutex mu;
  std::deque<std::shared_ptr<Conn>> idle;  // front: given back last
  int open = 0;                            // in use, idle or being dialled
  bool closed = false;
  struct Stopper {
    asio::any_io_executor ex;
    std::function<void()> stop;
  };
  std::uint64_t next_id = 1;
  std::map<std::uint64_t, Stopper> stoppers;
};

// A lease held by one coroutine; given back when it ends, however it ends. Session::State holds
// one, so it is not file-local (HACKING.md, "Unity build").
namespace redis_detail {

class Borrowed {
 public:
  Borrowed(std::shared_ptr<Pool::Impl> pool, std::shared_ptr<Conn> conn)
      : pool_(std::move(pool)), conn_(std::move(conn)) {}
  Borrowed(Borrowed&& o) noexcept : pool_(std::move(o.pool_)), conn_(std::move(o.conn_)), discard_(o.discard_) {}
  Borrowed& operator=(Borrowed&&) = delete;
  ~Borrowed() {
    if (pool_) pool_->GiveBack(std::move(conn_), discard_);
  }
  std::shared_ptr<Conn>& conn() { return conn_; }
  // Close the connection when the lease ends instead of keeping it.
  void Discard() { discard_ = true; }

 private:
  std::shared_ptr<Pool::Impl> pool_;
  std::shared_ptr<Conn> conn_;
  bool discard_ = false;
};

}  // namespace redis_detail

namespace {

using Impl = Pool::Impl;
using redis_detail::Borrowed;

// Opens a connection on the current executor: TCP, AUTH, SELECT.
asio::awaitable<Error> Dial(const Options& opts, Borrowed& lease) {
  auto conn = std::make_shared<Conn>(co_await asio::this_coro::executor);
  if (Error err = co_await conn->Connect(opts.address, opts.connect_timeout)) {
    log::Release("redis.Dial failed %v", err);
    co_return err;
  }
  if (!opts.password.empty()) {
    auto auth = co_await conn->Do(Cmd("AUTH", opts.password));
    if (auth.err) {
      conn->Close();
      log::Release("connect redis invalid password");
      co_return auth.err;
    }
  }
  if (opts.db > 0) {
    co_await conn->Do(Cmd("SELECT", std::to_string(opts.db)));  // its answer does not matter
  }
  lease.conn() = std::move(conn);
  co_return Error();
}

}  // namespace

struct Session::State {
  std::shared_ptr<Impl> pool;
  // The connection held between commands (conn null: a place reserved for one not dialled
  // yet). It goes back to the pool with the State, which a command in flight keeps alive.
  std::optional<Borrowed> lease;
};

namespace {

using SessionState = Session::State;

std::vector<Result> FailAll(std::size_t n, const Error& err) {
  std::vector<Result> failed(n);
  for (auto& r : failed) r.err = err;
  return failed;
}

// Runs the commands on the session's connection, on its executor (dialled first, on the
// caller's, when the lease only reserved a place), pipelined when there are several.
asio::awaitable<std::vector<Result>> RunHeld(std::shared_ptr<SessionState> s,
                                             std::vector<std::vector<std::string>> commands) {
  if (!s->lease->conn()) {
    Error err = co_await Dial(s->pool->opts, *s->lease);
    if (err) {
      s->lease.reset();
      co_return FailAll(commands.size(), err);
    }
  }
  if (commands.size() == 1) {
    std::vector<Result> results(1);
    Result one = co_await s->lease->conn()->Do(std::move(commands.front()));
    results.front() = std::move(one);
    co_return results;
  }
  std::vector<Result> results = co_await s->lease->conn()->DoAll(std::move(commands));
  co_return results;
}

// Runs the commands over the session's connection, borrowing one first when it holds none (or
// only a broken one, or the pool was closed). A connection is used on the executor it lives
// on: a new one is opened on the caller's and an idle one moves there when it is borrowed, so
// the commands go over to another executor only when the session's caller changed threads.
asio::awaitable<std::vector<Result>> RunSession(std::shared_ptr<SessionState> s,
                                                std::vector<std::vector<std::string>> commands) {
  const std::size_t n = commands.size();
  if (!s->pool) co_return FailAll(n, Error(kNotInited));
  if (s->lease && (s->pool->IsClosed() || (s->lease->conn() && s->lease->conn()->Broken()))) s->lease.reset();
  const auto here = co_await asio::this_coro::executor;
  if (!s->lease) {
    auto lease = s->pool->Acquire(&here);
    if (lease.err) co_return FailAll(n, lease.err);
    s->lease.emplace(s->pool, std::move(lease.conn));
  }
  const auto ex = s->lease->conn() ? s->lease->conn()->executor() : here;
  std::exception_ptr fault;
  try {
    auto run = RunHeld(s, std::move(commands));
    if (SameContext(ex, here)) {
      std::vector<Result> results = co_await std::move(run);
      co_return results;
    }
    std::vector<Result> results = co_await asio::co_spawn(ex, std::move(run), asio::use_awaitable);
    co_return results;
  } catch (...) {
    fault = std::current_exception();
  }
  // Whatever the connection was doing, it is not used again.
  if (s->lease) {
    s->lease->Discard();
    s->lease.reset();
  }
  co_return FailAll(n, Error(utils::FaultText(fault)));
}

asio::awaitable<Result> One(std::shared_ptr<SessionState> s, std::vector<std::string> args) {
  std::vector<std::vector<std::string>> one;
  one.push_back(std::move(args));
  std::vector<Result> results = co_await RunSession(std::move(s), std::move(one));
  Result first = std::move(results.front());
  co_return first;
}

// One command on a connection borrowed for it alone.
asio::awaitable<Result> Do(std::shared_ptr<Impl> pool, std::vector<std::string> args) {
  auto s = std::make_shared<SessionState>();
  s->pool = std::move(pool);
  Result r = co_await One(std::move(s), std::move(args));
  co_return r;
}

// One subscription on the connection's executor; gives the error that ended it.
asio::awaitable<Error> Listen(std::shared_ptr<Impl> pool, Borrowed lease, ChannelHandler handler) {
  lease.Discard();  // a subscribed connection is never reused
  if (!lease.conn()) {
    if (Error err = co_await Dial(pool->opts, lease)) co_return err;
  }
  auto ex = co_await asio::this_coro::executor;
  std::uint64_t id = pool->Register(ex, [weak = std::weak_ptr<Conn>(lease.conn())] {
    if (auto c = weak.lock()) c->Close();
  });
  if (id == 0) co_return Error(kClosed);

  Error err = co_await lease.conn()->Send(Cmd("SUBSCRIBE", std::string(kChannel)));
  while (!err) {
    auto r = co_await lease.conn()->Receive();
    if (r.err) {
      err = r.err;
      break;
    }
    if (r.reply.type != Reply::Type::Array) {
      err = Error("redis: unexpected reply in a subscription");
      break;
    }
    auto& e = r.reply.elements;
    const std::string& kind = e.empty() ? std::string() : e[0].str;
    if (kind == "message" && e.size() == 3) {
      std::exception_ptr fault;
      try {
        co_await handler(std::move(e[2].str));
      } catch (...) {
        fault = std::current_exception();
      }
      // A bad message must not end the subscription.
      if (fault) log::Error("Subscribe handler fault: %v", utils::FaultText(fault));
    } else if ((kind == "subscribe" || kind == "unsubscribe" || kind == "psubscribe" || kind == "punsubscribe") &&
               e.size() == 3) {
      log::Release("%s: %s %d\n", e[1].str, kind, e[2].integer);
    }
  }
  pool->Unregister(id);
  co_return err;
}

asio::awaitable<void> SubscribeOnce(std::shared_ptr<Impl> pool, ChannelHandler handler);

asio::awaitable<void> RetryLater(std::shared_ptr<Impl> pool, ChannelHandler handler) {
  auto ex = co_await asio::this_coro::executor;
  auto timer = std::make_shared<asio::steady_timer>(ex, pool->opts.subscribe_retry);
  std::uint64_t id = pool->Register(ex, [weak = std::weak_ptr<asio::steady_timer>(timer)] {
    if (auto t = weak.lock()) t->cancel();
  });
  if (id == 0) co_return;
  co_await timer->async_wait(asio::as_tuple(asio::use_awaitable));
  pool->Unregister(id);
  if (pool->IsClosed()) co_return;
  co_await SubscribeOnce(std::move(pool), std::move(handler));
}

asio::awaitable<void> SubscribeOnce(std::shared_ptr<Impl> pool, ChannelHandler handler) {
  auto lease = pool->Acquire();
  Error err = lease.err;
  if (!err) {
    auto ex = lease.conn ? lease.conn->executor() : pool->NextExecutor();
    std::exception_ptr fault;
    try {
      err = co_await asio::co_spawn(ex, Listen(pool, Borrowed(pool, std::move(lease.conn)), handler),
                                    asio::use_awaitable);
    } catch (...) {
      fault = std::current_exception();
    }
    if (fault) err = Error(utils::FaultText(fault));
  }
  if (pool->IsClosed()) co_return;
  log::Release("Subscribe error %v", err);
  auto ex = pool->NextExecutor();
  utils::Go(ex, RetryLater(std::move(pool), std::move(handler)), "redis.Subscribe");
}

asio::awaitable<void> PublishTask(std::shared_ptr<Impl> pool, std::string text) {
  co_await Do(std::move(pool), Cmd("PUBLISH", std::string(kChannel), std::move(text)));
}

}  // namespace

Pool::Pool(Options options) : impl_(std::make_shared<Impl>(std::move(options))) {}
Pool::~Pool() { Close(); }

void Pool::Close() { impl_->Close(); }

const Options& Pool::options() const { return impl_->opts; }

int Pool::OpenCount() const {
  std::lock_guard lk(impl_->mu);
  return impl_->open;
}

int Pool::IdleCount() const {
  std::lock_guard lk(impl_->mu);
  return static_cast<int>(impl_->idle.size());
}

// The process-wide pool.

namespace {
std::mutex g_pool_mu;
// Set once and never dropped, not even by the exit handlers: worker tasks (the subscription)
// may still reach it while a returning main destroys the statics.
std::shared_ptr<Pool>& g_pool = *new std::shared_ptr<Pool>();
}  // namespace

void InitPool(std::string address, std::string password, int db) {
  Options o;
  o.address = std::move(address);
  o.password = std::move(password);
  o.db = db;
  InitPool(std::move(o));
}

void InitPool(Options options) {
  std::lock_guard lk(g_pool_mu);
  if (g_pool) {
    log::Release("redis.InitPool already inited");
    return;
  }
  log::Release("redis.InitPool addr=%v db=%v", options.address, options.db);
  g_pool = std::make_shared<Pool>(std::move(options));
}

std::shared_ptr<Pool> RedisClient() {
  std::lock_guard lk(g_pool_mu);
  return g_pool;
}

// The pool an operation uses; null before InitPool.
std::shared_ptr<Pool::Impl> ImplOf(Pool* pool) {
  if (pool != nullptr) return pool->impl_;
  auto p = RedisClient();
  return p ? p->impl_ : nullptr;
}

// The operations of a session.

namespace {

std::pair<std::string, Error> GetResult(Result r) {
  if (!r.err && r.reply.type != Reply::Type::Nil && !IsText(r.reply)) r.err = Error("redis: unexpected reply to GET");
  if (r.err) return {"", r.err};
  return {IsText(r.reply) ? std::move(r.reply.str) : std::string(), Error()};
}

}  // namespace

Session::Session(Pool* pool) : state_(std::make_shared<State>()) { state_->pool = ImplOf(pool); }

// The connection goes back with the State: now, or when a command still in flight lets go of it.
Session::~Session() = default;

void Session::Release() { state_->lease.reset(); }

asio::awaitable<std::pair<std::string, bool>> Session::String_Get(std::string key) {
  Result r = co_await One(state_, Cmd("GET", std::move(key)));
  if (r.err || !IsText(r.reply)) co_return std::pair<std::string, bool>{"", true};
  co_return std::pair<std::string, bool>{std::move(r.reply.str), true};
}

asio::awaitable<std::pair<std::string, Error>> Session::String_GetChecked(std::string key) {
  Result r = co_await One(state_, Cmd("GET", std::move(key)));
  co_return GetResult(std::move(r));
}

asio::awaitable<std::vector<std::pair<std::string, Error>>> Session::String_GetManyChecked(std::vector<std::string> keys) {
  std::vector<std::pair<std::string, Error>> out;
  if (keys.empty()) co_return out;
  std::vector<std::vector<std::string>> commands;
  commands.reserve(keys.size());
  for (auto& key : keys) commands.push_back(Cmd("GET", std::move(key)));
  std::vector<Result> results = co_await RunSession(state_, std::move(commands));
  out.reserve(results.size());
  for (auto& r : results) out.push_back(GetResult(std::move(r)));
  co_return out;
}

asio::awaitable<std::int64_t> Session::String_GetInt(std::string key) {
  Result r = co_await One(state_, Cmd("GET", std::move(key)));
  if (r.err) co_return 0;
  if (r.reply.type == Reply::Type::Integer) co_return r.reply.integer;
  if (!IsText(r.reply)) co_return 0;
  co_return ParseDecimal(r.reply.str);
}

asio::awaitable<bool> Session::String_Set(std::string key, std::string value) {
  Result r = co_await One(state_, Cmd("SET", key, value));
  if (r.err) {
    log::Release("String_Set key=%v value=%v err=%v", key, value, r.err);
    co_return false;
  }
  co_return true;
}

asio::awaitable<bool> Session::String_SetEx(std::string key, std::string value, std::int64_t seconds) {
  Result r = co_await One(state_, Cmd("SETEX", key, std::to_string(seconds), std::move(value)));
  if (r.err) {
    log::Release("String_SetEx key=%v seconds=%v err=%v", key, seconds, r.err);
    co_return false;
  }
  co_return true;
}

asio::awaitable<void> Session::Key_Del(std::string key) {
  Result r = co_await One(state_, Cmd("DEL", key));
  if (r.err) log::Release("Key_Del key=%v err=%v", key, r.err);
}

asio::awaitable<std::vector<std::string>> Session::Key_GetKeys(std::string pattern) {
  Result r = co_await One(state_, Cmd("KEYS", pattern));
  Error err = r.err;
  if (!err && r.reply.type != Reply::Type::Array) err = Error("redis: unexpected reply to KEYS");
  if (err) {
    log::Release("Key_GetKeys key=%v err=%v", pattern, err);
    co_return std::vector<std::string>{};
  }
  std::vector<std::string> keys;
  keys.reserve(r.reply.elements.size());
  for (auto& e : r.reply.elements) keys.push_back(std::move(e.str));
  co_return keys;
}

// The one-command operations: a session of their own.

asio::awaitable<std::pair<std::string, bool>> String_Get(std::string key, Pool* pool) {
  Session s(pool);
  auto got = co_await s.String_Get(std::move(key));
  co_return got;
}

asio::awaitable<std::pair<std::string, Error>> String_GetChecked(std::string key, Pool* pool) {
  Session s(pool);
  auto got = co_await s.String_GetChecked(std::move(key));
  co_return got;
}

asio::awaitable<std::vector<std::pair<std::string, Error>>> String_GetManyChecked(std::vector<std::string> keys,
                                                                                  Pool* pool) {
  Session s(pool);
  auto got = co_await s.String_GetManyChecked(std::move(keys));
  co_return got;
}

asio::awaitable<std::int64_t> String_GetInt(std::string key, Pool* pool) {
  Session s(pool);
  const std::int64_t got = co_await s.String_GetInt(std::move(key));
  co_return got;
}

asio::awaitable<bool> String_Set(std::string key, std::string value, Pool* pool) {
  Session s(pool);
  const bool done = co_await s.String_Set(std::move(key), std::move(value));
  co_return done;
}

asio::awaitable<bool> String_SetEx(std::string key, std::string value, std::int64_t seconds, Pool* pool) {
  Session s(pool);
  const bool done = co_await s.String_SetEx(std::move(key), std::move(value), seconds);
  co_return done;
}

asio::awaitable<void> Key_Del(std::string key, Pool* pool) {
  Session s(pool);
  co_await s.Key_Del(std::move(key));
}

asio::awaitable<std::vector<std::string>> Key_GetKeys(std::string pattern, Pool* pool) {
  Session s(pool);
  auto keys = co_await s.Key_GetKeys(std::move(pattern));
  co_return keys;
}

void Publish(std::string text, Pool* pool) {
  auto impl = ImplOf(pool);
  if (!impl) return;
  auto ex = impl->NextExecutor();
  utils::Go(ex, PublishTask(std::move(impl), std::move(text)), "redis.Publish");
}

asio::awaitable<void> Subscribe(ChannelHandler handler, Pool* pool) {
  if (auto impl = ImplOf(pool)) {
    co_await SubscribeOnce(std::move(impl), std::move(handler));
    co_return;
  }
  // Subscribed before the pool exists: try again later, as after any failure.
  log::Release("Subscribe error %v", Error(kNotInited));
  asio::steady_timer timer(co_await asio::this_coro::executor, Options{}.subscribe_retry);
  co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
  auto ex = runtime::Default().Next().get_executor();
  utils::Go(ex, Subscribe(std::move(handler)), "redis.Subscribe");
}

}  // namespace tidedeck::redis
