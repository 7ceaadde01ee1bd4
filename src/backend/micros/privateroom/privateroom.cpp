/*
 * Turns private-room operations into service calls that give back one plain value. Stubs that
 * return text build a Request and go through Data, which is Ask with the reply's text already
 * picked; Ask itself makes the call, waits and takes the wanted part out of the Response. Stubs
 * without a result use the shared Call or Send helpers directly. No state is kept here between
 * calls, so the stubs need no particular order.
 */
#include "backend/micros/privateroom/privateroom.h"

#include <functional>
#include <type_traits>

#include "backend/micros/common/stub.h"

namespace tidedeck::micros::privateroom {

namespace asio = boost::asio;

namespace {

// Calls the method and gives pick(reply), or fail after a failed call.
// pick is a member pointer or a function pointer (a lambda with + in front), so that the
// coroutine's frame holds no lambda (HACKING.md, "Unity build").
template <class Pick, class R = std::remove_cvref_t<std::invoke_result_t<Pick, Response>>>
asio::awaitable<R> Ask(std::string method, Request req, Pick pick, std::type_identity_t<R> fail, Error* call_error,
                       OnFailure on_failure = OnFailure::DropClient) {
  // Lives in the coroutine's frame, so the pointer given to Call stays valid while the coroutine
  // is suspended.
  Response reply;
  // After a failure pick is never run, so a half-filled reply can't reach the caller.
  if (co_await Call(kService, std::move(method), req, &reply, kService, call_error, on_failure)) co_return fail;
  // Passing the reply as an rvalue lets a member pointer such as &Response::Data move the string
  // out. R has its reference stripped, so the caller gets its own value and not a reference into
  // this frame.
  co_return std::invoke(pick, std::move(reply));
}

// A plain function, not a coroutine: it hands on Ask's awaitable. That works because Ask takes its
// parameters by value, so nothing in the awaitable refers to this function's locals.
asio::awaitable<std::string> Data(std::string method, Request req, Error* call_error, std::string fail = "",
                                  OnFailure on_failure = OnFailure::DropClient) {
  return Ask(std::move(method), std::move(req), &Response::Data, std::move(fail), call_error, on_failure);
}

}  // namespace

asio::awaitable<std::string> GetPrivateRoomInfo(std::int64_t room_no, Error* call_error) {
  return Data("GetPrivateRoomInfo", {.RoomNo = room_no}, call_error);
}
// The "" equals Data's default and is written out only to reach the on_failure parameter behind
// it.
asio::awaitable<std::string> GetUserRooms(std::int64_t user_id, Error* call_error) {
  return Data("GetUserRooms", {.UserId = user_id}, call_error, "", OnFailure::KeepClient);
}
asio::awaitable<std::string> GetPrivateRoomRules(std::int64_t game_id, Error* call_error) {
  return Data("GetPrivateRoomRules", {.GameId = game_id}, call_error);
}

asio::awaitable<std::pair<std::int64_t, std::string>> CreatePrivateRoomByUser(
    std::int64_t user_id, std::int64_t game_id, std::string rule_name, std::int64_t target, std::int64_t user_count,
    std::int64_t fee, std::int64_t prize, std::int64_t play_timeout, std::string room_type, bool is_public,
    std::string extra_info, std::int64_t dovrix_uid, Error* call_error) {
  // R is deduced from the lambda's pair alone, since fail is a non-deduced parameter; that is what
  // lets the braces {0, "server error"} convert. The designators must follow the field order of
  // Request, not the parameter order, so RoomType comes before PlayTimeout.
  return Ask(
      "CreatePrivateRoomByUser",
      {.UserId = user_id,
       .GameId = game_id,
       .DovrixUid = dovrix_uid,
       .RuleName = std::move(rule_name),
       .Target = target,
       .UserCount = user_count,
       .Fee = fee,
       .Prize = prize,
       .RoomType = std::move(room_type),
       .PlayTimeout = play_timeout,
       .IsPublic = is_public,
       .ExtraInfo = std::move(extra_info)},
      +[](Response&& p) { return std::pair{p.RoomNo, std::move(p.ErrorMsg)}; }, {0, "server error"}, call_error);
}

asio::awaitable<std::string> UserRequestSit(std::int64_t room_no, std::int64_t user_id, std::string nick_name,
                                            std::int64_t face_id, std::string face_url, std::int64_t chair_id,
                                            std::int64_t score, std::int64_t base_score, std::int64_t set_count,
                                            std::int64_t dovrix_uid, Error* call_error) {
  // The failure text comes back through the same string as the service's own answer, so only
  // call_error separates the two for certain.
  return Data("UserRequestSit",
              {.UserId = user_id,
               .RoomNo = room_no,
               .DovrixUid = dovrix_uid,
               .NickName = std::move(nick_name),
               .FaceId = face_id,
               .FaceUrl = std::move(face_url),
               .ChairId = chair_id,
               .Score = score,
               .BaseScore = base_score,
               .SetCount = set_count},
              call_error, "server error", OnFailure::KeepClient);
}

asio::awaitable<bool> UserLeave(std::int64_t room_no, std::int64_t user_id, Error* call_error) {
  // The parameters are room first, user second, while the designators go user first. Both ids are
  // std::int64_t, so swapped arguments would still compile. A false result covers both a failed
  // call and a reply without Success.
  return Ask("UserLeave", {.UserId = user_id, .RoomNo = room_no}, &Response::Success, false, call_error);
}
asio::awaitable<std::string> GetHistory(std::int64_t user_id, Error* call_error) {
  return Data("GetHistory", {.UserId = user_id}, call_error);
}
asio::awaitable<std::string> GetPlayingRoomNo(std::int64_t user_id, Error* call_error) {
  return Data("GetPlayingRoomNo", {.UserId = user_id}, call_error);
}
asio::awaitable<std::string> GetPrivateRoomsByGameId(std::int64_t game_id, std::int64_t user_id, Error* call_error) {
  return Data("GetPrivateRoomsByGameId", {.UserId = user_id, .GameId = game_id}, call_error);
}

asio::awaitable<void> UserSubscribeRoomStatus(std::int64_t user_id, Error* call_error) {
  const Request req{.UserId = user_id};
  // Call needs somewhere to put the reply, even though nothing reads it.
  Response ignored;
  co_await Call(kService, "UserSubscribeRoomStatus", req, &ignored, kService, call_error);
}
asio::awaitable<void> UserDesubscribeRoomStatus(std::int64_t user_id, Error* call_error) {
  const Request req{.UserId = user_id};
  co_await Send(kService, "UserDesubscribeRoomStatus", req, kService, call_error);
}

// The empty braces send a Request with its default field values.
asio::awaitable<std::string> GetCallList(Error* call_error) { return Data("GetCallList", {}, call_error); }

asio::awaitable<void> PrivateRoomCall(std::int64_t user_id, std::int64_t room_no, Error* call_error) {
  const Request req{.UserId = user_id, .RoomNo = room_no};
  co_await Send(kService, "PrivateRoomCall", req, kService, call_error);
}

}  // namespace tidedeck::micros::privateroom
