/*
 * Sends item operations to the item service and reduces each reply to the part callers need.
 * Consuming, selling and giving share the Verdict helper, which turns a reply into a success flag
 * with a message; the other functions make the call themselves. All of them swap in a fixed result
 * when the call fails, so a refusal by the service and a failed call can look alike unless
 * call_error is examined.
 */
#include "backend/micros/item_inventory/item_inventory.h"

#include "backend/micros/common/stub.h"

namespace tidedeck::micros::item_inventory {

namespace {
// The failure line's prefix of most stubs (the service's name, misspelt as the platform logs it).
constexpr const char* kPrefix = "item_invenroty";

// The (Success, ErrorMsg) of a reply, or (false, failed) after a failed call.
template <class Rep, class Req>
boost::asio::awaitable<std::pair<bool, std::string>> Verdict(std::string method, Req req, std::string failed,
                                                             Error* call_error) {
  // Callers name Rep, which must have Success and ErrorMsg, and Req is deduced. The request and
  // strings are taken by value because the wrappers return before this body runs; references to
  // their temporaries would dangle by then.
  Rep reply;
  if (Error err = co_await Call(kService, std::move(method), req, &reply, kPrefix, call_error))
    co_return std::pair{false, std::move(failed)};
  co_return std::pair{reply.Success, std::move(reply.ErrorMsg)};
}
}  // namespace

boost::asio::awaitable<std::string> GetGiftCardHistory(std::int64_t user_id, Error* call_error) {
  Request req{.UserId = user_id};
  Response reply;
  // Passes its own method name where the other functions pass kPrefix, so its failures are
  // labelled differently.
  if (Error err = co_await Call(kService, "GetGiftCardHistory", req, &reply, "GetGiftCardHistory", call_error)) co_return "";
  co_return std::move(reply.Data);
}

boost::asio::awaitable<std::pair<bool, std::string>> Consume(std::int64_t user_id, std::int64_t item_id,
                                                             std::int64_t bullet_id, std::int64_t count,
                                                             std::int64_t is_gift, Error* call_error) {
  // A plain function that hands back Verdict's awaitable without a coroutine of its own. The
  // braces fill Request_Consume by position, and all five members are the same type, so reordering
  // them would compile and mix up values: Consume(7, 40, 2, 1, 0) sets BulletId 2 and Count 1.
  return Verdict<Response_Consume>("Consume", Request_Consume{user_id, item_id, bullet_id, count, is_gift},
                                   "Comsume failed rpc call", call_error);
}

boost::asio::awaitable<std::pair<bool, std::string>> Sell(std::int64_t user_id, std::int64_t item_id,
                                                          std::int64_t count, std::int64_t log_type,
                                                          Error* call_error) {
  return Verdict<Response_Sell>("Sell", Request_Sell{user_id, item_id, count, log_type}, "Sell failed rpc call",
                                call_error);
}

boost::asio::awaitable<std::pair<bool, std::string>> Gift(std::int64_t user_id, std::int64_t to_user_id,
                                                          std::int64_t item_id, std::int64_t count,
                                                          Error* call_error) {
  // The sender comes first, then the receiver, matching the member order of Request_Gift.
  return Verdict<Response_Gift>("Gift", Request_Gift{user_id, to_user_id, item_id, count}, "", call_error);
}

boost::asio::awaitable<bool> AddItems(std::int64_t user_id, std::optional<std::vector<ItemPack>> items,
                                      std::string desc, std::int64_t log_type, Error* call_error) {
  // LogType precedes Desc in the struct, the reverse of the parameters. ExpireTime is not set here
  // and stays 0.
  Request_AddItems req{.UserId = user_id, .Items = std::move(items), .LogType = log_type, .Desc = std::move(desc)};
  Response_AddItems reply;
  if (Error err = co_await Call(kService, "AddItems", req, &reply, kPrefix, call_error)) co_return false;
  co_return reply.Success;
}

boost::asio::awaitable<std::optional<std::vector<UserItem>>> GetUserItems(std::int64_t user_id, Error* call_error) {
  Request req{.UserId = user_id};
  Response_GetUserItems reply;
  if (Error err = co_await Call(kService, "GetUserItems", req, &reply, kPrefix, call_error)) co_return std::nullopt;
  // An empty bag can arrive as an empty vector, which differs from the nullopt of a failed call or
  // a missing list.
  co_return std::move(reply.Itms);
}

boost::asio::awaitable<std::optional<std::map<std::int64_t, Item>>> GetItems(Error* call_error) {
  // The request keeps its defaults, since the definitions are not asked for on behalf of a player.
  Request req;
  Response_GetItems reply;
  if (Error err = co_await Call(kService, "GetItems", req, &reply, kPrefix, call_error)) co_return std::nullopt;
  co_return std::move(reply.Itms);
}

}  // namespace tidedeck::micros::item_inventory
