// WebSocket load generator for echo servers on loopback.
//
//   ws_load --port P [--host 127.0.0.1] [--conns 1000] [--msgs 100] [--inflight 4]
//           [--size 64] [--threads 4] [--server-pid PID] [--connect-parallel 256]
//           [--settle-ms 1000] [--timeout-sec 120]
//
// Opens --conns connections (at most --connect-parallel handshakes at once), measures the
// server's RSS idle, then every connection sends --msgs binary messages of --size bytes
// with --inflight of them unanswered at a time and checks each echo. Prints key=value
// lines: throughput, latency and connect-time percentiles, errors, and the server's RSS
// before, with the idle connections, and after the load (per connection).
// Every phase is bounded by --timeout-sec.

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../load_common.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

// Drives an echo server through a connect phase and a load phase. The main thread spawns Connect
// coroutines across the workers, waits on the global atomic counters, then posts one Load
// coroutine per open connection to the worker that owns it. Samples gather in each worker without
// locks and are merged only after the threads have been joined. Errors come back in tuples through
// this token, so a failed operation becomes a count and not an exception.
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

struct Options {
  std::string host = "127.0.0.1";
  int port = 0;
  int conns = 1000;
  int msgs = 100;
  int inflight = 4;
  int size = 64;
  int threads = 4;
  int server_pid = 0;
  int connect_parallel = 256;
  int settle_ms = 1000;
  int timeout_sec = 120;
};

using WS = websocket::stream<beast::tcp_stream>;

struct Stats {
  std::mutex mu;
  std::vector<std::uint32_t> latency_us;
  std::vector<std::uint32_t> connect_us;
};

// One single-threaded context with the connections and samples that belong to it. Coroutines on
// ctx append to the vectors unlocked, which holds only while a single thread runs the context.
struct Worker {
  asio::io_context ctx{1};
  std::vector<std::unique_ptr<WS>> conns;  // only touched on ctx's thread
  std::vector<std::uint32_t> latency_us;
  std::vector<std::uint32_t> connect_us;
};

// The main thread raises g_in_handshake and Connect lowers it; the other counters are raised on
// worker threads and polled by the main thread's waits.
std::atomic<int> g_connected{0}, g_connect_failed{0}, g_in_handshake{0};
std::atomic<int> g_done{0}, g_load_errors{0}, g_bad_echo{0};
std::atomic<long> g_received{0};

// A monotonic clock, so a stamp sent out and read back in this process can be subtracted even if
// the wall clock is changed.
std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

asio::awaitable<void> Connect(Worker& w, const Options& o, tcp::endpoint ep) {
  auto start = Clock::now();
  auto ws = std::make_unique<WS>(w.ctx);
  auto& tcp_layer = beast::get_lowest_layer(*ws);
  // Set once, so the TCP connect and the WebSocket handshake share one time limit.
  tcp_layer.expires_after(std::chrono::seconds(o.timeout_sec));
  auto [cec] = co_await tcp_layer.async_connect(ep, use_tuple);
  if (!cec) {
    tcp_layer.socket().set_option(tcp::no_delay(true));
    auto [hec] = co_await ws->async_handshake(o.host, "/", use_tuple);
    cec = hec;
  }
  // Runs on success and on failure alike. A path that skipped it would hold its handshake slot for
  // good and stall the connect loop.
  g_in_handshake--;
  if (cec) {
    g_connect_failed++;
    co_return;
  }
  // Lifts the connect deadline, which would otherwise expire while the connection idles or carries
  // load.
  tcp_layer.expires_never();
  ws->binary(true);
  // Sends each message as one frame.
  ws->auto_fragment(false);
  w.connect_us.push_back(
      static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count()));
  w.conns.push_back(std::move(ws));
  // Raised after the push, so once the main thread sees the count the connection is already in
  // conns.
  g_connected++;
}

