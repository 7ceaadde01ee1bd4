#include "base/http/client.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/url/parse.hpp>

#include <algorithm>
#include <cctype>

#include "base/utils/gofmt.h"

namespace tidedeck::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

struct Client::Impl {
  std::string host;       // for the resolver, without brackets
  std::string port;
  std::string host_port;  // for the Host header
  std::string prefix;     // path prefix of every target
  ClientOptions options;
};

namespace {

constexpr auto kAwait = asio::as_tuple(asio::use_awaitable);

bool EqualFold(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The exchange over any connected stream with Beast's expiry (plain TCP now; a TLS
// stream over the same tcp_stream later).
template <class Stream>
asio::awaitable<Error> Exchange(Stream& stream, const Client::Impl& impl, const Request& req, Response& resp) {
  beast::http::request<beast::http::string_body> msg;
  auto verb = beast::http::string_to_verb(req.method);
  if (verb == beast::http::verb::unknown) co_return Error(gofmt::Sprintf("http: unknown method %q", req.method));
  msg.method(verb);
  msg.target(impl.prefix + req.target);
  msg.version(11);
  msg.set(beast::http::field::host, impl.host_port);
  msg.set(beast::http::field::user_agent, "tidedeck");
  for (const auto& [k, v] : req.headers) msg.set(k, v);
  msg.keep_alive(false);
  msg.body() = req.body;
  if (!req.body.empty() || verb == beast::http::verb::post || verb == beast::http::verb::put) msg.prepare_payload();

  auto [werr, wn] = co_await beast::http::async_write(stream, msg, kAwait);
  if (werr) co_return Error(gofmt::Sprintf("http: write %v: %v", impl.host_port, werr.message()));

  beast::flat_buffer buffer;
  beast::http::response_parser<beast::http::string_body> parser;
  parser.body_limit(impl.options.body_limit);
  auto [rerr, rn] = co_await beast::http::async_read(stream, buffer, parser, kAwait);
  if (rerr) co_return Error(gofmt::Sprintf("http: read %v: %v", impl.host_port, rerr.message()));
  auto& m = parser.get();
  resp.status = static_cast<int>(m.result_int());
  resp.headers.clear();
  for (const auto& f : m) resp.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
  resp.body = std::move(m.body());
  co_return Error{};
}

}  // namespace

std::string_view Response::Header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (EqualFold(k, name)) return v;
  return {};
}

Client::Client() = default;
Client::~Client() = default;
Client::Client(const Client&) = default;
Client& Client::operator=(const Client&) = default;

std::pair<Client, Error> Client::New(std::string_view base, ClientOptions options) {
  std::string text(base);
  if (text.find("://") == std::string::npos) text = "http://" + text;
  auto parsed = boost::urls::parse_uri(text);
  if (!parsed) return {Client{}, Error(gofmt::Sprintf("http: bad address %q: %v", base, parsed.error().message()))};
  const auto& u = *parsed;
  if (u.scheme() != "http")
    return {Client{}, Error(gofmt::Sprintf("http: unsupported scheme %q", std::string(u.scheme())))};
  auto impl = std::make_shared<Impl>();
  impl->host = u.host_address();
  if (impl->host.size() >= 2 && impl->host.front() == '[') impl->host = impl->host.substr(1, impl->host.size() - 2);
  if (impl->host.empty()) return {Client{}, Error(gofmt::Sprintf("http: no host in %q", base))};
  impl->port = u.has_port() ? std::string(u.port()) : "80";
  impl->host_port = std::string(u.encoded_host_and_port());
  impl->prefix = std::string(u.encoded_path());
  if (!impl->prefix.empty() && impl->prefix.back() == '/') impl->prefix.pop_back();
  impl->options = options;
  Client c;
  c.impl_ = std::move(impl);
  return {std::move(c), Error{}};
}

const std::string& Client::HostPort() const {
  static const std::string empty;
  return impl_ ? impl_->host_port : empty;
}

asio::awaitable<std::pair<Response, Error>> Client::Do(Request request) const {
  Response resp;
  if (!impl_) co_return std::pair{std::move(resp), Error("http: client not set up")};
  auto impl = impl_;
  auto ex = co_await asio::this_coro::executor;
  const auto timeout = request.timeout.count() > 0 ? request.timeout : impl->options.timeout;
  const auto deadline = std::chrono::steady_clock::now() + timeout;

  tcp::resolver resolver(ex);
  auto [rerr, endpoints] = co_await resolver.async_resolve(impl->host, impl->port, kAwait);
  if (rerr) co_return std::pair{std::move(resp), Error(gofmt::Sprintf("http: resolve %v: %v", impl->host_port, rerr.message()))};

  beast::tcp_stream stream(ex);
  auto connect_deadline = std::chrono::steady_clock::now() + impl->options.connect_timeout;
  if (timeout.count() > 0) connect_deadline = std::min(connect_deadline, deadline);
  stream.expires_at(connect_deadline);
  auto [cerr, ep] = co_await stream.async_connect(endpoints, kAwait);
  if (cerr)
    co_return std::pair{std::move(resp), Error(gofmt::Sprintf("http: connect %v: %v", impl->host_port, cerr.message()))};

  if (timeout.count() > 0)
    stream.expires_at(deadline);
  else
    stream.expires_never();
  Error err = co_await Exchange(stream, *impl, request, resp);
  beast::error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
  co_return std::pair{std::move(resp), std::move(err)};
}

std::string EscapeComponent(std::string_view s, bool keep_slash) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || (keep_slash && c == '/')) {
      out += char(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace tidedeck::http
