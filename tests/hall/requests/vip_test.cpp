// The VIP requests ("NewVip") against the fake user service.

#include <string>

#include "backend/micros/userservices/userservices.h"
#include "hall/handler_table.h"

namespace tidedeck::gatesink {
namespace {

using handlertable::Row;
namespace us = micros::userservices;

// Takes any callable and lets it change the response in place, so a row can build its answer
// inline and name just the fields it is about. The rest keep their defaults.
us::Reponse_vip Vip(auto fill) {
  us::Reponse_vip r;
  fill(r);
  return r;
}

class VipTable : public handlertable::HandlerTable {};

TEST_F(VipTable, Rows) {
  // An answer that arrives but holds nothing. What it means depends on the request: the user and
  // list requests treat it as not found, while the daily award replies "ok" to it, because there
  // only a lost call counts as "fail".
  const auto nothing = Vip([](us::Reponse_vip&) {});
  // An empty list and a missing one are kept apart: PurchasePackages set to an empty vector
  // replies "[]" with no log line expected, while a lost call replies with an empty text and logs
  // that the list was not found. Null lists inside a found entry are written as null, as the
  // Privileges of the one VIP level show. For checkNewVipDailyAward a lost call still gives the
  // client an object, with Success false and Code -1, so it can be told from an answer of the
  // service such as Code 1.
  Run({
      Row("getNewVipUser", "")
          .Rpc("userservices", "GetUserVip", R"({"UserId":101})",
               Vip([](us::Reponse_vip& r) { r.UserVip = us::UserVip{.Level = 3, .Point = 40, .Expire = 99}; }))
          .Replies(R"({"Level":3,"Point":40,"Expire":99,"DailyPackageClaimDay":0})"),
      // Nothing found and a failed call: the line first, then the empty text.
      Row("getNewVipUser", "")
          .Rpc("userservices", "GetUserVip", R"({"UserId":101})", nothing)
          .Replies("")
          .Logs("[R]user.getNewVipUser user not found, userId = 101"),
      Row("getNewVipUser", "")
          .RpcDrops("userservices", "GetUserVip", R"({"UserId":101})")
          .Replies("")
          .Logs("[R]user.getNewVipUser user not found, userId = 101"),
      Row("getNewVipList", "")
          .Rpc("userservices", "GetVipList", "{}",
               Vip([](us::Reponse_vip& r) { r.VipList = std::vector<us::VipInfo>{{.Level = 1, .Point = 10}}; }))
          .Replies(R"([{"Level":1,"Point":10,"Privileges":null,"DailyPackage":null,"UpgragePackage":null}])"),
      Row("getNewVipList", "")
          .Rpc("userservices", "GetVipList", "{}", nothing)
          .Replies("")
          .Logs("[R]user.getNewVipList vip config list not found"),
      Row("getNewVipPurchasePackage", "")
          .Rpc("userservices", "GetPurchasePackageList", R"({"UserId":101})",
               Vip([](us::Reponse_vip& r) { r.PurchasePackages = std::vector<us::PurchasePackage>{}; }))
          .Replies("[]"),
      Row("getNewVipPurchasePackage", "")
          .RpcDrops("userservices", "GetPurchasePackageList", R"({"UserId":101})")
          .Replies("")
          .Logs("[R]user.getNewVipPurchasePackage purchase package list not found"),
      Row("giftNewVipDailyAward", "")
          .Rpc("userservices", "GiftDailyAward", R"({"UserId":101})", nothing)
          .Replies("ok"),
      Row("giftNewVipDailyAward", "")
          .RpcDrops("userservices", "GiftDailyAward", R"({"UserId":101})")
          .Replies("fail"),
      Row("checkNewVipDailyAward", "")
          .Rpc("userservices", "CheckDailyAward", R"({"UserId":101})",
               Vip([](us::Reponse_vip& r) { r.Success = true, r.Code = 1; }))
          .Replies(R"({"Success":true,"Code":1})"),
      Row("checkNewVipDailyAward", "")
          .RpcDrops("userservices", "CheckDailyAward", R"({"UserId":101})")
          .Replies(R"({"Success":false,"Code":-1})"),
      // Another name holding the word: the release line, no reply.
      Row("getNewVipRights", "")
          .NoRpc("userservices", "GetUserVip")
          .NoReply()
          .Logs("[R]user.onNewVipMsg unhandled msg getNewVipRights"),
  });
}

}  // namespace
}  // namespace tidedeck::gatesink
