/*
 * Runs HttpSMSCode and HttpPostByJson against fake HTTP peers and checks the request sent, the
 * answer returned and the log lines written. The failures tried here come back as an empty string,
 * so the log prefix is what tells a bad address, a failed connection and a broken body apart. Log
 * counts add up over a test, which makes the order of the failing calls matter.
 */
#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include <string>
#include <thread>

#include "base/outbound/sms.h"
#include "testkit/await.h"
#include "testkit/http_peers.h"
#include "testkit/log_capture.h"

namespace tidedeck::outbound {
namespace {

TEST(SmsGateway, HttpSMSCodePostsTheBodyAndLogsOnlyTheNumber) {
  testkit::FakeSmsGateway gateway;
  testkit::LogCapture logs;
  // Stdout is captured besides the log, so a secret printed directly would be found too.
  testing::internal::CaptureStdout();
  auto [answer, err] = testkit::Await(HttpSMSCode("081234567890", "Your code is %s, valid 5 minutes", "ID77SECRET99",
                                       gateway.Url() + "sms/send?channel=2", "482913"));
  std::string out = testing::internal::GetCapturedStdout();

  EXPECT_FALSE(err);
  EXPECT_EQ(answer, R"({"code":0,"msg":"ok"})");
  auto requests = gateway.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/sms/send?channel=2");
  EXPECT_EQ(requests[0].Header("Content-Type"), "application/json");
  EXPECT_EQ(requests[0].Header("Cache-Control"), "no-cache");
  // Compared as exact text, so key order counts; 482913 has taken the place of %s in the template.
  EXPECT_EQ(requests[0].body,
            R"({"authSecret":"ID77SECRET99","number":"081234567890","sms":"Your code is 482913, valid 5 minutes"})");

  EXPECT_EQ(logs.Count(R"(httpSMSCode data={"number":"081234567890"})"), 1) << logs.Text();
  // The key name and the template's own words are searched for as well, so logging any larger part
  // of the body fails here.
  for (const char* secret : {"ID77SECRET99", "482913", "authSecret", "Your code"}) {
    EXPECT_EQ(logs.Text().find(secret), std::string::npos) << secret;
    EXPECT_EQ(out.find(secret), std::string::npos) << secret;
  }
}

TEST(SmsGateway, HttpPostByJsonGivesTheBodyWhateverTheStatus) {
  testkit::FakeSmsGateway gateway;
  gateway.ScriptAll(testkit::HttpScript{.status = 503, .body = "busy", .content_type = "text/plain"});
  EXPECT_EQ(testkit::Await(HttpPostByJson(gateway.Url(), "{}")), "busy");
}

// One HTTP answer whose head promises more body than it sends before the connection closes.
class TruncatedAnswer {
 public:
  // Port 0 lets the system pick a free port. The acceptor listens once built, so a client may
  // connect before the thread reaches accept.
  TruncatedAnswer() : acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}) {
    thread_ = std::thread([this] {
      boost::system::error_code ec;
      auto socket = acceptor_.accept(ec);
      if (ec) return;
      boost::asio::streambuf head;
      boost::asio::read_until(socket, head, "\r\n\r\n", ec);
      // Promises 100 bytes and sends 8, so the client meets the end of the stream inside the body.
      boost::asio::write(socket, boost::asio::buffer(std::string_view(
                                     "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"code\":")), ec);
      socket.close(ec);
    });
  }
  // The join waits for accept to return, so a test that never connects would hang here.
  ~TruncatedAnswer() { thread_.join(); }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + "/"; }

 private:
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::thread thread_;
};

TEST(SmsGateway, HttpPostByJsonFailures) {
  testkit::LogCapture logs;
  // Addresses that make no request.
  for (const char* address : {"", "::no scheme", "http://", "ftp://127.0.0.1/x"}) {
    EXPECT_EQ(testkit::Await(HttpPostByJson(address, "{}")), "") << address;
  }
  EXPECT_EQ(logs.Count("HttpPostByJson NewRequest error "), 4) << logs.Text();

  // Nobody listening.
  std::string refused;
  {
    testkit::FakeSmsGateway gateway;
    // Kept outside the block because the SMS call below uses the address again after the gateway
    // is gone.
    refused = gateway.Url();
    gateway.Refuse();
    EXPECT_EQ(testkit::Await(HttpPostByJson(refused, "{}")), "");
  }
  EXPECT_EQ(logs.Count("HttpPostByJson Request Do error "), 1) << logs.Text();

  // The body breaks off.
  {
    TruncatedAnswer peer;
    EXPECT_EQ(testkit::Await(HttpPostByJson(peer.Url(), "{}")), "");
  }
  EXPECT_EQ(logs.Count("HttpPostByJson Response error "), 1) << logs.Text();

  // The SMS call reports no error either: the empty answer is all its caller gets.
  auto [answer, err] = testkit::Await(HttpSMSCode("0812345", "%s", "s", refused, "123456"));
  EXPECT_EQ(answer, "");
  EXPECT_FALSE(err);
  // One line from the refused post above plus one from this call.
  EXPECT_EQ(logs.Count("HttpPostByJson Request Do error "), 2) << logs.Text();
}

}  // namespace
}  // namespace tidedeck::outbound
