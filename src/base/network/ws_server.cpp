#include "base/network/ws_server.h"

#include <openssl/ssl.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <array>
#include <atomic>
#include <type_traits>
#include <mutex>
#include <optional>

#include "base/log/log.h"
#include "base/network/listen.h"
#include "base/network/ready_socket.h"
#include "base/network/socket_options.h"
#include "base/network/ws_frame.h"
#include "base/monitor/monitor.h"
#include "base/runtime/runtime.h"
#include "base/utils/fault.h"
#include "base/utils/frames.h"
#include "base/utils/openssl_init.h"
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
// After the peer's close frame, how long the answers to what it sent before may take: the
// reply to its close waits for the handler's Close or Destroy, at most this long.
constexpr auto kPeerCloseAnswerTime = 5s;
// At most this many queued messages, or about this many bytes, go out in one write.
constexpr std::size_t kBatchMessages = 32;
constexpr std::size_t kBatchBytes = 64 * 1024;

TCPAddr ToAddr(const tcp::endpoint& ep) {
  auto ip = ep.address();
  if (ip.is_v6() && ip.to_v6().is_v4_mapped()) ip = asio::ip::make_address_v4(asio::ip::v4_mapped, ip.to_v6());
  return TCPAddr{ip.to_string(), ep.port()};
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

// Plain connections are served on the bare socket, TLS ones on a TLS stream over it.
using PlainStream = tcp::socket;
using TlsStream = asio::ssl::stream<tcp::socket>;

tcp::socket& Lowest(PlainStream& s) { return s; }
tcp::socket& Lowest(TlsStream& s) { return s.next_layer(); }

// A plain connection reads into its worker thread's buffer, after a wait for readiness that
// holds no buffer; only bytes past the message handed over are kept, by the connection.
constexpr std::size_t kScratchSize = 16 * 1024;
char* Scratch() {
  thread_local const std::unique_ptr<char[]> buf(new char[kScratchSize]);
  return buf.get();
}
// A TLS read is a pending operation with its buffer (the TLS stream may hold decrypted bytes
// that no socket wait would see), so a TLS connection keeps a buffer of this size.
constexpr std::size_t kTlsReadSize = 2048;

// One accepted connection over Stream (PlainStream or TlsStream), after the upgrade: frames
// are read and written here (ws_frame.h).
//
// The reader runs only while a ReadMsg waits: an idle plain connection holds its socket's
// readiness wait and nothing else. Pings are answered with pongs; a protocol fault or the
// peer's close frame sends a close frame, then the socket is shut down in order (at most
// kCloseFrameTimeout), then the waiting read fails. The peer's close frame fails the read at
// once, but the reply to it waits until the handler has answered what was read before (its
// Close or Destroy, at most kPeerCloseAnswerTime): the requests sent before the close are
// answered, then the close frame goes.
//
// The writer is a chain of write completions that runs only while there is something to
// send: it costs nothing on an idle connection. Each write takes every message queued by
// then (up to kBatchMessages or about kBatchBytes), each still its own frame. Control frames
// (pong, close) go out before the next queued messages; nothing goes out after a close frame.
template <class Stream>
class Conn final : public WSConn, public std::enable_shared_from_this<Conn<Stream>> {
  static constexpr bool kTls = std::is_same_v<Stream, TlsStream>;
  using Socket = std::conditional_t<kTls, TlsStream, ReadySocket>;

 public:
  Conn(Stream&& stream, asio::io_context::executor_type ex, std::size_t capacity, bool binary,
       std::uint64_t max_msg, TCPAddr local, TCPAddr remote, std::string early)
      : stream_(std::move(stream)),
        ex_(ex),
        capacity_(capacity),
        local_(std::move(local)),
        remote_(std::move(remote)),
        opcode_(binary ? ws::kBinary : ws::kText),
        reader_(max_msg),
        pending_(std::move(early)) {
    if constexpr (!kTls) {
      error_code ec;
      stream_.non_blocking(true, ec);
    }
  }

  asio::awaitable<std::pair<std::string, Error>> ReadMsg() override {
    return asio::async_initiate<const asio::use_awaitable_t<>&, void(std::pair<std::string, Error>)>(
        [self = this->shared_from_this()](auto handler) {
          auto ex = asio::get_associated_executor(handler, self->ex_);
          auto h = std::make_shared<decltype(handler)>(std::move(handler));
          self->startRead([h, ex](std::string data, Error err) {
            asio::dispatch(ex, [h, result = std::make_pair(std::move(data), std::move(err))]() mutable {
              std::move(*h)(std::move(result));
            });
          });
        },
        asio::use_awaitable);
  }

  void AsyncReadMsg(ReadHandler done) override { startRead(std::move(done)); }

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
      std::unique_lock lk(mu_);
      if (!held_close_.empty()) return answerPeerClose(lk);
      if (close_flag_) return;
      start = doWrite(std::string(), true);
      log::Debug("wsConn.Close()");
      close_flag_ = true;
    }
    if (start) startWriter();
  }

  // After the peer's close frame the peer waits for the reply: what is queued goes first, as
  // on Close.
  void Destroy() override {
    bool start = false;
    {
      std::unique_lock lk(mu_);
      if (!held_close_.empty()) return answerPeerClose(lk);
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
  enum class Writer : std::uint8_t { idle, running, done };
  enum class Reading : std::uint8_t { open, closing, done };

  // What a failed connection keeps: the close's time limit and the error of every later read.
  struct Failure {
    explicit Failure(asio::io_context::executor_type ex) : timer(ex) {}
    asio::steady_timer timer;
    Error err;
  };

  // ---- reader (on the executor) ----

  void startRead(ReadHandler handler) {
    if (!ex_.running_in_this_thread()) {
      asio::post(ex_, [self = this->shared_from_this(), h = std::move(handler)]() mutable {
        self->startRead(std::move(h));
      });
      return;
    }
    handler_ = std::move(handler);
    if (reading_ == Reading::done) {
      deliver(std::string(), failure_->err, true);
      return;
    }
    if (reading_ == Reading::open) pump(true);
  }

  // Hands the message or the error to the waiting reader: posted when the read was just asked
  // for (never on the caller's stack), at once from a completion.
  void deliver(std::string data, Error err, bool initiating) {
    ReadHandler h = std::move(handler_);
    handler_ = nullptr;
    if (!h) return;
    if (initiating) {
      asio::post(ex_, [h = std::move(h), data = std::move(data), err = std::move(err)]() mutable {
        h(std::move(data), std::move(err));
      });
    } else {
      h(std::move(data), std::move(err));
    }
  }

  // closed: the peer's close frame, whose reply waits for the handler (the read fails now).
  enum class Fed : std::uint8_t { more, message, failing, closed };
  struct FeedResult {
    std::size_t used;
    Fed what;
  };

  // Parses a chunk until a whole message (kept in ready_) or a fault; control frames are
  // answered on the way.
  FeedResult feed(const char* p, std::size_t n) {
    std::size_t used = 0;
    for (;;) {
      const auto step = reader_.Feed(p + used, n - used);
      used += step.used;
      switch (step.event) {
        case ws::FrameReader::Event::kMore:
          return {used, Fed::more};
        case ws::FrameReader::Event::kMessage:
          ready_ = reader_.TakeMessage();
          return {used, Fed::message};
        case ws::FrameReader::Event::kPing:
          sendControl(ws::PongFrame(reader_.TakeControl()));
          break;
        case ws::FrameReader::Event::kPong:
          reader_.TakeControl();
          break;
        case ws::FrameReader::Event::kClose: {
          reader_.TakeControl();
          const std::uint16_t code = reader_.PeerCode() != 0 ? reader_.PeerCode() : std::uint16_t{ws::kCloseNormal};
          return {used, peerClosed(code) ? Fed::closed : Fed::failing};
        }
        case ws::FrameReader::Event::kFail:
          failRead(reader_.FailCode(), Error(reader_.FailText()));
          return {used, Fed::failing};
      }
    }
  }

  void releasePending() {
    std::string().swap(pending_);
    pending_off_ = 0;
  }

  // Reads until a message is whole, the connection fails, or bytes must be waited for. One
  // turn reads at most kReadTurnBytes; a peer that sends more without completing a message (a
  // stream of control frames or empty fragments) waits behind the other work of the
  // io_context before its next turn.
  void pump(bool initiating) {
    std::size_t budget = kReadTurnBytes;
    for (;;) {
      if (pending_off_ < pending_.size()) {
        const auto r = feed(pending_.data() + pending_off_, pending_.size() - pending_off_);
        pending_off_ += r.used;
        if (pending_off_ == pending_.size() || r.what == Fed::failing) releasePending();
        if (r.what == Fed::message) return deliver(std::exchange(ready_, std::string()), Error(), initiating);
        if (r.what == Fed::closed) return deliver(std::string(), failure_->err, initiating);
        if (r.what == Fed::failing) return;
      }
      if constexpr (kTls) {
        return readTls();
      } else {
        if (budget == 0) return nextTurn();
        error_code ec;
        char* scratch = Scratch();
        const std::size_t got = stream_.read_some(asio::buffer(scratch, std::min(kScratchSize, budget)), ec);
        // Only a read that would block shows the socket empty (see ready_socket.h).
        if (WouldBlock(ec)) return waitReadable();
        if (ec) return failRead(0, Error(ec.message()));
        budget -= got;
        const auto r = feed(scratch, got);
        // Bytes past the message (or past a control frame's answer) wait for the next read.
        if (r.what != Fed::failing && r.what != Fed::closed && r.used < got)
          pending_.assign(scratch + r.used, got - r.used);
        if (r.what == Fed::message) return deliver(std::exchange(ready_, std::string()), Error(), initiating);
        if (r.what == Fed::closed) return deliver(std::string(), failure_->err, initiating);
        if (r.what == Fed::failing) return;
      }
    }
  }

  void waitReadable() {
    stream_.WaitReadable([self = this->shared_from_this()](error_code ec) {
      if (self->reading_ != Reading::open) return;
      if (ec) return self->failRead(0, Error(ec.message()));
      self->pump(false);
    });
  }

  // The reader goes on after what else the io_context has to run.
  void nextTurn() {
    asio::post(ex_, [self = this->shared_from_this()] {
      if (self->reading_ == Reading::open) self->pump(false);
    });
  }

  void readTls() {
    const std::size_t have = pending_.size();
    pending_.resize(have + kTlsReadSize);
    stream_.async_read_some(asio::buffer(pending_.data() + have, kTlsReadSize),
                            [self = this->shared_from_this(), have](error_code ec, std::size_t got) {
                              self->pending_.resize(have + got);
                              if (self->reading_ != Reading::open) return;
                              if (ec) return self->failRead(0, Error(ec.message()));
                              self->pump(false);
                            });
  }

  // The read side has failed or the peer closed: with code, a close frame goes out first and
  // the socket is shut down in order; without, the socket closes at once. The close frame
  // answering the peer's close (after_queue) follows the messages queued by then, so the
  // requests read before it are answered; on a fault what was queued is dropped. The waiting
  // read gets err at the end.
  void failRead(std::uint16_t code, Error err, bool after_queue = false) {
    if (reading_ != Reading::open) return;
    reading_ = Reading::closing;
    releasePending();
    failure_ = std::make_unique<Failure>(ex_);
    failure_->err = std::move(err);
    bool start = false;
    {
      std::lock_guard lk(mu_);
      if (code == 0 || writer_ == Writer::done || queue_closed_ || socket_closing_) {
        closeSocketLocked();
        code = 0;
      } else if (after_queue) {
        last_close_ = ws::CloseFrame(code);
        close_flag_ = true;
        start = claimWriterLocked();
      } else {
        // What was queued is dropped: the close frame is the last frame.
        ctl_next_ = ws::CloseFrame(code);
        close_next_ = true;
        close_flag_ = true;
        queue_.clear();
        out_ready_ = false;
        end_queued_ = false;
        start = claimWriterLocked();
      }
    }
    if (code == 0) return finishRead();
    failure_->timer.expires_after(kCloseFrameTimeout);
    failure_->timer.async_wait([self = this->shared_from_this()](error_code ec) {
      if (ec) return;
      std::lock_guard lk(self->mu_);
      self->closeSocketLocked();
    });
    if (start) startWriter();
  }

  // The peer's close frame: the read fails, the connection stops reading, and the reply waits
  // (held_close_) while the handler answers what it read before; its Close or Destroy, or
  // kPeerCloseAnswerTime, sends it after what is queued by then. True when the reply waits
  // and the read is to fail now; false when the connection closes as on any failed read.
  bool peerClosed(std::uint16_t code) {
    Error err("websocket: closed by the peer");
    bool hold;
    {
      std::lock_guard lk(mu_);
      // A handler that closed already, or a connection that is going: as before.
      hold = !close_flag_ && writer_ != Writer::done && !queue_closed_ && !socket_closing_;
      if (hold) held_close_ = ws::CloseFrame(code);
    }
    if (!hold) {
      failRead(code, std::move(err), true);
      return false;
    }
    reading_ = Reading::closing;
    releasePending();
    failure_ = std::make_unique<Failure>(ex_);
    failure_->err = std::move(err);
    armCloseTimer(kPeerCloseAnswerTime);
    return true;
  }

  // The time limit of a closing connection: the held reply then goes at once; once it went,
  // the socket closes at the end of the limit.
  void armCloseTimer(std::chrono::steady_clock::duration limit) {
    failure_->timer.expires_after(limit);
    failure_->timer.async_wait([self = this->shared_from_this()](error_code ec) {
      if (ec) return;
      std::unique_lock lk(self->mu_);
      if (!self->held_close_.empty()) return self->answerPeerClose(lk);
      self->closeSocketLocked();
    });
  }

  // Sends the held reply to the peer's close behind what is queued; nothing more is written
  // after it. Releases the lock.
  void answerPeerClose(std::unique_lock<std::mutex>& lk) {
    last_close_ = std::exchange(held_close_, std::string());
    close_flag_ = true;
    const bool start = claimWriterLocked();
    lk.unlock();
    if (start) startWriter();
    // The orderly shutdown that follows gets the usual limit from now.
    asio::post(ex_, [self = this->shared_from_this()] {
      if (self->reading_ == Reading::closing) self->armCloseTimer(kCloseFrameTimeout);
    });
  }

  // After the close frame went out: the orderly shutdown (TLS close_notify, then the TCP
  // send side, then the peer's end of stream), then the read ends.
  void onCloseFrameWritten(error_code ec) {
    if (ec || reading_ != Reading::closing) return finishRead();
    using websocket::async_teardown;
    auto done = [self = this->shared_from_this()](error_code) { self->finishRead(); };
    if constexpr (kTls) {
      async_teardown(beast::role_type::server, stream_, std::move(done));
    } else {
      async_teardown(beast::role_type::server, Lowest(stream_), std::move(done));
    }
  }

  void finishRead() {
    if (reading_ == Reading::done) return;
    reading_ = Reading::done;
    failure_->timer.cancel();
    {
      std::lock_guard lk(mu_);
      closeSocketLocked();
    }
    deliver(std::string(), failure_->err, true);
  }

  // Queues a control frame ahead of the data; while closing nothing more is answered.
  void sendControl(std::string frame) {
    bool start;
    {
      std::lock_guard lk(mu_);
      if (close_next_ || !last_close_.empty() || writer_ == Writer::done || queue_closed_ || socket_closing_) return;
      // A newer ping's pong replaces one not yet sent.
      ctl_next_ = std::move(frame);
      start = claimWriterLocked();
    }
    if (start) startWriter();
  }

  // ---- writer ----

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

  // The idle writer starts on the connection's executor once the caller's handler is done,
  // also on the connection's own thread: what that handler writes after the first message
  // (a reply and its pushes) then leaves in the same write. A message handed over while a
  // write is in flight waits in the queue and goes out with the others queued behind it.
  void startWriter() {
    asio::post(ex_, [self = this->shared_from_this()] { self->writeNext(); });
  }

  // On the executor: writes the pending control frame or the next queued message, or goes
  // idle, or ends the writer (end marker, closed queue, failed write).
  void writeNext() {
    bool framed = false;  // out_ holds whole frames, headers included
    bool control = false;
    bool closing = false;
    bool ended = false;
    {
      std::lock_guard lk(mu_);
      // After Destroy or a drop nothing more goes out, even what Close left queued.
      bool stop = queue_closed_ || socket_closing_;
      if (!stop && !ctl_next_.empty()) {
        ctl_out_ = std::exchange(ctl_next_, std::string());
        closing = std::exchange(close_next_, false);
        control = true;
      } else if (!stop && out_ready_) {
        out_ready_ = false;
      } else if (!stop && queue_.empty() && !last_close_.empty()) {
        ctl_out_ = std::exchange(last_close_, std::string());
        closing = true;
        control = true;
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
      // What queued up behind it goes out in the same write, each message its own frame.
      if (!stop && !control && !queue_.empty()) {
        std::string wire;
        appendFrame(wire, out_);
        for (std::size_t n = 1; !queue_.empty() && n < kBatchMessages && wire.size() < kBatchBytes; ++n)
          appendFrame(wire, queue_.pop());
        out_ = std::move(wire);
        framed = true;
      }
      if (stop) {
        endWriterLocked();
        ended = true;
      }
    }
    if (ended) {
      // A close frame that was waiting will not go out.
      if (reading_ == Reading::closing) finishRead();
      return;
    }
    if (control) {
      asio::async_write(stream_, asio::buffer(ctl_out_),
                        [self = this->shared_from_this(), closing](error_code ec, std::size_t) {
                          std::string().swap(self->ctl_out_);
                          if (closing) {
                            {
                              std::lock_guard lk(self->mu_);
                              self->writer_ = Writer::done;
                              self->queue_closed_ = true;
                              self->queue_.clear();
                            }
                            return self->onCloseFrameWritten(ec);
                          }
                          self->afterWrite(ec);
                        });
      return;
    }
    auto done = [self = this->shared_from_this()](error_code ec, std::size_t) { self->afterWrite(ec); };
    if (framed) {
      asio::async_write(stream_, asio::buffer(out_), std::move(done));
      return;
    }
    const std::size_t header = ws::EncodeHeader(out_header_, opcode_, out_.size());
    if constexpr (kTls) {
      // One TLS record for the whole frame.
      out_.insert(0, out_header_, header);
      asio::async_write(stream_, asio::buffer(out_), std::move(done));
    } else {
      const std::array<asio::const_buffer, 2> frame{asio::buffer(out_header_, header), asio::buffer(out_)};
      asio::async_write(stream_, frame, std::move(done));
    }
  }

  void appendFrame(std::string& wire, const std::string& msg) const {
    char header[ws::kMaxHeader];
    wire.append(header, ws::EncodeHeader(header, opcode_, msg.size()));
    wire.append(msg);
  }

  void afterWrite(error_code ec) {
    if (!ec) return writeNext();
    log::Debug("exiting write routine by WriteMessage error %v", ec.message());
    {
      std::lock_guard lk(mu_);
      endWriterLocked();
    }
    if (reading_ == Reading::closing) finishRead();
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
    close_next_ = false;
    std::string().swap(last_close_);
    std::string().swap(held_close_);
    std::string().swap(out_);
    std::string().swap(ctl_next_);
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
    Lowest(stream_).close(ec);
  }

  Socket stream_;
  const asio::io_context::executor_type ex_;
  const std::size_t capacity_;
  const TCPAddr local_;
  const TCPAddr remote_;
  const ws::Opcode opcode_;

  // The reader's, on the executor.
  ws::FrameReader reader_;
  ReadHandler handler_;       // the waiting read
  std::string pending_;       // bytes read past the last message (TLS: also the read buffer)
  std::size_t pending_off_ = 0;
  std::string ready_;         // a whole message on its way to the reader
  std::unique_ptr<Failure> failure_;
  Reading reading_ = Reading::open;

  // The writer's, on the executor: the frames in flight.
  std::string ctl_out_;
  char out_header_[ws::kMaxHeader] = {};

  std::mutex mu_;  // guards everything below; out_ is also used by the write in flight
  std::string out_;  // the message being written, or next to be written when out_ready_
  std::string ctl_next_;  // a control frame to go out before the next message
  bool close_next_ = false;  // ctl_next_ is the close frame
  std::string last_close_;  // the close frame that goes out once the queue is empty
  std::string held_close_;  // the reply to the peer's close, until the handler is done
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
  utils::InitOpenSsl();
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

// Ends an upgrade that takes too long: the socket is shut down, so that whatever waits on it
// ends. The descriptor is the connection's whichever stream object holds the socket by then.
class UpgradeDeadline {
 public:
  UpgradeDeadline(tcp::socket& socket, std::chrono::nanoseconds limit)
      : timer_(socket.get_executor()), fd_(socket.native_handle()) {
    Arm(limit);
  }
  ~UpgradeDeadline() { Disarm(); }
  UpgradeDeadline(const UpgradeDeadline&) = delete;
  UpgradeDeadline& operator=(const UpgradeDeadline&) = delete;

  void Arm(std::chrono::nanoseconds limit) {
    Disarm();
    expired_ = std::make_shared<bool>(false);
    timer_.expires_after(limit);
    // Not a reference to this: a handler already queued may run after the upgrade is over.
    timer_.async_wait([fd = fd_, flag = std::weak_ptr<bool>(expired_)](error_code ec) {
      auto expired = flag.lock();
      if (ec || !expired) return;
      *expired = true;
      ::shutdown(fd, SHUT_RDWR);
    });
  }
  void Disarm() {
    expired_.reset();
    timer_.cancel();
  }
  bool Expired() const { return expired_ && *expired_; }

 private:
  asio::steady_timer timer_;
  const int fd_;
  std::shared_ptr<bool> expired_;  // set when the time ran out; gone once disarmed
};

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
  asio::awaitable<void> Upgrade(Stream stream, asio::io_context& ctx, TCPAddr local, TCPAddr peer,
                                UpgradeDeadline& deadline);
};

namespace {

// A fault of the application's agent ends only its connection; it is logged with the stack.
void LogPanic(const TCPAddr& peer, std::exception_ptr e) {
  log::Error("http: panic serving %v: %v\n%v", peer, utils::FaultText(e), utils::Stack());
}

// The upgrade's coroutines, down to WSHandler::Upgrade, keep the upgrade deadline and the
// connection, types of this file, in their frames (base/utils/frames.h).
TIDEDECK_LOCAL_FRAMES_BEGIN

// Answers a request that is not upgraded, then closes: the send side first, so the
// client reads the answer before the connection goes away.
template <class Stream>
asio::awaitable<void> ReplyAndClose(Stream& stream, UpgradeDeadline& deadline, http::status status, unsigned version,
                                    std::string text) {
  http::response<http::string_body> res{status, version ? version : 11};
  res.set(http::field::content_type, "text/plain; charset=utf-8");
  res.set("X-Content-Type-Options", "nosniff");
  res.keep_alive(false);
  res.body() = std::move(text);
  res.prepare_payload();
  auto& socket = Lowest(stream);
  deadline.Arm(kCloseFrameTimeout);
  auto [ec, n] = co_await http::async_write(stream, res, use_tuple);
  if (!ec) {
    error_code ignored;
    socket.shutdown(tcp::socket::shutdown_send, ignored);
    // Drain what the client still sends (a request body) for a moment.
    std::array<char, 2048> sink;
    std::size_t total = 0;
    while (total < 256 * 1024) {
      auto [rec, got] = co_await socket.async_read_some(asio::buffer(sink), use_tuple);
      if (rec) break;
      total += got;
    }
  }
  error_code ignored;
  socket.close(ignored);
}

}  // namespace

asio::awaitable<void> WSHandler::Serve(tcp::socket sock, asio::io_context& ctx) {
  auto self = shared_from_this();
  error_code ec;
  auto peer = sock.remote_endpoint(ec);
  if (ec) co_return;
  auto local = sock.local_endpoint(ec);
  if (ec) co_return;
  // One deadline for the TLS handshake and the upgrade request.
  UpgradeDeadline deadline(sock, timeout);
  if (!tls) {
    co_await Upgrade(std::move(sock), ctx, ToAddr(local), ToAddr(peer), deadline);
    co_return;
  }
  TlsStream secure(std::move(sock), *tls);
  auto [hec] = co_await secure.async_handshake(asio::ssl::stream_base::server, use_tuple);
  if (hec) {
    log::Debug("http: TLS handshake error from %v: %v", ToAddr(peer), hec.message());
    co_return;
  }
  co_await Upgrade(std::move(secure), ctx, ToAddr(local), ToAddr(peer), deadline);
}

template <class Stream>
asio::awaitable<void> WSHandler::Upgrade(Stream stream, asio::io_context& ctx, TCPAddr local, TCPAddr peer,
                                         UpgradeDeadline& deadline) {
  beast::flat_buffer buf(kHeaderLimit + 1024);
  http::request_parser<http::empty_body> parser;
  parser.header_limit(kHeaderLimit);
  auto [rec, rn] = co_await http::async_read_header(stream, buf, parser, use_tuple);
  if (rec == http::error::header_limit) {
    co_await ReplyAndClose(stream, deadline, http::status::request_header_fields_too_large, 11,
                           "431 Request Header Fields Too Large");
    co_return;
  }
  if (rec) {
    if (!deadline.Expired() && rec != http::error::end_of_stream && rec != asio::error::eof &&
        rec != asio::error::connection_reset)
      co_await ReplyAndClose(stream, deadline, http::status::bad_request, 11, "400 Bad Request");
    co_return;
  }
  auto& req = parser.get();
  if (req.method_string() != "GET") {
    co_await ReplyAndClose(stream, deadline, http::status::method_not_allowed, req.version(), "Method not allowed\n");
    co_return;
  }

  // Beast answers the upgrade; the data phase is this file's own framing on the bare stream.
  websocket::stream<Stream> ws(std::move(stream));
  deadline.Disarm();
  ws.set_option(websocket::stream_base::timeout{timeout, websocket::stream_base::none(), false});
  // The upgrade answer names the hall, not the library and its version (Beast adds its own
  // Server field to an answer that has none).
  ws.set_option(websocket::stream_base::decorator([](websocket::response_type& res) {
    res.set(http::field::server, "tidedeck");
  }));
  auto [aec] = co_await ws.async_accept(req, use_tuple);
  if (aec) {
    log::Debug("upgrade error: %v", aec.message());
    co_return;
  }

  TCPAddr remote = peer;
  std::string_view real_ip(req["X-Real-IP"].data(), req["X-Real-IP"].size());
  if (!real_ip.empty() && Trusted(peer.IP)) remote.IP = ParseIP(real_ip).value_or(std::string());

  {
    std::unique_lock lk(mutexConns);
    if (conns >= maxConnNum) {
      lk.unlock();
      error_code ignored;
      beast::get_lowest_layer(ws).close(ignored);
      log::Debug("too many connections");
      co_return;
    }
    ++conns;
    g_open_connections.fetch_add(1, std::memory_order_relaxed);
  }

  // Bytes the client sent right behind its request are the start of its first frame.
  std::string early(static_cast<const char*>(buf.cdata().data()), buf.size());
  auto conn = std::make_shared<Conn<Stream>>(std::move(ws.next_layer()), ctx.get_executor(), pendingWriteNum, isBinary,
                                             maxMsgLen, std::move(local), std::move(remote), std::move(early));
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

TIDEDECK_LOCAL_FRAMES_END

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
    TuneAccepted(sock);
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
