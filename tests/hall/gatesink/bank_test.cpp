// "bankIn", "bankOut", "bankQuery" against the fake money service.

#include "hall/gatesink/hall_fixture.h"
#include "testkit/log_capture.h"

namespace tidedeck::gatesink {
namespace {

namespace money = micros::money;

// Sends bank requests from a logged-in client and compares three things: the reply, the request
// that the money service received, and the amounts in the session's record. Each test logs in with
// a user id of its own.
class BankTest : public HallFixture {
 protected:
  void SetUp() override {
    HallFixture::SetUp();
    StartHall();
  }
  // The service answers a move with these amounts and code.
  void Answer(const std::string& method, std::int64_t code, std::int64_t gold, std::int64_t bank,
              std::string out = "") {
    // The handler runs after Answer has returned, so it copies the arguments. A later Answer for
    // the same method takes its place. The empty Error means that the call itself worked, even
    // when the code is a refusal.
    harness_.Host().Handle<money::Request_BankInOrOut, money::Response_BankInOrOut>(
        "money", method, [=](const auto&, auto& p) {
          p.RetCode = code;
          p.Gold = gold;
          p.BankAmount = bank;
          p.OutMsg = out;
          return Error();
        });
  }
};

TEST_F(BankTest, MovesStoreTheAmountsAndReplyTheRecord) {
  auto& p = Connect();
  Login(p, 81, 1000, 0);
  for (const char* method : {"BankIn", "BankOut"}) {
    SCOPED_TRACE(method);
    Answer(method, 1, 400, 600);
    const std::string name = method == std::string("BankIn") ? "bankIn" : "bankOut";
    p.Send(name, R"({"amount":600,"GameID":3,"ServerName":"s1"})");  // keys in any case
    EXPECT_EQ(p.Next(name), R"({"RetCode":1,"Gold":400,"BankAmount":600,"OutMsg":""})");
    auto req = Calls("money", method).back().Decode<money::Request_BankInOrOut>();
    EXPECT_EQ(req.UserId, 81);
    EXPECT_EQ(req.Amount, 600);
    EXPECT_EQ(req.GameID, 3);
    EXPECT_EQ(req.ServerName, "") << "the request's server name is not passed on";
    EXPECT_EQ(req.IpAddress, "");
    // The session stores the amounts of the service's answer: 1000 gold and 0 in the bank become
    // 400 and 600.
    EXPECT_EQ(Record(81)->GetUserGold(), 400);
    EXPECT_EQ(Record(81)->GetUserBankamount(), 600);
    // Puts the amounts back to 1000 and 0, so that BankOut starts where BankIn did. The requested
    // 1 has no effect on the fixed answer.
    Answer(method, 1, 1000, 0);
    p.Send(name, R"({"Amount":1})");
    ASSERT_TRUE(p.Next(name).has_value());
  }
}

TEST_F(BankTest, FailedMovesLeaveTheSessionAmounts) {
  auto& p = Connect();
  Login(p, 82, 1000, 50);
  testkit::LogCapture logs;

  // Refused by the service.
  Answer("BankIn", 0, 0, 0, "not enough gold");
  p.Send("bankIn", R"({"Amount":5000})");
  EXPECT_EQ(p.Next("bankIn"), R"({"RetCode":0,"Gold":0,"BankAmount":0,"OutMsg":"not enough gold"})");
  // The braces hold the code, the gold, the bank amount and the text of the answer, in that order.
  EXPECT_EQ(logs.Count("user.bankIn failed {0 0 0 not enough gold}"), 1) << logs.Text();

  // No answer at all: the zero record, as the service gives it after a failed call.
  harness_.Host().Script("money", "BankOut", testkit::FakeRpcHost::DropConnection());
  p.Send("bankOut", R"({"Amount":10})");
  EXPECT_EQ(p.Next("bankOut"), R"({"RetCode":0,"Gold":0,"BankAmount":0,"OutMsg":""})");
  EXPECT_EQ(logs.Count("user.bankOut failed {0 0 0 }"), 1);

  // Both failed answers carried zeros; storing them would have wiped out the 1000 and 50.
  EXPECT_EQ(Record(82)->GetUserGold(), 1000);
  EXPECT_EQ(Record(82)->GetUserBankamount(), 50);
}

TEST_F(BankTest, UndecodableDataRepliesItsOwnText) {
  auto& p = Connect();
  Login(p, 83);
  testkit::LogCapture logs;
  // The first text is not JSON at all; the second is valid JSON with a string where a number
  // belongs.
  for (const std::string data : {"not json", R"({"Amount":"many"})"}) {
    p.Send("bankIn", data);
    EXPECT_EQ(p.Next("bankIn"), "BankInAndOut_req Unmarshal data failed " + data);
    EXPECT_EQ(logs.Count("[R]BankInAndOut_req Unmarshal data failed " + data), 1) << logs.Text();
  }
  EXPECT_TRUE(Calls("money", "BankIn").empty());
}

TEST_F(BankTest, QueryRepliesTheBankAmount) {
  auto& p = Connect();
  Login(p, 84, 1000, 70);
  Answer("BankQuery", 1, 999, 250);
  // The data of a query is not decoded, so plain text does no harm; the user id comes from the
  // session.
  p.Send("bankQuery", "ignored");
  // The service answered with 999 gold, yet the reply has 0: a query passes on only the code and
  // the bank amount.
  EXPECT_EQ(p.Next("bankQuery"), R"({"RetCode":1,"Gold":0,"BankAmount":250,"OutMsg":""})");
  EXPECT_EQ(Calls("money", "BankQuery").back().Decode<money::Request_BankInOrOut>().UserId, 84);

  testkit::LogCapture logs;
  Answer("BankQuery", 2, 0, 0);
  p.Send("bankQuery", "");
  EXPECT_EQ(p.Next("bankQuery"), R"({"RetCode":2,"Gold":0,"BankAmount":0,"OutMsg":""})");
  EXPECT_EQ(logs.Count("user.bankQuery failed {2 0 0 }"), 1);
  // The first query answered 250, but the record still has the 70 from the login.
  EXPECT_EQ(Record(84)->GetUserBankamount(), 70) << "a query stores nothing";
}

}  // namespace
}  // namespace tidedeck::gatesink
