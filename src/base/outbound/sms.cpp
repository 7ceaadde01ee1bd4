#include "base/outbound/sms.h"

#include <map>
#include <tuple>

#include "base/codec/json.h"
#include "base/codec/value.h"
#include "base/http/client.h"
#include "base/log/log.h"
#include "base/utils/gofmt.h"

namespace tidedeck::outbound {

namespace asio = boost::asio;

namespace {

// The default client of the gateway post: no deadline for the exchange; a connect attempt gives
// up after 30 seconds, as a system's default dialer does.
const http::ClientOptions kGatewayClient{.connect_timeout = std::chrono::seconds(30)};

}  // namespace

asio::awaitable<std::pair<std::string, Error>> HttpSMSCode(std::string number, std::string msgFormat,
                                                           std::string accessSecret, std::string address,
                                                           std::string code) {
  SMSCodeBody body{std::move(accessSecret), number, gofmt::Sprintf(msgFormat, code)};
  // Only the number goes to the log: never the secret, nor the text that holds the code.
  log::Debug("httpSMSCode data=%s", codec::json::Marshal(std::map<std::string, codec::Value>{{"number", number}}));
  std::string answer = co_await HttpPostByJson(std::move(address), codec::json::Marshal(body));
  co_return std::pair{std::move(answer), Error{}};
}

asio::awaitable<std::string> HttpPostByJson(std::string address, std::string json) {
  auto [client, target, err] = http::Client::ForUrl(address, kGatewayClient);
  if (err) {
    log::Error("HttpPostByJson NewRequest error %v", err);
    co_return std::string();
  }
  http::Request req{.method = "POST", .target = std::move(target), .body = std::move(json)};
  req.headers = {{"Content-Type", "application/json"}, {"Cache-Control", "no-cache"}};
  auto [resp, do_err] = co_await client.Do(std::move(req));
  if (do_err) {
    // A failure after the answer's head arrived is a failure to read the body.
    if (resp.status != 0)
      log::Error("HttpPostByJson Response error %v", do_err);
    else
      log::Error("HttpPostByJson Request Do error %v", do_err);
    co_return std::string();
  }
  co_return std::move(resp.body);
}

}  // namespace tidedeck::outbound
