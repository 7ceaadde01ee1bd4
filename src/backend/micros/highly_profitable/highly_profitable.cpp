/*
 * Queries a player's staged activity and claims its award, using the same request and reply types
 * for both. The query takes List from the reply, the claim takes Success and Items.
 */
#include "backend/micros/highly_profitable/highly_profitable.h"

#include "backend/micros/common/stub.h"

namespace tidedeck::micros::highly_profitable {

boost::asio::awaitable<UserStageTask> GetHighlyProfitableActivity(std::int64_t user_id, Error* call_error) {
  Request req{.UserId = user_id};
  Response reply;
  if (Error err = co_await Call(kService, "GetHighlyProfitableActivity", req, &reply,
                    "highly_profitable.GetHighlyProfitableActivity", call_error))
    co_return UserStageTask{};
  co_return std::move(reply.List);
}

boost::asio::awaitable<std::pair<bool, std::optional<std::vector<ItemPack>>>> ClaimHighlyProfitableAward(
    std::int64_t user_id, Error* call_error) {
  Request req{.UserId = user_id};
  Response reply;
  if (Error err = co_await Call(kService, "ClaimHighlyProfitableAward", req, &reply,
                    "highly_profitable.ClaimHighlyProfitableAward", call_error))
    co_return std::pair{false, std::optional<std::vector<ItemPack>>{}};
  // Success is the service's own verdict, so false can also come from a call that went through,
  // and Items is passed on whatever it says.
  co_return std::pair{reply.Success, std::move(reply.Items)};
}

}  // namespace tidedeck::micros::highly_profitable
