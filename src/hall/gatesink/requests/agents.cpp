// The agent programme (the receiver of names holding "agent") and the teacher and student
// programme, on core-service commands. Each row sends the command's Data whatever its RetCode,
// with the debug line first when RetCode is not 1. Rows in the order of the two tables.

#include "hall/protocol/agents.h"

#include <string>
#include <utility>

#include "backend/coreservice/command.h"
#include "base/codec/json.h"
#include "base/codec/record.h"
#include "base/codec/value.h"
#include "hall/gatesink/kit.h"

namespace tidedeck::gatesink {

namespace core = coreservice;

namespace {

// The inner answer of AgentBind in the command's Data.
struct AgentBound {
  // Starts at 0, which agentBind does not take for a success, so the session gets an agent only
  // when a 1 was really decoded from Data.
  std::int64_t RetCode = 0;
  codec::Value Items;
};
// Boost.Describe knows just the members listed here, so a field added to AgentBound has to be
// added to this list too. The empty first list stands for no base classes.
BOOST_DESCRIBE_STRUCT(AgentBound, (), (RetCode, Items))

// Binding to an agent: when the command's own answer says 1, the session's agent becomes Code
// and its attribution source "agentinvite" (also when the outer RetCode is not 1); the reply is
// the command's Data unchanged.
boost::asio::awaitable<void> agentBind(user& u, std::string msg, std::string data) {
  // The request lives in the coroutine's frame, so its Code is still there after the command has
  // been awaited.
  protocol::AgentBind req;
  // On false the coroutine ends at once: no command goes out and the session keeps the agent it
  // had.
  if (!DecodeRequest(u, msg, data, req, DecodeFailure("agentBind unmarshal fail %v"))) co_return;
  const std::int64_t userId = u.getUserId();
  std::string ip = u.GetIP();
  // Code is passed without a move because it is needed again below. The user is used again after
  // this suspension too, so the session object has to outlive the command.
  const core::Response resp = co_await core::AgentBind(userId, req.Code, std::move(ip));
  AgentBound bound;
  // Data that does not parse leaves the session as it was, but it still goes to the client through
  // SendData below.
  Error err = codec::json::Unmarshal(resp.Data, bound);
  // Two codes are in play: resp.RetCode tells how the command went, bound.RetCode whether the
  // binding was made. With an outer 1 and Data {"RetCode":2} the session stays unchanged and the
  // client still receives that Data; with an inner 1 both setters run.
  if (!err && bound.RetCode == 1) {
    // The agentGetGroup row asks for the group of getHigherUserId(), so after this it follows the
    // new agent without a new login.
    u.setHigherUserId(req.Code);
    u.setUTMSource("agentinvite");
  }
  // The same sender as in the table rows, called by hand here because the answer had to be read
  // first. It comes after the setters, so a client that reacts to the reply already meets the
  // updated session.
  SendData{"user.agentBind failed %v"}(u, msg, resp);
}

}  // namespace

// Fills the routes in two ways: one receiver whose sub-table shares out the agent names, and exact
// names for teachers and students. The lambdas take the player's id from the session, so a request
// cannot name another player as the one who acts.
void RegisterAgents(Routes& r) {
  // agentBind is the one row given as a bare coroutine, since it changes the session; the others
  // pair a command with a sender. agentGetGroup and agentGetMyGroup log the same "user.agentGroup
  // failed" line, so the log alone does not tell them apart.
  r.Receiver("agent",
             SubTable("user.onAgentMsg unhandled msg %s",
                      {
                          {"agentConfigs",
                           Plain([](user&) { return core::AgentConfigs(); }, SendData("user.agentConfigs failed %v"))},
                          {"agentApply", Decoded<protocol::AgentApply>(
                                             DecodeFailure("agentApply unmarshal fail %v"),
                                             [](user& u, protocol::AgentApply q) {
                                               // The lambda owns its copy of the request, so Memo
                                               // can be moved into the command instead of copied.
                                               return core::AgentApply(u.getUserId(), std::move(q.Memo));
                                             },
                                             SendData("user.agentApply failed %v"))},
                          {"agentBind", agentBind},
                          {"agentInfo", Plain([](user& u) { return core::AgentInfo(u.getUserId()); },
                                              SendData("user.agentInfo failed %v"))},
                          {"agentMembers", Decoded<protocol::Agent>(
                                               DecodeFailure("agentMembers unmarshal fail %v"),
                                               [](user& u, protocol::Agent q) {
                                                 // protocol::Agent also serves agentStat and
                                                 // agentCommissionLog, so a change to its fields
                                                 // touches three requests. This row reads just the
                                                 // paging values and hands them on as sent.
                                                 return core::AgentMembers(u.getUserId(), q.PageIndex, q.PageSize);
                                               },
                                               SendData("user.agentMembers failed %v"))},
                          {"agentStat", Decoded<protocol::Agent>(
                                            DecodeFailure("agentStat unmarshal fail %v"),
                                            [](user& u, protocol::Agent q) {
                                              // A FromUserId in the request has no effect here;
                                              // the statistics are asked for the session's player
                                              // and the page.
                                              return core::AgentStat(u.getUserId(), q.PageIndex, q.PageSize);
                                            },
                                            SendData("user.agentStat failed %v"))},
                          {"agentCommissionLog", Decoded<protocol::Agent>(
                                                     DecodeFailure("agentCommissionLog unmarshal fail %v"),
                                                     [](user& u, protocol::Agent q) {
                                                       // Of the three rows that decode protocol::Agent,
                                                       // this one alone passes FromUserId on, next to the
                                                       // player's own id.
                                                       return core::AgentCommissionLog(u.getUserId(), q.FromUserId,
                                                                                       q.PageIndex, q.PageSize);
                                                     },
                                                     SendData("user.agentCommissionLog failed %v"))},
                          {"agentCommissionToAmount",
                           Plain([](user& u) { return core::AgentCommissionToAmount(u.getUserId(), u.GetIP()); },
                                 SendData("user.agentCommissionToAmount failed %v"))},
                          // The group of the session's own agent (user 0 when it has none), and the
                          // player's own group.
                          {"agentGetGroup", Plain([](user& u) { return core::AgentGetGroup(u.getHigherUserId()); },
                                                  SendData("user.agentGroup failed %v"))},
                          {"agentGetMyGroup", Plain([](user& u) { return core::AgentGetGroup(u.getUserId()); },
                                                    SendData("user.agentGroup failed %v"))},
                          {"agentUpdateGroup", Decoded<protocol::AgentGroup>(
                                                   DecodeFailure("agentUpdateGroup unmarshal fail %v"),
                                                   [](user& u, protocol::AgentGroup q) {
                                                     // The player's id travels with the group id, so the
                                                     // core service is told who asks for the change as
                                                     // well as which group it concerns.
                                                     return core::AgentUpdateGroup(u.getUserId(), q.Id,
                                                                                   std::move(q.Name), std::move(q.Url));
                                                   },
                                                   SendData("user.agentUpdateGroup failed %v"))},
                      }));

  // Teachers and students.
  r.Exact("teacherRegister", Plain([](user& u) { return core::TeacherRegister(u.getUserId()); },
                                   SendData("user.teacherRegister failed %v")));
  // Asks with the session's player id and reads nothing from Data, as teacherRegister and students
  // do.
  r.Exact("teacherInfo",
          Plain([](user& u) { return core::TeacherInfo(u.getUserId()); }, SendData("user.teacherInfo failed %v")));
  // The player binds as the student; the core service sends no mail for it.
  r.Exact("bindTeacher",
          Decoded<protocol::TeacherBind>(
              DecodeFailure("bindTeacher unmarshal fail %v"),
              [](user& u, protocol::TeacherBind q) { return core::BindTeacher(u.getUserId(), q.TeacherId, 0); },
              SendData("user.bindTeacher failed %v")));
  // The player stands here as the teacher whose students are listed, whereas in bindTeacher the
  // same id is the student's.
  r.Exact("students",
          Plain([](user& u) { return core::Students(u.getUserId()); }, SendData("user.students failed %v")));
  // A request that does not decode is logged as "user.teacherProfit", a failed command as
  // "user.teacherProfitList"; a search for the shorter name finds both.
  r.Exact("teacherProfitList", Decoded<protocol::TeacherProfit>(
                                   DecodeFailure("user.teacherProfit unmarshal fail %v"),
                                   [](user& u, protocol::TeacherProfit q) {
                                     // Days goes along with the page, and the core service gets
                                     // the three values as the client sent them.
                                     return core::TeacherProfitList(u.getUserId(), q.Days, q.PageIndex, q.PageSize);
                                   },
                                   SendData("user.teacherProfitList failed %v")));
}

}  // namespace tidedeck::gatesink
