// The profile requests against the fake user services, money service and account database.

#include <limits>
#include <string>
#include <vector>

#include "backend/micros/money/money.h"
#include "backend/micros/userservices/userservices.h"
#include "hall/handler_table.h"

namespace tidedeck::gatesink {
namespace profile_test {

using handlertable::HandlerTable;
using handlertable::Resp;
using handlertable::Row;
namespace db = testkit::db;
namespace us = micros::userservices;
namespace money = micros::money;

// Builds a userservices answer that carries only a Data string; the rest stays as a fresh Response
// leaves it. The country rows use it for the "1" or "2" that decides whether the currency is kept,
// and the level-list row for a body that reaches the client as it is. The string is taken by value
// and moved in, so a literal is not copied a second time.
us::Response Text(std::string data) {
  us::Response r;
  r.Data = std::move(data);
  return r;
}

// A GetUserInfo answer that does hold a user. UserInfo starts out empty, so it has to be emplaced
// before its fields are set; a plain us::Response{} leaves it empty and stands for "user not
// found" in the switch rows. Passing std::nullopt gives a known user without a switch list, which
// getSwitchInfo answers with null.
us::Response Summary(std::optional<std::vector<us::SwitchInfo>> switches) {
  us::Response r;
  r.UserInfo.emplace();
  r.UserInfo->UserId = 101;
  r.UserInfo->Switches = std::move(switches);
  return r;
}

// Success and Gold are set independently so that a row can pair a failed answer with plenty of
// gold. Balance(false, 1000) against a price of 800 must still end in code 21, which shows that
// the gold of a failed answer is not trusted.
money::Response_GetMoney Balance(bool ok, std::int64_t gold) {
  money::Response_GetMoney r;
  r.Success = ok;
  r.Gold = gold;
  return r;
}

// Charged(false) is an answer that says no, so the error line ends in "refused". A row that uses
// RpcDrops instead gets no answer at all and logs "outcome unknown", because the gold may or may
// not have been taken.
money::Response_GiveReduceMoney Charged(bool ok) {
  money::Response_GiveReduceMoney r;
  r.Success = ok;
  return r;
}

// Nickname prices of the rows below: the first change is free, then 500, then 800.
void Prices(config::HallConfig& h) { h.ChangeNames = std::vector<config::ChangeNameInfo>{{1, 0}, {2, 500}, {3, 800}}; }

// Turns a check on the session's UserInfo into the callable that Row::Then takes. ASSERT_NE
// returns from the lambda on failure, so a missing record fails the row before it is dereferenced;
// this needs the lambda to return void. The check is captured by copy, so the result can be stored
// in a variable and given to several rows after this call has ended.
auto Session(std::function<void(const UserInfo&)> check) {
  return [check](HandlerTable& t) {
    auto info = t.Record();
    ASSERT_NE(info, nullptr);
    check(*info);
  };
}

// One row with one integer column, used in two roles. For WS_AllUser_ChangeNameTimes the number is
// how many changes the player has already made. For the procedures that write the nickname, face
// or words it is the return code: Times(1) is success, and Times(3) from the nickname write
// reaches the client as RetCode 3.
db::Answer Times(std::int64_t n) { return db::Rows({{db::Int(n)}}); }

// The record checks capture this to reach LastRecordUser, since Then hands them a plain
// HandlerTable, which does not have that helper.
class ProfileTable : public HandlerTable {
 protected:
  // The user id of the last record-counter request (beyond what a JSON number in a row holds).
  std::int64_t LastRecordUser() const {
    const auto calls = Calls("userservices", "GetUserRecordList");
    // Returning 0 when no request went out keeps back() off an empty list and still fails the row,
    // as the rows compare with the two int64 limits. The last call is the one to decode, so the
    // result holds even if calls of earlier rows are still in the list.
    return calls.empty() ? 0 : calls.back().Decode<us::Request_record>().UserId;
  }
};

// The rows share one session and depend on their order: the first stores IDR, and the next two
// must find it still there after SAR was turned down. The expected requests carry the session's
// user id 101, and the lower-case key "countryname" still fills CountryName. A dropped call is
// answered with "0", while a Currency of the wrong type stops at parsing, sends no request and
// returns the parse error as the reply.
TEST_F(ProfileTable, Country) {
  // One check for both outcomes. After the first row it proves that the currency was saved; after
  // the "2" and the dropped call it proves that the failed save did not put SAR in its place.
  const auto ok = Session([](const UserInfo& i) { EXPECT_EQ(i.GetCurrency(), "IDR"); });
  Run({
      Row("saveCountry", R"({"countryname":"ID","Currency":"IDR"})")
          .Rpc("userservices", "SaveCountry", R"({"UserId":101,"CountryName":"ID","Currency":"IDR"})", Text("1"))
          .Replies("1")
          .Then(ok),
      // Only "1" saves the currency in the session.
      Row("saveCountry", R"({"CountryName":"SA","Currency":"SAR"})")
          .Rpc("userservices", "SaveCountry", R"({"Currency":"SAR"})", Text("2"))
          .Replies("2")
          .Logs("[D]user.saveCountry failed 2")
          .Then(ok),
      Row("saveCountry", R"({"CountryName":"SA","Currency":"SAR"})")
          .RpcDrops("userservices", "SaveCountry", R"({"Currency":"SAR"})")
          .Replies("0")
          .Then(ok),
      Row("saveCountry", R"({"Currency":1})")
          .NoRpc("userservices", "SaveCountry")
          .Replies("user.saveCountry unmarshal data fail json: cannot unmarshal number into Go struct field "
                   "SaveCountry_req.Currency of type string")
          .Logs("[E]user.saveCountry unmarshal data fail json:"),
  });
}

// The reply describes the change about to be made, so ChangeTimes is the stored count plus one,
// and the price is looked up by that ordinal. With a count of 1 the ordinal is 2 and the price
// 500; with 5 it is 6, which is not in the table, so the last price, 800, applies. The same
// fallback serves ordinal 0, so a count that could not be found is never taken for the free first
// change.
TEST_F(ProfileTable, NicknamePrices) {
  // Leaves the price table unset, not merely empty. The handler then answers with zeros before it
  // asks the database for the count, which NoDb checks. Ordinal 0 therefore comes with price 0
  // here, but with 800 when the table exists and the count has no row.
  const auto none = [](config::HallConfig& h) { h.ChangeNames.reset(); };
  Run({
      Row("changeNameInfo", "")
          .Hall(Prices)
          .Db("WS_AllUser_ChangeNameTimes", {"set @UserID=101;"}, Times(0))
          .Replies(R"({"ChangeTimes":1,"GoldAmount":0})"),
      Row("changeNameInfo", "")
          .Hall(Prices)
          .Db("WS_AllUser_ChangeNameTimes", {}, Times(1))
          .Replies(R"({"ChangeTimes":2,"GoldAmount":500})"),
      // Past the last row the last row's price holds.
      Row("changeNameInfo", "")
          .Hall(Prices)
          .Db("WS_AllUser_ChangeNameTimes", {}, Times(5))
          .Replies(R"({"ChangeTimes":6,"GoldAmount":800})"),
      // No row: -1 changes, so ordinal 0, which no row has.
      Row("changeNameInfo", "")
          .Hall(Prices)
          .Db("WS_AllUser_ChangeNameTimes", {}, db::NoRows())
          .Replies(R"({"ChangeTimes":0,"GoldAmount":800})"),
      Row("changeNameInfo", "")
          .Hall(none)
          .NoDb("WS_AllUser_ChangeNameTimes")
          .Replies(R"({"ChangeTimes":0,"GoldAmount":0})"),
  });
}

// Each step guards the next: the count gives the price, a price above zero calls for a balance
// read, enough gold allows the name write, and only a write that returned 1 is charged.
// UpdateUserInfo is expected after a failed write too, but not after a refusal for lack of gold.
// The player is the session's 101 throughout; the UserID 7 in the first request is ignored.
TEST_F(ProfileTable, ChangeNickName) {
  // Sent whenever the name was written, even if the charge after it was refused or lost. ErrorMsg
  // is empty for a failed write as well, so RetCode is what tells the client the two apart.
  const std::string kOk = R"({"RetCode":1,"ErrorMsg":""})";
  // The message means "not enough gold". A balance that could not be read gets the same code and
  // text, so the client cannot tell a poor player from a failed money service.
  const std::string kNoGold = R"({"RetCode":21,"ErrorMsg":"金币不足"})";
  // Checks both the name and the gold, because the handler touches neither in the session. The
  // gold is the telling part: the money service answers 500 or 5 in some rows, and the session
  // must still say 1000, so a balance that was read is not copied into it.
  const auto unchanged = Session([](const UserInfo& i) {
    EXPECT_EQ(i.GetUserNickName(), "p101");
    EXPECT_EQ(i.GetUserGold(), 1000);
  });
  // The two literals join into one JSON object. Amount and Remark belong together and follow from
  // Prices: Times(1) means one change made, so this is change 2 at 500, and the remark says
  // "nickname change no. 2". With Times(2) they become 800 and no. 3, as in the lost-charge row.
  // SourceName means "change nickname". A new price for the second change has to be entered here
  // as well.
  const auto charge = R"({"UserId":101,"Amount":500,"LogType":9,"SourceName":"修改昵称","Remark":"第2次修改昵称",)"
                      R"("Tax":0,"IpAddress":"127.0.0.1"})";
  // The balance request names the player and no amount, so comparing gold with price is the
  // handler's own work, not the money service's.
  const auto gold = R"({"UserId":101})";
  Run({
      // A free change: no balance read, no charge. The filtered name is written, the session
      // keeps its name.
      Row("changeNickName", R"({"UserID":7,"NewNickName":"Bob"})")
          .Hall(Prices)
          .Core("ParseKeyword", R"({"In":"Bob"})", Resp(1, R"({"In":"Bob","Out":"B*b"})"))
          .Db("WS_AllUser_ChangeNameTimes", {"set @UserID=101;"}, Times(0))
          .NoRpc("money", "GetMoney")
          .NoRpc("money", "ReduceMoney")
          .Db("WS_AllUser_ChangeNickName", {"set @UserID=101;", "set @NickName=N'B*b';"}, Times(1))
          .Rpc("userservices", "UpdateUserInfo", R"({"UserId":101})", us::Response{})
          .Replies(kOk)
          .Then(unchanged),
      // A charged change: the gold covers the price; the name is written, then charged; the
      // ordinal goes into the remark, the address with it.
      Row("changeNickName", R"({"NewNickName":"Bob"})")
          .Hall(Prices)
          .Db("WS_AllUser_ChangeNameTimes", {}, Times(1))
          .Rpc("money", "GetMoney", gold, Balance(true, 1000))
          .Db("WS_AllUser_ChangeNickName", {"set @NickName=N'Bob';"}, Times(1))
          .Rpc("money", "ReduceMoney", charge, Charged(true))
          .Rpc("userservices", "UpdateUserInfo", R"({"UserId":101})", us::Response{})
          .Replies(kOk)
          .LogsNothingWith("[E]changeNickName"),
      // Gold of exactly the price is enough.
      Row("changeNickName", R"({"NewNickName":"Bob"})")
          .Hall(Prices)
          .Db("WS_AllUser_ChangeNameTimes", {}, Times(1))
          .Rpc("money", "GetMoney", gold, Balance(true, 500))
          .Db("WS_AllUser_ChangeNickName", {"set @NickName=N'Bob';"}, Times(1))
          .Rpc("money", "ReduceMoney", charge, Charged(true))
          .Rpc("userservices", "UpdateUserInfo", R"({"UserId":101})", us::Response{})
          .Replies(kOk),
      // Gold below the price, or a balance read that fails: 21, and nothing is written or
      // charged.
      Row("changeNickName", R"({"NewNickName":"Bob"})")
          .Hall(Prices)
          .Db("WS_AllUser_ChangeNameTimes", {}, Times(1))
          .Rpc("money", "GetMoney", gold, Balance(true, 5))
          .NoDb("WS_AllUser_ChangeNickName")
          .NoRpc("money", "ReduceMoney")
          .NoRpc("userservices", "UpdateUserInfo")
          .Replies(kNoGold)
          .Then(unchanged),
      Row("changeNickName", R"({"NewNickName":"Bob"})")
          .Hall(Prices)
          .Db("WS_AllUser_ChangeNameTimes", {}, Times(2))
          .Rpc("money", "GetMoney", gold, Balance(false, 1000))
          .NoDb("WS_AllUser_ChangeNickName")
          .NoRpc("money", "ReduceMoney")
          .Replies(kNoGold),
      Row("changeNickName", R"({"NewNickName":"Bob"})")
          .Hall(Prices)
          .Db("WS_AllUser_ChangeNameTimes", {}, Times(2))
          .RpcDrops("money", "GetMoney", gold)
          .NoDb("WS_AllUser_ChangeNickName")
          .NoRpc("money", "ReduceMoney")
          .NoRpc("userservices", "UpdateUserInfo")
          .Replies(kNoGold),
      // A name write that fails charges nothing.
      Row("changeNickName", R"({"NewNickName":"Bob"})")
          .Hall(Prices)
          .Db("WS_AllUser_ChangeNameTimes", {}, Times(1))
          .Rpc("money", "GetMoney", gold, Balance(true, 1000))
          .Db("WS_AllUser_ChangeNickName", {}, Times(3))
          .NoRpc("money", "ReduceMoney")
          .Rpc("userservices", "UpdateUserInfo", R"({"UserId":101})", us::Response{})
          .Replies(R"({"RetCode":3,"ErrorMsg":""})")
          .Then(unchanged),
      Row("changeNickName", R"({"NewNickName":"Bob"})")
          .Hall(Prices)
          .Db("WS_AllUser_ChangeNameTimes", {}, Times(1))
          .Rpc("money", "GetMoney", gold, Balance(true, 1000))
          .DbFails("WS_AllUser_ChangeNickName", {})
          .NoRpc("money", "ReduceMoney")
          .Rpc("userservices", "UpdateUserInfo", R"({"UserId":101})", us::Response{})
          .Replies(R"({"RetCode":0,"ErrorMsg":""})")
          .Then(unchanged),
      // A name the SQL text cannot hold is never sent: the write fails, and nothing is charged.
      Row("changeNickName", R"({"NewNickName":"Bo\u0000b"})")
          .Hall(Prices)
          .Db("WS_AllUser_ChangeNameTimes", {}, Times(1))
          .Rpc("money", "GetMoney", gold, Balance(true, 1000))
          .NoDb("WS_AllUser_ChangeNickName")
          .NoRpc("money", "ReduceMoney")
          .Rpc("userservices", "UpdateUserInfo", R"({"UserId":101})", us::Response{})
          .Replies(R"({"RetCode":0,"ErrorMsg":""})"),
      // A charge refused or lost after a good write (the gold was spent meanwhile): the new name
      // stands, the error line tells the operators what was not charged, or that the answer was
      // lost.
      Row("changeNickName", R"({"NewNickName":"Bob"})")
          .Hall(Prices)
          .Db("WS_AllUser_ChangeNameTimes", {}, Times(1))
          .Rpc("money", "GetMoney", gold, Balance(true, 1000))
          .Db("WS_AllUser_ChangeNickName", {"set @NickName=N'Bob';"}, Times(1))
          .Rpc("money", "ReduceMoney", R"({"Amount":500})", Charged(false))
          .Rpc("userservices", "UpdateUserInfo", R"({"UserId":101})", us::Response{})
          .Replies(kOk)
          .Logs(R"([E]changeNickName could not charge 500 gold to userId=101 for the new name "Bob": refused)")
          .Then(unchanged),
      Row("changeNickName", R"({"NewNickName":"Bob"})")
          .Hall(Prices)
          .Db("WS_AllUser_ChangeNameTimes", {}, Times(2))
          .Rpc("money", "GetMoney", gold, Balance(true, 1000))
          .Db("WS_AllUser_ChangeNickName", {"set @NickName=N'Bob';"}, Times(1))
          .RpcDrops("money", "ReduceMoney", R"({"Amount":800,"Remark":"第3次修改昵称"})")
          .Replies(kOk)
          .Logs(R"([E]changeNickName charge of 800 gold to userId=101 for the new name "Bob" outcome unknown: )")
          .Then(unchanged),
      Row("changeNickName", "not json")
          .NoCall("ParseKeyword")
          .Replies("changeNickName UnMarshal data failed not json")
          .Logs("[R]changeNickName UnMarshal data failed not json"),
  });
}

// These rows build on each other within one session. The first sets sex 2 and face 7; the refused
// change (code 4) must leave sex 2, and the later changeFace to 5 must leave face 7. changeSex
// calls UpdateUserInfo after code 1 but not after code 4, while changeFace calls it even when the
// database fails. Unreadable Data is echoed in the reply by changeSex and changeFace, but
// changeUserWord only logs it and sends nothing.
TEST_F(ProfileTable, SexFaceAndWords) {
  Run({
      Row("changeSex", R"({"UserID":7,"Sex":2})")
          .Db("WS_AllUser_ChangeSex", {"set @UserID=101;", "set @Sex=2;"}, db::Rows({{db::Int(1), db::Int(7)}}))
          .Rpc("userservices", "UpdateUserInfo", R"({"UserId":101})", us::Response{})
          .Replies(R"({"RetCode":1,"FaceID":7,"ErrorMsg":""})")
          .Then(Session([](const UserInfo& i) {
            // The new sex comes from the request and enters the session once the database has
            // answered 1. In the next row code 4 stops that step, although the reply still passes
            // on the face id 3.
            EXPECT_EQ(i.GetUserSex(), 2);
            // This 7 is the second column of the database answer. The request's UserID happens to
            // be 7 too, but that field is ignored: the SQL is sent for 101.
            EXPECT_EQ(i.GetUserFaceId(), 7);
          })),
      Row("changeSex", R"({"Sex":1})")
          .Db("WS_AllUser_ChangeSex", {"set @Sex=1;"}, db::Rows({{db::Int(4), db::Int(3)}}))
          .NoRpc("userservices", "UpdateUserInfo")
          .Replies(R"({"RetCode":4,"FaceID":3,"ErrorMsg":""})")
          .Then(Session([](const UserInfo& i) { EXPECT_EQ(i.GetUserSex(), 2); })),
      Row("changeSex", "[").NoDb("WS_AllUser_ChangeSex").Replies("changeSex UnMarshal data failed ["),
      // The error text is filled in for every code, success included; the session keeps its face.
      Row("changeFace", R"({"Sex":1,"FaceID":5,"FaceUrl":"http://f/5"})")
          .Db("WS_AllUser_ChangeFace",
              {"set @UserID=101;", "set @Sex=1;", "set @FaceID=5;", "set @FaceUrl='http://f/5';"}, Times(1))
          .Rpc("userservices", "UpdateUserInfo", R"({"UserId":101})", us::Response{})
          .Replies(R"({"RetCode":1,"ErrorMsg":"change face error code = 1"})")
          .Then(Session([](const UserInfo& i) { EXPECT_EQ(i.GetUserFaceId(), 7); })),
      Row("changeFace", R"({"FaceID":5})")
          .DbFails("WS_AllUser_ChangeFace", {})
          .Rpc("userservices", "UpdateUserInfo", R"({"UserId":101})", us::Response{})
          .Replies(R"({"RetCode":0,"ErrorMsg":"change face error code = 0"})"),
      Row("changeFace", "x")
          .NoDb("WS_AllUser_ChangeFace")
          .Replies("changeFace Unmarshal data failed x")
          .Logs("[R]changeFace Unmarshal data failed x"),
      Row("changeUserWord", R"({"UserID":9,"UserWords":"hi there"})")
          .Core("ParseKeyword", R"({"In":"hi there"})", Resp(1, R"({"Out":"hi ***"})"))
          .Db("WS_AllUser_ChangeUserWord", {"set @UserID=101;", "set @UserWords=N'hi ***';"}, Times(1))
          .Replies(R"({"RetCode":1})"),
      Row("changeUserWord", "x")
          .NoDb("WS_AllUser_ChangeUserWord")
          .NoReply()
          .Logs("[D]changeUserWord UnMarshal data failed x"),
  });
}

// getUserRecordList reads its Data as a bare number: empty Data means the session's 101, "-12" is
// sent as -12, "abc" becomes 0, and twenty nines are held at the int64 limit instead of wrapping
// round. The two limit rows expect "{}" and check the id through LastRecordUser. Note the two
// empty replies: an answer without a list gives null, a dropped call gives []. getInfo for an
// unknown player answers with a zeroed profile, not an error.
TEST_F(ProfileTable, PublicProfileLevelsAndRecords) {
  // The service's RetCode carries the amount here. In the reply it becomes Amount (300), and
  // Success takes over the name RetCode as true or false, so the two names change meaning on the
  // way through.
  us::Response award;
  award.Success = true;
  award.RetCode = 300;
  // Success is left at its default, which the reply shows as false. The service's code 2 still
  // comes out as Amount 2, so a client must look at RetCode before it reads Amount as gold.
  us::Response noAward;
  noAward.RetCode = 2;
  // One answer for three rows, which differ only in the player asked for. The pairs are RecordId
  // and Count in that order; {0, 12000} shows that an id of 0 is an ordinary record and is written
  // out.
  us::Response_record records;
  records.RecordList = std::vector<us::Record>{{0, 12000}, {1, 3}};
  Run({
      // The player the client names.
      Row("getInfo", R"({"UserID":7})")
          .Db("WS_AllUser_GetInfo", {"set @UserID=7;"},
              db::Rows({{db::Int(7), db::Text("ann"), db::Text("hall-1"), db::Int(3)}}))
          .Replies(R"({"UserID":7,"NickName":"ann","ServerName":"hall-1","FaceID":3})"),
      Row("getInfo", R"({"UserID":8})")
          .Db("WS_AllUser_GetInfo", {}, db::NoRows())
          .Replies(R"({"UserID":0,"NickName":"","ServerName":"","FaceID":0})"),
      Row("getInfo", "x").NoDb("WS_AllUser_GetInfo").Replies("getInfo Unmarshal data failed x"),
      Row("getLevelList", "").Rpc("userservices", "GetLevelList", "{}", Text("[1,2]")).Replies("[1,2]"),
      Row("getLevelList", "").RpcDrops("userservices", "GetLevelList", "{}").Replies(""),
      Row("hallAward", "")
          .Rpc("userservices", "LoginAward", R"({"UserId":101})", award)
          .Replies(R"({"RetCode":true,"Amount":300})"),
      Row("hallAward", "")
          .Rpc("userservices", "LoginAward", R"({"UserId":101})", noAward)
          .Replies(R"({"RetCode":false,"Amount":2})")
          .Logs("[D]user.loginAward failed {false 2}"),
      // The player of the counters: the session's, the one named, 0 for no number, the limit
      // beyond the range.
      Row("getUserRecordList", "")
          .Rpc("userservices", "GetUserRecordList", R"({"UserId":101})", records)
          .Replies(R"([{"RecordId":0,"Count":12000},{"RecordId":1,"Count":3}])"),
      Row("getUserRecordList", "-12")
          .Rpc("userservices", "GetUserRecordList", R"({"UserId":-12})", us::Response_record{})
          .Replies("null"),
      Row("getUserRecordList", "abc")
          .Rpc("userservices", "GetUserRecordList", R"({"UserId":0})", records)
          .Replies(R"([{"RecordId":0,"Count":12000},{"RecordId":1,"Count":3}])"),
      Row("getUserRecordList", "99999999999999999999")
          .RpcDrops("userservices", "GetUserRecordList", "{}")
          .Replies("[]")
          .Then([this](HandlerTable&) { EXPECT_EQ(LastRecordUser(), std::numeric_limits<std::int64_t>::max()); }),
      Row("getUserRecordList", "-99999999999999999999")
          .Rpc("userservices", "GetUserRecordList", "{}", records)
          .Replies(R"([{"RecordId":0,"Count":12000},{"RecordId":1,"Count":3}])")
          .Then([this](HandlerTable&) { EXPECT_EQ(LastRecordUser(), std::numeric_limits<std::int64_t>::min()); }),
  });
}

// setSwitchInfo loads the user first, parses second and changes the switch last. Two rows send the
// same "not json" to pin this order: without a user the answer is "user not found", with one it is
// the parse error. The UserId 5 in the request is replaced by the session's 101. The reply "ok"
// comes back for a default Response, so it confirms that the call was answered, not what the
// answer said.
TEST_F(ProfileTable, Switches) {
  // The three values are SwitchType, ShowLevel and PopLevel. The levels differ, 3 and 5, so that a
  // mix-up of the two in the reply would fail the row.
  us::Response levels;
  levels.SwitchLevelList = std::vector<us::SwitchLevel>{{"watch", 3, 5}};
  // The vector type is spelled out because auto could not work it out from the braces, and Summary
  // needs a vector to fill its optional parameter.
  const auto watch = std::vector<us::SwitchInfo>{{"watch", 1}};
  Run({
      // Without the player's summary the Data is not even read.
      Row("setSwitchInfo", "not json")
          .Rpc("userservices", "GetUserInfo", R"({"UserId":101})", us::Response{})
          .NoRpc("userservices", "ChangeSwitchStatus")
          .Replies("user not found")
          .Logs("[R]user.setSwitchInfo fail to query user info"),
      Row("setSwitchInfo", R"({"UserId":5,"SwitchType":"watch","SwitchStatus":1})")
          .Rpc("userservices", "GetUserInfo", R"({"UserId":101})", Summary(std::nullopt))
          .Rpc("userservices", "ChangeSwitchStatus", R"({"UserId":101,"SwitchType":"watch","SwitchStatus":1})",
               us::Response{})
          .Replies("ok"),
      Row("setSwitchInfo", "not json")
          .Rpc("userservices", "GetUserInfo", R"({"UserId":101})", Summary(std::nullopt))
          .NoRpc("userservices", "ChangeSwitchStatus")
          .Replies("setSwitchInfo Unmarshal data failed not json"),
      Row("getSwitchInfo", "")
          .Rpc("userservices", "GetUserInfo", R"({"UserId":101})", Summary(watch))
          .Replies(R"([{"SwitchType":"watch","SwitchStatus":1}])"),
      Row("getSwitchInfo", "")
          .Rpc("userservices", "GetUserInfo", R"({"UserId":101})", Summary(std::nullopt))
          .Replies("null"),
      Row("getSwitchInfo", "")
          .RpcDrops("userservices", "GetUserInfo", R"({"UserId":101})")
          .Replies("user not found")
          .Logs("[R]user.getSwitchInfo fail to query user info"),
      Row("getSwitchLevelConf", "")
          .Rpc("userservices", "GetSwitchLevelInfo", "{}", levels)
          .Replies(R"([{"SwitchType":"watch","ShowLevel":3,"PopLevel":5}])"),
      Row("getSwitchLevelConf", "").RpcDrops("userservices", "GetSwitchLevelInfo", "{}").Replies("null"),
  });
}

}  // namespace profile_test
}  // namespace tidedeck::gatesink
