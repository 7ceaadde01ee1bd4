#pragma once
// The pieces the hall's request families are made of. A row of a family table is a reader (what
// the request's Data is), a call (the back end) and an answer (what is replied):
//
//   constexpr BadData kFriendBad{"Friend_req Unmarshal data failed %v"};
//   r.Exact("friendApply", Decoded<protocol::Friend_req>(kFriendBad,
//       [](user& u, protocol::Friend_req q) { return coreservice::FriendApply(u.getUserId(), q.TargetUserID); },
//       SendData("user.friendApply failed %v")));
//
// Readers:
//   Plain(call, answer)              the Data is not read; call(user&)
//   Decoded<Req>(bad, call, answer)  the Data as JSON into a Req (keys without regard to case);
//                                    on failure `bad` says what is logged and replied, and
//                                    nothing is called; call(user&, Req)
//   Text(call, answer)               the Data as it is; call(user&, std::string)
//   Number(bad, call, answer)        the Data as a decimal integer (Go's Atoi: an optional sign
//                                    and digits that fit 64 bits); call(user&, std::int64_t)
// Each reader also takes a Guard right before the call, tested after the Data was read:
//   Decoded<Req>(bad, NotForGuests(&config::HallConfig::GuestMatchClose), call, answer)
//
// A call gives an awaitable of its result (or of void). Calls capture nothing, take the record
// by value and hand their arguments by value to one coroutine (a service stub or a core
// command): `user&` stays valid for the whole request. A row keeps its call as a plain function
// pointer, so the readers' coroutines are made once per signature and answer, not once per
// lambda.
//
// An answer or result type of a family's own is declared in a namespace named after its file,
// not in the file's anonymous namespace: the readers' coroutine frames hold it, and a frame of
// the shared templates below must not depend on a type local to one file of a unity batch.
//
// Answers, given the request's name and the call's result:
//   SendData(line)  a core Response: its Data whatever RetCode says; when RetCode is not 1 the
//                   debug line first, with the whole Response for its %v (nullptr: no line)
//   SendText        a text result as it is
//   SendWord(word)  a fixed word, whatever the result
//   SendFlag{yes, no}  a bool result as one of two words
//   SendNumber      an integer result, in decimal
//   SendJson        a record result as JSON
//   SendEmpty       the empty text
//   SendNothing     no reply
// Any callable (const user&, const std::string& msg, const R& result) is an answer as well.
//
// Handlers that do not fit a row are plain coroutines `awaitable<void>(user&, std::string msg,
// std::string data)` in the family's file, registered the same way.
//
// Sub-dispatchers (a receiver of a fragment that matches exact names of its family):
//   r.Receiver("SlotsService", SubTable("user.onSlotsServiceMsg unhandled msg %s", {
//       {"getSlotsServiceConfig", Text(...)},
//       {"doSlotsServiceSpin", Decoded<...>(...)},
//   }));

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "backend/coreservice/client.h"
#include "base/codec/json.h"
#include "gate/config/hall.h"
#include "hall/gatesink/dispatch.h"
#include "hall/gatesink/user.h"

