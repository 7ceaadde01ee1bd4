/*
 * Each stub fills the fields its method needs in a Request and sends it through Ask, which makes
 * the call and decides by Style whether the reply survives a failure. Stubs that take a user id
 * and give back the Data text share Text; the others pick their own reply field. No state is kept
 * between calls, and failures reach the caller through call_error or through the values returned.
 */
#include "backend/micros/activityservice/activityservice.h"

#include "backend/micros/common/stub.h"

namespace tidedeck::micros::activityservice {

// A call's error and reply. The stubs below hold it in their coroutine frames, so it is not
// file-local (HACKING.md, "Unity build").
namespace activityservice_detail {
struct Answer {
  Error err;
  Response reply;
};
}  // namespace activityservice_detail

namespace {
// How a stub names its failure line and what it gives after a failed call.
enum class Style {
  kMethod,    // "activityservice.<method> failed to call: %v"; zero values
  kReceived,  // "activityservice failed to call: %v"; the reply as received
};

// Method and request are taken by value so that they live in the coroutine frame across the
// suspension; a reference to a stub's temporary could dangle by then.
boost::asio::awaitable<activityservice_detail::Answer> Ask(std::string method, Request req, Style style, Error* call_error) {
  std::string prefix = kService;
  // Built before method is moved into the call below. For DoDailyWheel it gives
  // "activityservice.DoDailyWheel"; the other style leaves just the service name.
  if (style == Style::kMethod) prefix += "." + method;
  activityservice_detail::Answer a;
  a.err = co_await Call(kService, std::move(method), req, &a.reply, prefix, call_error);
  // Drops anything decoded before the failure, so kMethod stubs give zero values without testing
  // the error themselves.
  if (a.err && style == Style::kMethod) a.reply = Response{};
  co_return a;
}

// The reply's Data of a method that takes the user id alone.
boost::asio::awaitable<std::string> Text(std::string method, std::int64_t user_id, Style style, Error* call_error) {
  Request req{.UserId = user_id};
  auto a = co_await Ask(std::move(method), std::move(req), style, call_error);
  // Data is a member, not a local variable, so without the move it would be copied.
  co_return std::move(a.reply.Data);
}
}  // namespace

boost::asio::awaitable<std::string> GetDailyWheelInfo(std::int64_t user_id, Error* call_error) {
  // Not a coroutine itself: it hands on Text's awaitable, which starts only when awaited. The
  // call_error pointer must therefore stay valid until that await ends.
  return Text("GetDailyWheelInfo", user_id, Style::kMethod, call_error);
}
boost::asio::awaitable<std::string> DoDailyWheel(std::int64_t user_id, Error* call_error) {
  return Text("DoDailyWheel", user_id, Style::kMethod, call_error);
}
boost::asio::awaitable<std::string> GetGiftPackages(std::int64_t user_id, Error* call_error) {
  return Text("GetGiftPackages", user_id, Style::kMethod, call_error);
}
boost::asio::awaitable<std::string> GetUserGiftPackages(std::int64_t user_id, Error* call_error) {
  return Text("GetUserGiftPackages", user_id, Style::kMethod, call_error);
}
boost::asio::awaitable<std::string> GetUserSigninInfo(std::int64_t user_id, Error* call_error) {
  return Text("GetUserSigninInfo", user_id, Style::kMethod, call_error);
}
boost::asio::awaitable<std::string> DoUserSignin(std::int64_t user_id, Error* call_error) {
  return Text("DoUserSignin", user_id, Style::kMethod, call_error);
}
boost::asio::awaitable<std::string> GetLevelRewards(std::int64_t user_id, Error* call_error) {
  // From here on kReceived is used, so the text may be non-empty even after a failed call;
  // call_error tells the difference.
  return Text("GetLevelRewards", user_id, Style::kReceived, call_error);
}
boost::asio::awaitable<std::string> GetUserSavingPot(std::int64_t user_id, Error* call_error) {
  return Text("GetUserSavingPot", user_id, Style::kReceived, call_error);
}
boost::asio::awaitable<std::string> GetUserNewSavingPot(std::int64_t user_id, Error* call_error) {
  return Text("GetUserNewSavingPot", user_id, Style::kReceived, call_error);
}

boost::asio::awaitable<bool> RefreshDailyWheelTask(std::int64_t user_id, Error* call_error) {
  Request req{.UserId = user_id};
  auto a = co_await Ask("RefreshDailyWheelTask", std::move(req), Style::kMethod, call_error);
  // False covers both a failed call, whose reply was reset, and a reply without success; only
  // call_error separates them.
  co_return a.reply.Success;
}

boost::asio::awaitable<std::pair<bool, std::string>> ClaimGiftPack(std::int64_t user_id, std::int64_t package_id,
                                                                   std::int64_t term_id, Error* call_error) {
  // Designated initialisers must follow the declaration order of Request, hence TermId before
  // PackageId although the parameters come the other way round.
  Request req{.UserId = user_id, .TermId = term_id, .PackageId = package_id};
  auto a = co_await Ask("ClaimGiftPack", std::move(req), Style::kMethod, call_error);
  // Ask has already reset the reply, so without this line a failure would give an empty text
  // instead of the fixed message.
  if (a.err) co_return std::pair{false, std::string("server error")};
  co_return std::pair{a.reply.Success, std::move(a.reply.Data)};
}

boost::asio::awaitable<std::pair<bool, std::optional<std::vector<ItemPack>>>> ClaimLevelRewards(
    std::int64_t user_id, std::int64_t level, bool is_all, Error* call_error) {
  Request req{.UserId = user_id, .Level = level, .IsAll = is_all};
  auto a = co_await Ask("ClaimLevelRewards", std::move(req), Style::kReceived, call_error);
  // Items stays disengaged when the reply brought no list, which is distinct from an empty list.
  co_return std::pair{a.reply.Success, std::move(a.reply.Items)};
}

boost::asio::awaitable<NoviceWelfare> GetSysNoviceWelfare(Error* call_error) {
  // The method takes no arguments, so the request goes out with its default values.
  Request req;
  auto a = co_await Ask("GetSysNoviceWelfare", std::move(req), Style::kReceived, call_error);
  co_return std::move(a.reply.SysData);
}

boost::asio::awaitable<UserNoviceWelfare> GetUserNoviceWelfare(std::int64_t user_id, Error* call_error) {
  Request req{.UserId = user_id};
  auto a = co_await Ask("GetUserNoviceWelfare", std::move(req), Style::kReceived, call_error);
  co_return std::move(a.reply.UserWelfare);
}

boost::asio::awaitable<bool> ClaimNoviceWelfareAward(std::int64_t user_id, std::int64_t day_index,
                                                     bool is_final_package, Error* call_error) {
  Request req{.UserId = user_id, .DayIndex = day_index, .IsFinalPackage = is_final_package};
  auto a = co_await Ask("ClaimNoviceWelfareAward", std::move(req), Style::kReceived, call_error);
  // Not reset on failure, so read it together with call_error.
  co_return a.reply.Success;
}

boost::asio::awaitable<void> CheckMultiplyReceive(std::int64_t user_id, Error* call_error) {
  Request req{.UserId = user_id};
  // The answer is dropped, but awaiting it means the caller resumes after the call has ended and
  // call_error can be read.
  co_await Ask("CheckMultiplyReceive", std::move(req), Style::kReceived, call_error);
}

}  // namespace tidedeck::micros::activityservice
