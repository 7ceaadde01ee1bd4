#pragma once
// Client of the activity service "activityservice": daily wheel, novice welfare and its gift
// packs, level rewards, saving pot, sign-in.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "backend/micros/item_inventory/item_pack.h"
#include "backend/micros/task/task_scope.h"
#include "base/codec/record.h"
#include "base/utils/error.h"

namespace tidedeck::micros::activityservice {

using item_inventory::ItemPack;
using task::TaskScope;

inline constexpr const char* kService = "activityservice";

// Gift-pack status, claim status and pack kind.
inline constexpr std::int64_t PackageStatus_TOBUY = 0, PackageStatus_BOUGHT = 1, PackageStatus_FINISHED = 2;
inline constexpr std::int64_t ClaimStatus_Invalid = 0, ClaimStatus_Valid = 1, ClaimStatus_Claimed = 2;
inline constexpr std::int64_t Free_Pack = 0, Paid_Pack = 1;
// Status of a UserNoviceTaskSchedule.
inline constexpr std::int64_t TaskStatus_Locked = 0, TaskStatus_Uncompleted = 1, TaskStatus_Completed = 2,
                              TaskStatus_Claimed = 3;

// The one request record of every method.
struct Request {
  std::string Name;
  std::int64_t UserId = 0;
  std::int64_t DayIndex = 0;
  std::int64_t Action = 0;
  std::int64_t Progress = 0;
  bool IsFinalPackage = false;
  TaskScope Param;
  std::int64_t TermId = 0;
  std::int64_t PackageId = 0;
  std::string ProductId;
  std::int64_t Level = 0;
  std::int64_t NewLevel = 0;
  bool IsAll = false;
  std::int64_t GameId = 0;
  std::int64_t WinAmount = 0;
  bool IsOld = false;
};
BOOST_DESCRIBE_STRUCT(Request, (), (Name, UserId, DayIndex, Action, Progress, IsFinalPackage, Param, TermId,
                                    PackageId, ProductId, Level, NewLevel, IsAll, GameId, WinAmount, IsOld))

struct NoviceTask {
  std::int64_t DayIndex = 0;
  std::int64_t Action = 0;
  std::string Guide;
  std::int64_t Target = 0;
  std::optional<std::vector<ItemPack>> Awards;
  codec::Embed<::tidedeck::micros::task::TaskScope> TaskScope;

  // True when the task names games and scope.GameName is one of them.
  bool IsApplicative(const ::tidedeck::micros::task::TaskScope& scope) const {
    return task::ListsGame(TaskScope.GameNames, scope);
  }
};
BOOST_DESCRIBE_STRUCT(NoviceTask, (), (DayIndex, Action, Guide, Target, Awards, TaskScope))

// The novice-welfare programme.
struct NoviceWelfare {
  std::int64_t DurationDay = 0;
  std::optional<std::vector<ItemPack>> Prizes;
  std::optional<std::vector<NoviceTask>> Tasks;
};
BOOST_DESCRIBE_STRUCT(NoviceWelfare, (), (DurationDay, Prizes, Tasks))

struct UserNoviceTaskSchedule {
  std::int64_t DayIndex = 0;
  std::int64_t Scheduled = 0;
  std::int64_t Status = 0;
  std::int64_t UnlockDayIndex = 0;
};
BOOST_DESCRIBE_STRUCT(UserNoviceTaskSchedule, (), (DayIndex, Scheduled, Status, UnlockDayIndex))

// A player's novice-welfare progress.
struct UserNoviceWelfare {
  std::int64_t DaysRemaining = 0;
  bool IsFinalPackage = false;
  std::optional<std::vector<UserNoviceTaskSchedule>> Schedule;
};
BOOST_DESCRIBE_STRUCT(UserNoviceWelfare, (), (DaysRemaining, IsFinalPackage, Schedule))

struct Response {
  std::int64_t RetCode = 0;
  bool Success = false;
  std::string Data;
  NoviceWelfare SysData;
  UserNoviceWelfare UserWelfare;
  std::optional<std::vector<ItemPack>> Items;
  std::int64_t Amount = 0;
};
BOOST_DESCRIBE_STRUCT(Response, (), (RetCode, Success, Data, SysData, UserWelfare, Items, Amount))

// The stubs. A failed call gives zero values, or the fixed value said; the stubs marked "as
// received" give the reply's fields also after a failure (what part of a reply was decoded, else
// zero).
boost::asio::awaitable<std::string> GetDailyWheelInfo(std::int64_t user_id, Error* call_error = nullptr);
boost::asio::awaitable<std::string> DoDailyWheel(std::int64_t user_id, Error* call_error = nullptr);
boost::asio::awaitable<bool> RefreshDailyWheelTask(std::int64_t user_id, Error* call_error = nullptr);
boost::asio::awaitable<std::string> GetGiftPackages(std::int64_t user_id, Error* call_error = nullptr);
boost::asio::awaitable<std::string> GetUserGiftPackages(std::int64_t user_id, Error* call_error = nullptr);
// (Success, Data); (false, "server error") after a failed call.
boost::asio::awaitable<std::pair<bool, std::string>> ClaimGiftPack(std::int64_t user_id, std::int64_t package_id,
                                                                   std::int64_t term_id, Error* call_error = nullptr);
// As received.
boost::asio::awaitable<std::string> GetLevelRewards(std::int64_t user_id, Error* call_error = nullptr);
// (Success, Items), as received.
boost::asio::awaitable<std::pair<bool, std::optional<std::vector<ItemPack>>>> ClaimLevelRewards(
    std::int64_t user_id, std::int64_t level, bool is_all, Error* call_error = nullptr);
// As received.
boost::asio::awaitable<NoviceWelfare> GetSysNoviceWelfare(Error* call_error = nullptr);
boost::asio::awaitable<UserNoviceWelfare> GetUserNoviceWelfare(std::int64_t user_id, Error* call_error = nullptr);
boost::asio::awaitable<bool> ClaimNoviceWelfareAward(std::int64_t user_id, std::int64_t day_index,
                                                     bool is_final_package, Error* call_error = nullptr);
boost::asio::awaitable<std::string> GetUserSavingPot(std::int64_t user_id, Error* call_error = nullptr);
boost::asio::awaitable<std::string> GetUserNewSavingPot(std::int64_t user_id, Error* call_error = nullptr);
// Waits for the reply and ignores it.
boost::asio::awaitable<void> CheckMultiplyReceive(std::int64_t user_id, Error* call_error = nullptr);
boost::asio::awaitable<std::string> GetUserSigninInfo(std::int64_t user_id, Error* call_error = nullptr);
boost::asio::awaitable<std::string> DoUserSignin(std::int64_t user_id, Error* call_error = nullptr);

}  // namespace tidedeck::micros::activityservice