asio::awaitable<void> Load(Worker& w, WS& ws, const Options& o) {
  std::string out(static_cast<std::size_t>(o.size), 'x');
  beast::flat_buffer in;
  int sent = 0, got = 0;
  // Stamps the payload with 8 bytes of time and 4 bytes of sequence number, then writes it. All
  // sends share one buffer and the stream allows one write at a time, so each send must be awaited
  // before the next begins.
  auto send = [&]() -> asio::awaitable<bool> {
    std::int64_t t = NowNs();
    std::memcpy(out.data(), &t, sizeof t);
    std::memcpy(out.data() + sizeof t, &sent, sizeof sent);
    ++sent;
    auto [ec, n] = co_await ws.async_write(asio::buffer(out), use_tuple);
    co_return !ec;
  };
  bool ok = true;
  // Opens the window: with inflight 4 and msgs 100, four messages go out here, and each echo read
  // below releases one more until 100 are sent. With msgs 2 only two go out.
  for (int i = 0; ok && i < std::min(o.inflight, o.msgs); ++i) ok = co_await send();
  while (ok && got < o.msgs) {
    // Drops the previous echo, since a read appends to the buffer.
    in.clear();
    auto [ec, n] = co_await ws.async_read(in, use_tuple);
    if (ec) {
      ok = false;
      break;
    }
    std::int64_t t = 0;
    int seq = -1;
    auto data = in.cdata();
    // The size is checked before the stamp is copied out, so a short echo is counted as bad and
    // never read past its end. It yields no latency sample but still counts as received.
    if (data.size() != static_cast<std::size_t>(o.size)) {
      g_bad_echo++;
    } else {
      std::memcpy(&t, data.data(), sizeof t);
      std::memcpy(&seq, static_cast<const char*>(data.data()) + sizeof t, sizeof seq);
      // One connection delivers in order, so the echo numbered got must be the next to arrive.
      if (seq != got) g_bad_echo++;
      // Nanoseconds to whole microseconds: a round trip of 250900 ns is stored as 250.
      w.latency_us.push_back(static_cast<std::uint32_t>((NowNs() - t) / 1000));
    }
    ++got;
    g_received++;
    if (sent < o.msgs) ok = co_await send();
  }
  if (!ok) g_load_errors++;
  // Counted after a failure too, so the main thread does not wait for a connection that broke off.
  g_done++;
}

