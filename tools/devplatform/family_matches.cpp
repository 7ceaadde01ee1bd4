// The matches service of the local platform: two demo matches of each kind that a player can
// list, join and leave; creating a point or simple match adds one, which is in its creator's
// own list from then on.

#include <map>
#include <mutex>
#include <set>

#include "backend/micros/matches/matches.h"
#include "base/codec/json.h"
#include "base/utils/gofmt.h"
#include "tools/devplatform/families.h"
#include "tools/devplatform/services.h"

namespace tidedeck::devplatform {

namespace {

namespace matches = micros::matches;

// The fee is only reported in the match text; joining and leaving here move no gold.
struct Match {
  std::string kind;
  std::string name;
  std::int64_t fee = 0;
  std::int64_t owner = 0;  // the player who created it; 0 for the demo matches
  // A set, so joining twice still counts as one player.
  std::set<std::int64_t> players;
};

// Which matches of a kind a list holds.
enum class Whose { kAll, kOwnOrJoined, kJoined };

// Every match, by number; numbers are unique over all kinds.
struct Matches {
  // Guards next and all. Each method except Text takes it, so none of them may call another
  // locking one.
  std::mutex mu;
  // The six kinds seeded with two matches each take 1000 to 1011, so the first match a player
  // creates is number 1012.
  std::int64_t next = 1000;
  std::map<std::int64_t, Match> all;

