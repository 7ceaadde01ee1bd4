// The agent and teacher requests against the fake core service.

#include <string>
#include <vector>

#include "base/user/user_info.h"
#include "hall/handler_table.h"

namespace tidedeck::gatesink {
namespace {

using handlertable::HandlerTable;
using handlertable::Resp;
using handlertable::Row;

using handlertable::kEmptyData;

// The session's agent and attribution source after a row.
auto Agent(std::int64_t higher, std::string utm) {
  // Makes a check for Row's Then, which Play runs after the reply, the calls and the log lines
  // have been checked. The values are captured by copy because the check runs long after this
  // function has returned.
  return [=](HandlerTable& t) {
    auto info = t.Record();
    // Ends this check before the pointer is used; being a fatal failure, it also makes Run stop
    // the table.
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->GetHigherUserID(), higher);
    EXPECT_EQ(info->GetUTMSource(), utm);
  };
}

class AgentsTable : public HandlerTable {};

TEST_F(AgentsTable, AgentRequests) {
  // Each reply is the Data of the core's answer, unchanged. FromUserId 5 shows the difference
  // between the page requests: members and statistics send 0 in its place, the commission log
  // keeps the 5. Both group requests use the command AgentGetGroup and differ in the id, the
  // agent's or the player's own 101. The ampersand in Url needs no special care, since the fields
  // are decoded before they are compared.
  Run({
      Row("agentConfigs", "ignored").Core("AgentConfigs", "", Resp(1, R"([{"Level":1}])")).Replies(R"([{"Level":1}])"),
      Row("agentApply", R"({"memo":"pick me"})")
          .Core("AgentApply", R"({"UserId":101,"Memo":"pick me"})", Resp(1, "applied"))
          .Replies("applied"),
      Row("agentInfo", "").Core("AgentInfo", R"({"UserId":101})", Resp(1, "{}")).Replies("{}"),
      // The members and the statistics take the page only.
      Row("agentMembers", R"({"FromUserId":5,"PageIndex":2,"PageSize":20})")
          .Core("AgentMembers", R"({"UserId":101,"FromUserId":0,"PageIndex":2,"PageSize":20})", Resp(1, "[]"))
          .Replies("[]"),
      Row("agentStat", R"({"FromUserId":5,"PageIndex":1,"PageSize":10})")
          .Core("AgentStat", R"({"UserId":101,"FromUserId":0,"PageIndex":1,"PageSize":10})", Resp(1, "[1]"))
          .Replies("[1]"),
      Row("agentCommissionLog", R"({"FromUserId":5,"PageIndex":1,"PageSize":10})")
          .Core("AgentCommissionLog", R"({"UserId":101,"FromUserId":5,"PageIndex":1,"PageSize":10})", Resp(1, "[2]"))
          .Replies("[2]"),
      Row("agentCommissionToAmount", "")
          .Core("AgentCommissionToAmount", R"({"UserId":101,"IpAddress":"127.0.0.1"})", Resp(1, "moved"))
          .Replies("moved"),
      // A player without an agent asks for the group of user 0.
      Row("agentGetGroup", "").Core("AgentGetGroup", R"({"UserId":0})", Resp(1, "none")).Replies("none"),
      Row("agentGetMyGroup", "").Core("AgentGetGroup", R"({"UserId":101})", Resp(1, "mine")).Replies("mine"),
      Row("agentUpdateGroup", R"({"Id":3,"Name":"Sharks","Url":"https://x/y?a=1&b=2"})")
          .Core("AgentUpdateGroup", R"({"UserId":101,"Id":3,"Name":"Sharks","Url":"https://x/y?a=1&b=2"})",
                Resp(1, "saved"))
          .Replies("saved"),
  });
}

// The session follows the RetCode inside the command's Data; the outer one only decides the
// debug line.
TEST_F(AgentsTable, AgentBindFollowsTheInnerAnswer) {
  // Accepted by its inner RetCode of 1; the last binding row wraps it in a refused outer answer
  // with code 4.
  const std::string bound = R"({"RetCode":1,"Items":[{"ItemId":1,"Count":500}]})";
  // The order matters, since the rows share one session. The first four must leave the agent at 0:
  // text that is not JSON, a RetCode that is the string "1", an inner refusal with 3, and a failed
  // command. The fifth sets agent 77 although its outer code is 4, and the last row needs that
  // agent to ask for group 77.
  Run({
      Row("agentBind", R"({"Code":77})")
          .Core("AgentBind", R"({"UserId":101,"HigherUserId":77,"IpAddress":"127.0.0.1"})", Resp(1, "not json"))
          .Replies("not json")
          .Then(Agent(0, "")),
      Row("agentBind", R"({"Code":77})")
          .Core("AgentBind", R"({"HigherUserId":77})", Resp(1, R"({"RetCode":"1"})"))
          .Replies(R"({"RetCode":"1"})")
          .Then(Agent(0, "")),
      Row("agentBind", R"({"Code":77})")
          .Core("AgentBind", R"({"HigherUserId":77})", Resp(1, R"({"RetCode":3,"Items":null})"))
          .Replies(R"({"RetCode":3,"Items":null})")
          .Then(Agent(0, "")),
      Row("agentBind", R"({"Code":77})")
          .CoreFails("AgentBind", R"({"HigherUserId":77})")
          .Replies("")
          .Logs("[D]user.agentBind failed {0 [] }")
          .Then(Agent(0, "")),
      Row("agentBind", R"({"Code":77})")
          .Core("AgentBind", R"({"HigherUserId":77})", Resp(4, bound))
          .Replies(bound)
          .Logs("[D]user.agentBind failed {4 [] " + bound + "}")
          .Then(Agent(77, "agentinvite")),
      // The session's agent now answers for its group.
      Row("agentGetGroup", "").Core("AgentGetGroup", R"({"UserId":77})", Resp(1, "theirs")).Replies("theirs"),
  });
}

TEST_F(AgentsTable, TeacherRequests) {
  // The player's id changes its place with the role: the list of students sends it as TeacherId
  // with UserId 0, the other requests as UserId. The key "teacherid" is accepted in small letters.
  Run({
      Row("teacherRegister", "").Core("TeacherRegister", R"({"UserId":101})", Resp(1, "ok")).Replies("ok"),
      Row("teacherInfo", "").Core("TeacherInfo", R"({"UserId":101})", Resp(1, "{}")).Replies("{}"),
      // The player binds as the student, with no mail sent for it.
      Row("bindTeacher", R"({"teacherid":55})")
          .Core("BindTeacher", R"({"UserId":101,"TeacherId":55,"IsSendMail":0})", Resp(1, "bound"))
          .Replies("bound"),
      Row("students", "").Core("Students", R"({"UserId":0,"TeacherId":101})", Resp(1, "[]")).Replies("[]"),
      Row("teacherProfitList", R"({"Days":7,"PageIndex":1,"PageSize":10})")
          .Core("TeacherProfitList", R"({"UserId":101,"Days":7,"PageIndex":1,"PageSize":10})", Resp(1, "[3]"))
          .Replies("[3]"),
  });
}

// A refused command: its Data is sent all the same, after the row's debug line with the whole
// Response.
TEST_F(AgentsTable, RefusedCommands) {
  struct Case {
    const char* msg;
    // "{}" where the handler decodes the data, since empty data would end in the decoding error
    // tested below; "" where the request needs none.
    const char* data;
    const char* cmd;
    // Kept apart from msg because they can differ: agentGetGroup and agentGetMyGroup both log
    // user.agentGroup.
    const char* line;
  };
  const Case cases[] = {
      {"agentConfigs", "", "AgentConfigs", "user.agentConfigs failed"},
      {"agentApply", "{}", "AgentApply", "user.agentApply failed"},
      {"agentInfo", "", "AgentInfo", "user.agentInfo failed"},
      {"agentMembers", "{}", "AgentMembers", "user.agentMembers failed"},
      {"agentStat", "{}", "AgentStat", "user.agentStat failed"},
      {"agentCommissionLog", "{}", "AgentCommissionLog", "user.agentCommissionLog failed"},
      {"agentCommissionToAmount", "", "AgentCommissionToAmount", "user.agentCommissionToAmount failed"},
      {"agentGetGroup", "", "AgentGetGroup", "user.agentGroup failed"},
      {"agentGetMyGroup", "", "AgentGetGroup", "user.agentGroup failed"},
      {"agentUpdateGroup", "{}", "AgentUpdateGroup", "user.agentUpdateGroup failed"},
      {"teacherRegister", "", "TeacherRegister", "user.teacherRegister failed"},
      {"teacherInfo", "", "TeacherInfo", "user.teacherInfo failed"},
      {"bindTeacher", "{}", "BindTeacher", "user.bindTeacher failed"},
      {"students", "", "Students", "user.students failed"},
      {"teacherProfitList", "{}", "TeacherProfitList", "user.teacherProfitList failed"},
  };
  std::vector<Row> rows;
  for (const auto& c : cases) {
    // AgentConfigs is sent with empty Data, and "" demands just that. For the others "{}" asks for
    // a JSON object without looking at its fields.
    const std::string fields = std::string(c.cmd) == "AgentConfigs" ? "" : "{}";
    // For agentInfo the expected line is "[D]user.agentInfo failed {2 [] busy}": the code, the
    // empty list and the Data of the Response.
    rows.push_back(Row(c.msg, c.data)
                       .Core(c.cmd, fields, Resp(2, "busy"))
                       .Replies("busy")
                       .Logs(std::string("[D]") + c.line + " {2 [] busy}"));
  }
  Run(rows);
}

// Data that does not decode: a release line with the decoder's error, replied as it stands,
// and no command.
TEST_F(AgentsTable, UndecodableRequests) {
  struct Case {
    const char* msg;
    const char* cmd;
    // The start of the text up to the decoder's error. It does not follow from msg:
    // teacherProfitList says user.teacherProfit, and the others have no "user." in front.
    const char* line;
  };
  const Case cases[] = {
      {"agentApply", "AgentApply", "agentApply unmarshal fail "},
      {"agentBind", "AgentBind", "agentBind unmarshal fail "},
      {"agentMembers", "AgentMembers", "agentMembers unmarshal fail "},
      {"agentStat", "AgentStat", "agentStat unmarshal fail "},
      {"agentCommissionLog", "AgentCommissionLog", "agentCommissionLog unmarshal fail "},
      {"agentUpdateGroup", "AgentUpdateGroup", "agentUpdateGroup unmarshal fail "},
      {"bindTeacher", "BindTeacher", "bindTeacher unmarshal fail "},
      {"teacherProfitList", "TeacherProfitList", "user.teacherProfit unmarshal fail "},
  };
  std::vector<Row> rows;
  for (const auto& c : cases) {
    const std::string text = std::string(c.line) + kEmptyData;
    // The same text is expected twice, as the reply and after "[R]" in the log. Empty data is
    // enough to make the decoding fail.
    rows.push_back(Row(c.msg, "").NoCall(c.cmd).Replies(text).Logs("[R]" + text));
  }
  Run(rows);
}

// Every name holding "agent" that is not listed stops at the agent table: the earlier fragment
// wins over "GiftService" and over the slot games.
TEST_F(AgentsTable, OtherAgentNames) {
  std::vector<Row> rows;
  // The fragment counts anywhere in a name, while the requests themselves need the full name:
  // getagentInfo contains agentInfo and still must not send that command. The last two names would
  // also fit the gift service and a slot game.
  for (const char* name : {"agentFoo", "getagentInfo", "GiftService_agentGifts", "zorquinslot_agent"})
    rows.push_back(Row(name, "{}")
                       .NoCall("AgentInfo")
                       .NoRpc("giftservice", "GetGiftListString")
                       .NoReply()
                       .Logs(std::string("[R]user.onAgentMsg unhandled msg ") + name));
  Run(rows);
  // A row cannot name the slot games among its expectations, so their record is searched here,
  // after the whole table has run.
  for (const auto& seen : slots_->Seen()) EXPECT_EQ(seen.find("zorquinslot_agent"), std::string::npos) << seen;
}

}  // namespace
}  // namespace tidedeck::gatesink