// Each call starts a fresh deadline, so a slow phase does not use up the next one's time.
bool WaitFor(const std::function<bool()>& cond, int timeout_sec) {
  return bench::WaitUntil(cond, Clock::now() + std::chrono::seconds(timeout_sec));
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string k = argv[i];
    const char* v = argv[i + 1];
    // The lower bounds below matter: size 16 leaves room for the 12-byte stamp, one thread keeps
    // the worker modulo valid, and an inflight of zero would send nothing while the reads waited.
    if (k == "--host") o.host = v;
    else if (k == "--port") o.port = std::atoi(v);
    else if (k == "--conns") o.conns = std::atoi(v);
    else if (k == "--msgs") o.msgs = std::atoi(v);
    else if (k == "--inflight") o.inflight = std::max(1, std::atoi(v));
    else if (k == "--size") o.size = std::max(16, std::atoi(v));
    else if (k == "--threads") o.threads = std::max(1, std::atoi(v));
    else if (k == "--server-pid") o.server_pid = std::atoi(v);
    else if (k == "--connect-parallel") o.connect_parallel = std::max(1, std::atoi(v));
    else if (k == "--settle-ms") o.settle_ms = std::atoi(v);
    else if (k == "--timeout-sec") o.timeout_sec = std::max(1, std::atoi(v));
  }
  auto addr = asio::ip::make_address(o.host);
  if (!addr.is_loopback()) {
    std::fprintf(stderr, "ws_load only sends to loopback addresses\n");
    return 2;
  }
  tcp::endpoint ep(addr, static_cast<unsigned short>(o.port));

  bench::WorkerThreads<Worker> pool(o.threads);
  auto& workers = pool.workers;

  long rss_before = bench::RssKiB(o.server_pid);

  // Connect, a bounded number of handshakes at a time.
  auto t0 = Clock::now();
  for (int i = 0; i < o.conns; ++i) {
    if (!WaitFor([&] { return g_in_handshake.load() < o.connect_parallel; }, o.timeout_sec)) break;
    // Counted here and not inside Connect, so coroutines that are queued but not yet running take
    // up a slot too.
    g_in_handshake++;
    Worker& w = *workers[static_cast<std::size_t>(i) % workers.size()];
    asio::co_spawn(w.ctx, Connect(w, o, ep), asio::detached);
  }
  // Failures count as finished attempts, so a refused connection does not hold up the phase.
  WaitFor([&] { return g_connected + g_connect_failed >= o.conns; }, o.timeout_sec);
  double connect_sec = std::chrono::duration<double>(Clock::now() - t0).count();

  std::this_thread::sleep_for(std::chrono::milliseconds(o.settle_ms));
  long rss_idle = bench::RssKiB(o.server_pid);

  // Load: every connection pipelines its messages.
  int started = 0;
  // Counts the connections that really opened, as only these will report to g_done.
  for (auto& w : workers) started += static_cast<int>(w->conns.size());
  auto t1 = Clock::now();
  for (auto& w : workers) {
    // The worker's own thread walks conns and starts the coroutines, keeping the vector on one
    // thread.
    asio::post(w->ctx, [&w = *w, &o] {
      for (auto& c : w.conns) asio::co_spawn(w.ctx, Load(w, *c, o), asio::detached);
    });
  }
  bool finished = WaitFor([&] { return g_done >= started; }, o.timeout_sec);
  double load_sec = std::chrono::duration<double>(Clock::now() - t1).count();

  std::this_thread::sleep_for(std::chrono::milliseconds(o.settle_ms));
  long rss_after = bench::RssKiB(o.server_pid);

  // Close every socket on its own thread, then stop.
  pool.CloseAndJoin();

  std::vector<std::uint32_t> lat, con;
  for (auto& w : workers) {
    lat.insert(lat.end(), w->latency_us.begin(), w->latency_us.end());
    con.insert(con.end(), w->connect_us.begin(), w->connect_us.end());
  }
  long received = g_received.load();
  int conns = g_connected.load();
  std::printf("conns=%d\n", conns);
  std::printf("connect_failed=%d\n", g_connect_failed.load());
  std::printf("connect_sec=%.3f\n", connect_sec);
  std::printf("connect_p50_us=%.0f\nconnect_p99_us=%.0f\n", bench::Percentile(con, 50),
              bench::Percentile(con, 99));
  std::printf("messages=%ld\n", received);
  std::printf("load_finished=%d\n", finished ? 1 : 0);
  std::printf("load_errors=%d\nbad_echo=%d\n", g_load_errors.load(), g_bad_echo.load());
  std::printf("load_sec=%.3f\n", load_sec);
  std::printf("throughput_msg_s=%.0f\n", load_sec > 0 ? static_cast<double>(received) / load_sec : 0.0);
  std::printf("latency_p50_us=%.0f\nlatency_p90_us=%.0f\nlatency_p99_us=%.0f\nlatency_max_us=%.0f\n",
              bench::Percentile(lat, 50), bench::Percentile(lat, 90), bench::Percentile(lat, 99),
              bench::Percentile(lat, 100));
  std::printf("rss_before_kib=%ld\nrss_idle_kib=%ld\nrss_after_kib=%ld\n", rss_before, rss_idle, rss_after);
  if (conns > 0) {
    // KiB to bytes per connection: growth of 40000 KiB over 1000 connections is 40000 * 1024 /
    // 1000 = 40960.
    std::printf("rss_idle_per_conn_b=%.0f\n", static_cast<double>(rss_idle - rss_before) * 1024 / conns);
    std::printf("rss_after_per_conn_b=%.0f\n", static_cast<double>(rss_after - rss_before) * 1024 / conns);
  }
  // Any failed connection, unfinished load or bad echo gives exit code 1; a non-loopback host gave
  // 2 above.
  return (g_connect_failed == 0 && finished && g_load_errors == 0 && g_bad_echo == 0) ? 0 : 1;
}
