// The local platform's agent and teacher programmes on the fake core: the agent levels, a demo
// agent group, binding to any known account as agent, and empty member, statistics, commission,
// student and profit pages. Commands not answered here keep the fake core's {RetCode 1, Data ""}.

#include <string>

#include "backend/coreservice/records.h"
#include "base/utils/gofmt.h"
#include "tools/devplatform/families.h"

namespace tidedeck::devplatform {

void ServeAgents(Backends& b) {
  auto& core = b.core;
  core.Answer("AgentConfigs", Ok(R"([{"Level":1,"Members":0,"Rate":0.05},{"Level":2,"Members":10,"Rate":0.1}])"));
  core.Answer("AgentInfo", [](const testkit::FakeCore::Call& call) {
    const auto q = call.Decode<coreservice::Request_base>();
    return Ok(gofmt::Sprintf(R"({"UserId":%d,"Level":1,"Members":0,"Commission":0})", q.UserId));
  });
  // Any known account other than the player's own may be its agent.
  core.Answer("AgentBind", [&ledger = b.ledger](const testkit::FakeCore::Call& call) {
    const auto q = call.Decode<coreservice::AgentBind_req>();
    const bool known = q.HigherUserId != q.UserId && ledger.Find(q.HigherUserId).has_value();
    return Ok(known ? R"({"RetCode":1,"Items":null})" : R"({"RetCode":0,"Items":null})");
  });
  core.Answer("AgentGetGroup", [](const testkit::FakeCore::Call& call) {
    const auto q = call.Decode<coreservice::Request_base>();
    if (q.UserId == 0) return Ok("{}");
    return Ok(gofmt::Sprintf(R"({"Id":%d,"Name":"Demo group","Url":""})", q.UserId));
  });
  for (const char* page : {"AgentMembers", "AgentStat", "AgentCommissionLog", "Students", "TeacherProfitList"})
    core.Answer(page, Ok("[]"));
  core.Answer("TeacherInfo", Ok(R"({"IsTeacher":false,"Students":0})"));
}

}  // namespace tidedeck::devplatform
