// Session-scale load generator for the hall (and, for reference, a bare WebSocket echo server)
// on loopback.
//
//   session_load --port P --mode hall|echo [--conns 18000] [--pings 20] [--threads 4]
//                [--server-pid PID] [--connect-parallel 256] [--settle-ms 2000] [--timeout-sec 300]
//                [--latency-conns 512] [--latency-pings 400] [--latency-file F] [--after-ms 25000]
//                [--pairs 0] [--amount 100] [--peer-pid PID] [--accounts-file F] [--source-addrs 64]
//
// hall: first makes one account per connection with a device login ("loginByIMei", device
// "bench-<i>") and keeps its session token, closing that connection; then measures: every
// connection connects and logs in by token ("loginByToken"), the server's RSS idle, then every
// connection sends --pings "ping" messages one at a time and waits for each reply (other pushes
// are skipped), for the throughput; then --latency-conns of them, spread over all, send
// --latency-pings each the same way, for the round-trip time; with --pairs, every connection then
// sends one untimed pair, then that many "bankIn"/"bankOut" pairs of --amount, one request at a
// time, and waits for each answer (a reply whose RetCode is not 1 counts as refused), for the
// request throughput,
// latency and the CPU seconds the server (and --peer-pid, the platform) spent on them; then
// every connection closes and,
// --after-ms later, the server's RSS is read once more: its RSS before the connections, at its
// peak and after they closed, with where the resident memory sits (main heap, thread arenas,
// other anonymous memory). echo: the same without any login and without requests.
// --accounts-file gets the user id of every account made, one a line. Prints key=value lines.
// Connections come from --source-addrs loopback addresses, 127.0.0.1 and up (see BindSource).
// Every phase is bounded by --timeout-sec and every loop by its count.

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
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

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

struct Options {
  int port = 0;
  bool hall = true;
  int conns = 18000;
  int pings = 20;
  int threads = 4;
  int server_pid = 0;
  int connect_parallel = 256;
  int settle_ms = 2000;
  int timeout_sec = 300;
  std::string latency_file;  // every ping: phase ("all", "some"), sent (µs into it), round trip (µs)
  int latency_conns = 512;
  int latency_pings = 400;
  int after_ms = 25000;  // from the last close to the RSS after the burst
  int pairs = 0;         // "bankIn"/"bankOut" pairs per connection (hall only)
  int amount = 100;
  int peer_pid = 0;      // the platform, whose CPU time is read beside the server's
  std::string accounts_file;
  int source_addrs = 64;  // client addresses 127.0.0.1 .. 127.0.0.<n>; 1: 127.0.0.1 and the kernel's choice of port
};

void PrintResident(const char* when, const bench::Resident& r) {
  std::printf("heap_%s_kib=%ld\narenas_%s_kib=%ld\narena_heaps_%s=%ld\nanon_%s_kib=%ld\n", when, r.heap, when, r.arenas,
              when, r.arena_heaps, when, r.anon);
}

using WS = websocket::stream<beast::tcp_stream>;

struct Account {
  std::int64_t user_id = 0;
  std::string token;
};

struct Samples {
  std::vector<std::uint32_t> latency_us;
  std::vector<std::uint32_t> sent_at_us;  // since the phase began, for --latency-file
};

struct Worker {
  asio::io_context ctx{1};
  std::vector<std::unique_ptr<WS>> conns;  // only touched on ctx's thread
  Samples all;   // every connection pinging
  Samples some;  // --latency-conns of them pinging
  Samples req;   // every connection sending bank requests
};

std::atomic<int> g_in_flight{0}, g_ok{0}, g_failed{0}, g_done{0}, g_errors{0};
std::atomic<long> g_pongs{0}, g_answers{0}, g_refused{0};
Clock::time_point g_ping_start;

std::string Frame(const std::string& msg, const std::string& data) {
  std::string escaped;
  for (char c : data) {
    if (c == '"' || c == '\\') escaped += '\\';
    escaped += c;
  }
  return R"({"Msg":")" + msg + R"(","Data":")" + escaped + R"("})";
}

