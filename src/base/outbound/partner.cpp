#include "base/outbound/partner.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <tuple>
#include <utility>

#include "base/codec/json.h"
#include "base/http/client.h"
#include "base/utils/gofmt.h"

namespace tidedeck::outbound {

namespace asio = boost::asio;

namespace {

// One diagnostic line on standard output (fd 1) or standard error (fd 2), in one write so
// that lines of concurrent calls never interleave.
void WriteLine(int fd, std::string line) {
  line += '\n';
  std::string_view rest = line;
  while (!rest.empty()) {
    ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n <= 0) return;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Go's canonical header name: "content-type" → "Content-Type".
std::string CanonicalName(std::string_view name) {
  std::string out(name);
  bool upper = true;
  for (char& c : out) {
    c = upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c)))
              : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    upper = c == '-';
  }
  return out;
}

// The headers as Go prints its header map: map[Content-Length:[27] Content-Type:[application/json]].
std::string HeaderText(const http::Headers& headers) {
  std::map<std::string, std::vector<std::string>> grouped;
  for (const auto& [k, v] : headers) grouped[CanonicalName(k)].push_back(v);
  return gofmt::Sprintf("%v", grouped);
}

// "200 OK", as Go's Response.Status.
std::string StatusLine(const http::Response& resp) {
  return gofmt::Sprintf("%d %s", resp.status, resp.reason);
}

struct Exchange {
  bool ok = false;
  http::Response resp;
  UserInfoRsp answer;
};

// The common part of both calls: POST the request's JSON to apiBase + path within the time-out,
// and decode the body whatever the status. A failed exchange writes failLine and the error to
// standard error and gives code 666 with no data.
asio::awaitable<Exchange> PostToPartner(const std::string& apiBase, std::string_view path, std::string body,
                                        std::chrono::milliseconds timeout, std::string_view failLine) {
  Exchange ex;
  auto [client, target, err] = http::Client::ForUrl(apiBase + std::string(path), {.timeout = timeout});
  if (!err) {
    http::Request req{.method = "POST", .target = std::move(target), .body = std::move(body)};
    req.headers = {{"Content-Type", "application/json; charset=UTF-8"}};
    std::tie(ex.resp, err) = co_await client.Do(std::move(req));
  }
  if (err) {
    WriteLine(2, gofmt::Sprintf("%s %v", failLine, err.Message()));
    ex.answer.Code = kPartnerNoAnswer;
    co_return ex;
  }
  ex.ok = true;
  // A body that does not decode leaves what did not decode at zero; the error is of no use here.
  (void)codec::json::Unmarshal(ex.resp.body, ex.answer);
  co_return ex;
}

}  // namespace

asio::awaitable<UserInfoRsp> GetUserInfoData(std::string apiBase, std::int64_t uid, std::chrono::milliseconds timeout) {
  UserInfoReq req;
  req.UidSet = {uid};
  WriteLine(1, gofmt::Sprintf("uset===== %v", req.UidSet));
  auto ex = co_await PostToPartner(apiBase, "api/inner/listUserBasic", codec::json::Marshal(req), timeout,
                                   "获取玩家信息失败查看返回结果");
  if (ex.ok) {
    WriteLine(1, "GetUserInfoData response Status: " + StatusLine(ex.resp));
    WriteLine(1, "response Headers: " + HeaderText(ex.resp.headers));
    WriteLine(1, gofmt::Sprintf("data222 %v", ex.answer));
  }
  if (ex.answer.Data.empty()) ex.answer.Code = kPartnerNoAnswer;
  co_return std::move(ex.answer);
}

asio::awaitable<UserInfoRsp> ChatRoomBroadcast(std::string apiBase, std::string gameIcon, std::int64_t roomId,
                                               std::int64_t broadcastType, std::int64_t gameChatRoomId,
                                               std::chrono::milliseconds timeout) {
  RoomReq req;
  req.RoomId = roomId;
  req.BroadcastType = broadcastType;
  req.GameType = 1;
  req.GameChatRoomId = gameChatRoomId;
  req.GameIcon = std::move(gameIcon);
  req.GameName = "drelmo";
  WriteLine(1, gofmt::Sprintf("roomId===== %v", roomId));
  WriteLine(1, gofmt::Sprintf("gameChatRoomId===== %v", gameChatRoomId));
  auto ex = co_await PostToPartner(apiBase, "api/inner/chatRoomBroadcast", codec::json::Marshal(req), timeout,
                                   "调用语聊房失败查看返回结果");
  if (ex.ok) {
    WriteLine(1, "ChatRoomBroadcast response Status: " + StatusLine(ex.resp));
    WriteLine(1, "response Headers: " + HeaderText(ex.resp.headers));
    WriteLine(1, "response Body: " + ex.resp.body);
  }
  co_return std::move(ex.answer);
}

}  // namespace tidedeck::outbound
