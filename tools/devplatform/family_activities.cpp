// The activity requests on the local platform: a daily wheel with one spin a day, a seven-day
// sign-in calendar, level rewards, a novice-welfare week with a gift pack, the saving pots, a
// highly-profitable activity of three stages and a guessing page. Texts that the hall passes on
// unread are small JSON texts of our own.

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "backend/micros/activityservice/activityservice.h"
#include "backend/micros/guess/guess.h"
#include "backend/micros/highly_profitable/highly_profitable.h"
#include "base/codec/json.h"
#include "base/codec/record.h"
#include "tools/devplatform/families.h"
#include "tools/devplatform/services.h"

namespace tidedeck::devplatform {

namespace {

namespace activity = micros::activityservice;
namespace hp = micros::highly_profitable;
using micros::item_inventory::ItemPack;

// The texts of our own, as records.
struct WheelInfo {
  std::vector<ItemPack> Sectors;
  std::int64_t FreeTimes = 0;
};
// The macro lists the members for reflection, so a new member has to be added here as well as in
// the struct. The texts are built by position, as in WheelInfo{kWheel, 1}, so the order of the
// members matters too.
BOOST_DESCRIBE_STRUCT(WheelInfo, (), (Sectors, FreeTimes))
struct Outcome {  // a spin or a sign-in
  bool Success = false;
  // Zero-based for the wheel, from 1 for the calendar. It stays 0 when a spin or sign-in is
  // refused, which is also a valid sector, so Success has to be read first.
  std::int64_t Index = 0;  // the wheel's sector, or the calendar's day
  ItemPack Item;
  std::string Msg;
};
BOOST_DESCRIBE_STRUCT(Outcome, (), (Success, Index, Item, Msg))
struct SignInDay {
  std::int64_t Day = 0;
  ItemPack Award;
  bool Signed = false;
};
BOOST_DESCRIBE_STRUCT(SignInDay, (), (Day, Award, Signed))
struct SignInCalendar {
  std::vector<SignInDay> Days;
  bool SignedToday = false;
};
BOOST_DESCRIBE_STRUCT(SignInCalendar, (), (Days, SignedToday))
struct LevelReward {
  std::int64_t Level = 0;
  std::vector<ItemPack> Items;
  bool Claimed = false;
};
BOOST_DESCRIBE_STRUCT(LevelReward, (), (Level, Items, Claimed))
struct LevelRewardList {
  std::int64_t Level = 0;
  std::vector<LevelReward> Rewards;
};
BOOST_DESCRIBE_STRUCT(LevelRewardList, (), (Level, Rewards))
struct GiftPack {
  std::int64_t PackageId = 0;
  double Price = 0;
  std::vector<ItemPack> Items;
  std::int64_t Kind = 0;
};
BOOST_DESCRIBE_STRUCT(GiftPack, (), (PackageId, Price, Items, Kind))
struct GiftPackTerm {
  std::int64_t PackageId = 0;
  std::int64_t TermId = 0;
  std::int64_t Status = 0;
};
BOOST_DESCRIBE_STRUCT(GiftPackTerm, (), (PackageId, TermId, Status))
struct SavingPot {
  std::int64_t Amount = 0;
  std::int64_t Max = 0;
  std::int64_t Multiple = 0;
};
BOOST_DESCRIBE_STRUCT(SavingPot, (), (Amount, Max, Multiple))
struct GuessMatch {
  std::string SerialNumber;
  std::string Title;
  std::int64_t Status = 0;
  std::int64_t Type = 0;
};
BOOST_DESCRIBE_STRUCT(GuessMatch, (), (SerialNumber, Title, Status, Type))
struct GuessPage {
  std::vector<GuessMatch> Matches;
};
BOOST_DESCRIBE_STRUCT(GuessPage, (), (Matches))
struct GuessRefusal {
  std::string Msg;
  std::string Error;
};
BOOST_DESCRIBE_STRUCT(GuessRefusal, (), (Msg, Error))

const std::vector<ItemPack> kWheel{{kGold, 100, 0}, {kGold, 500, 0}, {kGold, 200, 0},
                                   {kGold, 1000, 0}, {kGold, 300, 0}, {kGold, 5000, 0}};
// Also the length of the novice week, so changing it alters both the calendar and the welfare
// tasks.
constexpr int kSignInDays = 7;
// Level to items. With kPlayerLevel at 1, the entries for 5 and 10 are listed but can't be
// claimed.
const std::map<std::int64_t, std::vector<ItemPack>> kLevelRewards{
    {1, {{kGold, 1000, 0}}}, {5, {{kGold, 5000, 0}}}, {10, {{kGold, 20000, 0}}}};
constexpr std::int64_t kPlayerLevel = 1;  // the level the user service gives every player

// One player's state of the activities.
struct Progress {
  // LocalDay() gives no -1, so a new player starts with a spin available; sign_day relies on the
  // same.
  std::int64_t wheel_day = -1;  // the day of the last spin
  // Position in the seven-day round: 0 before the first sign-in, then 1 to 7.
  std::int64_t signed_days = 0;
  std::int64_t sign_day = -1;   // the day of the last sign-in
  std::set<std::int64_t> levels_claimed;
  // This flag and the two below are one-time: unlike the day fields they don't renew at midnight.
  bool novice_day1_claimed = false;
  bool gift_pack_claimed = false;
  bool stage_claimed = false;
};

// State of the activities by player, held in memory and shared by the activity service and the
// highly-profitable service. The mutex is not recursive, so a function passed to With must not
// call With again, and it should not keep the reference it is given after it returns.
class ActivityBook {
 public:
  // Runs fn on the player's state under the book's lock.
  template <class Fn>
  auto With(std::int64_t user_id, Fn fn) {
    std::lock_guard lk(mu_);
    // The index operator creates a default Progress for an id seen for the first time, so callers
    // need no separate set-up for new players. The result is returned by value, so nothing handed
    // out this way refers to the guarded state.
    return fn(users_[user_id]);
  }

