// The tools of clients and testers: tracking points, the test top-up, user-label events and
// tracking records.

#include "backend/micros/dotservice/dotservice.h"
#include "backend/micros/userlabel/userlabel.h"
#include "gate/config/server.h"
#include "hall/handler_table.h"

namespace tidedeck::gatesink {
namespace {

using handlertable::HandlerTable;
using handlertable::Resp;
using handlertable::Row;
namespace dot = micros::dotservice;

void TestPay(bool on) {
  // A copy is changed and then set as a whole, so the other server settings keep their values.
  config::Server server = *config::GetServer();
  server.TestPay = on;
  // The setting reaches beyond the row that changes it. Whoever turns it on must turn it off
  // again, as the testPay row does in its Then step, or later rows and tests would run with test
  // payments enabled.
  config::SetServer(server);
}

class ToolsTable : public HandlerTable {};

TEST_F(ToolsTable, Rows) {
  Run({
      // A point in the shop also counts as a charge event; the reply does not wait for either.
      Row("addDot", R"({"UserId":5,"Scene":"商城","Action":1,"Extra":"x","IpAddress":"9.9.9.9"})")
          .Rpc("dotservice", "AddDot", R"({"UserId":101,"Scene":"商城","Action":1,"Extra":"x","IpAddress":"9.9.9.9"})",
               dot::Response{})
          .Rpc("userlabel", "TriggerEvent", R"({"UserId":101,"TypeId":2,"Num":1,"GameId":0,"PayPrice":0})",
               dot::Response{})
          .Replies(""),
      Row("addDot", R"({"Scene":"lobby"})")
          .Rpc("dotservice", "AddDot", R"({"UserId":101,"Scene":"lobby"})", dot::Response{})
          .NoRpc("userlabel", "TriggerEvent")
          .Replies(""),
      Row("addDot", "x").NoRpc("dotservice", "AddDot").Replies("addDot Unmarshal data failed x"),
      // Off: nothing at all; on: the top-up, and still no reply.
      Row("testPay", "p-1").NoCall("Recharge").NoReply().LogsNothingWith("productId"),
      Row("testPay", "p-1")
          .Before([](HandlerTable&) { TestPay(true); })
          .Core("Recharge", R"({"UserId":101,"ProductID":"p-1"})", Resp(1, "ok"))
          .NoReply()
          .Logs("[R]testPay UserId[101] productId[p-1]")
          .Then([](HandlerTable&) { TestPay(false); }),
      Row("triggerEvent", R"({"UserId":5,"TypeId":3,"GameId":87,"PayPrice":1.5})")
          .Rpc("userlabel", "TriggerEvent", R"({"UserId":101,"TypeId":3,"GameId":87,"PayPrice":1.5})", dot::Response{})
          .Replies(""),
      Row("triggerEvent", R"({"TypeId":"x"})")
          .NoRpc("userlabel", "TriggerEvent")
          .Replies("test.triggerEvent unmarshal fail json: cannot unmarshal string into Go struct field "
                   "Request_TriggerEvent.TypeId of type int")
          .Logs("[R]test.triggerEvent unmarshal fail json:"),
      // After login Level_2 stays as sent.
      Row("trackRecord", R"({"Level_1":"a","Level_2":"b","Level_3":"c"})")
          .Core("TrackRecord", R"({"UserId":101,"Level_1":"a","Level_2":"b","Level_3":"c"})", Resp(1, "done"))
          .Replies("done"),
      Row("trackRecord", R"({"Level_1":"a"})")
          .Core("TrackRecord", R"({"Level_1":"a"})", Resp(0, "no"))
          .Replies("no")
          .Logs("[D]user.trackRecord failed {0 [] no}"),
      Row("trackRecord", R"({"Level_1":"a"})").CoreFails("TrackRecord", R"({"Level_1":"a"})").Replies(""),
      Row("trackRecord", "x")
          .NoCall("TrackRecord")
          .Replies("trackRecord unmarshal data failed x")
          .Logs("[E]trackRecord unmarshal data failed x"),
  });
}

// Before login the connection's address goes straight after Level_2.
TEST_F(ToolsTable, TrackRecordBeforeLogin) {
  // There are no rows, because the table's rows speak for the logged-in user 101 and this case
  // needs a connection without one.
  Run({});
  Player& stranger = Connect();
  // The answer is scripted before the message is sent, since the core may be asked as soon as the
  // message arrives.
  core().Script("TrackRecord", Resp(1, "noted"));
  stranger.Send("trackRecord", R"({"Level_1":"open","Level_2":"ip:","Level_3":"x"})");
  // The reply carries the core's answer, so once it is here the call has been made and can be read
  // below without a race.
  EXPECT_EQ(stranger.Next("trackRecord"), "noted");
  const auto calls = core().Calls("TrackRecord");
  // This has to stop the test on a mismatch, because calls[0] would be out of range on an empty
  // list.
  ASSERT_EQ(calls.size(), 1u);
  const auto sent = calls[0].Decode<coreservice::TrackRecord_req>();
  // No login means no user id, so the record goes out under 0.
  EXPECT_EQ(sent.UserId, 0);
  EXPECT_EQ(sent.Level_2, "ip:127.0.0.1");
}

}  // namespace
}  // namespace tidedeck::gatesink