// The message name of a frame {"Msg":"name",...}.
std::string NameOf(const std::string& text) {
  const std::string key = R"("Msg":")";
  auto at = text.find(key);
  if (at == std::string::npos) return "";
  at += key.size();
  return text.substr(at, text.find('"', at) - at);
}

// A field inside the escaped Data text: \"Key\":value or \"Key\":\"value\".
std::string Field(const std::string& text, const std::string& key) {
  const std::string k = "\\\"" + key + "\\\":";
  auto at = text.find(k);
  if (at == std::string::npos) return "";
  at += k.size();
  if (text.compare(at, 2, "\\\"") == 0) {
    at += 2;
    return text.substr(at, text.find("\\\"", at) - at);
  }
  auto end = text.find_first_of(",}\\", at);
  return text.substr(at, end - at);
}

// The first failed dial of the run, on standard error.
void ReportFirstFailure(const char* step, const boost::system::error_code& ec) {
  static std::atomic<bool> reported{false};
  if (!reported.exchange(true)) std::fprintf(stderr, "session_load: %s failed: %s\n", step, ec.message().c_str());
}

// Connection i comes from the loopback address 127.0.0.(1 + i % --source-addrs), as clients of
// a real hall come from many addresses: from one address, the kernel's search for a free
// ephemeral port grows with every connection open or in TIME_WAIT (the account burst leaves
// as many), and in the end costs the load generator more than the logins.
boost::system::error_code BindSource(tcp::socket& s, const Options& o, int i) {
  boost::system::error_code ec;
  s.open(tcp::v4(), ec);
  if (ec) return ec;
  if (o.source_addrs <= 1) return ec;
  const int one = 1;
  ::setsockopt(s.native_handle(), IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof one);
  const auto k = static_cast<std::uint32_t>(i % o.source_addrs);
  s.bind(tcp::endpoint(asio::ip::address_v4(0x7f000001u + k), 0), ec);
  return ec;
}

asio::awaitable<std::unique_ptr<WS>> Dial(asio::io_context& ctx, tcp::endpoint ep, const Options& o, int i) {
  auto ws = std::make_unique<WS>(ctx);
  auto& layer = beast::get_lowest_layer(*ws);
  if (auto bec = BindSource(layer.socket(), o, i)) {
    ReportFirstFailure("bind", bec);
    co_return nullptr;
  }
  layer.expires_after(std::chrono::seconds(o.timeout_sec));
  auto [cec] = co_await layer.async_connect(ep, use_tuple);
  if (cec) {
    ReportFirstFailure("connect", cec);
    co_return nullptr;
  }
  layer.socket().set_option(tcp::no_delay(true));
  auto [hec] = co_await ws->async_handshake("127.0.0.1", "/", use_tuple);
  if (hec) {
    ReportFirstFailure("handshake", hec);
    co_return nullptr;
  }
  layer.expires_never();
  ws->text(true);
  co_return ws;
}

// Reads until a frame named one of the two names arrives; the frame, or "" on a failure.
// (Names are views: g++ 12 mishandles temporaries made by conversion in an awaited call.)
asio::awaitable<std::string> ReadUntil(WS& ws, std::string_view a, std::string_view b, int limit = 200) {
  beast::flat_buffer in;
  for (int i = 0; i < limit; ++i) {
    in.clear();
    auto [ec, n] = co_await ws.async_read(in, use_tuple);
    if (ec) co_return "";
    std::string text = beast::buffers_to_string(in.cdata());
    const std::string name = NameOf(text);
    if (name == a || name == b) co_return text;
  }
  co_return "";
}

