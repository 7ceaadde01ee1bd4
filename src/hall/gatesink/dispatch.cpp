/*
 * Builds the hall's routing table on first use and carries a client message through it to at most
 * one handler. Registration functions fill a Routes object, whose maps hold exact names and
 * fragment receivers; a repeated key is kept as a fault rather than stopping the start. Dispatch
 * then reads the finished table without changing it, awaiting the handler it finds and returning
 * whether the message was taken. The fixed chain order decides between overlapping fragments, and
 * SelfCheck replays the same lookups to show which registrations would be shadowed.
 */
#include "hall/gatesink/dispatch.h"

#include <utility>

#include "base/codec/record.h"
#include "base/codec/secrets.h"
#include "base/log/log.h"
#include "base/user/user_info.h"
#include "hall/gatesink/user.h"
#include "slots/slotcommon/manager/manager.h"

namespace tidedeck::gatesink {
namespace {

// The families of the hall, registered in this order.
constexpr void (*kFamilies[])(Routes&) = {
    RegisterSession,
    RegisterSlotSettings,
    RegisterWallet,
    RegisterShop,
    RegisterInventory,
    RegisterLobby,
    RegisterFriends,
    RegisterChat,
    RegisterMail,
    RegisterAgents,
    RegisterSpread,
    RegisterGifts,
    RegisterPrivateRooms,
    RegisterLadder,
    RegisterTasks,
    RegisterActivities,
    RegisterMatches,
    RegisterGiftPacks,
    RegisterWheels,
    RegisterVip,
    RegisterRanks,
    RegisterSubsidy,
    RegisterProfile,
    RegisterBindings,
    RegisterAccount,
    RegisterBadges,
    RegisterTools,
};

// What a refused request's log line shows of the session's record; never its token.
struct RecordDump {
  std::int64_t UserIndex = 0;
  std::int64_t UserId = 0;
  std::string NickName;
  std::string Ip;
  std::int64_t Gold = 0;
  std::int64_t BankAmount = 0;
  std::int64_t Chip = 0;
  std::int64_t VipLevel = 0;
};
BOOST_DESCRIBE_STRUCT(RecordDump, (), (UserIndex, UserId, NickName, Ip, Gold, BankAmount, Chip, VipLevel))

RecordDump Dump(const UserInfo& info) {
  RecordDump d;
  d.UserIndex = info.GetUserIndex();
  d.UserId = info.GetUserId();
  d.NickName = info.GetUserNickName();
  d.Ip = info.GetUserIp();
  d.Gold = info.GetUserGold();
  d.BankAmount = info.GetUserBankamount();
  d.Chip = info.GetChip();
  d.VipLevel = info.GetUserVipLevel();
  return d;
}

}  // namespace

std::string LoggedData(std::string_view data) { return codec::json::LoggedText(data); }

void RegisterSession(Routes& r) {
  // The lambda captures nothing, so its coroutine needs nothing from the closure once it is
  // suspended; msg lives in the coroutine's own frame. The request's Data is ignored and the
  // reply's is empty.
  r.Exact("getExchangeRateList", [](user& u, std::string msg, std::string) -> boost::asio::awaitable<void> {
    u.WriteMsg(std::move(msg), "");
    co_return;
  });
}

// The first chain: tested after the exact names, before the slot games.
const std::vector<Fragment>& Routes::FirstChain() {
  // Order is behaviour here: a name holding two of these fragments goes to the earlier one. A slot
  // game's message that holds any of them does not reach the slot manager.
  static const std::vector<Fragment> chain = {
      {Test::kContains, "agent"},          {Test::kContains, "SlotsService"},  {Test::kContains, "LadderService"},
      {Test::kContains, "DailyWheel"},     {Test::kContains, "BattlePass"},    {Test::kContains, "UserSignIn"},
      {Test::kContains, "PrivateRoom"},    {Test::kContains, "SimpleMatch"},   {Test::kContains, "PointMatch"},
      {Test::kContains, "SetsMatch"},      {Test::kContains, "SngMatch"},      {Test::kContains, "ComboMatch"},
      {Test::kContains, "SingleMatch"},    {Test::kContains, "AudioRoom"},     {Test::kContains, "rankList"},
      {Test::kContains, "rankHistoryList"}, {Test::kContains, "getRankAwardList"}, {Test::kContains, "getUserItems"},
      {Test::kContains, "announceList"},
  };
  return chain;
}

// The second chain: tested after the slot games.
const std::vector<Fragment>& Routes::SecondChain() {
  static const std::vector<Fragment> chain = {
      {Test::kContains, "NewVip"},        {Test::kContains, "Badge"},        {Test::kContains, "GiftService"},
      {Test::kContains, "NoviceWelfare"}, {Test::kContains, "LevelRewards"}, {Test::kPrefix, "guess"},
      {Test::kContains, "HighlyProfitable"},
  };
  return chain;
}

bool Fragment::Matches(std::string_view name) const {
  // Both tests are case-sensitive. "agent" is found in "agentInfo" but not in "getAgentInfo"; the
  // prefix "guess" takes "guessBet" but not "myguess".
  return test == Test::kPrefix ? name.starts_with(text) : name.find(text) != std::string_view::npos;
}

void Routes::Add(std::map<std::string, Entry, std::less<>>& table, const char* kind, std::string key, Handler h) {
  // The first registration stays in force and the later handler is dropped. The fault is kept for
  // SelfCheck, since the finished map would no longer show the repeat.
  if (table.count(key)) {
    faults_.push_back(gofmt::Sprintf("%v %q registered twice", kind, key));
    return;
  }
  // The map key needs a copy of its own: key is moved into the entry within the same call, and the
  // order in which arguments are evaluated is not fixed.
  std::string k = key;
  table.emplace(std::move(k), Entry{std::move(key), std::move(h)});
}

void Routes::Authless(std::string name, Handler h) { Add(authless_, "name", std::move(name), std::move(h)); }
void Routes::Exact(std::string name, Handler h) { Add(exact_, "name", std::move(name), std::move(h)); }
void Routes::Receiver(std::string fragment, Handler h) {
  Add(receivers_, "fragment", std::move(fragment), std::move(h));
}

void Routes::Receiver(std::string fragment, SubTable table) {
  // This copy shares its rows with the one that becomes the handler, so SelfCheck examines the
  // very rows that serve messages.
  if (!subtables_.count(fragment)) subtables_.emplace(fragment, table);
  // The explicit Handler selects the other overload; passing the SubTable itself would call this
  // method again without end.
  Receiver(std::move(fragment), Handler(std::move(table)));
}

const Routes::Entry* Routes::FindAuthless(std::string_view name) const {
  auto it = authless_.find(name);
  return it == authless_.end() ? nullptr : &it->second;
}

const Routes::Entry* Routes::FindExact(std::string_view name) const {
  auto it = exact_.find(name);
  return it == exact_.end() ? nullptr : &it->second;
}

Routes::Found Routes::FindIn(const std::vector<Fragment>& chain, std::string_view name) const {
  // Chain order decides, not the position or length of the match: "DailyWheelagent" goes to
  // "agent", which stands earlier in the first chain.
  for (const auto& f : chain) {
    if (!f.Matches(name)) continue;
    auto it = receivers_.find(f.text);
    return {true, it == receivers_.end() ? nullptr : &it->second};
  }
  return {};
}

Routes::Found Routes::FindFirst(std::string_view name) const { return FindIn(FirstChain(), name); }
Routes::Found Routes::FindSecond(std::string_view name) const { return FindIn(SecondChain(), name); }

std::vector<std::string> Routes::SelfCheck() const {
  std::vector<std::string> faults = faults_;
  auto expect = [&](const std::string& probe, const Entry* got, const Entry& want, const char* where) {
    // Addresses are compared, not keys, so an equal key in another table does not pass for the
    // wanted entry.
    if (got != &want)
      faults.push_back(gofmt::Sprintf("%q does not reach its handler (%v gives %q)", probe, where,
                                      got ? got->key : std::string("nothing")));
  };
  for (const auto& [name, entry] : authless_) expect(name, FindAuthless(name), entry, "the names without login");
  for (const auto& [name, entry] : exact_) {
    // The next check looks in the exact table alone and would pass for such a name, although
    // Dispatch would always take the entry without login first.
    if (FindAuthless(name)) faults.push_back(gofmt::Sprintf("%q is served both with and without login", name));
    expect(name, FindExact(name), entry, "the exact names");
  }
  auto in = [](const std::vector<Fragment>& chain, std::string_view text) {
    for (const auto& f : chain)
      if (f.text == text) return true;
    return false;
  };
  // A name travels the dispatch: the names without login, the exact names, the first chain,
  // (the slot games,) the second chain.
  auto route = [&](const std::string& name, bool second) -> const Entry* {
    if (const Entry* e = FindAuthless(name)) return e;
    if (const Entry* e = FindExact(name)) return e;
    // A first-chain match is final even when its entry is null, as in handleAuthMsg. A
    // second-chain name that also holds a first-chain fragment therefore yields the wrong entry
    // here and is reported.
    if (auto found = FindFirst(name); found.matched || !second) return found.entry;
    return FindSecond(name).entry;
  };
  for (const auto& [text, entry] : receivers_) {
    const bool first = in(FirstChain(), text), second = in(SecondChain(), text);
    if (!first && !second) {
      faults.push_back(gofmt::Sprintf("fragment %q is in no chain", text));
      continue;
    }
    const char* where = first ? "the first chain" : "the second chain";
    // The fragment itself, as a message name, must travel the dispatch to its receiver.
    expect(text, route(text, second), entry, where);
    auto sub = subtables_.find(text);
    if (sub == subtables_.end()) continue;
    // The views point into the rows held by subtables_, which do not change during the check.
    std::map<std::string_view, int> seen;
    for (const auto& row : sub->second.Rows()) {
      // Testing for exactly 2 reports a name once, however often it is repeated: three equal rows
      // give one fault.
      if (++seen[row.name] == 2) faults.push_back(gofmt::Sprintf("%q registered twice in %q", row.name, text));
      // A row must itself hold its table's fragment. Under "agent", a row "agentInfo" arrives,
      // while "teacherInfo" would be reported because the chain does not lead it there.
      expect(row.name, route(row.name, second), entry, where);
    }
  }
  return faults;
}

// The rows are shared and constant, so copying the table, as storing it in a Handler requires,
// copies no handlers. The unhandled line is kept as a bare pointer and must outlive all copies; a
// string literal does.
SubTable::SubTable(const char* unhandled, std::vector<Row> rows)
    : unhandled_(unhandled), rows_(std::make_shared<const std::vector<Row>>(std::move(rows))) {}

const SubTable::Row* SubTable::Find(std::string_view name) const {
  for (const auto& row : *rows_)
    if (row.name == name) return &row;
  return nullptr;
}

namespace {

// A free coroutine that takes the rows by value keeps them alive in its frame across suspensions.
// As a member coroutine it would hold just a pointer to the SubTable.
boost::asio::awaitable<void> RunSubTable(std::shared_ptr<const std::vector<SubTable::Row>> rows,
                                         const char* unhandled, user& u, std::string msg, std::string data) {
  for (const auto& row : *rows) {
    if (row.name != msg) continue;
    co_await row.handler(u, std::move(msg), std::move(data));
    co_return;
  }
  // msg is still whole here, because it is moved from only on the path that returns.
  if (unhandled) log::Release(unhandled, log::Bounded(msg));
}

}  // namespace

boost::asio::awaitable<void> SubTable::operator()(user& u, std::string msg, std::string data) const {
  return RunSubTable(rows_, unhandled_, u, std::move(msg), std::move(data));
}

const Routes& HallRoutes() {
  // The static is initialised once even when several threads arrive together, and is constant
  // afterwards, so lookups need no lock. Family order matters just for repeated keys, where the
  // earlier family wins.
  static const Routes routes = [] {
    Routes r;
    for (auto family : kFamilies) family(r);
    return r;
  }();
  return routes;
}

namespace {

// The guards of a logged-in request, then the exact names, the first chain, the slot games and
// the second chain.
boost::asio::awaitable<bool> handleAuthMsg(const Routes& routes, user& u, std::string msg, std::string data) {
  auto info = u.Info();
  if (!info) {
    log::Release("handleAuthMsg invalid msg = %s userIndex=%d u=%+v", log::Bounded(msg), u.UserIndex, "<nil>");
    co_return false;
  }
  const std::int64_t userId = info->GetUserId();
  // A record can exist before an account is attached to it; an id of 0 or below stops the message
  // before any logged-in handler or the slot manager sees it.
  if (userId < 1) {
    log::Release("handleAuthMsg invalid msg = %s userIndex=%d userId=%d u=%+v", log::Bounded(msg), u.UserIndex, userId,
                 Dump(*info));
    co_return false;
  }
  if (const auto* e = routes.FindExact(msg)) {
    // The entry is used by reference across the await, so routes must outlive the handler. True
    // means a handler was run, not that the request succeeded.
    co_await e->handler(u, std::move(msg), std::move(data));
    co_return true;
  }
  // A fragment whose family is not built yet ends the search too, unhandled.
  if (const auto found = routes.FindFirst(msg); found.matched) {
    // Returning here keeps the name from the slot manager and the second chain, which might
    // otherwise claim it.
    if (!found.entry) co_return false;
    co_await found.entry->handler(u, std::move(msg), std::move(data));
    co_return true;
  }
  // msg and data are passed without a move because the second chain still needs them when the
  // manager declines.
  const bool routed = co_await slotcommon::manager::Get()->OnGameMessage(userId, msg, data);
  if (routed) co_return true;
  if (const auto found = routes.FindSecond(msg); found.matched) {
    if (!found.entry) co_return false;
    co_await found.entry->handler(u, std::move(msg), std::move(data));
    co_return true;
  }
  co_return false;
}

}  // namespace

boost::asio::awaitable<bool> Dispatch(const Routes& routes, user& u, std::string msg, std::string data) {
  // This lookup comes before the guards, so these handlers may run for a session with no record or
  // no user id and must cope with both.
  if (const auto* e = routes.FindAuthless(msg)) {
    co_await e->handler(u, std::move(msg), std::move(data));
    co_return true;
  }
  // A name nobody serves is logged once, by the gate ("unhandled message ..."), on false.
  co_return co_await handleAuthMsg(routes, u, msg, data);
}

}  // namespace tidedeck::gatesink
