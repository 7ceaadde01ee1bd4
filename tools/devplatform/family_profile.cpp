// The local platform's answers for the profile and account requests: the account procedures
// (bindings, nickname, sex, words, public profile, deletion, feedback), the user services'
// country, levels, login award, record counters and switches, the badges, the item grants of
// the binding awards, and an SMS gateway stand-in whose messages go to an inbox file.

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "backend/coreservice/records.h"
#include "backend/micros/badge/badge.h"
#include "backend/micros/item_inventory/item_inventory.h"
#include "backend/micros/userservices/userservices.h"
#include "backend/rpc/body.h"
#include "base/codec/json.h"
#include "base/codec/value.h"
#include "base/common/time.h"
#include "testkit/http_peers.h"
#include "tools/devplatform/families.h"
#include "tools/devplatform/services.h"

namespace tidedeck::devplatform {

namespace {

using testkit::FakeDbEngine;
namespace db = testkit::db;
namespace us = micros::userservices;
namespace badge = micros::badge;
namespace items = micros::item_inventory;

// The gold of a social-account binding (the phone binding's is the hall's own 2000).
constexpr std::int64_t kFacebookGold = 3000;
// The login award, once per player and run.
constexpr std::int64_t kLoginAward = 500;

// What the account database and the services remember beyond the ledger, and the SMS gateway.
struct ProfileState {
  std::mutex mu;
  std::map<std::int64_t, std::string> tel;       // bound number by player
  std::map<std::int64_t, std::string> facebook;  // bound open id by player
  std::map<std::int64_t, std::int64_t> name_changes;
  std::map<std::int64_t, std::vector<us::SwitchInfo>> switches;
  std::map<std::int64_t, std::vector<badge::BadgePosition>> worn;
  std::set<std::int64_t> awarded;
  std::string inbox;  // file of the SMS messages; empty: none
  std::unique_ptr<testkit::FakeHttpPeer> gateway;

