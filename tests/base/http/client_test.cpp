/*
 * Drives an HTTP client against loopback servers, with and without TLS, and checks both halves of
 * its results: the response and the error. The fixtures turn the client's coroutine into a
 * blocking call, and their servers echo what they parsed, so comparing a body shows what was
 * really sent. Table tests cover the splitting of addresses. The last test runs its own TLS peer
 * on a thread to control how the connection ends.
 */
#include "base/http/client.h"

#include <gtest/gtest.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <thread>

#include "base/utils/openssl_init.h"
#include "base/runtime/runtime.h"
#include "base/utils/task.h"
#include "testkit/http_server.h"
#include "testkit/test_certs.h"

namespace tidedeck::http {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using testkit::HttpRequest;
using testkit::HttpResponse;

class HttpClientTest : public ::testing::Test {
 protected:
  // Blocks the test thread until the client's coroutine has finished on the runtime's executor.
  // The client is taken by reference and has to live that long.
  std::pair<Response, Error> Do(const Client& c, Request r) {
    return utils::BlockOn(rt_.At(0).get_executor(), c.Do(std::move(r)));
  }

  runtime::Runtime rt_{1};
  // The handler is a coroutine lambda, so its captured this lives in the closure and not in the
  // coroutine frame; the closure must outlive a suspended call. It uses server_ only once a
  // request arrives, when the member is already built.
  testkit::HttpServer server_{[this](const HttpRequest& req) -> asio::awaitable<HttpResponse> {
    if (req.path == "/slow") {
      asio::steady_timer t(server_.Executor());
      // Two seconds is well beyond the client timeouts used below, so a reply from this path
      // cannot arrive in time. With as_tuple a cancelled wait yields an error code instead of
      // throwing.
      t.expires_after(2s);
      co_await t.async_wait(asio::as_tuple(asio::use_awaitable));
    }
    std::string echo = req.method + " " + req.path + " q=" + req.Query("q").value_or("-") +
                       " h=" + std::string(req.Header("X-Test")) + " body=" + req.body;
    co_return HttpResponse{req.path == "/missing" ? 404 : 200, {{"X-Consul-Index", "42"}}, echo};
  }};
};

TEST_F(HttpClientTest, ExchangesRequestAndResponse) {
  auto [c, err] = Client::New(server_.Address());
  ASSERT_FALSE(err);
  // The target is sent already escaped. The echo shows it decoded: %20 becomes a space, and %26
  // stays inside the value of q instead of starting a new parameter.
  auto [resp, derr] = Do(c, {.method = "PUT", .target = "/v1/kv/a%20b?q=x%26y", .headers = {{"X-Test", "yes"}},
                             .body = "value"});
  ASSERT_FALSE(derr) << derr.Message();
  EXPECT_EQ(resp.status, 200);
  EXPECT_EQ(resp.body, "PUT /v1/kv/a b q=x&y h=yes body=value");
  // The server sends X-Consul-Index, so the lookup has to ignore case.
  EXPECT_EQ(resp.Header("x-consul-index"), "42");

  auto [missing, merr] = Do(c, {.target = "/missing"});
  // An HTTP error status is still a completed exchange: it shows in the status, and the error
  // stays empty.
  EXPECT_FALSE(merr);
  EXPECT_EQ(missing.status, 404);

  // A base with scheme and path prefix.
  auto [pc, perr] = Client::New("http://" + server_.Address() + "/api/");
  ASSERT_FALSE(perr);
  // The base ends with a slash and the target starts with one, yet the joined path has a single
  // slash. The method defaults to GET.
  EXPECT_EQ(Do(pc, {.target = "/x"}).first.body, "GET /api/x q=- h= body=");
}

TEST_F(HttpClientTest, TimeOutsAndTransportErrors) {
  auto [c, err] = Client::New(server_.Address(), ClientOptions{.timeout = 100ms});
  ASSERT_FALSE(err);
  auto start = std::chrono::steady_clock::now();
  auto [resp, derr] = Do(c, {.target = "/slow"});
  EXPECT_TRUE(derr);
  // The bound lies between the 100 ms timeout and the handler's 2 s, which proves that the timeout
  // ended the call, with room for a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
  // A request's own deadline wins over the client's.
  auto [nc, nerr] = Client::New(server_.Address());
  EXPECT_TRUE(Do(nc, {.target = "/slow", .timeout = 50ms}).second);

  // Once the server has stopped, nothing listens on its port, so the next request fails while
  // connecting and the message must say so.
  server_.Stop();
  auto [down, derr2] = Do(nc, {.target = "/"});
  ASSERT_TRUE(derr2);
  EXPECT_NE(derr2.Message().find("connect"), std::string::npos) << derr2.Message();
}

TEST_F(HttpClientTest, BadBaseAddresses) {
  for (const char* base : {"ftp://x:1", "http://:80", "https://", ""})
    EXPECT_TRUE(Client::New(base).second) << base;
  // A default-constructed client has no address; using it must give an error, not a crash.
  Client unset;
  EXPECT_TRUE(Do(unset, {}).second);
  // The second argument keeps slashes, as needed for a whole path. Without it a slash is escaped
  // as %2F.
  EXPECT_EQ(EscapeComponent("a b/c&d", true), "a%20b/c%26d");
  EXPECT_EQ(EscapeComponent("a/b"), "a%2Fb");
}

TEST(HttpClientUrl, ForUrlSplitsOriginAndTarget) {
  struct Case {
    const char* url;
    const char* host_port;
    const char* target;
  };
  // A URL without a path gets the target "/", a missing scheme is accepted, and a missing port is
  // not filled in. An IPv6 host keeps its brackets.
  const Case cases[] = {
      {"http://127.0.0.1:81", "127.0.0.1:81", "/"},
      {"http://127.0.0.1:81/a/b%20c?x=1&y", "127.0.0.1:81", "/a/b%20c?x=1&y"},
      {"https://sms.example/send", "sms.example", "/send"},
      {"127.0.0.1:9/p", "127.0.0.1:9", "/p"},
      {"http://[::1]:82/", "[::1]:82", "/"},
  };
  for (const auto& c : cases) {
    auto [client, target, err] = Client::ForUrl(c.url);
    ASSERT_FALSE(err) << c.url << ": " << err.Message();
    EXPECT_EQ(client.HostPort(), c.host_port);
    EXPECT_EQ(target, c.target);
  }
  for (const char* bad : {"", "not a url", "ftp://h/x", "https:///x"}) EXPECT_TRUE(std::get<2>(Client::ForUrl(bad))) << bad;
}

// https against a loopback server whose certificate a test authority signed for "localhost".
class HttpsClientTest : public ::testing::Test {
 protected:
  // A URL or option that ForUrl refuses comes back as the error before a connection is tried.
  std::pair<Response, Error> Get(const std::string& url, ClientOptions options) {
    auto [client, target, err] = Client::ForUrl(url, std::move(options));
    if (err) return {Response{}, err};
    return utils::BlockOn(rt_.At(0).get_executor(), client.Do({.target = target}));
  }
  std::string Url(const testkit::HttpServer& server, const char* host) {
    return std::string("https://") + host + ":" + std::to_string(server.Port()) + "/path?q=1";
  }
  static asio::awaitable<HttpResponse> Echo(const HttpRequest& req) {
    co_return HttpResponse{200, {}, req.path + " q=" + req.Query("q").value_or("-") + " sni=" + req.server_name};
  }

