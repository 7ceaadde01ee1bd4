// The bare HTTP server: one handler for every request, a log line per request, and a handler
// fault answered 500 while the server goes on.

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "base/http/server.h"
#include "testkit/log_capture.h"
#include "testkit/ws_client.h"

namespace tidedeck::http {
namespace {

TEST(HttpServer, EveryRequestReachesTheHandlerAndAFaultIsRecovered) {
  Server server([](const ServerRequest& r) {
    if (r.target == "/boom") throw std::runtime_error("handler failed");
    return ServerReply{404, "404 page not found"};
  });
  ASSERT_FALSE(server.Listen("127.0.0.1:0"));
  ASSERT_GT(server.Port(), 0);
  std::thread serving([&] { server.Serve(); });
  testkit::LogCapture logs;

  struct Case {
    const char* method;
    const char* target;
    int status;
    const char* body;
  };
  for (const Case& c : {Case{"GET", "/", 404, "404 page not found"}, Case{"PUT", "/x?y=1", 404, "404 page not found"},
                        Case{"HEAD", "/", 404, ""}, Case{"GET", "/boom", 500, ""},
                        Case{"GET", "/after", 404, "404 page not found"}}) {
    auto [reply, err] = testkit::HTTPRequest("127.0.0.1", server.Port(), c.method, c.target);
    ASSERT_FALSE(err) << c.target << ": " << err.Message();
    EXPECT_EQ(reply.status, c.status) << c.method << " " << c.target;
    EXPECT_EQ(reply.body, c.body) << c.method << " " << c.target;
  }
  EXPECT_EQ(logs.Count("panic recovered: handler failed"), 1u);
  EXPECT_EQ(logs.Count("| 404 |"), 4u);
  EXPECT_EQ(logs.Count("\"/x?y=1\""), 1u);

  // A second listener on the same port reports the bind failure.
  Server other([](const ServerRequest&) { return ServerReply{}; });
  Error err = other.Listen("127.0.0.1:" + std::to_string(server.Port()));
  EXPECT_NE(err.Message().find("bind: Address already in use"), std::string::npos) << err.Message();

  server.Stop();
  serving.join();
}

}  // namespace
}  // namespace tidedeck::http