namespace tidedeck::gatesink {

// ---- Bad request Data ----

// What a reader does with Data it cannot read: the log line made from format, and the reply.
struct BadData {
  enum class Fill {
    kData,        // %v holds the request's Data
    kError,       // %v holds the decoder's error
    kUserIdData,  // two verbs: the session's user id, then the Data
    kErrorData,   // two verbs: the decoder's error, then the Data
  };
  enum class Level { kRelease, kError, kDebug };
  const char* format = nullptr;  // the log line; nullptr: none
  Fill fill = Fill::kData;
  Level level = Level::kRelease;
  // The reply: nullptr sends the log line's text itself; any other text is sent as it is.
  const char* reply = nullptr;
  bool no_reply = false;  // nothing is sent at all
};

// The failure text of bad for the request's Data and the decoder's error.
std::string BadDataText(const BadData& bad, const user& u, const std::string& data, const Error& err);
// Logs the failure text at bad's level and replies as bad says, under msg.
void ReplyBadData(const user& u, const std::string& msg, const BadData& bad, const std::string& data,
                  const Error& err);

// Data that does not decode: format's line with the decoder's error for its %v, at level, and
// the same text replied.
constexpr BadData DecodeFailure(const char* format, BadData::Level level = BadData::Level::kRelease) {
  return {.format = format, .fill = BadData::Fill::kError, .level = level};
}

// The fixed failure of the match and private-room requests: "invalid argument", nothing logged.
inline constexpr BadData kInvalidArgument{.format = nullptr, .reply = "invalid argument"};

// Decodes data (JSON, keys matched without regard to case) into req. On failure it logs and
// replies as bad says and gives false; nothing is to be called then.
template <class Req>
bool DecodeRequest(const user& u, const std::string& msg, const std::string& data, Req& req, const BadData& bad) {
  Error err = codec::json::Unmarshal(data, req);
  if (!err) return true;
  ReplyBadData(u, msg, bad, data, err);
  return false;
}

// Go's strconv.Atoi on a text: an optional sign and decimal digits that fit 64 bits. On
// failure err (when given) holds Go's error text.
std::optional<std::int64_t> ParseDecimal(std::string_view text, Error* err = nullptr);

// A text for a reply built from a JSON text template ("{\"RoomNo\":%d,\"ErrMsg\":\"%s\"}"):
// quotes, backslashes and control characters escaped, every other byte as it is, so the reply
// stays valid JSON and a plain text keeps its bytes.
std::string JsonEscaped(std::string_view text);

// ---- Guards ----

// A test made after the Data was read and before the call: a refused request gets `reply`,
// or nothing at all when `silent`.
struct Guard {
  std::function<bool(const user&)> refuses;
  std::string reply;
  bool silent = false;
};

// Guests are refused with "not for guest users" while the hall setting is above 0.
Guard NotForGuests(std::int64_t config::HallConfig::*setting);

// The slot settings files are read and written only for the user ids of the server setting
// SlotConfigAdmins; other sessions get "invalid argument" and a release line.
bool IsSlotConfigAdmin(std::int64_t userId);
Handler AdminOnly(Handler h);

// ---- Answers ----

struct SendData {
  const char* failed_line = nullptr;  // one %v: the whole Response
  void operator()(const user& u, const std::string& msg, const coreservice::Response& resp) const;
};

struct SendTextAnswer {
  void operator()(const user& u, const std::string& msg, const std::string& text) const { u.WriteMsg(msg, text); }
};
inline constexpr SendTextAnswer SendText{};

struct SendWord {
  const char* word;
  template <class R>
  void operator()(const user& u, const std::string& msg, const R&) const {
    u.WriteMsg(msg, word);
  }
};
inline constexpr SendWord SendEmpty{""};

struct SendFlag {
  const char* yes;
  const char* no;
  void operator()(const user& u, const std::string& msg, bool flag) const { u.WriteMsg(msg, flag ? yes : no); }
};

struct SendNumberAnswer {
  void operator()(const user& u, const std::string& msg, std::int64_t n) const { u.WriteMsg(msg, std::to_string(n)); }
};
inline constexpr SendNumberAnswer SendNumber{};

struct SendJsonAnswer {
  template <class R>
  void operator()(const user& u, const std::string& msg, const R& rec) const {
    u.WriteMsg(msg, codec::json::Marshal(rec));
  }
};
inline constexpr SendJsonAnswer SendJson{};

struct SendNothingAnswer {
  template <class R>
  void operator()(const user&, const std::string&, const R&) const {}
};
inline constexpr SendNothingAnswer SendNothing{};

template <class Rep>
void ReplyJson(const user& u, const std::string& msg, const Rep& rep) {
  u.WriteMsg(msg, codec::json::Marshal(rep));
}

// ---- Readers ----

namespace kit_detail {

// The result of a call that gives nothing.
struct None {};

template <class T>
struct AwaitedOf;
template <class T>
struct AwaitedOf<boost::asio::awaitable<T>> {
  using type = T;
};

// Runs the call with its argument and hands the result to the answer.
template <class Call, class Answer, class... Arg>
boost::asio::awaitable<void> CallAndAnswer(user& u, const std::string& msg, const Call& call, const Answer& answer,
                                           Arg... arg) {
  using R = typename AwaitedOf<std::invoke_result_t<const Call&, user&, Arg...>>::type;
  if constexpr (std::is_void_v<R>) {
    co_await call(u, std::move(arg)...);
    answer(u, msg, None{});
  } else {
    R result = co_await call(u, std::move(arg)...);
    answer(u, msg, result);
  }
}

inline bool Refused(const user& u, const std::string& msg, const Guard* guard) {
  if (!guard || !guard->refuses(u)) return false;
  if (!guard->silent) u.WriteMsg(msg, guard->reply);
  return true;
}

template <class Call, class Answer>
boost::asio::awaitable<void> RunPlain(user& u, std::string msg, std::optional<Guard> guard, Call call,
                                      Answer answer) {
  if (Refused(u, msg, guard ? &*guard : nullptr)) co_return;
  co_await CallAndAnswer(u, msg, call, answer);
}

template <class Req, class Call, class Answer>
boost::asio::awaitable<void> RunDecoded(user& u, std::string msg, std::string data, BadData bad,
                                        std::optional<Guard> guard, Call call, Answer answer) {
  Req req{};
  if (!DecodeRequest(u, msg, data, req, bad)) co_return;
  if (Refused(u, msg, guard ? &*guard : nullptr)) co_return;
  co_await CallAndAnswer(u, msg, call, answer, std::move(req));
}

template <class Call, class Answer>
boost::asio::awaitable<void> RunText(user& u, std::string msg, std::string data, std::optional<Guard> guard,
                                     Call call, Answer answer) {
  if (Refused(u, msg, guard ? &*guard : nullptr)) co_return;
  co_await CallAndAnswer(u, msg, call, answer, std::move(data));
}

template <class Call, class Answer>
boost::asio::awaitable<void> RunNumber(user& u, std::string msg, std::string data, BadData bad,
                                       std::optional<Guard> guard, Call call, Answer answer) {
  Error err;
  auto n = ParseDecimal(data, &err);
  if (!n) {
    ReplyBadData(u, msg, bad, data, err);
    co_return;
  }
  if (Refused(u, msg, guard ? &*guard : nullptr)) co_return;
  co_await CallAndAnswer(u, msg, call, answer, *n);
}

}  // namespace kit_detail

// Each keeps `+call`: the call as a function pointer.
template <class Call, class Answer>
Handler Plain(Call call, Answer answer) {
  return [call = +call, answer](user& u, std::string msg, std::string) {
    return kit_detail::RunPlain(u, std::move(msg), std::nullopt, call, answer);
  };
}
template <class Call, class Answer>
Handler Plain(Guard guard, Call call, Answer answer) {
  return [guard = std::move(guard), call = +call, answer](user& u, std::string msg, std::string) {
    return kit_detail::RunPlain(u, std::move(msg), guard, call, answer);
  };
}

template <class Req, class Call, class Answer>
Handler Decoded(BadData bad, Call call, Answer answer) {
  return [bad, call = +call, answer](user& u, std::string msg, std::string data) {
    return kit_detail::RunDecoded<Req>(u, std::move(msg), std::move(data), bad, std::nullopt, call, answer);
  };
}
template <class Req, class Call, class Answer>
Handler Decoded(BadData bad, Guard guard, Call call, Answer answer) {
  return [bad, guard = std::move(guard), call = +call, answer](user& u, std::string msg, std::string data) {
    return kit_detail::RunDecoded<Req>(u, std::move(msg), std::move(data), bad, guard, call, answer);
  };
}

template <class Call, class Answer>
Handler Text(Call call, Answer answer) {
  return [call = +call, answer](user& u, std::string msg, std::string data) {
    return kit_detail::RunText(u, std::move(msg), std::move(data), std::nullopt, call, answer);
  };
}
template <class Call, class Answer>
Handler Text(Guard guard, Call call, Answer answer) {
  return [guard = std::move(guard), call = +call, answer](user& u, std::string msg, std::string data) {
    return kit_detail::RunText(u, std::move(msg), std::move(data), guard, call, answer);
  };
}

template <class Call, class Answer>
Handler Number(BadData bad, Call call, Answer answer) {
  return [bad, call = +call, answer](user& u, std::string msg, std::string data) {
    return kit_detail::RunNumber(u, std::move(msg), std::move(data), bad, std::nullopt, call, answer);
  };
}
template <class Call, class Answer>
Handler Number(BadData bad, Guard guard, Call call, Answer answer) {
  return [bad, guard = std::move(guard), call = +call, answer](user& u, std::string msg, std::string data) {
    return kit_detail::RunNumber(u, std::move(msg), std::move(data), bad, guard, call, answer);
  };
}

}  // namespace tidedeck::gatesink
