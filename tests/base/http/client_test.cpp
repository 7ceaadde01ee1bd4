#include "base/http/client.h"

#include <gtest/gtest.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "base/runtime/runtime.h"
#include "base/utils/task.h"
#include "testkit/http_server.h"

namespace tidedeck::http {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using testkit::HttpRequest;
using testkit::HttpResponse;

class HttpClientTest : public ::testing::Test {
 protected:
  std::pair<Response, Error> Do(const Client& c, Request r) {
    return utils::BlockOn(rt_.At(0).get_executor(), c.Do(std::move(r)));
  }

  runtime::Runtime rt_{1};
  testkit::HttpServer server_{[this](const HttpRequest& req) -> asio::awaitable<HttpResponse> {
    if (req.path == "/slow") {
      asio::steady_timer t(server_.Executor());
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
  auto [resp, derr] = Do(c, {.method = "PUT", .target = "/v1/kv/a%20b?q=x%26y", .headers = {{"X-Test", "yes"}},
                             .body = "value"});
  ASSERT_FALSE(derr) << derr.Message();
  EXPECT_EQ(resp.status, 200);
  EXPECT_EQ(resp.body, "PUT /v1/kv/a b q=x&y h=yes body=value");
  EXPECT_EQ(resp.Header("x-consul-index"), "42");

  auto [missing, merr] = Do(c, {.target = "/missing"});
  EXPECT_FALSE(merr);
  EXPECT_EQ(missing.status, 404);

  // A base with scheme and path prefix.
  auto [pc, perr] = Client::New("http://" + server_.Address() + "/api/");
  ASSERT_FALSE(perr);
  EXPECT_EQ(Do(pc, {.target = "/x"}).first.body, "GET /api/x q=- h= body=");
}

TEST_F(HttpClientTest, TimeOutsAndTransportErrors) {
  auto [c, err] = Client::New(server_.Address(), ClientOptions{.timeout = 100ms});
  ASSERT_FALSE(err);
  auto start = std::chrono::steady_clock::now();
  auto [resp, derr] = Do(c, {.target = "/slow"});
  EXPECT_TRUE(derr);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
  // A request's own deadline wins over the client's.
  auto [nc, nerr] = Client::New(server_.Address());
  EXPECT_TRUE(Do(nc, {.target = "/slow", .timeout = 50ms}).second);

  server_.Stop();
  auto [down, derr2] = Do(nc, {.target = "/"});
  ASSERT_TRUE(derr2);
  EXPECT_NE(derr2.Message().find("connect"), std::string::npos) << derr2.Message();
}

TEST_F(HttpClientTest, BadBaseAddresses) {
  for (const char* base : {"https://example.invalid", "ftp://x:1", "http://:80", ""})
    EXPECT_TRUE(Client::New(base).second) << base;
  Client unset;
  EXPECT_TRUE(Do(unset, {}).second);
  EXPECT_EQ(EscapeComponent("a b/c&d", true), "a%20b/c%26d");
  EXPECT_EQ(EscapeComponent("a/b"), "a%2Fb");
}

}  // namespace
}  // namespace tidedeck::http
