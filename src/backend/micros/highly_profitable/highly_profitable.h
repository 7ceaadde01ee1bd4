#pragma once
// Client of the service "highly_profitable": a staged purchase activity and its award.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "backend/micros/item_inventory/item_pack.h"
#include "base/codec/record.h"
#include "base/utils/error.h"

namespace tidedeck::micros::highly_profitable {

using item_inventory::ItemPack;

inline constexpr const char* kService = "highly_profitable";

// Status of a HighlyProfitable stage.
inline constexpr std::int64_t ClaimStatus_NotActive = 0, ClaimStatus_Active = 1, ClaimStatus_Complete = 2,
                              ClaimStatus_End = 3;

struct Request {
  std::string Name;
  std::int64_t UserId = 0;
};
BOOST_DESCRIBE_STRUCT(Request, (), (Name, UserId))

// One stage of the activity.
struct HighlyProfitable {
  std::string ProductId;
  double Price = 0;
  std::int64_t Status = 0;
  std::optional<std::vector<std::int64_t>> Tasks;
  std::optional<std::vector<ItemPack>> PaidRewards;
  std::optional<std::vector<ItemPack>> SuccessRewards;
  std::optional<std::vector<ItemPack>> TotalRewards;
};
BOOST_DESCRIBE_STRUCT(HighlyProfitable, (),
                      (ProductId, Price, Status, Tasks, PaidRewards, SuccessRewards, TotalRewards))
inline codec::Tags CodecTags(const HighlyProfitable*) {
  return codec::Tags().OmitEmpty(&HighlyProfitable::Price, &HighlyProfitable::Status,
                                 &HighlyProfitable::TotalRewards);
}

// A player's state of the activity.
struct UserStageTask {
  std::int64_t Schedule = 0;
  std::optional<std::vector<HighlyProfitable>> Tasks;
};
BOOST_DESCRIBE_STRUCT(UserStageTask, (), (Schedule, Tasks))

struct Response {
  bool Success = false;
  std::string Data;
  std::optional<std::vector<ItemPack>> Items;
  UserStageTask List;
};
BOOST_DESCRIBE_STRUCT(Response, (), (Success, Data, Items, List))

// The player's stages; an empty UserStageTask after a failed call.
boost::asio::awaitable<UserStageTask> GetHighlyProfitableActivity(std::int64_t user_id, Error* call_error = nullptr);
// (Success, Items); (false, none) after a failed call.
boost::asio::awaitable<std::pair<bool, std::optional<std::vector<ItemPack>>>> ClaimHighlyProfitableAward(
    std::int64_t user_id, Error* call_error = nullptr);

}  // namespace tidedeck::micros::highly_profitable