// A device login that makes (or finds) the account of device "bench-<i>".
asio::awaitable<void> MakeAccount(asio::io_context& ctx, tcp::endpoint ep, const Options& o, int i, Account& out) {
  auto ws = co_await Dial(ctx, ep, o, i);
  if (ws) {
    std::string req = Frame("loginByIMei", R"({"IMei":"bench-)" + std::to_string(i) + R"(","NickName":"b)" +
                                               std::to_string(i) + R"("})");
    auto [ec, n] = co_await ws->async_write(asio::buffer(req), use_tuple);
    std::string reply;
    if (!ec) reply = co_await ReadUntil(*ws, "loginByIMei", "login_failed");
    if (NameOf(reply) == "loginByIMei") {
      out.user_id = std::atoll(Field(reply, "UserId").c_str());
      out.token = Field(reply, "Session");
    }
    boost::system::error_code ignored;
    beast::get_lowest_layer(*ws).socket().close(ignored);
  }
  if (out.user_id > 0 && !out.token.empty()) g_ok++; else g_failed++;
  g_in_flight--;
}

// One measured connection: connect and, for the hall, log in by token.
asio::awaitable<void> Open(Worker& w, tcp::endpoint ep, const Options& o, int i, const Account* account) {
  auto ws = co_await Dial(w.ctx, ep, o, i);
  bool ok = ws != nullptr;
  if (ok && account != nullptr) {
    std::string req = Frame("loginByToken", R"({"UserId":)" + std::to_string(account->user_id) + R"(,"Token":")" +
                                                account->token + R"("})");
    auto [ec, n] = co_await ws->async_write(asio::buffer(req), use_tuple);
    std::string reply;
    if (!ec) reply = co_await ReadUntil(*ws, "loginByToken", "login_failed");
    ok = !ec && NameOf(reply) == "loginByToken";
  }
  if (ok) {
    w.conns.push_back(std::move(ws));
    g_ok++;
  } else {
    g_failed++;
  }
  g_in_flight--;
}

asio::awaitable<void> Ping(WS& ws, int pings, Samples& out) {
  bool ok = true;
  for (int i = 0; ok && i < pings; ++i) {
    const std::string req = Frame("ping", std::to_string(i));
    auto start = Clock::now();
    auto [ec, n] = co_await ws.async_write(asio::buffer(req), use_tuple);
    if (ec) {
      ok = false;
      break;
    }
    std::string reply = co_await ReadUntil(ws, "ping", "ping");
    if (reply.empty() || reply.find(R"("Data":")" + std::to_string(i) + "\"") == std::string::npos) {
      ok = false;
      break;
    }
    out.latency_us.push_back(static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count()));
    out.sent_at_us.push_back(static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(start - g_ping_start).count()));
    g_pongs++;
  }
  if (!ok) g_errors++;
  g_done++;
}

// --pairs "bankIn"/"bankOut" pairs, one request in flight; stops at the deadline. A lost
// connection or a missing answer ends the connection's run (an error); an answer whose RetCode
// is not 1 is refused and the run goes on.
asio::awaitable<void> Requests(WS& ws, const Options& o, int pairs, Clock::time_point deadline, Samples& out) {
  const std::string data = R"({"Amount":)" + std::to_string(o.amount) + "}";
  const std::string frames[2] = {Frame("bankIn", data), Frame("bankOut", data)};
  const std::string_view names[2] = {"bankIn", "bankOut"};
  bool ok = true;
  for (int i = 0; i < 2 * pairs && Clock::now() < deadline; ++i) {
    const int k = i % 2;
    auto start = Clock::now();
    auto [ec, n] = co_await ws.async_write(asio::buffer(frames[k]), use_tuple);
    if (ec) {
      ok = false;
      break;
    }
    std::string reply = co_await ReadUntil(ws, names[k], names[k]);
    if (reply.empty()) {
      ok = false;
      break;
    }
    out.latency_us.push_back(static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count()));
    if (Field(reply, "RetCode") != "1") g_refused++;
    g_answers++;
  }
  if (!ok) g_errors++;
  g_done++;
}

