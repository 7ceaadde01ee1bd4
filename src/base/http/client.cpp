#include "base/http/client.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/url/parse.hpp>

#include <openssl/ssl.h>

#include <algorithm>
#include <cctype>

#include "base/utils/gofmt.h"
#include "base/utils/openssl_init.h"

namespace tidedeck::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

struct Client::Impl {
  std::string host;       // for the resolver, the certificate check and SNI, without brackets
  std::string port;
  std::string host_port;  // for the Host header
  std::string prefix;     // path prefix of every target
  ClientOptions options;
  std::shared_ptr<ssl::context> tls;  // set for https
};

namespace {

constexpr auto kAwait = asio::as_tuple(asio::use_awaitable);

bool EqualFold(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// A TLS client context that verifies peers against the system's authorities and, when given,
// the authorities of ca_file. TLS 1.2 is the oldest version offered.
std::pair<std::shared_ptr<ssl::context>, Error> MakeTlsContext(const std::string& ca_file) {
  utils::InitOpenSsl();
  auto ctx = std::make_shared<ssl::context>(ssl::context::tls_client);
  beast::error_code ec;
  ctx->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                       ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1,
                   ec);
  if (!ec) ctx->set_default_verify_paths(ec);
  if (!ec && !ca_file.empty()) ctx->load_verify_file(ca_file, ec);
  if (!ec) ctx->set_verify_mode(ssl::verify_peer, ec);
  if (ec) return {nullptr, Error(gofmt::Sprintf("http: tls set-up: %v", ec.message()))};
  return {std::move(ctx), Error{}};
}

// One context for every https client that trusts the system's authorities only: loading the
// store is the costly part, and a context is safe to share once set up.
std::pair<std::shared_ptr<ssl::context>, Error> SystemTlsContext() {
  static const auto shared = MakeTlsContext("");
  return shared;
}

// The exchange over a connected stream (TCP or TLS over TCP) with Beast's expiry.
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
  auto [herr, hn] = co_await beast::http::async_read_header(stream, buffer, parser, kAwait);
  if (herr) co_return Error(gofmt::Sprintf("http: read %v: %v", impl.host_port, herr.message()));
  const auto& head = parser.get();
  resp.status = static_cast<int>(head.result_int());
  resp.reason = std::string(head.reason());
  resp.headers.clear();
  for (const auto& f : head) resp.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));

  auto [berr, bn] = co_await beast::http::async_read(stream, buffer, parser, kAwait);
  // A body that runs to the end of the connection ends, over TLS, often without the peer's
  // close_notify; at that point the end of the stream is the end of the body.
  if (berr == ssl::error::stream_truncated && !parser.is_done() && parser.need_eof()) {
    berr = {};
    parser.put_eof(berr);
  }
  if (berr) co_return Error(gofmt::Sprintf("http: read body %v: %v", impl.host_port, berr.message()));
  resp.body = std::move(parser.get().body());
  co_return Error{};
}

// Why the peer's certificate was refused; empty when it was not.
std::string VerifyFailure(ssl::stream<beast::tcp_stream>& stream) {
  long result = SSL_get_verify_result(stream.native_handle());
  if (result == X509_V_OK) return {};
  return X509_verify_cert_error_string(result);
}

// TLS over the connected stream: SNI with the host name (not for an IP address), the
// certificate checked by OpenSSL against the trusted authorities and the host name or address,
// then the exchange. No
// close_notify is sent: the request asked to close the connection, which ends with the socket.
asio::awaitable<Error> TlsExchange(beast::tcp_stream& tcp_stream, const Client::Impl& impl, const Request& req,
                                   Response& resp) {
  ssl::stream<beast::tcp_stream> stream(std::move(tcp_stream), *impl.tls);
  SSL* handle = stream.native_handle();
  beast::error_code addr_ec;
  asio::ip::make_address(impl.host, addr_ec);
  const bool named = addr_ec.failed();
  const bool checked = named ? SSL_set_tlsext_host_name(handle, impl.host.c_str()) == 1 &&
                                   SSL_set1_host(handle, impl.host.c_str()) == 1
                             : X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(handle), impl.host.c_str()) == 1;
  if (!checked) co_return Error(gofmt::Sprintf("http: tls %v: cannot set the server name", impl.host_port));
  auto [herr] = co_await stream.async_handshake(ssl::stream_base::client, kAwait);
  if (herr) {
    std::string why = VerifyFailure(stream);
    co_return Error(gofmt::Sprintf("http: tls handshake %v: %v", impl.host_port, why.empty() ? herr.message() : why));
  }
  Error err = co_await Exchange(stream, impl, req, resp);
  beast::error_code ignored;
  stream.next_layer().socket().shutdown(tcp::socket::shutdown_both, ignored);
  co_return err;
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

