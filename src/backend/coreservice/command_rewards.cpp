// Commands of coupon tasks, exchange, cards and gifts, the prize and sign-in wheels,
// purchases, ranks, red points, reviews, the shop, subsidies and vitality.

#include "backend/coreservice/command_call.h"

namespace tidedeck::coreservice {

using detail::Call;
using detail::DataOf;

// Coupon tasks, exchange.
asio::awaitable<Response> AwardCouponTask(int64_t userId, int64_t userTaskId) {
  return Call("AwardCouponTask", AwardCouponTask_req{{userId}, userTaskId});
}
asio::awaitable<Response> UpdateCouponTaskTmpLimit(int64_t userId) {
  return Call("UpdateCouponTaskTmpLimit", Request_base{userId});
}
asio::awaitable<Response> GetExchangeList(int64_t userId) { return Call("GetExchangeList", Request_base{userId}); }
asio::awaitable<Response> UserExchange(int64_t userId, int64_t exchangeId, int64_t num, string remark) {
  // exchangeId and num are neighbours of the same type; the record expects the id first and the
  // count second.
  return Call("UserExchange", UserExchange_req{{userId}, exchangeId, num, std::move(remark)});
}
asio::awaitable<Response> GetExchangeHistory(int64_t userId, int64_t pageIndex, int64_t pageSize) {
  return Call("GetExchangeHistory", UserExchangeHistory_req{{userId}, pageIndex, pageSize});
}

// Monthly cards, new-player gifts, prize wheel, purchases.
asio::awaitable<Response> MonthlyCardSysInfo() {
  // The debug line comes before Call, so it marks the request being made and says nothing about
  // its outcome.
  log::Debug("coreclient.MonthlyCardSysInfo");
  return Call("MonthlyCardSysInfo");
}
asio::awaitable<Response> MonthlyCardUserInfo(int64_t userId) {
  log::Debug("corclient.MonthlyCardUserInfo userId=%d", userId);
  return Call("MonthlyCardUserInfo", Request_base{userId});
}
asio::awaitable<Response> MonthlyCardGift(int64_t userId) {
  log::Debug("coreclient.MonthlyCardGift userId=%d", userId);
  return Call("MonthlyCardGift", Request_base{userId});
}
asio::awaitable<Response> WeekCardGift(int64_t userId) {
  log::Debug("coreclient.WeekCardGift userId=%d", userId);
  return Call("WeekCardGift", Request_base{userId});
}
asio::awaitable<Response> GetNewUserGiftInfo(int64_t userId) {
  return Call("GetNewUserGiftInfo", Request_base{userId});
}
asio::awaitable<Response> ReceiveNewUserGift(int64_t userId, int64_t isDouble) {
  // isDouble is an int64_t and is passed on as given, without being narrowed to true or false
  // here.
  return Call("ReceiveNewUserGift", ReceiveNewUserGift_Req{{userId}, isDouble});
}
asio::awaitable<Response> GetNewYearGiftInfo(int64_t userId) {
  return Call("GetNewYearGiftInfo", Request_base{userId});
}
asio::awaitable<Response> ReceiveNewYearGift(int64_t userId, int64_t isDouble) {
  // Shares the record of ReceiveNewUserGift; the command name alone makes it the new-year gift, so
  // the name must not be copied along with the line.
  return Call("ReceiveNewYearGift", ReceiveNewUserGift_Req{{userId}, isDouble});
}
asio::awaitable<Response> DoWheel(int64_t userId, int64_t times, string nickName, string ipAddress) {
  // The parameters come as times, nickName, ipAddress, but the record wants the address in the
  // base part, then nickName, then times. DoWheel(7, 10, nick, ip) fills {{7, ip}, nick, 10}.
  return Call("DoWheel", PrizeWheel_req{{userId, std::move(ipAddress)}, std::move(nickName), times});
}
asio::awaitable<Response> GetWheelTimes(int64_t userId) { return Call("GetWheelTimes", Request_base{userId}); }
asio::awaitable<Response> GetWheelPrizes() { return Call("GetWheelPrizes"); }
asio::awaitable<Response> GetPrizeRecord() { return Call("GetPrizeRecord"); }
asio::awaitable<Response> PurchaseInfo(int64_t userId) { return Call("PurchaseInfo", Request_base{userId}); }
asio::awaitable<Response> PurchaseBet(int64_t userId, string ipAddress) {
  // Only the user and the address are sent; the caller has no way to name an amount here.
  return Call("PurchaseBet", Request_base{userId, std::move(ipAddress)});
}

// Ranks, red points, reviews.
asio::awaitable<Response> GetRankList(int64_t userId, int64_t rankType, int64_t num) {
  return Call("GetRankList", RankList_req{{userId}, rankType, num});
}
asio::awaitable<Response> RankHistoryList(int64_t userId, string dateFlag) {
  // Must stay ahead of the return: dateFlag is moved into the record there, and its content could
  // no longer be relied on afterwards.
  log::Debug("coreclient.RankHistoryList userId=%d dateFlag=%s", userId, dateFlag);
  return Call("RankHistoryList", RankHistory_req{{userId}, std::move(dateFlag)});
}
asio::awaitable<Response> RankAward(int64_t userId, int64_t rankType, int64_t doubleFlag) {
  log::Debug("coreclient.RankAward userId=%d rankType=%d dateFlag=%d", userId, rankType, doubleFlag);
  // rankType and doubleFlag share one type, so the compiler would accept them in the wrong order.
  // RankAward(7, 2, 1) fills {{7}, 2, 1}.
  return Call("RankAward", RankAward_req{{userId}, rankType, doubleFlag});
}
asio::awaitable<Response> GetRankAwardList() { return Call("GetRankAwardList"); }
asio::awaitable<Response> CheckRedPoint(int64_t userId) {
  log::Debug("corclient.CheckRedPoint %d", userId);
  return Call("CheckRedPoint", Request_base{userId});
}
asio::awaitable<Response> ReviewGetInfo(int64_t userId, string appName) {
  log::Debug("coreclient.ReviewGetInfo userId=%d", userId);
  // The address is left at its default here, while ReviewGift, which uses the same record, fills
  // it in.
  return Call("ReviewGetInfo", Review_req{{userId}, std::move(appName)});
}
asio::awaitable<Response> ReviewGift(int64_t userId, string appName, string ipAddress) {
  log::Debug("corclient.ReviewGift userId=%d", userId);
  // The address belongs in the inner braces beside the user id; placed outside them it would land
  // in a field of the review record instead.
  return Call("ReviewGift", Review_req{{userId, std::move(ipAddress)}, std::move(appName)});
}

// Shop: Currency, Num and Price are never given.
asio::awaitable<Response> GetShopListByUserId(int64_t shopType, int64_t userId, int64_t partnerId) {
  // Blanks keep the later fields in position: the second empty string stands where Recharge puts
  // its product id, nullopt where ExchangeInBulk puts its list. shopType is the first parameter,
  // so GetShopListByUserId(2, 7, 5) asks for user 7, shop type 2 and partner 5.
  return Call("GetShopListByUserId", Shop_req{{userId}, "", shopType, "", std::nullopt, 0, partnerId});
}
asio::awaitable<Response> Recharge(int64_t userId, string productId) {
  // The shop type is sent as 0, and the fields after the product id keep their defaults. Exchange
  // builds the very same record, so only the command name separates the two.
  return Call("Recharge", Shop_req{{userId}, "", 0, std::move(productId)});
}
asio::awaitable<Response> Exchange(int64_t userId, string productId) {
  return Call("Exchange", Shop_req{{userId}, "", 0, std::move(productId)});
}
asio::awaitable<Response> ExchangeInBulk(int64_t userId, TextList productIds) {
  // The single product id stays empty because the products go in the list that follows it. The
  // list is moved, not copied, and is passed on without a check for empty or repeated entries.
  return Call("ExchangeInBulk", Shop_req{{userId}, "", 0, "", std::move(productIds)});
}
asio::awaitable<Response> SendFirstChargeItem(int64_t userId) {
  // The product is fixed here rather than chosen by the caller; it sits in the same field as the
  // product id of Recharge.
  return Call("SendFirstChargeItem", Shop_req{{userId}, "", 0, "900003"});
}

// Sign-in wheel.
asio::awaitable<string> GetSigninWheelInfo(int64_t userId) {
  return DataOf(Call("GetSigninWheelInfo", Request_base{userId}));
}
asio::awaitable<string> DoSigninWheel(int64_t userId, string ipAddress, int64_t userGold) {
  // The address moves into the base part, so userGold, the last parameter, becomes the first field
  // after it. Its value is whatever the caller supplies; it is not looked up here.
  return DataOf(Call("DoSigninWheel", Request_SigninWheel{{userId, std::move(ipAddress)}, userGold}));
}
asio::awaitable<string> GetSigninWheelHistory() { return DataOf(Call("GetSigninWheelHistory")); }

// Subsidy, return gift, vitality.
asio::awaitable<Response> SubsidyGetInfo(int64_t userId, int64_t lowerAmount, int64_t maxTimes) {
  log::Debug("coreclient.SubsidyGetInfo userId=%d", userId);
  // The cool-down list that SubsidyGift sends as the fourth field is left at its default, since
  // this command takes none.
  return Call("SubsidyGetInfo", Subsidy_req{{userId}, lowerAmount, maxTimes});
}
asio::awaitable<Response> SubsidyGift(int64_t userId, int64_t lowerAmount, int64_t maxTimes, IdList coolSeconds) {
  log::Debug("corclient.SubsidyGift userId=%d", userId);
  // The cool-down list is the last field of the record, which is why the other subsidy commands
  // can simply stop before it.
  return Call("SubsidyGift", Subsidy_req{{userId}, lowerAmount, maxTimes, std::move(coolSeconds)});
}
asio::awaitable<Response> SubsidyGiftChip(int64_t userId, int64_t lowerAmount, string ipAddress) {
  log::Debug("corclient.SubsidyGiftChip userId=%d", userId);
  // Sends only the lower amount: maxTimes and the cool-down list keep their defaults. In exchange
  // it is the one subsidy command here that passes the address.
  return Call("SubsidyGiftChip", Subsidy_req{{userId, std::move(ipAddress)}, lowerAmount});
}
asio::awaitable<Response> GiftReturnAward(int64_t userId) {
  log::Debug("corclient.GiftReturnAward userId=%d", userId);
  return Call("GiftReturnAward", Request_base{userId});
}
asio::awaitable<Response> GetUserVitalityInfo(int64_t userId) {
  log::Debug("corclient.GetUserVitalityInfo userId=%d", userId);
  return Call("GetUserVitalityInfo", Request_base{userId});
}

}  // namespace tidedeck::coreservice
