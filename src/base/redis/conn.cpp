/*
 * Runs one Redis connection over an Asio socket, with hiredis turning commands into bytes and
 * received bytes into replies. Connect comes first; after that Do is a Send followed by one
 * Receive, while DoAll writes a whole batch and calls Receive once per command, so replies are
 * matched to commands by order alone. Socket and parse failures pass through Fail, which records
 * the first error in broken_ and closes the socket, and later calls then return that error without
 * touching it. Receive and TakeWhatIsThere share the reader, buf_ and drained_, which tells
 * whether to wait before the next read.
 */
#include "base/redis/conn.h"

#include <hiredis/hiredis.h>
#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <charconv>
#include <new>

#include "base/network/socket_options.h"
#include "base/utils/frames.h"

namespace tidedeck::redis {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

// Failures arrive as the first tuple element instead of an exception, so the coroutines here can
// turn them into an Error.
constexpr auto kUseTuple = asio::as_tuple(asio::use_awaitable);

// TCP keep-alive probes after 5 minutes of silence, then every 5 minutes, so a subscription
// on a peer that vanished without a word ends some day.
constexpr int kKeepAliveSeconds = 300;

// Copies the tree into our own Reply, because Receive frees the hiredis object straight
// afterwards. Arrays recurse, and an error inside an array stays an element of type Error. Types
// not listed, nil among them, become Nil.
Reply Convert(const redisReply* r) {
  Reply out;
  switch (r->type) {
    case REDIS_REPLY_STRING:
    case REDIS_REPLY_STATUS:
    case REDIS_REPLY_ERROR:
      out.type = r->type == REDIS_REPLY_STRING   ? Reply::Type::String
                 : r->type == REDIS_REPLY_STATUS ? Reply::Type::Status
                                                 : Reply::Type::Error;
      // The explicit length keeps values that contain zero bytes whole.
      out.str.assign(r->str, r->len);
      break;
    case REDIS_REPLY_INTEGER:
      out.type = Reply::Type::Integer;
      out.integer = r->integer;
      break;
    case REDIS_REPLY_ARRAY:
      out.type = Reply::Type::Array;
      out.elements.reserve(r->elements);
      for (size_t i = 0; i < r->elements; ++i) out.elements.push_back(Convert(r->element[i]));
      break;
    default:
      out.type = Reply::Type::Nil;
      break;
  }
  return out;
}


}  // namespace

// Splits without checking that the port is a number. "[::1]:6379" gives "::1" and "6379", ":6379"
// gives an empty host, and "::1:6379" is refused because an IPv6 host needs its brackets.
HostPort SplitHostPort(std::string_view address) {
  HostPort hp;
  if (!address.empty() && address.front() == '[') {
    auto close = address.find(']');
    if (close == std::string_view::npos) {
      hp.err = Error("address " + std::string(address) + ": missing ']' in address");
      return hp;
    }
    if (close + 1 >= address.size() || address[close + 1] != ':') {
      hp.err = Error("address " + std::string(address) + ": missing port in address");
      return hp;
    }
    hp.host = std::string(address.substr(1, close - 1));
    hp.port = std::string(address.substr(close + 2));
    return hp;
  }
  auto colon = address.rfind(':');
  if (colon == std::string_view::npos) {
    hp.err = Error("address " + std::string(address) + ": missing port in address");
    return hp;
  }
  // First and last colon differ, so there are at least two and the split would be ambiguous.
  if (address.find(':') != colon) {
    hp.err = Error("address " + std::string(address) + ": too many colons in address");
    return hp;
  }
  hp.host = std::string(address.substr(0, colon));
  hp.port = std::string(address.substr(colon + 1));
  return hp;
}

Conn::Conn(asio::any_io_executor ex) : executor_(ex), socket_(ex), reader_(redisReaderCreate()) {
  if (reader_ == nullptr) throw std::bad_alloc();
}

Conn::~Conn() { redisReaderFree(reader_); }

// Keeps only the first failure, so errors that merely follow from the closed socket do not hide
// the cause. The caller still gets back the error it passed in. Nothing clears broken_ again.
Error Conn::Fail(Error err) {
  if (broken_.IsNil()) broken_ = err;
  Close();
  return err;
}

// Closing does not set broken_ by itself; an operation pending at that moment ends with an error,
// and that path calls Fail.
void Conn::Close() {
  boost::system::error_code ig;
  socket_.close(ig);
}