  std::int64_t Add(std::string kind, std::string name, std::int64_t fee, std::int64_t owner = 0) {
    std::lock_guard lk(mu);
    // The number is used as key and then advanced under one lock, so two simultaneous creations
    // can't get the same one.
    all.emplace(next, Match{std::move(kind), std::move(name), fee, owner, {}});
    return next++;
  }
  // Must be called with mu held, since it reads the player set. Marshal supplies the quotes around
  // the name and escapes it, which is why %s stands unquoted in the format; a rule text containing
  // a quote still gives valid JSON. A fresh demo match reads {"MatchNo":1000,"Name":"Demo simple
  // cup","Fee":100,"Players":0}.
  std::string Text(std::int64_t no, const Match& m) const {
    return gofmt::Sprintf(R"({"MatchNo":%d,"Name":%s,"Fee":%d,"Players":%d})", no, codec::json::Marshal(m.name),
                          m.fee, static_cast<std::int64_t>(m.players.size()));
  }
  // The matches of a kind: all of them, those the user created or joined (the player's own
  // list), or those the user joined.
  std::string List(const std::string& kind, Whose whose = Whose::kAll, std::int64_t user = 0) {
    std::lock_guard lk(mu);
    std::string out = "[";
    // The map is ordered by number, so lists run from the oldest match to the newest.
    for (const auto& [no, m] : all) {
      if (m.kind != kind) continue;
      const bool joined = m.players.count(user) > 0;
      if (whose == Whose::kJoined && !joined) continue;
      // Creating a match does not join it, so the owner test is what puts a new match in its
      // creator's own list. Demo matches have owner 0, so for user 0 they pass this test too.
      if (whose == Whose::kOwnOrJoined && !joined && m.owner != user) continue;
      // Anything beyond the opening bracket means an entry was already written. Testing the length
      // rather than a position keeps the commas right when earlier matches were skipped; with no
      // entry at all the result is "[]".
      if (out.size() > 1) out += ",";
      out += Text(no, m);
    }
    return out + "]";
  }
  // The lookup goes by number alone and does not check the kind. An unknown number gives the empty
  // text, not an empty JSON object.
  std::string Info(std::int64_t no) {
    std::lock_guard lk(mu);
    auto it = all.find(no);
    return it == all.end() ? "" : Text(it->first, it->second);
  }
  matches::CodeText Join(std::int64_t no, std::int64_t user) {
    std::lock_guard lk(mu);
    auto it = all.find(no);
    if (it == all.end()) return {0, "match not found"};
    it->second.players.insert(user);
    // The match number doubles as the success code. Numbers start at 1000, so it can't be confused
    // with the 0 of a failed join.
    return {no, ""};
  }
  bool Leave(std::int64_t no, std::int64_t user) {
    std::lock_guard lk(mu);
    auto it = all.find(no);
    // erase returns how many entries it removed, so leaving an unknown match or one the user never
    // joined gives false. A match whose last player leaves stays listed.
    return it != all.end() && it->second.players.erase(user) > 0;
  }
};

}  // namespace

void ServeMatches(Backends& b) {
  auto& h = b.harness;
  auto m = std::make_shared<Matches>();
  // These strings are the keys List compares against. They must match the kinds in the table
  // below, and "single" in GetSingleMatchList, or the lists come back empty.
  for (const char* kind : {"simple", "point", "sets", "sng", "combo", "single"}) {
    m->Add(kind, std::string("Demo ") + kind + " cup", 100);
    m->Add(kind, std::string("Demo ") + kind + " classic", 1000);
  }
  const std::string svc = matches::kService;
  h.Register(svc);
  using R = matches::Response;
  // Spreads a Join result over the reply: the match number and an empty text, or 0 and the reason.
  auto code = [](R& p, const matches::CodeText& c) { p.RetCode = c.first, p.Data = c.second; };

  // Lists and information, by kind.
  struct Kind {
    const char* kind;
    const char* list;     // all of the kind, or those the player is in ("My"/"Enrolled" ones)
    const char* mine;
    const char* enrolled;
    const char* configs;
    const char* history;
    const char* info;
  };
  // An empty name means the kind has no such request and no handler is set up for it. Single
  // matches are not in the table because they answer with another response type.
  for (const Kind& k : {Kind{"simple", "", "GetUserSimpleMatches", "GetEnrolledSimpleMatch", "GetSimpleMatchConfigs",
                             "GetSimpleMatchHistory", "GetSimpleMatchInfo"},
                        Kind{"point", "", "GetUserPointMatches", "GetEnrolledPointMatch", "GetPointMatchConfigs",
                             "GetPointMatchHistory", "GetPointMatchInfo"},
                        Kind{"sets", "", "GetUserSetsMatches", "GetEnrolledSetsMatch", "GetSetsMatchConfigs",
                             "GetSetsMatchHistory", "GetSetsMatchInfo"},
                        Kind{"sng", "GetSngMatchList", "", "", "", "GetSngMatchHistory", ""},
                        Kind{"combo", "GetComboMatchList", "", "", "", "GetComboMatchHistory", "GetComboMatchInfo"}}) {
    // Captured by value as a string, so each handler keeps its own kind after the loop has moved
    // on.
    const std::string kind = k.kind;
    // The comma expression fills the reply first and then returns an empty Error, the form used by
    // the short handlers below as well.
    if (*k.list) On<matches::Request, R>(h, svc, k.list, [m, kind](const auto&, R& p) { return p.Data = m->List(kind), Error(); });
    // Configurations are answered with the same text as a full list: every match of the kind,
    // player-made ones included.
    if (*k.configs) On<matches::Request, R>(h, svc, k.configs, [m, kind](const auto&, R& p) { return p.Data = m->List(kind), Error(); });
    if (*k.mine)
      On<matches::Request, R>(h, svc, k.mine, [m, kind](const auto& q, R& p) {
        return p.Data = m->List(kind, Whose::kOwnOrJoined, q.UserId), Error();
      });
    if (*k.enrolled)
      On<matches::Request, R>(h, svc, k.enrolled, [m, kind](const auto& q, R& p) {
        return p.Data = m->List(kind, Whose::kJoined, q.UserId), Error();
      });
    // Registered without a test for an empty name, so every row of the table must give a history
    // request.
    On<matches::Request, R>(h, svc, k.history, [](const auto&, R& p) { return p.Data = "[]", Error(); });
  }
  // The information requests are written out because each kind has its own request type, and combo
  // matches carry the number in MatchId instead of MatchNo.
  On<matches::SimpleMatch_req, R>(h, svc, "GetSimpleMatchInfo", [m](const auto& q, R& p) { return p.Data = m->Info(q.MatchNo), Error(); });
  On<matches::PointMatch_req, R>(h, svc, "GetPointMatchInfo", [m](const auto& q, R& p) { return p.Data = m->Info(q.MatchNo), Error(); });
  On<matches::SetsMatch_req, R>(h, svc, "GetSetsMatchInfo", [m](const auto& q, R& p) { return p.Data = m->Info(q.MatchNo), Error(); });
  On<matches::ComboMatch_req, R>(h, svc, "GetComboMatchInfo", [m](const auto& q, R& p) { return p.Data = m->Info(q.MatchId), Error(); });

  // Joining and leaving.
  On<matches::EnrollSimpleMatch_req, R>(h, svc, "EnrollSimpleMatch", [m, code](const auto& q, R& p) {
    // The enrol requests wrap the match request, which in turn wraps the one holding the user,
    // hence the two levels to reach UserId.
    return code(p, m->Join(q.SimpleMatch_req.MatchNo, q.SimpleMatch_req.Request.UserId)), Error();
  });
  On<matches::EnrollPointMatch_req, R>(h, svc, "EnrollPointMatch", [m, code](const auto& q, R& p) {
    return code(p, m->Join(q.PointMatch_req.MatchNo, q.PointMatch_req.Request.UserId)), Error();
  });
  On<matches::EnrollComboMatch_req, R>(h, svc, "EnrollComboMatch", [m, code](const auto& q, R& p) {
    return code(p, m->Join(q.ComboMatch_req.MatchId, q.ComboMatch_req.Request.UserId)), Error();
  });
  On<matches::EnrollSngMatch_req, R>(h, svc, "EnrollSngMatch", [m, code](const auto& q, R& p) {
    return code(p, m->Join(q.SngMatch_req.MatchId, q.SngMatch_req.Request.UserId)), Error();
  });
  // BoolValue tells whether the player was really in the match: quitting twice gives true, then
  // false.
  On<matches::SimpleMatch_req, R>(h, svc, "QuitSimpleMatch", [m](const auto& q, R& p) {
    return p.BoolValue = m->Leave(q.MatchNo, q.Request.UserId), Error();
  });
  On<matches::PointMatch_req, R>(h, svc, "QuitPointMatch", [m](const auto& q, R& p) {
    return p.BoolValue = m->Leave(q.MatchNo, q.Request.UserId), Error();
  });
  On<matches::SetsMatch_req, R>(h, svc, "QuitSetsMatch", [m](const auto& q, R& p) {
    return p.BoolValue = m->Leave(q.MatchNo, q.Request.UserId), Error();
  });
  On<matches::ComboMatch_req, R>(h, svc, "QuitComboMatch", [m](const auto& q, R& p) {
    return p.BoolValue = m->Leave(q.MatchId, q.Request.UserId), Error();
  });
  On<matches::SngMatch_req, R>(h, svc, "QuitSngMatch", [m](const auto& q, R& p) {
    return p.BoolValue = m->Leave(q.MatchId, q.Request.UserId), Error();
  });
  On<matches::ComboMatch_req, R>(h, svc, "ComboMatchConfirm", [](const auto&, R& p) { return p.BoolValue = true, Error(); });
  // The count travels in RetCode and is a constant 1; confirming a match records nothing.
  On<matches::ComboMatch_req, R>(h, svc, "GetComboMatchConfirmCount", [](const auto&, R& p) { return p.RetCode = 1, Error(); });
  // The combo id is answered as text in Data, the sng id below as a number in RetCode. Both are
  // fixed at 0, whatever the player has joined.
  On<matches::Request, R>(h, svc, "GetUserComboMatchId", [](const auto&, R& p) { return p.Data = "0", Error(); });
  On<matches::Request, R>(h, svc, "GetUserSngMatchId", [](const auto&, R& p) { return p.RetCode = 0, Error(); });

  // Creating and closing a player's own match.
  On<matches::CreatePointMatch_req, R>(h, svc, "CreatePointMatch", [m](const auto& q, R& p) {
    // RetCode returns the new match's number, which the information, enrol and quit requests then
    // accept. The rule text becomes the match name, with "Player cup" when it is empty.
    p.RetCode = m->Add("point", q.GameRule.empty() ? "Player cup" : q.GameRule, q.EnrollFee, q.Request.UserId);
    return Error();
  });
  On<matches::CreateSimpleMatch_req, R>(h, svc, "CreateSimpleMatch", [m](const auto& q, R& p) {
    p.RetCode = m->Add("simple", q.GameRule.empty() ? "Player cup" : q.GameRule, q.EnrollFee, q.Request.UserId);
    return Error();
  });
  On<matches::PointMatch_req, R>(h, svc, "ClosePointMatch", [](const auto& q, R& p) { return p.RetCode = 1, Error(); });
  On<matches::SimpleMatch_req, R>(h, svc, "CloseSimpleMatch", [](const auto& q, R& p) { return p.RetCode = 1, Error(); });

  // Single matches: a player's own run of rounds.
  using SR = matches::SingleMatch_resp;
  On<matches::SingleMatch_req, SR>(h, svc, "GetSingleMatchList", [m](const auto&, SR& p) {
    p.Success = true;
    // The list JSON is carried in ErrorMsg even though the call succeeds.
    p.ErrorMsg = m->List("single");
    return Error();
  });
  On<matches::SingleMatch_req, SR>(h, svc, "CreateUserSingleMatch", [](const auto& q, SR& p) {
    p.Success = true;
    // MatchData must be given a value before its fields are set. The reply only echoes the
    // requested match and user; nothing is stored in Matches.
    p.MatchData.emplace();
    p.MatchData->MatchId = q.MatchId;
    p.MatchData->UserId = q.Request.UserId;
    return Error();
  });
  // Leaves the reply at its defaults, so a run created above is not found again here.
  On<matches::SingleMatch_req, SR>(h, svc, "GetUserSingleMatch", [](const auto&, SR&) { return Error(); });
  for (const char* method : {"SingleMatchRevive", "SingleMatchNoRevive"})
    On<matches::SingleMatch_req, SR>(h, svc, method, [](const auto&, SR& p) { return p.Success = true, Error(); });
}

}  // namespace tidedeck::devplatform
