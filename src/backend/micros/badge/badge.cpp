/*
 * Each badge request becomes one remote call whose outcome is reduced to a plain value. The
 * functions that return text go through List, while GetBadgeWearAndShow makes its own call because
 * it hands back decoded records. call_error travels down to Call, so a caller can tell a failure
 * from an answer that merely looks like one.
 */
#include "backend/micros/badge/badge.h"

#include "backend/micros/common/stub.h"

namespace tidedeck::micros::badge {

namespace {
// The reply's Data; "[]" after a failed call, and for an empty Data unless kept as it came.
boost::asio::awaitable<std::string> List(std::string method, Request req, bool keep_empty, Error* call_error) {
  Response reply;
  if (Error err = co_await Call(kService, std::move(method), req, &reply, kService, call_error)) co_return "[]";
  if (reply.Data.empty() && !keep_empty) co_return "[]";
  co_return std::move(reply.Data);
}
}  // namespace

boost::asio::awaitable<std::string> GetSysBadgeList(Error* call_error) {
  return List("GetSysBadgeList", Request{}, true, call_error);
}

boost::asio::awaitable<std::optional<std::vector<BadgePosition>>> GetBadgeWearAndShow(std::int64_t user_id,
                                                                                      Error* call_error) {
  Request req{.UserId = user_id};
  Response reply;
  if (Error err = co_await Call(kService, "GetBadgeWearAndShow", req, &reply, kService, call_error)) co_return std::nullopt;
  // Badges is itself optional, so a successful call may also give none; only call_error tells that
  // apart from a failure.
  co_return std::move(reply.Badges);
}

boost::asio::awaitable<std::string> GetUserBadgeList(std::int64_t user_id, Error* call_error) {
  // List takes the request by value, so this temporary lives on in its coroutine frame after the
  // return.
  return List("GetUserBadgeList", Request{.UserId = user_id}, false, call_error);
}

boost::asio::awaitable<std::string> WearBadge(std::int64_t user_id, std::int64_t badge_id, std::int64_t position,
                                              Error* call_error) {
  return List("WearBadge", Request{.UserId = user_id, .BadgeId = badge_id, .Position = position}, false, call_error);
}

}  // namespace tidedeck::micros::badge