Error Conn::MoveTo(asio::any_io_executor ex) {
  if (Broken()) return broken_;
  boost::system::error_code ec;
  // Read before the release: the new socket needs to be told IPv4 or IPv6, and afterwards the old
  // one has no descriptor to ask.
  const auto protocol = socket_.local_endpoint(ec).protocol();
  if (ec) return Fail(Error("redis: cannot move the connection: " + ec.message()));
  // From here until assign succeeds no socket object owns the descriptor, which is why a failed
  // assign closes it by hand.
  const auto fd = socket_.release(ec);
  if (ec) return Fail(Error("redis: cannot move the connection: " + ec.message()));
  tcp::socket moved(ex);
  moved.assign(protocol, fd, ec);
  if (ec) {
    ::close(fd);
    return Fail(Error("redis: cannot move the connection: " + ec.message()));
  }
  socket_ = network::ReadySocket(std::move(moved));
  executor_ = std::move(ex);
  // What was known about readiness belonged to the old socket, so the next read starts by waiting.
  drained_ = true;
  return Error();
}

// Connect keeps its Deadline and the lambda that ends it in its frame (base/utils/frames.h).
TIDEDECK_LOCAL_FRAMES_BEGIN
asio::awaitable<Error> Conn::Connect(std::string address, std::chrono::milliseconds timeout) {
  const std::string prefix = "dial tcp " + address + ": ";
  auto hp = SplitHostPort(address);
  if (hp.err) co_return Fail(Error("dial tcp: " + hp.err.Message()));
  if (hp.host.empty()) hp.host = "127.0.0.1";

  tcp::resolver resolver(executor_);
  asio::steady_timer timer(executor_);
  // The deadline closes whatever is pending. It touches this frame only while the dial is
  // still running: `done` is set before the frame goes on, and both run on one thread.
  struct Deadline {
    bool done = false;
    bool fired = false;
  };
  // Shared with the timer's handler, which may already be queued when the timer is cancelled and
  // then runs after this frame is gone. It must find `done` there before it touches the resolver
  // or the connection.
  auto deadline = std::make_shared<Deadline>();
  if (timeout.count() > 0) {
    timer.expires_after(timeout);
    timer.async_wait([this, &resolver, deadline](boost::system::error_code ec) {
      if (ec || deadline->done) return;
      deadline->fired = true;
      resolver.cancel();
      Close();
    });
  }
  auto finish = [&] {
    deadline->done = true;
    timer.cancel();
  };

  // An IP address needs no look-up (the resolver would take a round trip to its own thread).
  boost::system::error_code aec;
  auto ip = asio::ip::make_address(hp.host, aec);
  tcp::resolver::results_type endpoints;
  if (!aec) {
    unsigned port = 0;
    // The whole text must be a number up to 65535. "6379" is used directly, while "6379x", "70000"
    // or a service name leaves endpoints empty and goes to the resolver.
    auto [end, pec] = std::from_chars(hp.port.data(), hp.port.data() + hp.port.size(), port);
    if (pec == std::errc() && end == hp.port.data() + hp.port.size() && port <= 65535) {
      endpoints = tcp::resolver::results_type::create(tcp::endpoint(ip, static_cast<unsigned short>(port)), hp.host,
                                                       hp.port);
    }
  }
  if (endpoints.empty()) {
    auto [rec, found] = co_await resolver.async_resolve(hp.host, hp.port, kUseTuple);
    if (rec) {
      finish();
      // The deadline's cancel shows up as a look-up error, so `fired` is checked first to report a
      // time-out instead.
      if (deadline->fired) co_return Fail(Error(prefix + "i/o timeout"));
      co_return Fail(Error("dial tcp: lookup " + hp.host + ": " + rec.message()));
    }
    endpoints = std::move(found);
  }
  auto [cec, ep] = co_await asio::async_connect(socket_, endpoints, kUseTuple);
  finish();
  // Checked even when the connect reports success, since the deadline has closed the socket by
  // then. One timer covers look-up and connect together.
  if (deadline->fired) co_return Fail(Error(prefix + "i/o timeout"));
  if (cec) co_return Fail(Error(prefix + "connect: " + cec.message()));
  network::TuneConnection(socket_, kKeepAliveSeconds);
  co_return Error();
}
TIDEDECK_LOCAL_FRAMES_END

