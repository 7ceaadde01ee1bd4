#include "backend/micros/ladderservice/ladderservice.h"

#include <functional>
#include <type_traits>

#include "backend/micros/common/stub.h"

namespace tidedeck::micros::ladderservice {

namespace asio = boost::asio;

namespace {

// Calls the method and gives pick(reply), or fail after a failed call, which is logged as
// "ladderservice.<method> failed to call: %v".
// pick is a member pointer or a function pointer (a lambda with + in front), so that the
// coroutine's frame holds no lambda (HACKING.md, "Unity build").
template <class Pick, class R = std::remove_cvref_t<std::invoke_result_t<Pick, Response>>>
asio::awaitable<R> Ask(std::string method, Request req, Pick pick, std::type_identity_t<R> fail, Error* call_error) {
  Response reply;
  const std::string prefix = std::string(kService) + "." + method;
  if (co_await Call(kService, std::move(method), req, &reply, prefix, call_error)) co_return fail;
  co_return std::invoke(pick, std::move(reply));
}

}  // namespace

asio::awaitable<std::string> GetSystemLadderInfo(Error* call_error) {
  return Ask("GetSystemLadderInfo", {}, &Response::Data, "", call_error);
}
asio::awaitable<std::optional<UserLadderInfo>> GetUserLadderInfo(std::int64_t user_id, std::int64_t game_id,
                                                                 Error* call_error) {
  return Ask("GetUserLadderInfo", {.UserId = user_id, .GameId = game_id}, &Response::UL, std::nullopt, call_error);
}
asio::awaitable<std::int64_t> GetUserConsecutiveWinCount(std::int64_t user_id, std::int64_t game_id,
                                                         Error* call_error) {
  return Ask("GetUserConsecutiveWinCount", {.UserId = user_id, .GameId = game_id}, &Response::Value, 0, call_error);
}
asio::awaitable<bool> UseConsecutiveCard(std::int64_t user_id, Error* call_error) {
  return Ask("UseConsecutiveCard", {.UserId = user_id}, &Response::Success, false, call_error);
}
asio::awaitable<std::string> GetLadderRoomList(Error* call_error) {
  return Ask("GetLadderRoomList", {}, &Response::Data, "", call_error);
}
asio::awaitable<SettlementRecord> GetUserSettlementRecord(std::int64_t user_id, Error* call_error) {
  return Ask("GetUserSettlementRecord", {.UserId = user_id}, &Response::Settlement, {}, call_error);
}
asio::awaitable<std::optional<std::vector<WinningStreak>>> GetUserHistoricalRecord(std::int64_t user_id,
                                                                                   Error* call_error) {
  return Ask(
      "GetUserHistoricalRecord", {.UserId = user_id}, +[](Response&& p) { return std::move(p.Settlement.Records); },
      std::vector<WinningStreak>{}, call_error);
}

}  // namespace tidedeck::micros::ladderservice
