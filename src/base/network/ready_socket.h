#pragma once

// A TCP socket with a readiness wait that costs no system call.
//
// asio's async_wait on a socket re-arms its edge-triggered epoll registration (an epoll_ctl)
// on every wait, and its async_read_some first tries a read that, on a socket just drained,
// only learns that nothing is there. The reactor knows better: every event for the socket sets
// its flag that a read may be tried at once, and only a read operation that reports itself
// exhausted clears it. WaitReadable starts a read operation that is exhausted as soon as it is
// performed: when an event came since the last wait completed, it completes at once (posted,
// never inline); otherwise it is queued without a system call and completes at the next event
// (or with an error when the socket closes). The socket and its io_context are used from that
// io_context's thread only.
//
// When it is safe to wait: the registration is edge-triggered, so an event only says that
// something arrived since the last one, and bytes and the peer's end of stream that arrive
// close together come as one event. A read that returns fewer bytes than it asked for has
// taken everything there was at that moment, but the end of stream may already be there
// behind it, and no further event will announce it. Only a read that would block proves that
// the socket is empty: anything that arrives after it (bytes, the end, an error) raises a new
// event, and the flag above keeps an event that comes before the wait is queued. So a reader
// reads with ReadSome until it would block (or returns the end) and only then waits; this
// costs one read that finds nothing per wake-up, as asio's own reads do.
#include <boost/asio/async_result.hpp>
#include <boost/asio/detail/reactor.hpp>
#include <boost/asio/detail/reactor_op.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/query.hpp>

#include <cstddef>
#include <memory>
#include <utility>

namespace tidedeck::network {

class ReadySocket : public boost::asio::ip::tcp::socket {
 public:
  using error_code = boost::system::error_code;

  explicit ReadySocket(boost::asio::ip::tcp::socket&& s) : boost::asio::ip::tcp::socket(std::move(s)) {}
  explicit ReadySocket(const boost::asio::any_io_executor& ex) : boost::asio::ip::tcp::socket(ex) {}

  // handler(error_code), called on the socket's io_context thread.
  template <class Handler>
  void WaitReadable(Handler handler) {
    auto& impl = this->impl_.get_implementation();
    auto& reactor = boost::asio::use_service<boost::asio::detail::reactor>(
        boost::asio::query(get_executor(), boost::asio::execution::context));
    auto* op = new Op<Handler>(std::move(handler));
    reactor.start_op(boost::asio::detail::reactor::read_op, impl.socket_, impl.reactor_data_, op, false, true);
  }

  // The same as an asynchronous operation: void(error_code).
  template <class Token>
  auto AsyncWaitReadable(Token&& token) {
    return boost::asio::async_initiate<Token, void(error_code)>(
        [this](auto handler) {
          WaitReadable([h = std::move(handler)](error_code ec) mutable { std::move(h)(ec); });
        },
        token);
  }

  // One read that never blocks: would_block when nothing is there, eof at the end of
  // stream. drained tells whether the socket is known to be empty now (the read would
  // block), so that the next read must wait first; a short read leaves it false.
  std::size_t ReadSome(void* data, std::size_t size, error_code& ec, bool& drained) {
    if (!non_blocking()) non_blocking(true, ec);
    ec.clear();
    const std::size_t n = read_some(boost::asio::buffer(data, size), ec);
    drained = ec == boost::asio::error::would_block || ec == boost::asio::error::try_again;
    return drained ? 0 : n;
  }

 private:
  template <class Handler>
  class Op final : public boost::asio::detail::reactor_op {
   public:
    explicit Op(Handler h) : reactor_op(error_code(), &Op::Perform, &Op::Complete), handler_(std::move(h)) {}

   private:
    static status Perform(reactor_op*) { return done_and_exhausted; }
    // owner is null when the io_context is destroyed with the wait pending: no call then.
    static void Complete(void* owner, boost::asio::detail::operation* base, const error_code&, std::size_t) {
      std::unique_ptr<Op> op(static_cast<Op*>(base));
      if (owner == nullptr) return;
      Handler h = std::move(op->handler_);
      const error_code ec = op->ec_;
      op.reset();
      h(ec);
    }

    Handler handler_;
  };
};

// The most one turn of a connection's reader takes in before it lets the io_context run the
// others: a peer that keeps sending never holds its worker.
inline constexpr std::size_t kReadTurnBytes = 64 * 1024;

inline bool WouldBlock(const boost::system::error_code& ec) {
  return ec == boost::asio::error::would_block || ec == boost::asio::error::try_again;
}

}  // namespace tidedeck::network
