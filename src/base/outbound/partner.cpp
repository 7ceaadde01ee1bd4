#include "base/outbound/partner.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <tuple>
#include <utility>

#include "base/codec/json.h"
#include "base/http/client.h"
#include "base/log/log.h"
#include "base/utils/gofmt.h"

namespace tidedeck::outbound {

namespace asio = boost::asio;

// One exchange with the partner platform. The calls below hold it in their coroutine frames, so
// it is not file-local (HACKING.md, "Unity build").
namespace partner_detail {
struct Exchange {
  bool ok = false;
  http::Response resp;
  UserInfoRsp answer;
};
}  // namespace partner_detail

namespace {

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

// An empty base address means the partner platform is not configured: no call is made (an
// empty base would leave a bare path such as "api/inner/..." whose first word is taken for a
// host name), and the caller gets the answer of a call that failed.
bool NotConfigured(const std::string& apiBase, std::string_view call) {
  if (!apiBase.empty()) return false;
  log::Release("%s: the partner platform is not configured (PartnerApiBase is empty); no call made", call);
  return true;
}

UserInfoRsp NoAnswer() {
  UserInfoRsp rsp;
  rsp.Code = kPartnerNoAnswer;
  return rsp;
}

// The common part of both calls: POST the request's JSON to apiBase + path within the time-out,
// and decode the body whatever the status. A failed exchange writes failLine and the error at
// error level and gives code 666 with no data.
asio::awaitable<partner_detail::Exchange> PostToPartner(const std::string& apiBase, std::string_view path,
                                                        std::string body, std::chrono::milliseconds timeout,
                                                        std::string_view failLine) {
  partner_detail::Exchange ex;
  auto [client, target, err] = http::Client::ForUrl(apiBase + std::string(path), {.timeout = timeout});
  if (!err) {
    http::Request req{.method = "POST", .target = std::move(target), .body = std::move(body)};
    req.headers = {{"Content-Type", "application/json; charset=UTF-8"}};
    std::tie(ex.resp, err) = co_await client.Do(std::move(req));
  }
  if (err) {
    log::Error("%s %v", failLine, err.Message());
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
  if (NotConfigured(apiBase, "GetUserInfoData")) co_return NoAnswer();
  UserInfoReq req;
  req.UidSet = {uid};
  log::Debug("uset===== %v", req.UidSet);
  auto ex = co_await PostToPartner(apiBase, "api/inner/listUserBasic", codec::json::Marshal(req), timeout,
                                   "获取玩家信息失败查看返回结果");
  if (ex.ok) {
    log::Debug("GetUserInfoData response Status: %s", StatusLine(ex.resp));
    log::Debug("response Headers: %s", HeaderText(ex.resp.headers));
    log::Debug("data222 %v", ex.answer);
  }
  if (ex.answer.Data.empty()) ex.answer.Code = kPartnerNoAnswer;
  co_return std::move(ex.answer);
}

asio::awaitable<UserInfoRsp> ChatRoomBroadcast(std::string apiBase, std::string gameIcon, std::int64_t roomId,
                                               std::int64_t broadcastType, std::int64_t gameChatRoomId,
                                               std::chrono::milliseconds timeout) {
  if (NotConfigured(apiBase, "ChatRoomBroadcast")) co_return NoAnswer();
  RoomReq req;
  req.RoomId = roomId;
  req.BroadcastType = broadcastType;
  req.GameType = 1;
  req.GameChatRoomId = gameChatRoomId;
  req.GameIcon = std::move(gameIcon);
  req.GameName = "drelmo";
  log::Debug("roomId===== %v", roomId);
  log::Debug("gameChatRoomId===== %v", gameChatRoomId);
  auto ex = co_await PostToPartner(apiBase, "api/inner/chatRoomBroadcast", codec::json::Marshal(req), timeout,
                                   "调用语聊房失败查看返回结果");
  if (ex.ok) {
    log::Debug("ChatRoomBroadcast response Status: %s", StatusLine(ex.resp));
    log::Debug("response Headers: %s", HeaderText(ex.resp.headers));
    log::Debug("response Body: %s", ex.resp.body);
  }
  co_return std::move(ex.answer);
}

}  // namespace tidedeck::outbound