namespace {

// The command in the protocol's form, appended to out; false when it cannot be formatted.
bool AppendCommand(const std::vector<std::string>& args, std::string& out) {
  // These point into args, which must outlive the format call. {"GET", "a"} becomes
  // "*2\r\n$3\r\nGET\r\n$1\r\na\r\n"; the lengths let arguments hold any bytes.
  std::vector<const char*> argv;
  std::vector<size_t> lens;
  argv.reserve(args.size());
  lens.reserve(args.size());
  for (const auto& a : args) {
    argv.push_back(a.data());
    lens.push_back(a.size());
  }
  char* cmd = nullptr;
  int len = redisFormatCommandArgv(&cmd, static_cast<int>(argv.size()), argv.data(), lens.data());
  if (len < 0 || cmd == nullptr) return false;
  out.append(cmd, static_cast<size_t>(len));
  redisFreeCommand(cmd);
  return true;
}

}  // namespace

asio::awaitable<Error> Conn::Send(std::vector<std::string> args) {
  if (Broken()) co_return broken_;
  std::string cmd;
  // Nothing has been written yet, so the connection stays usable and Fail is not called.
  if (!AppendCommand(args, cmd)) co_return Error("redis: cannot format the command");
  auto [ec, n] = co_await asio::async_write(socket_, asio::buffer(cmd), kUseTuple);
  if (ec) co_return Fail(Error("write: " + ec.message()));
  co_return Error();
}

asio::awaitable<std::vector<Result>> Conn::DoAll(std::vector<std::vector<std::string>> commands) {
  std::vector<Result> results(commands.size());
  std::string out;
  for (const auto& args : commands) {
    // One bad command fails the whole batch before any byte is sent, which keeps commands and
    // replies in step.
    if (!AppendCommand(args, out)) {
      for (auto& r : results) r.err = Error("redis: cannot format the command");
      co_return results;
    }
  }
  Error err = broken_;
  if (!err) {
    auto [ec, n] = co_await asio::async_write(socket_, asio::buffer(out), kUseTuple);
    if (ec) err = Fail(Error("write: " + ec.message()));
  }
  for (auto& r : results) {
    if (err) {
      r.err = err;
      continue;
    }
    // An error reply from the server fails only its own entry and the loop reads on. Once the
    // connection breaks, each further Receive returns broken_ at once.
    Result got = co_await Receive();
    r = std::move(got);
  }
  co_return results;
}

asio::awaitable<Result> Conn::Receive() {
  for (;;) {
    if (Broken()) co_return Result{{}, broken_};
    void* raw = nullptr;
    // The reader is asked before the socket, because one read may have brought several replies. A
    // null raw means that the reply is still incomplete and more bytes are needed.
    if (redisReaderGetReply(reader_, &raw) != REDIS_OK) {
      co_return Result{{}, Fail(Error(std::string("redis: ") + reader_->errstr))};
    }
    if (raw != nullptr) {
      Result r;
      r.reply = Convert(static_cast<const redisReply*>(raw));
      freeReplyObject(raw);
      if (r.reply.type == Reply::Type::Error) r.err = Error(r.reply.str);
      // If this read breaks the connection, the reply already in r is still returned and the next
      // call sees the error.
      if (!drained_) TakeWhatIsThere();
      co_return r;
    }
    boost::system::error_code ec;
    if (drained_) std::tie(ec) = co_await socket_.AsyncWaitReadable(kUseTuple);
    const std::size_t n = ec ? 0 : socket_.ReadSome(buf_.data(), buf_.size(), ec, drained_);
    // No data after all: go round again, waiting first if drained_ is now set.
    if (network::WouldBlock(ec)) continue;
    if (ec) co_return Result{{}, Fail(Error(ec == asio::error::eof ? std::string("EOF") : "read: " + ec.message()))};
    if (redisReaderFeed(reader_, buf_.data(), n) != REDIS_OK) {
      co_return Result{{}, Fail(Error(std::string("redis: ") + reader_->errstr))};
    }
  }
}

void Conn::TakeWhatIsThere() {
  boost::system::error_code ec;
  const std::size_t n = socket_.ReadSome(buf_.data(), buf_.size(), ec, drained_);
  // Nothing more to take for now, and ec may only say that the read would have blocked, so it must
  // not count as a failure.
  if (drained_) return;
  if (ec) {
    Fail(Error(ec == asio::error::eof ? std::string("EOF") : "read: " + ec.message()));
    return;
  }
  if (redisReaderFeed(reader_, buf_.data(), n) != REDIS_OK) Fail(Error(std::string("redis: ") + reader_->errstr));
}

asio::awaitable<Result> Conn::Do(std::vector<std::string> args) {
  // Without a command on the wire no reply would come, so a failed Send must not go on to Receive.
  if (Error err = co_await Send(std::move(args))) co_return Result{{}, err};
  co_return co_await Receive();
}

}  // namespace tidedeck::redis
