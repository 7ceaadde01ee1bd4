#include "hall/gatesink/dispatch.h"

#include <utility>

#include "base/codec/record.h"
#include "base/log/log.h"
#include "base/user/user_info.h"
#include "hall/gatesink/user.h"
#include "slots/slotcommon/manager/manager.h"

namespace tidedeck::gatesink {
namespace {

// The families of the hall, registered in this order.
constexpr void (*kFamilies[])(Routes&) = {
    RegisterSession,
    RegisterBank,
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

// The first chain: tested after the exact names, before the slot games.
const std::vector<Fragment>& Routes::FirstChain() {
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
  return test == Test::kPrefix ? name.starts_with(text) : name.find(text) != std::string_view::npos;
}

void Routes::Add(std::map<std::string, Entry, std::less<>>& table, const char* kind, std::string key, Handler h) {
  if (table.count(key)) {
    faults_.push_back(gofmt::Sprintf("%v %q registered twice", kind, key));
    return;
  }
  std::string k = key;
  table.emplace(std::move(k), Entry{std::move(key), std::move(h)});
}

void Routes::Authless(std::string name, Handler h) { Add(authless_, "name", std::move(name), std::move(h)); }
void Routes::Exact(std::string name, Handler h) { Add(exact_, "name", std::move(name), std::move(h)); }
void Routes::Receiver(std::string fragment, Handler h) {
  Add(receivers_, "fragment", std::move(fragment), std::move(h));
}

const Routes::Entry* Routes::FindAuthless(std::string_view name) const {
  auto it = authless_.find(name);
  return it == authless_.end() ? nullptr : &it->second;
}

const Routes::Entry* Routes::FindExact(std::string_view name) const {
  auto it = exact_.find(name);
  return it == exact_.end() ? nullptr : &it->second;
}

const Routes::Entry* Routes::FindIn(const std::vector<Fragment>& chain, std::string_view name) const {
  for (const auto& f : chain) {
    if (!f.Matches(name)) continue;
    // A fragment whose family is not built yet passes the name on.
    auto it = receivers_.find(f.text);
    if (it != receivers_.end()) return &it->second;
  }
  return nullptr;
}

const Routes::Entry* Routes::FindFirst(std::string_view name) const { return FindIn(FirstChain(), name); }
const Routes::Entry* Routes::FindSecond(std::string_view name) const { return FindIn(SecondChain(), name); }

std::vector<std::string> Routes::SelfCheck() const {
  std::vector<std::string> faults = faults_;
  auto expect = [&](const std::string& probe, const Entry* got, const Entry& want, const char* where) {
    if (got != &want)
      faults.push_back(gofmt::Sprintf("%q does not reach its handler (%v gives %q)", probe, where,
                                      got ? got->key : std::string("nothing")));
  };
  for (const auto& [name, entry] : authless_) expect(name, FindAuthless(name), entry, "the names without login");
  for (const auto& [name, entry] : exact_) {
    if (FindAuthless(name)) faults.push_back(gofmt::Sprintf("%q is served both with and without login", name));
    expect(name, FindExact(name), entry, "the exact names");
  }
  auto in = [](const std::vector<Fragment>& chain, std::string_view text) {
    for (const auto& f : chain)
      if (f.text == text) return true;
    return false;
  };
  for (const auto& [text, entry] : receivers_) {
    // The fragment itself, as a message name, must travel the dispatch to its receiver.
    const Entry* earlier = FindAuthless(text) ? FindAuthless(text) : FindExact(text);
    if (in(FirstChain(), text)) {
      expect(text, earlier ? earlier : FindFirst(text), entry, "the first chain");
    } else if (in(SecondChain(), text)) {
      if (!earlier) earlier = FindFirst(text);
      expect(text, earlier ? earlier : FindSecond(text), entry, "the second chain");
    } else {
      faults.push_back(gofmt::Sprintf("fragment %q is in no chain", text));
    }
  }
  return faults;
}

const Routes& HallRoutes() {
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
    log::Release("handleAuthMsg invalid msg = %s userIndex=%d u=%+v", msg, u.UserIndex, "<nil>");
    co_return false;
  }
  const std::int64_t userId = info->GetUserId();
  if (userId < 1) {
    log::Release("handleAuthMsg invalid msg = %s userIndex=%d userId=%d u=%+v", msg, u.UserIndex, userId, Dump(*info));
    co_return false;
  }
  if (const auto* e = routes.FindExact(msg)) {
    co_await e->handler(u, std::move(msg), std::move(data));
    co_return true;
  }
  if (const auto* e = routes.FindFirst(msg)) {
    co_await e->handler(u, std::move(msg), std::move(data));
    co_return true;
  }
  const bool routed = co_await slotcommon::manager::Get()->OnGameMessage(userId, msg, data);
  if (routed) co_return true;
  if (const auto* e = routes.FindSecond(msg)) {
    co_await e->handler(u, std::move(msg), std::move(data));
    co_return true;
  }
  co_return false;
}

}  // namespace

boost::asio::awaitable<bool> Dispatch(const Routes& routes, user& u, std::string msg, std::string data) {
  if (const auto* e = routes.FindAuthless(msg)) {
    co_await e->handler(u, std::move(msg), std::move(data));
    co_return true;
  }
  const bool handled = co_await handleAuthMsg(routes, u, msg, data);
  if (handled) co_return true;
  log::Debug("unhandled message %v  data %v", msg, data);
  co_return false;
}

}  // namespace tidedeck::gatesink