  runtime::Runtime rt_{1};
  // Must stay above server_, whose initialiser asks it for the certificate and key files.
  testkit::TestCertificates certs_;
  testkit::HttpServer server_{&Echo, testkit::HttpServerTls{certs_.CertFile(), certs_.KeyFile()}};
};

TEST_F(HttpsClientTest, VerifiesTheCertificateAndSendsTheServerName) {
  auto [resp, err] = Get(Url(server_, "localhost"), {.ca_file = certs_.CaFile()});
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(resp.status, 200);
  EXPECT_EQ(resp.reason, "OK");
  EXPECT_EQ(resp.body, "/path q=1 sni=localhost");
}

TEST_F(HttpsClientTest, RefusesCertificatesThatDoNotVerify) {
  testkit::HttpServer self_signed{&Echo, testkit::HttpServerTls{certs_.SelfSignedFile(), certs_.SelfSignedKeyFile()}};
  struct Case {
    const char* name;
    std::string url;
    std::string ca_file;
    const char* why;
  };
  // Three separate reasons to refuse: no authority given, a host the certificate does not cover,
  // and a certificate the given authority did not sign.
  const Case cases[] = {
      {"authority not trusted", Url(server_, "localhost"), "", "unable to get local issuer certificate"},
      {"certificate for another host", Url(server_, "127.0.0.1"), certs_.CaFile(), "IP address mismatch"},
      {"self-signed", Url(self_signed, "localhost"), certs_.CaFile(), "self-signed certificate"},
  };
  for (const auto& c : cases) {
    auto [resp, err] = Get(c.url, {.ca_file = c.ca_file});
    ASSERT_TRUE(err) << c.name;
    EXPECT_NE(err.Message().find(c.why), std::string::npos) << c.name << ": " << err.Message();
    // Status 0 shows that no response was taken from the refused peer.
    EXPECT_EQ(resp.status, 0) << c.name;
  }
  // A missing authority file fails before any connection.
  EXPECT_TRUE(Get(Url(server_, "localhost"), {.ca_file = "/nonexistent/ca.pem"}).second);
}

// A body that runs to the end of the connection, closed without TLS close_notify, is whole.
TEST_F(HttpsClientTest, BodyToTheEndOfTheConnection) {
  asio::io_context io;
  utils::InitOpenSsl();
  asio::ssl::context ctx(asio::ssl::context::tls_server);
  ctx.use_certificate_chain_file(certs_.CertFile());
  ctx.use_private_key_file(certs_.KeyFile(), asio::ssl::context::pem);
  // Port 0 lets the system pick a free one. The acceptor already listens before the thread starts,
  // so the client can connect at once.
  asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
  std::thread peer([&] {
    boost::system::error_code ec;
    asio::ssl::stream<asio::ip::tcp::socket> stream(acceptor.accept(), ctx);
    stream.handshake(asio::ssl::stream_base::server, ec);
    if (ec) return;
    asio::streambuf head;
    asio::read_until(stream, head, "\r\n\r\n", ec);
    // There is no Content-Length, so the end of the connection is what marks the end of the body.
    asio::write(stream, asio::buffer(std::string_view("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nto the end")), ec);
    // Closes the TCP socket beneath the TLS stream. A TLS shutdown would send close_notify, which
    // this test needs to be absent.
    stream.lowest_layer().close(ec);
  });
  auto [resp, err] =
      Get("https://localhost:" + std::to_string(acceptor.local_endpoint().port()) + "/", {.ca_file = certs_.CaFile()});
  // Joined ahead of the assertions: a failed ASSERT returns from the test, and destroying a
  // joinable thread ends the process.
  peer.join();
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(resp.body, "to the end");
}

}  // namespace
}  // namespace tidedeck::http
