// The reply forms and the three commands whose reply Data is decoded.

#include <algorithm>
#include <optional>

#include "backend/coreservice/command_call.h"

namespace tidedeck::coreservice {

namespace detail {

// Reduces a command's Response to the form its caller wants, and decodes the reply text of three
// commands. The four helpers take the pending call itself and await it, so the request's coroutine
// runs inside theirs. The three commands send a request record through detail::Call and parse
// Data, logging a parse error instead of passing it on.
asio::awaitable<int64_t> Code(asio::awaitable<Response> call) { co_return (co_await std::move(call)).RetCode; }
asio::awaitable<bool> Success(asio::awaitable<Response> call) { co_return (co_await std::move(call)).RetCode == 1; }
asio::awaitable<string> DataOf(asio::awaitable<Response> call) { co_return (co_await std::move(call)).Data; }
asio::awaitable<void> Discard(asio::awaitable<Response> call) { co_await std::move(call); }

}  // namespace detail

asio::awaitable<string> ParseKeyword(string in) {
  KeyWord_req req;
  req.In = std::move(in);
  auto resp = co_await detail::Call("ParseKeyword", req);
  // The reply reads into the request: a missing "Out" leaves it empty.
  if (Error err = codec::json::Unmarshal(resp.Data, req)) {
    log::Error("coreParseKeyword unmarshal failed %v", err);
    co_return "";
  }
  co_return req.Out;
}

asio::awaitable<UserCouponTask_resp> GetUserCouponTask(int64_t userId) {
  const Request_base req{userId};
  auto resp = co_await detail::Call("GetUserCouponTask", req);
  UserCouponTask_resp out;
  // An error is only logged; the record is returned either way.
  if (Error err = codec::json::Unmarshal(resp.Data, out))
    log::Error("command_coupontask.GetUserCouponTask unmarshal fail %v", err);
  co_return out;
}

asio::awaitable<std::vector<SettleVideoInfo_resp>> GetGameSettleVideoList(int64_t userId) {
  const Request_base req{userId};
  auto resp = co_await detail::Call("GetGameSettleVideoList", req);
  // Entries that are null carry nothing and are left out.
  std::vector<std::optional<SettleVideoInfo_resp>> entries;
  // No early return here: entries read before an error still go through the filter and the sort.
  if (Error err = codec::json::Unmarshal(resp.Data, entries))
    log::Error("commond_video.GetGameSettleVideoList unmarshal fail %v", err);
  std::vector<SettleVideoInfo_resp> list;
  for (auto& e : entries)
    if (e) list.push_back(std::move(*e));
  // Descending by Crdate: dates 5, 9, 5 become 9, 5, 5, with the two fives in reply order.
  std::stable_sort(list.begin(), list.end(),
                   [](const SettleVideoInfo_resp& a, const SettleVideoInfo_resp& b) { return a.Crdate > b.Crdate; });
  co_return list;
}

}  // namespace tidedeck::coreservice
