// The account requests: deletion, and feedback with and without login.

#include "hall/handler_table.h"

namespace tidedeck::gatesink {
namespace {

using handlertable::Row;
namespace db = testkit::db;

class AccountTable : public handlertable::HandlerTable {};

// For the deletion, a result of 1 gives true, while 0 and a failed query both give false. Feedback
// reaches the SQL with its apostrophe doubled, and data that is not JSON ends in a debug line with
// neither query nor reply.
TEST_F(AccountTable, Rows) {
  Run({
      Row("deleteAccount", "")
          .Db("WS_AllUser_DelAccount", {"set @UserID=101;"}, db::Rows({{db::Int(1)}}))
          .Replies("true"),
      Row("deleteAccount", "").Db("WS_AllUser_DelAccount", {}, db::Rows({{db::Int(0)}})).Replies("false"),
      Row("deleteAccount", "").DbFails("WS_AllUser_DelAccount", {}).Replies("false"),
      // The sender's address is the connection's.
      Row("feedback", R"({"Email":"a@b.c","ToUserId":3,"Msg":"It's slow","IPAddress":"10.9.9.9"})")
          .Db("WS_Feedback_Send",
              {"set @EMail=N'a@b.c';", "set @ToUserID=3;", "set @Msg=N'It''s slow';", "set @IPAddress='127.0.0.1';"},
              db::Rows({{db::Int(1)}}))
          .Replies(R"({"RetCode":1})"),
      Row("feedback", R"({"Msg":"x"})").DbFails("WS_Feedback_Send", {}).Replies(R"({"RetCode":0})"),
      Row("feedback", "not json").NoDb("WS_Feedback_Send").NoReply().Logs("[D]feedback unmarshal data failed not json"),
  });
}

TEST_F(AccountTable, FeedbackBeforeLogin) {
  // With no rows this just starts the hall and logs in the table's own player; the stranger below
  // connects without a login.
  Run({});
  Player& stranger = Connect();
  // The result has to be queued before the request that uses it up.
  db().Push("WS_Feedback_Send", db::Rows({{db::Int(1)}}));
  stranger.Send("feedback", R"({"Msg":"hello"})");
  EXPECT_EQ(stranger.Next("feedback"), R"({"RetCode":1})");
  ASSERT_EQ(db().Texts("WS_Feedback_Send").size(), 1u);
  EXPECT_NE(db().Texts("WS_Feedback_Send")[0].find("set @IPAddress='127.0.0.1';"), std::string::npos);
  // Other names still need a login.
  stranger.Send("deleteAccount", "");
  // No reply is due, so the round trip is what makes the empty query list below meaningful.
  stranger.RoundTrip();
  EXPECT_TRUE(db().Texts("WS_AllUser_DelAccount").empty());
}

}  // namespace
}  // namespace tidedeck::gatesink