// Starts count coroutines made by spawn(i, worker), at most parallel at once, and waits for all.
bool RunBounded(std::vector<std::unique_ptr<Worker>>& workers, const Options& o, int count,
                const std::function<void(int, Worker&)>& spawn) {
  const auto deadline = Clock::now() + std::chrono::seconds(o.timeout_sec);
  g_ok = 0;
  g_failed = 0;
  for (int i = 0; i < count; ++i) {
    if (!bench::WaitUntil([&] { return g_in_flight.load() < o.connect_parallel; }, deadline)) return false;
    g_in_flight++;
    spawn(i, *workers[static_cast<std::size_t>(i) % workers.size()]);
  }
  return bench::WaitUntil([&] { return g_ok + g_failed >= count; }, deadline);
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string k = argv[i];
    const char* v = argv[i + 1];
    if (k == "--port") o.port = std::atoi(v);
    else if (k == "--mode") o.hall = std::string(v) == "hall";
    else if (k == "--conns") o.conns = std::max(1, std::atoi(v));
    else if (k == "--pings") o.pings = std::max(1, std::atoi(v));
    else if (k == "--threads") o.threads = std::max(1, std::atoi(v));
    else if (k == "--server-pid") o.server_pid = std::atoi(v);
    else if (k == "--connect-parallel") o.connect_parallel = std::max(1, std::atoi(v));
    else if (k == "--settle-ms") o.settle_ms = std::atoi(v);
    else if (k == "--latency-file") o.latency_file = v;
    else if (k == "--latency-conns") o.latency_conns = std::atoi(v);
    else if (k == "--latency-pings") o.latency_pings = std::atoi(v);
    else if (k == "--timeout-sec") o.timeout_sec = std::max(1, std::atoi(v));
    else if (k == "--after-ms") o.after_ms = std::max(0, std::atoi(v));
    else if (k == "--pairs") o.pairs = std::max(0, std::atoi(v));
    else if (k == "--amount") o.amount = std::max(1, std::atoi(v));
    else if (k == "--peer-pid") o.peer_pid = std::atoi(v);
    else if (k == "--accounts-file") o.accounts_file = v;
    else if (k == "--source-addrs") o.source_addrs = std::clamp(std::atoi(v), 1, 250);
  }
  // Loopback only.
  tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(o.port));

  const long rss_start = bench::RssKiB(o.server_pid);
  bench::WorkerThreads<Worker> pool(o.threads);
  auto& workers = pool.workers;

  std::vector<Account> accounts(static_cast<std::size_t>(o.conns));
  int accounts_made = 0;
  if (o.hall) {
    auto t = Clock::now();
    RunBounded(workers, o, o.conns, [&](int i, Worker& w) {
      asio::co_spawn(w.ctx, MakeAccount(w.ctx, ep, o, i, accounts[static_cast<std::size_t>(i)]), asio::detached);
    });
    accounts_made = g_ok.load();
    if (!o.accounts_file.empty()) {
      std::ofstream out(o.accounts_file);
      for (const Account& a : accounts)
        if (a.user_id > 0) out << a.user_id << '\n';
    }
    std::printf("accounts_made=%d\naccounts_sec=%.3f\n", accounts_made,
                std::chrono::duration<double>(Clock::now() - t).count());
    std::fflush(stdout);  // a watcher of the output knows the token logins start settle_ms * 2 later
    // Let the hall finish the teardown of those sessions before the base figure.
    std::this_thread::sleep_for(std::chrono::milliseconds(o.settle_ms * 2));
  }

  long rss_before = bench::RssKiB(o.server_pid);
  const double open_cpu0 = bench::CpuSeconds(o.server_pid);
  auto t0 = Clock::now();
  bool opened = RunBounded(workers, o, o.conns, [&](int i, Worker& w) {
    const Account* a = o.hall ? &accounts[static_cast<std::size_t>(i)] : nullptr;
    asio::co_spawn(w.ctx, Open(w, ep, o, i, a), asio::detached);
  });
  const double open_sec = std::chrono::duration<double>(Clock::now() - t0).count();
  const double open_cpu = bench::CpuSeconds(o.server_pid) - open_cpu0;
  const int conns = g_ok.load();
  const int open_failed = g_failed.load();
  // The login figures go out at once, so that a watcher of the output knows the logins are over.
  std::printf("conns=%d\nopen_failed=%d\nopen_finished=%d\nopen_sec=%.3f\n", conns, open_failed, opened ? 1 : 0,
              open_sec);
  std::printf("open_rate_s=%.0f\n", open_sec > 0 ? conns / open_sec : 0.0);
  std::printf("open_cpu_s=%.3f\n", open_cpu);
  if (conns > 0) std::printf("open_cpu_us_per_conn=%.0f\n", open_cpu * 1e6 / conns);
  std::fflush(stdout);

  std::this_thread::sleep_for(std::chrono::milliseconds(o.settle_ms));
  long rss_idle = bench::RssKiB(o.server_pid);
  const bench::Resident idle = bench::ResidentBreakdown(o.server_pid);

  // Throughput: every connection pings, one ping at a time each.
  const double ping_cpu0 = bench::CpuSeconds(o.server_pid);
  auto t1 = Clock::now();
  g_ping_start = t1;
  for (auto& w : workers) {
    asio::post(w->ctx, [&w = *w, &o] {
      for (auto& c : w.conns) asio::co_spawn(w.ctx, Ping(*c, o.pings, w.all), asio::detached);
    });
  }
  bool finished =
      bench::WaitUntil([&] { return g_done >= conns; }, Clock::now() + std::chrono::seconds(o.timeout_sec));
  const double ping_sec = std::chrono::duration<double>(Clock::now() - t1).count();
  const long pongs = g_pongs.load();
  const double ping_cpu = bench::CpuSeconds(o.server_pid) - ping_cpu0;

  // Round-trip time with every connection open and --latency-conns of them pinging (spread
  // over all of them): the server's own latency, not the queue of a saturated closed loop.
  std::this_thread::sleep_for(std::chrono::milliseconds(o.settle_ms / 4));
  const int stride = std::max(1, conns / std::max(1, o.latency_conns));
  int chosen = 0;
  for (auto& w : workers) chosen += static_cast<int>((w->conns.size() + stride - 1) / stride);
  g_done = 0;
  g_ping_start = Clock::now();
  for (auto& w : workers) {
    asio::post(w->ctx, [&w = *w, &o, stride] {
      for (std::size_t i = 0; i < w.conns.size(); i += static_cast<std::size_t>(stride))
        asio::co_spawn(w.ctx, Ping(*w.conns[i], o.latency_pings, w.some), asio::detached);
    });
  }
  bool some_finished = bench::WaitUntil([&] { return g_done >= chosen; },
                                        Clock::now() + std::chrono::seconds(o.timeout_sec));

  // Requests through the hall to the platform: every connection, one request in flight each.
  bool req_finished = true;
  double req_sec = 0, req_cpu = 0, req_peer_cpu = 0;
  const int ping_errors = g_errors.exchange(0);
  long warm_failed = 0;
  std::vector<Samples> warm(workers.size());  // outlives callers still running past a deadline
  if (o.hall && o.pairs > 0) {
    // One untimed pair per connection first: the hall makes its client of the money service at
    // the first request, as the direct reference does in its own untimed pair.
    const auto run = [&](int pairs, Clock::time_point deadline, bool timed) {
      g_done = 0;
      for (std::size_t k = 0; k < workers.size(); ++k) {
        asio::post(workers[k]->ctx, [&w = *workers[k], &o, &out = timed ? workers[k]->req : warm[k], pairs, deadline] {
          for (auto& c : w.conns) asio::co_spawn(w.ctx, Requests(*c, o, pairs, deadline, out), asio::detached);
        });
      }
      return bench::WaitUntil([&] { return g_done >= conns; }, deadline + std::chrono::seconds(5));
    };
    req_finished = run(1, Clock::now() + std::chrono::seconds(o.timeout_sec), false);
    warm_failed = g_errors.exchange(0) + g_refused.exchange(0);
    g_answers = 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(o.settle_ms / 4));
    const double cpu0 = bench::CpuSeconds(o.server_pid), peer0 = bench::CpuSeconds(o.peer_pid);
    const auto t2 = Clock::now();
    req_finished = run(o.pairs, t2 + std::chrono::seconds(o.timeout_sec), true) && req_finished;
    req_sec = std::chrono::duration<double>(Clock::now() - t2).count();
    req_cpu = bench::CpuSeconds(o.server_pid) - cpu0;
    req_peer_cpu = bench::CpuSeconds(o.peer_pid) - peer0;
  }
  const int req_errors = g_errors.load();

  pool.CloseAndJoin();
  std::this_thread::sleep_for(std::chrono::milliseconds(o.after_ms));
  const long rss_after = bench::RssKiB(o.server_pid);
  // The teardown of the sessions may be the peak.
  const long rss_peak = bench::StatusKiB(o.server_pid, "VmHWM");
  const bench::Resident after = bench::ResidentBreakdown(o.server_pid);

  if (!o.latency_file.empty()) {
    std::ofstream out(o.latency_file);
    for (auto& w : workers) {
      for (std::size_t i = 0; i < w->all.latency_us.size(); ++i)
        out << "all " << w->all.sent_at_us[i] << ' ' << w->all.latency_us[i] << '\n';
      for (std::size_t i = 0; i < w->some.latency_us.size(); ++i)
        out << "some " << w->some.sent_at_us[i] << ' ' << w->some.latency_us[i] << '\n';
    }
  }
  std::vector<std::uint32_t> lat, few, req;
  for (auto& w : workers) {
    lat.insert(lat.end(), w->all.latency_us.begin(), w->all.latency_us.end());
    few.insert(few.end(), w->some.latency_us.begin(), w->some.latency_us.end());
    req.insert(req.end(), w->req.latency_us.begin(), w->req.latency_us.end());
  }
  std::printf("pings=%ld\nping_finished=%d\nping_errors=%d\nping_sec=%.3f\n", pongs, finished ? 1 : 0,
              ping_errors, ping_sec);
  std::printf("ping_cpu_s=%.3f\n", ping_cpu);
  std::printf("ping_throughput_s=%.0f\n", ping_sec > 0 ? pongs / ping_sec : 0.0);
  std::printf("ping_p50_us=%.0f\nping_p99_us=%.0f\nping_max_us=%.0f\n", bench::Percentile(lat, 50),
              bench::Percentile(lat, 99), bench::Percentile(lat, 100));
  std::printf("latency_conns=%d\nlatency_finished=%d\nlatency_p50_us=%.0f\nlatency_p99_us=%.0f\nlatency_max_us=%.0f\n",
              chosen, some_finished ? 1 : 0, bench::Percentile(few, 50), bench::Percentile(few, 99),
              bench::Percentile(few, 100));
  std::printf("rss_start_kib=%ld\nrss_before_kib=%ld\nrss_idle_kib=%ld\nrss_peak_kib=%ld\nrss_after_kib=%ld\n", rss_start,
              rss_before, rss_idle, rss_peak, rss_after);
  if (o.hall && o.pairs > 0) {
    const long answers = g_answers.load();
    std::printf("requests=%ld\nreq_finished=%d\nreq_warm_failed=%ld\nreq_errors=%d\nreq_refused=%ld\nreq_sec=%.3f\n",
                answers, req_finished ? 1 : 0, warm_failed, req_errors, g_refused.load(), req_sec);
    std::printf("req_throughput_s=%.0f\n", req_sec > 0 ? answers / req_sec : 0.0);
    std::printf("req_p50_us=%.0f\nreq_p99_us=%.0f\nreq_max_us=%.0f\n", bench::Percentile(req, 50),
                bench::Percentile(req, 99), bench::Percentile(req, 100));
    std::printf("req_cpu_s=%.3f\nreq_peer_cpu_s=%.3f\n", req_cpu, req_peer_cpu);
    if (answers > 0)
      std::printf("req_cpu_s_per_k=%.4f\nreq_peer_cpu_s_per_k=%.4f\n", req_cpu * 1000 / answers,
                  req_peer_cpu * 1000 / answers);
  }
  PrintResident("idle", idle);
  PrintResident("after", after);
  if (conns > 0) std::printf("rss_idle_per_conn_b=%.0f\n", static_cast<double>(rss_idle - rss_before) * 1024 / conns);
  std::fflush(stdout);
  return (open_failed == 0 && opened && finished && some_finished && ping_errors == 0 && req_finished &&
          warm_failed == 0 && req_errors == 0 && g_refused == 0)
             ? 0
             : 1;
}
