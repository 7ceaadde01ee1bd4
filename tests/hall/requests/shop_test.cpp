// The shop requests against the fake core service.

#include "base/user/user_info.h"
#include "hall/handler_table.h"

namespace tidedeck::gatesink {
namespace {

using handlertable::Resp;
using handlertable::Row;

// An empty fixture that puts the shop tests into a suite of their own.
class ShopTable : public handlertable::HandlerTable {};

// The card number goes to the core service, and to no log line: not on success, not in the
// failure line (even where the answer repeats it), not after a failed call or bad Data.
TEST_F(ShopTable, RechargeCards) {
  // The raw literals below spell the number out again. If it were changed here alone,
  // LogsNothingWith would look for text that no row sends and would pass without checking
  // anything.
  const std::string kCard = "CARD-7788";
  // The number is cut out of the answer for the log line only, which leaves "CardNo":"" and a
  // double space in "card  was used"; the client still gets the full text. The last row sends the
  // card as a JSON number. It needs its own forbidden text, 77881234, and relies on the parse
  // error naming the type of the value and not the value.
  Run({
      Row("useRechargeCard", R"({"cardNo":"CARD-7788"})")
          .Core("UseRechargeCard", R"({"UserId":101,"CardNo":"CARD-7788"})", Resp(1, R"({"Gold":100})"))
          .Replies(R"({"Gold":100})")
          .LogsNothingWith(kCard),
      Row("useRechargeCard", R"({"CardNo":"CARD-7788"})")
          .Core("UseRechargeCard", R"({"CardNo":"CARD-7788"})",
                Resp(0, R"({"CardNo":"CARD-7788","Msg":"card CARD-7788 was used"})"))
          .Replies(R"({"CardNo":"CARD-7788","Msg":"card CARD-7788 was used"})")
          .Logs(R"([D]user.useRechargeCard failed {0 [] {"CardNo":"","Msg":"card  was used"}})")
          .LogsNothingWith(kCard),
      Row("useRechargeCard", R"({"CardNo":"CARD-7788"})")
          .CoreFails("UseRechargeCard", R"({"CardNo":"CARD-7788"})")
          .Replies("")
          .Logs("[D]user.useRechargeCard failed {0 [] }")
          .LogsNothingWith(kCard),
      Row("useRechargeCard", R"({"CardNo":77881234,"Pin":"x"})")
          .NoCall("UseRechargeCard")
          .Replies("user.useRechargeCard Unmarshal data failed json: cannot unmarshal number into Go struct field "
                   "RechargeCard_req.CardNo of type string")
          .Logs("[E]user.useRechargeCard Unmarshal data failed json: cannot unmarshal number")
          .LogsNothingWith("77881234"),
  });
}

// The core's text is the reply for code 1 and code 0 alike; code 0 adds a debug line with the
// whole answer. The player and the address come from the session, not from the Data.
TEST_F(ShopTable, ExchangeShopAndPurchases) {
  // Requests without parameters ignore their Data, so "x" works for getExchangeList. The others
  // hand the numbers on unchecked: a missing Num is sent as 0 and a PageIndex of -1 stays -1,
  // which leaves the judgement to the core. Data that cannot be parsed, like a PageSize of true,
  // stops before the call. purchaseBet sends the player's address along, here 127.0.0.1.
  Run({
      Row("getExchangeList", "x").Core("GetExchangeList", R"({"UserId":101})", Resp(1, "[gifts]")).Replies("[gifts]"),
      Row("getExchangeList", "")
          .CoreFails("GetExchangeList", R"({"UserId":101})")
          .Replies("")
          .Logs("[D]user.getExchangeList failed {0 [] }"),
      Row("exchangeGift", R"({"ExchangeId":2,"Num":3,"Remark":"for mom"})")
          .Core("UserExchange", R"({"UserId":101,"ExchangeId":2,"Num":3,"Remark":"for mom"})", Resp(1, "done"))
          .Replies("done"),
      Row("exchangeGift", R"({"ExchangeId":2})")
          .Core("UserExchange", R"({"ExchangeId":2,"Num":0})", Resp(0, "no stock"))
          .Replies("no stock")
          .Logs("[D]user.exchangeGift failed {0 [] no stock}"),
      // These two answer with the request's own text.
      Row("exchangeGift", "not json")
          .NoCall("UserExchange")
          .Replies("exchangeGift Unmarshal data failed not json")
          .Logs("[R]exchangeGift Unmarshal data failed not json"),
      // No page defaults.
      Row("getExchangeHistory", R"({"PageIndex":0,"PageSize":0})")
          .Core("GetExchangeHistory", R"({"UserId":101,"PageIndex":0,"PageSize":0})", Resp(1, "[]"))
          .Replies("[]"),
      Row("getExchangeHistory", R"({"PageIndex":-1})")
          .Core("GetExchangeHistory", R"({"PageIndex":-1})", Resp(0, ""))
          .Replies("")
          .Logs("[D]user.getExchangeHistory failed {0 [] }"),
      Row("getExchangeHistory", R"({"PageSize":true})")
          .NoCall("GetExchangeHistory")
          .Replies(R"(getExchangeHistory Unmarshal data failed {"PageSize":true})")
          .Logs(R"([R]getExchangeHistory Unmarshal data failed {"PageSize":true})"),
      Row("purchaseInfo", "").Core("PurchaseInfo", R"({"UserId":101})", Resp(1, "{}")).Replies("{}"),
      Row("purchaseInfo", "")
          .Core("PurchaseInfo", R"({"UserId":101})", Resp(0, "off"))
          .Replies("off")
          .Logs("[D]user.purchaseInfo failed {0 [] off}"),
      Row("purchaseBet", "")
          .Core("PurchaseBet", R"({"UserId":101,"IpAddress":"127.0.0.1"})", Resp(0, "no"))
          .Replies("no")
          .Logs("[D]user.purchaseBet failed {0 [] no}"),
  });
}

// The two exchange requests read their Data differently. exchangeGold takes the raw text as the
// product id, so a quoted "900101" goes out with its quotes, eight characters long, and no parse
// can fail. exchangeGoldInBulk parses a JSON array of strings: null is accepted and sent on as
// null, while an object is refused before the call.
TEST_F(ShopTable, ShopListAndGoldExchange) {
  // The partner is put on the session record in Before, because the handler takes it from there
  // when it builds the shop request. In the last row the product id 900003 is the handler's own
  // choice, as the Data is just "x". The core answers with code 0 there, yet the reply is empty
  // and no "failed" line appears.
  Run({
      // The session's partner; the request's product id is not used.
      Row("getShopList", R"({"ShopType":2,"ProductId":"p1"})")
          .Before([](handlertable::HandlerTable& t) { t.Record()->SetPartnerId(9); })
          .Core("GetShopListByUserId", R"({"UserId":101,"ShopType":2,"PartnerId":9,"ProductID":""})",
                Resp(1, "[shop]"))
          .Replies("[shop]"),
      Row("getShopList", "{}")
          .Core("GetShopListByUserId", R"({"ShopType":0})", Resp(0, ""))
          .Replies("")
          .Logs("[D]user.getShopList failed {0 [] }"),
      Row("getShopList", R"({"ShopType":"gold"})")
          .NoCall("GetShopListByUserId")
          .Replies("getShopList Unmarshal data failed json: cannot unmarshal string into Go struct field "
                   "GetShopList_req.ShopType of type int")
          .Logs("[E]getShopList Unmarshal data failed"),
      // The Data is the product id, quotes and all.
      Row("exchangeGold", R"("900101")")
          .Core("Exchange", R"({"UserId":101,"ProductID":"\"900101\""})", Resp(1, "ok"))
          .Replies("ok")
          .Logs(R"([D]user.exchangeGold 101 "900101")"),
      Row("exchangeGold", "900102")
          .Core("Exchange", R"({"ProductID":"900102"})", Resp(0, "not enough gold"))
          .Replies("not enough gold")
          .Logs("[D]user.Exchange failed {0 [] not enough gold}"),
      Row("exchangeGoldInBulk", R"(["900101","900102"])")
          .Core("ExchangeInBulk", R"({"UserId":101,"ProductIDs":["900101","900102"]})", Resp(1, "{}"))
          .Replies("{}")
          .Logs(R"([D]user.exchangeGoldInBulk 101 ["900101","900102"])"),
      Row("exchangeGoldInBulk", "null").Core("ExchangeInBulk", R"({"ProductIDs":null})", Resp(1, "")).Replies(""),
      // The entry line comes before the Data is read.
      Row("exchangeGoldInBulk", R"({"a":1})")
          .NoCall("ExchangeInBulk")
          .Replies("exchangeGoldInBulk Unmarshal data failed json: cannot unmarshal object into Go value of type []string")
          .Logs(R"([D]user.exchangeGoldInBulk 101 {"a":1})")
          .Logs("[R]exchangeGoldInBulk Unmarshal data failed"),
      // The gift is sent; its answer is not read.
      Row("getUserFirstCharge", "x")
          .Core("SendFirstChargeItem", R"({"UserId":101,"ProductID":"900003"})", Resp(0, "no"))
          .Replies("")
          .LogsNothingWith("failed"),
  });
}

TEST_F(ShopTable, LocalPrices) {
  // Zero and negative prices are formatted like others, with no lower limit and no thousands
  // separator: -1250.5 gives "-1250.500000SAR". For unreadable Data the log line is the one trace,
  // since the client hears nothing.
  Run({
      Row("getLocalPrice", R"({"Price":4.99})").Replies("4.990000SAR"),
      Row("getLocalPrice", R"({"price":0})").Replies("0.000000SAR"),
      Row("getLocalPrice", R"({"Price":-1250.5})").Replies("-1250.500000SAR"),
      // Unreadable prices get no answer at all.
      Row("getLocalPrice", R"({"Price":"free"})")
          .NoReply()
          .Logs("[E]getLocalPrice Unmarshal data failed json: cannot unmarshal string into Go struct field "
                "LocalPrice_req.Price of type float64"),
      Row("getLocalPrice", "").NoReply().Logs("[E]getLocalPrice Unmarshal data failed unexpected end of JSON input"),
  });
}

}  // namespace
}  // namespace tidedeck::gatesink