 private:
  std::mutex mu_;
  std::map<std::int64_t, Progress> users_;
};

std::string WheelText(const Progress& p) {
  // The free spin is derived from the day of the last one, so it comes back at local midnight
  // without any reset job.
  return codec::json::Marshal(WheelInfo{kWheel, p.wheel_day == LocalDay() ? 0 : 1});
}

// What a claim pays, granted once the player's state has been changed.
using Pay = std::vector<ItemPack>;

// Decides the spin and marks it as used, but pays nothing itself: the prize goes into pay, which
// the caller grants after the lock is released. A second spin on the same day leaves pay empty.
std::string SpinWheel(std::int64_t user_id, Progress& p, Pay& pay) {
  const std::int64_t today = LocalDay();
  if (p.wheel_day == today) return codec::json::Marshal(Outcome{.Msg = "no spin left today"});
  p.wheel_day = today;
  // The sector is computed, not drawn at random, so a player's result for a given day can be
  // predicted in a test. User 7 on day 2025000 gives 2025007 % 6 = 1, the sector with 500 gold.
  const auto index = (user_id + today) % static_cast<std::int64_t>(kWheel.size());
  const ItemPack won = kWheel[static_cast<std::size_t>(index)];
  pay.push_back(won);
  return codec::json::Marshal(Outcome{true, index, won, ""});
}

// Day 1 pays 100 gold and day 7 pays 700. The calendar, the answer and the payment all use this
// function, so they agree.
ItemPack SignInAward(std::int64_t day) { return ItemPack{kGold, 100 * day, 0}; }

std::string CalendarText(const Progress& p) {
  SignInCalendar c;
  // Days up to signed_days show as signed. After the seventh sign-in the whole calendar stays
  // signed until the next one starts a new round.
  for (std::int64_t day = 1; day <= kSignInDays; ++day) c.Days.push_back({day, SignInAward(day), day <= p.signed_days});
  c.SignedToday = p.sign_day == LocalDay();
  return codec::json::Marshal(c);
}

std::string SignIn(Progress& p, Pay& pay) {
  const std::int64_t today = LocalDay();
  if (p.sign_day == today) return codec::json::Marshal(Outcome{.Msg = "already signed in today"});
  p.sign_day = today;
  // Steps through 1 to 7 and wraps: 0 becomes 1, 6 becomes 7, and 7 % 7 + 1 is 1 again. A missed
  // day doesn't break the round, because sign_day is compared with today and not with yesterday.
  p.signed_days = p.signed_days % kSignInDays + 1;
  // Uses the day after the step above, so the first sign-in pays 100 gold and not 0.
  pay.push_back(SignInAward(p.signed_days));
  return codec::json::Marshal(Outcome{true, p.signed_days, SignInAward(p.signed_days), ""});
}

std::string LevelRewardsText(const Progress& p) {
  LevelRewardList list{kPlayerLevel, {}};
  for (const auto& [level, items] : kLevelRewards) list.Rewards.push_back({level, items, p.levels_claimed.count(level) > 0});
  return codec::json::Marshal(list);
}

// The levels reached and not yet claimed: all of them, or the one asked for.
void ClaimLevels(Progress& p, const activity::Request& q, activity::Response& r, Pay& pay) {
  for (const auto& [level, items] : kLevelRewards) {
    // Three reasons to skip a level: not reached, already claimed, or not the one asked for when
    // IsAll is off. At player level 1, a request for level 5 therefore claims nothing, and IsAll
    // claims level 1 alone.
    if (level > kPlayerLevel || p.levels_claimed.count(level) || (!q.IsAll && level != q.Level)) continue;
    p.levels_claimed.insert(level);
    // The list is created with the first level claimed, so its presence tells whether anything was
    // claimed; Success below is read from that.
    if (!r.Items) r.Items.emplace();
    r.Items->insert(r.Items->end(), items.begin(), items.end());
    pay.insert(pay.end(), items.begin(), items.end());
  }
  r.Success = r.Items.has_value();
}

// The same week for every player; personal progress comes from NoviceProgress, which matches these
// tasks by day index.
activity::NoviceWelfare NoviceWeek() {
  activity::NoviceWelfare w;
  w.DurationDay = kSignInDays;
  w.Prizes = std::vector<ItemPack>{{kGold, 10000, 0}};
  w.Tasks.emplace();
  for (std::int64_t day = 1; day <= kSignInDays; ++day) {
    activity::NoviceTask t;
    t.DayIndex = day;
    t.Action = 12;  // play a game
    t.Guide = "Play " + std::to_string(3 * day) + " rounds of Zorquin";
    // Target and award grow with the day: day 3 asks for 9 rounds and awards 1500 gold. The guide
    // text above repeats the target, so change the two together.
    t.Target = 3 * day;
    t.Awards = std::vector<ItemPack>{{kGold, 500 * day, 0}};
    t.TaskScope.GameNames = std::vector<std::string>{"zorquinslot"};
    w.Tasks->push_back(std::move(t));
  }
  return w;
}

// Day 1 is done on arrival; the other days are still locked.
activity::UserNoviceWelfare NoviceProgress(const Progress& p) {
  activity::UserNoviceWelfare u;
  // A constant, so the week does not run down as days pass.
  u.DaysRemaining = kSignInDays;
  u.Schedule.emplace();
  for (std::int64_t day = 1; day <= kSignInDays; ++day) {
    activity::UserNoviceTaskSchedule s{.DayIndex = day, .UnlockDayIndex = day};
    if (day == 1) {
      // Equals the target NoviceWeek sets for day 1 (3 * 1), which is what makes the task
      // complete; if that target changes, this has to follow.
      s.Scheduled = 3;
      s.Status = p.novice_day1_claimed ? activity::TaskStatus_Claimed : activity::TaskStatus_Completed;
    }
    u.Schedule->push_back(s);
  }
  return u;
}

// Shared by the listing and by ClaimGiftPack, so the pack pays what it shows.
const std::vector<ItemPack> kGiftPackItems{{kGold, 20000, 0}};

std::string GiftPacksText() {
  return codec::json::Marshal(std::vector<GiftPack>{{1, 0.99, kGiftPackItems, activity::Paid_Pack}});
}

std::string GiftPackTermsText(const Progress& p) {
  const std::int64_t status = p.gift_pack_claimed ? activity::ClaimStatus_Claimed : activity::ClaimStatus_Valid;
  // Package 1, term 1: the pair ClaimGiftPack accepts, and the package id listed by GiftPacksText.
  return codec::json::Marshal(std::vector<GiftPackTerm>{{1, 1, status}});
}

// Three stages: the first one done and claimable once, the second open, the third ahead.
hp::UserStageTask Stages(const Progress& p) {
  // Builds one stage from its paid reward; the success reward is half of it, so stage 1 with 10000
  // shows 5000. Only stage 1 takes its status from the player's state.
  auto stage = [](std::string product, double price, std::int64_t status, std::int64_t gold) {
    hp::HighlyProfitable s;
    s.ProductId = std::move(product);
    s.Price = price;
    s.Status = status;
    s.Tasks = std::vector<std::int64_t>{1002};
    s.PaidRewards = std::vector<ItemPack>{{kGold, gold, 0}};
    s.SuccessRewards = std::vector<ItemPack>{{kGold, gold / 2, 0}};
    return s;
  };
  hp::UserStageTask t;
  t.Schedule = 1;
  t.Tasks = std::vector<hp::HighlyProfitable>{
      stage("hp.stage1", 0.99, p.stage_claimed ? hp::ClaimStatus_End : hp::ClaimStatus_Complete, 10000),
      stage("hp.stage2", 4.99, hp::ClaimStatus_Active, 60000),
      stage("hp.stage3", 9.99, hp::ClaimStatus_NotActive, 150000),
  };
  return t;
}

// Every claim pays what it answers into the ledger (gold items as gold), after the player's
// state has changed under the book's lock.
void ServeActivityService(testkit::ServiceHarness& h, std::shared_ptr<ActivityBook> book, Ledger& ledger) {
  const std::string svc = activity::kService;
  h.Register(svc);
  // A method answered from the player's state, with what it pays.
  auto on = [&h, &svc, book, &ledger](const char* method, auto fn) {
    On<activity::Request, activity::Response>(
        h, svc, method, [book, fn, &ledger, method](const activity::Request& q, activity::Response& r) {
          Pay pay;
          // The check and the marking of a claim happen in one locked step, so of two simultaneous
          // claims the second finds the first one's mark and leaves pay empty.
          book->With(q.UserId, [&](Progress& p) { fn(q, p, r, pay); });
          // Outside the lock, so other players' requests don't wait for the ledger. The method
          // name becomes the description of the gold entry, for example "DoDailyWheel".
          if (!pay.empty()) Grant(ledger, q.UserId, pay, method);
          return Error();
        });
  };
  using Q = const activity::Request&;
  using R = activity::Response&;
  on("GetDailyWheelInfo", [](Q, Progress& p, R r, Pay&) { r.Data = WheelText(p); });
  on("DoDailyWheel", [](Q q, Progress& p, R r, Pay& pay) { r.Data = SpinWheel(q.UserId, p, pay); });
  // Changes nothing: the free spin depends on the day alone.
  on("RefreshDailyWheelTask", [](Q, Progress&, R r, Pay&) { r.Success = true; });
  on("GetLevelRewards", [](Q, Progress& p, R r, Pay&) { r.Data = LevelRewardsText(p); });
  on("ClaimLevelRewards", [](Q q, Progress& p, R r, Pay& pay) { ClaimLevels(p, q, r, pay); });
  on("GetSysNoviceWelfare", [](Q, Progress&, R r, Pay&) { r.SysData = NoviceWeek(); });
  on("GetUserNoviceWelfare", [](Q, Progress& p, R r, Pay&) { r.UserWelfare = NoviceProgress(p); });
  // Day 1 is done on arrival: its awards are paid once.
  on("ClaimNoviceWelfareAward", [](Q q, Progress& p, R r, Pay& pay) {
    // Days 2 to 7 and the final package are refused, as is a repeated claim of day 1.
    r.Success = q.DayIndex == 1 && !q.IsFinalPackage && !p.novice_day1_claimed;
    if (!r.Success) return;
    p.novice_day1_claimed = true;
    // Taken from the announced task, so the payment equals what GetSysNoviceWelfare shows: 500
    // gold. The awards are copied because the week returned by NoviceWeek() is gone at the end of
    // this statement.
    const auto day1 = NoviceWeek().Tasks->front().Awards;
    if (day1) pay = *day1;
  });
  on("GetGiftPackages", [](Q, Progress&, R r, Pay&) { r.Data = GiftPacksText(); });
  on("GetUserGiftPackages", [](Q, Progress& p, R r, Pay&) { r.Data = GiftPackTermsText(p); });
  on("ClaimGiftPack", [](Q q, Progress& p, R r, Pay& pay) {
    r.Success = q.PackageId == 1 && q.TermId == 1 && !p.gift_pack_claimed;
    if (!r.Success) {
      r.Data = "nothing to claim";
      return;
    }
    // Set before the payment is queued and still under the lock, so a repeated claim gets "nothing
    // to claim".
    p.gift_pack_claimed = true;
    pay = kGiftPackItems;
  });
  // Fixed figures for this pot and the next; playing doesn't fill them.
  on("GetUserSavingPot", [](Q, Progress&, R r, Pay&) { r.Data = codec::json::Marshal(SavingPot{1200, 50000, 1}); });
  on("GetUserNewSavingPot", [](Q, Progress&, R r, Pay&) { r.Data = codec::json::Marshal(SavingPot{300, 10000, 1}); });
  // The response is left as it arrives, with no field set.
  on("CheckMultiplyReceive", [](Q, Progress&, R, Pay&) {});
  on("GetUserSigninInfo", [](Q, Progress& p, R r, Pay&) { r.Data = CalendarText(p); });
  on("DoUserSignin", [](Q, Progress& p, R r, Pay& pay) { r.Data = SignIn(p, pay); });
}

void ServeHighlyProfitable(testkit::ServiceHarness& h, std::shared_ptr<ActivityBook> book, Ledger& ledger) {
  const std::string svc = hp::kService;
  h.Register(svc);
  On<hp::Request, hp::Response>(h, svc, "GetHighlyProfitableActivity", [book](const auto& q, auto& r) {
    // The stages are built as a copy under the lock, so the answer can be filled in and sent
    // without holding it.
    r.List = book->With(q.UserId, [](Progress& p) { return Stages(p); });
    r.Success = true;
    return Error();
  });
  // The first stage's reward, once; it is paid into the ledger.
  On<hp::Request, hp::Response>(h, svc, "ClaimHighlyProfitableAward", [book, &ledger](const auto& q, auto& r) {
    book->With(q.UserId, [&r](Progress& p) {
      // Returns with the response untouched, so a repeated claim carries no items and the grant
      // below is skipped.
      if (p.stage_claimed) return;
      // The stages don't depend on the claim in their rewards, only in their status, so reading
      // them before the flag is set is fine. The first stage gives 10000 / 2 = 5000 gold, the
      // success reward and not the paid one.
      r.Items = Stages(p).Tasks->front().SuccessRewards;
      r.Success = p.stage_claimed = true;
    });
    // Runs after With has released the lock, as in the activity service.
    if (r.Success && r.Items) Grant(ledger, q.UserId, *r.Items, "highly profitable stage 1");
    return Error();
  });
}

void ServeGuess(testkit::ServiceHarness& h) {
  namespace guess = micros::guess;
  h.Register(guess::kService);
  On<guess::Request, guess::Response>(h, guess::kService, "OnGuessMsg", [](const auto& q, auto& r) {
    // The one message answered with content; any other gets a refusal that repeats its name in
    // Msg, and the call itself still returns without an error.
    if (q.Msg == "guessGetMatchList") {
      r.Data = codec::json::Marshal(GuessPage{{{"M1", "Red vs Blue", guess::MatchStatus_Open, guess::MatchType_Bet}}});
    } else {
      r.Data = codec::json::Marshal(GuessRefusal{q.Msg, "not on the local platform"});
    }
    return Error();
  });
}

}  // namespace

void ServeActivities(Backends& b) {
  // One book for both services, so a player has a single Progress. The handlers hold copies of the
  // pointer, which keeps the book alive after this function returns. Nothing is written to disk,
  // so a restart makes every claim available again.
  auto book = std::make_shared<ActivityBook>();
  ServeActivityService(b.harness, book, b.ledger);
  ServeHighlyProfitable(b.harness, book, b.ledger);
  ServeGuess(b.harness);
}

}  // namespace tidedeck::devplatform