namespace {

// The parts of an address, "host:port" taken as http.
std::pair<boost::urls::url_view, Error> ParseAddress(std::string_view address, std::string& text) {
  text = std::string(address);
  if (text.find("://") == std::string::npos) text = "http://" + text;
  auto parsed = boost::urls::parse_uri(text);
  if (!parsed) return {{}, Error(gofmt::Sprintf("http: bad address %q: %v", address, parsed.error().message()))};
  return {*parsed, Error{}};
}

// Scheme, host, port and the TLS context of a client.
Error SetUp(const boost::urls::url_view& u, std::string_view address, ClientOptions options, Client::Impl& impl) {
  const bool https = u.scheme() == "https";
  if (!https && u.scheme() != "http") return Error(gofmt::Sprintf("http: unsupported scheme %q", std::string(u.scheme())));
  impl.host = u.host_address();
  if (impl.host.size() >= 2 && impl.host.front() == '[') impl.host = impl.host.substr(1, impl.host.size() - 2);
  if (impl.host.empty()) return Error(gofmt::Sprintf("http: no host in %q", address));
  impl.port = u.has_port() ? std::string(u.port()) : https ? "443" : "80";
  impl.host_port = std::string(u.encoded_host_and_port());
  impl.options = std::move(options);
  if (https) {
    auto [tls, err] = impl.options.ca_file.empty() ? SystemTlsContext() : MakeTlsContext(impl.options.ca_file);
    if (err) return err;
    impl.tls = std::move(tls);
  }
  return Error{};
}

}  // namespace

std::pair<Client, Error> Client::New(std::string_view base, ClientOptions options) {
  std::string text;
  auto [u, perr] = ParseAddress(base, text);
  if (perr) return {Client{}, std::move(perr)};
  auto impl = std::make_shared<Impl>();
  if (Error err = SetUp(u, base, std::move(options), *impl)) return {Client{}, std::move(err)};
  impl->prefix = std::string(u.encoded_path());
  if (!impl->prefix.empty() && impl->prefix.back() == '/') impl->prefix.pop_back();
  Client c;
  c.impl_ = std::move(impl);
  return {std::move(c), Error{}};
}

std::tuple<Client, std::string, Error> Client::ForUrl(std::string_view url, ClientOptions options) {
  std::string text;
  auto [u, perr] = ParseAddress(url, text);
  if (perr) return {Client{}, std::string(), std::move(perr)};
  auto impl = std::make_shared<Impl>();
  if (Error err = SetUp(u, url, std::move(options), *impl)) return {Client{}, std::string(), std::move(err)};
  std::string target = u.encoded_path().empty() ? "/" : std::string(u.encoded_path());
  if (u.has_query()) target += "?" + std::string(u.encoded_query());
  Client c;
  c.impl_ = std::move(impl);
  return {std::move(c), std::move(target), Error{}};
}

const std::string& Client::HostPort() const {
  static const std::string empty;
  return impl_ ? impl_->host_port : empty;
}

asio::awaitable<std::pair<Response, Error>> Client::Do(Request request) const {
  // The result is one named value: g++ 12 miscompiles braced pairs in these co_return
  // statements (a double free under AddressSanitizer).
  std::pair<Response, Error> out;
  Response& resp = out.first;
  if (!impl_) {
    out.second = Error("http: client not set up");
    co_return out;
  }
  auto impl = impl_;
  auto ex = co_await asio::this_coro::executor;
  const auto timeout = request.timeout.count() > 0 ? request.timeout : impl->options.timeout;
  const auto deadline = std::chrono::steady_clock::now() + timeout;

  tcp::resolver resolver(ex);
  auto [rerr, endpoints] = co_await resolver.async_resolve(impl->host, impl->port, kAwait);
  if (rerr) {
    out.second = Error(gofmt::Sprintf("http: resolve %v: %v", impl->host_port, rerr.message()));
    co_return out;
  }

  beast::tcp_stream stream(ex);
  auto connect_deadline = std::chrono::steady_clock::now() + impl->options.connect_timeout;
  if (timeout.count() > 0) connect_deadline = std::min(connect_deadline, deadline);
  stream.expires_at(connect_deadline);
  auto [cerr, ep] = co_await stream.async_connect(endpoints, kAwait);
  if (cerr) {
    out.second = Error(gofmt::Sprintf("http: connect %v: %v", impl->host_port, cerr.message()));
    co_return out;
  }

  if (timeout.count() > 0)
    stream.expires_at(deadline);
  else
    stream.expires_never();
  if (impl->tls) {
    out.second = co_await TlsExchange(stream, *impl, request, resp);
  } else {
    out.second = co_await Exchange(stream, *impl, request, resp);
    beast::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
  }
  co_return out;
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