  bool TelTaken(const std::string& number) {
    for (const auto& [user, t] : tel)
      if (t == number) return true;
    return false;
  }
  bool OpenIdTaken(const std::string& open_id) {
    for (const auto& [user, id] : facebook)
      if (id == open_id) return true;
    return false;
  }
};

using Params = std::map<std::string, std::string>;

db::Answer Code(std::int64_t code) { return db::Rows({{db::Int(code)}}); }

// The SMS gateway: each message is appended to the inbox as "<time> <number> <text>", never
// with its credential, and answered {"code":0,"msg":"ok"}.
testkit::HttpScript ReceiveSms(ProfileState& s, const testkit::HttpRequest& req) {
  outbound::SMSCodeBody body;
  codec::json::Unmarshal(req.body, body);
  std::lock_guard lk(s.mu);
  if (!s.inbox.empty()) {
    if (std::FILE* f = std::fopen(s.inbox.c_str(), "a")) {
      std::fprintf(f, "%s %s %s\n", common::GetNowTimeStr().c_str(), body.Number.c_str(), body.Sms.c_str());
      std::fclose(f);
    }
  }
  return testkit::HttpScript{.body = R"({"code":0,"msg":"ok"})"};
}

// The served hall settings send the hall's SMS to the stand-in.
void PointSmsAt(Ledger& ledger, const std::string& url) {
  codec::Value conf;
  if (codec::json::Unmarshal(ledger.GetConfig("hall_config"), conf) || conf.type() != codec::Value::Type::Map) return;
  bool set = false;
  for (auto& m : conf.map()) {
    if (m.key.bytes() != "sms.postUrl") continue;
    m.value = codec::Value(url);
    set = true;
  }
  if (!set) conf.map().push_back({codec::Value("sms.postUrl"), codec::Value(url)});
  ledger.SetConfig("hall_config", codec::json::Marshal(conf));
}

void ServeAccountProcedures(Backends& b, std::shared_ptr<ProfileState> s) {
  Ledger& ledger = b.ledger;
  b.db.Serve("WS_AllUser_GetBindInfo", [s](const std::string& sql) {
    const std::int64_t user = IntParam(FakeDbEngine::Params(sql), "@UserID");
    std::lock_guard lk(s->mu);
    return db::Rows({{db::Int(s->facebook.count(user) ? 1 : 0), db::Int(s->tel.count(user) ? 1 : 0)}});
  });
  // 1 bound, 2 the player has an account bound already, 3 the account is another player's.
  b.db.Serve("WS_UserFacebook_Bind", [s, &ledger](const std::string& sql) {
    const Params p = FakeDbEngine::Params(sql);
    const std::int64_t user = IntParam(p, "@UserID");
    const std::string open_id = TextParam(p, "@OpenID");
    {
      std::lock_guard lk(s->mu);
      if (s->facebook.count(user)) return db::Rows({{db::Int(2), db::Int(0)}});
      if (s->OpenIdTaken(open_id)) return db::Rows({{db::Int(3), db::Int(0)}});
      s->facebook[user] = open_id;
    }
    ledger.SetNickName(user, TextParam(p, "@NickName"));
    if (auto a = ledger.Find(user)) ledger.SetFace(user, a->Sex, 0, TextParam(p, "@FaceUrl"));
    return db::Rows({{db::Int(1), db::Int(kFacebookGold)}});
  });
  b.db.Serve("WS_UserTel_Exist", [s](const std::string& sql) {
    std::lock_guard lk(s->mu);
    return Code(s->TelTaken(TextParam(FakeDbEngine::Params(sql), "@Tel")) ? 1 : 0);
  });
  // 1 bound, 2 the player has a number already, 3 the number is another player's.
  b.db.Serve("WS_UserTel_Bind", [s](const std::string& sql) {
    const Params p = FakeDbEngine::Params(sql);
    const std::int64_t user = IntParam(p, "@UserID");
    const std::string number = TextParam(p, "@Tel");
    std::lock_guard lk(s->mu);
    if (s->tel.count(user)) return Code(2);
    if (s->TelTaken(number)) return Code(3);
    s->tel[user] = number;
    return Code(1);
  });
  b.db.Serve("WS_AllUser_ChangeNameTimes", [s](const std::string& sql) {
    const std::int64_t user = IntParam(FakeDbEngine::Params(sql), "@UserID");
    std::lock_guard lk(s->mu);
    return Code(s->name_changes[user]);
  });
  // Replaces the plain name write of the account procedures: the changes are counted.
  b.db.Serve("WS_AllUser_ChangeNickName", [s, &ledger](const std::string& sql) {
    const Params p = FakeDbEngine::Params(sql);
    const std::int64_t user = IntParam(p, "@UserID");
    const std::string name = TextParam(p, "@NickName");
    if (name.empty() || !ledger.SetNickName(user, name)) return Code(0);
    std::lock_guard lk(s->mu);
    ++s->name_changes[user];
    return Code(1);
  });
  // The face follows the sex: 1 for 1, 2 for any other.
  b.db.Serve("WS_AllUser_ChangeSex", [&ledger](const std::string& sql) {
    const Params p = FakeDbEngine::Params(sql);
    const std::int64_t user = IntParam(p, "@UserID"), sex = IntParam(p, "@Sex");
    const std::int64_t face = sex == 1 ? 1 : 2;
    auto a = ledger.Find(user);
    const bool ok = a && ledger.SetFace(user, sex, face, a->FaceUrl);
    return db::Rows({{db::Int(ok ? 1 : 0), db::Int(ok ? face : 0)}});
  });
  b.db.Serve("WS_AllUser_ChangeUserWord", [&ledger](const std::string& sql) {
    const Params p = FakeDbEngine::Params(sql);
    return Code(ledger.SetUserWords(IntParam(p, "@UserID"), TextParam(p, "@UserWords")) ? 1 : 0);
  });
  b.db.Serve("WS_AllUser_GetInfo", [&ledger](const std::string& sql) {
    auto a = ledger.Find(IntParam(FakeDbEngine::Params(sql), "@UserID"));
    if (!a) return db::NoRows();
    return db::Rows({{db::Int(a->UserID), db::Text(a->NickName), db::Text("local hall"), db::Int(a->FaceID)}});
  });
  // The demo keeps its accounts: a deletion is confirmed and nothing goes.
  b.db.Serve("WS_AllUser_DelAccount", [&ledger](const std::string& sql) {
    return Code(ledger.Find(IntParam(FakeDbEngine::Params(sql), "@UserID")) ? 1 : 0);
  });
  b.db.Serve("WS_Feedback_Send", [](const std::string&) { return Code(1); });
}

void ServeUserServices(Backends& b, std::shared_ptr<ProfileState> s) {
  testkit::ServiceHarness& h = b.harness;
  Ledger& ledger = b.ledger;
  const std::string svc = us::kService;
  h.Register(svc);
  On<us::Request, us::Response>(h, svc, "SaveCountry", [](const us::Request&, us::Response& p) {
    p.Data = "1";
    return Error();
  });
  On<us::Request, us::Response>(h, svc, "GetLevelList", [](const us::Request&, us::Response& p) {
    p.Data = R"([{"Level":1,"Experience":0},{"Level":2,"Experience":1000},{"Level":3,"Experience":5000}])";
    return Error();
  });
  On<us::Request, us::Response>(h, svc, "LoginAward", [s, &ledger](const us::Request& q, us::Response& p) {
    {
      std::lock_guard lk(s->mu);
      if (!ledger.Find(q.UserId) || !s->awarded.insert(q.UserId).second) return Error();
    }
    ledger.AddGold(q.UserId, kLoginAward, "login award");
    p.Success = true;
    p.RetCode = kLoginAward;
    return Error();
  });
  On<us::Request_record, us::Response_record>(h, svc, "GetUserRecordList", [](const auto& q, auto& p) {
    p.Success = true;
    p.RecordList =
        std::vector<us::Record>{{us::Record_MaxWin, q.UserId > 0 ? 25000 : 0}, {us::Record_LadderWinCount, 3}};
    return Error();
  });
  // The summary of the account, with the switches set here.
  On<us::Request, us::Response>(h, svc, "GetUserInfo", [s, &ledger](const us::Request& q, us::Response& p) {
    auto a = ledger.Find(q.UserId);
    if (!a) return Error();
    p.UserInfo = Summary(*a);
    std::lock_guard lk(s->mu);
    p.UserInfo->Switches = s->switches[q.UserId];
    p.Success = true;
    return Error();
  });
  On<us::Request_Switch, rpc::NoArgs>(h, svc, "ChangeSwitchStatus", [s](const us::Request_Switch& q, rpc::NoArgs&) {
    const us::SwitchInfo change = q.SwitchInfo;
    std::lock_guard lk(s->mu);
    auto& list = s->switches[q.UserId];
    for (auto& sw : list) {
      if (sw.SwitchType != change.SwitchType) continue;
      sw.SwitchStatus = change.SwitchStatus;
      return Error();
    }
    list.push_back(change);
    return Error();
  });
  On<us::Request, us::Response>(h, svc, "GetSwitchLevelInfo", [](const us::Request&, us::Response& p) {
    p.SwitchLevelList = std::vector<us::SwitchLevel>{{"watch", 5, 10}, {"track", 3, 8}};
    return Error();
  });
}

void ServeBadges(Backends& b, std::shared_ptr<ProfileState> s) {
  testkit::ServiceHarness& h = b.harness;
  const std::string svc = badge::kService;
  h.Register(svc);
  On<badge::Request, badge::Response>(h, svc, "GetSysBadgeList", [](const auto&, auto& p) {
    p.RetCode = 1;
    p.Data = R"([{"BadgeId":1,"Name":"First win","MaxLevel":3},{"BadgeId":2,"Name":"Big spender","MaxLevel":3}])";
    return Error();
  });
  On<badge::Request, badge::Response>(h, svc, "GetUserBadgeList", [](const auto&, auto& p) {
    p.RetCode = 1;
    p.Data = R"([{"BadgeId":1,"Level":1}])";
    return Error();
  });
  On<badge::Request, badge::Response>(h, svc, "GetBadgeWearAndShow", [s](const badge::Request& q, badge::Response& p) {
    std::lock_guard lk(s->mu);
    p.RetCode = 1;
    p.Badges = s->worn[q.UserId];
    return Error();
  });
  // A badge worn at a position replaces the one there; the answer is the worn list.
  On<badge::Request, badge::Response>(h, svc, "WearBadge", [s](const badge::Request& q, badge::Response& p) {
    std::lock_guard lk(s->mu);
    auto& worn = s->worn[q.UserId];
    std::erase_if(worn, [&](const badge::BadgePosition& w) { return w.Position == q.Position; });
    worn.push_back(badge::BadgePosition{q.Position, q.BadgeId, 1});
    p.RetCode = 1;
    p.Data = codec::json::Marshal(worn);
    return Error();
  });
}

// Item grants (the binding awards, the share reward, a nickname charge given back), over the
// platform's plain answer: the gold to the ledger's balance, told to the player, other items
// to the player's bag.
void ServeProfileItemGrants(Backends& b) {
  testkit::ServiceHarness& h = b.harness;
  Ledger& ledger = b.ledger;
  h.Register(items::kService);
  On<items::Request_AddItems, items::Response_AddItems>(
      h, items::kService, "AddItems", [&ledger](const items::Request_AddItems& q, items::Response_AddItems& p) {
        p.Success = Grant(ledger, q.UserId, q.Items.value_or(std::vector<items::ItemPack>{}), q.Desc);
        return Error();
      });
}

// The word filter of nicknames and signature texts passes every text as it is.
void ServeWordFilter(Backends& b) {
  b.core.Answer("ParseKeyword", [](const testkit::FakeCore::Call& call) {
    auto q = call.Decode<coreservice::KeyWord_req>();
    q.Out = q.In;
    return coreservice::Response{.RetCode = 1, .Data = codec::json::Marshal(q)};
  });
}

}  // namespace

void ServeProfile(Backends& b) {
  auto state = std::make_shared<ProfileState>();
  state->inbox = b.sms_inbox;
  ProfileState* raw = state.get();
  // The gateway lives in the state, which the handlers below keep alive.
  state->gateway =
      std::make_unique<testkit::FakeHttpPeer>([raw](const testkit::HttpRequest& req) { return ReceiveSms(*raw, req); });
  PointSmsAt(b.ledger, state->gateway->Url() + "sms/send");
  ServeAccountProcedures(b, state);
  ServeUserServices(b, state);
  ServeBadges(b, state);
  ServeProfileItemGrants(b);
  ServeWordFilter(b);
}

}  // namespace tidedeck::devplatform
