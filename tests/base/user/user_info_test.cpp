/*
 * Checks the user record from outside: what a fresh or cleared record holds, how the table and
 * guest values are derived, what the login view looks like as JSON, and whether threads can share
 * a record. The login view call is no plain getter, as its guest argument also sets the record's
 * guest flag, and several tests use it for that. Fill loads a record for the Clear test, which
 * then sorts the values into reset and kept. The last test runs writers against readers and looks
 * for views that mix two writes.
 */
#include "base/user/user_info.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/codec/json.h"

namespace tidedeck::user {
namespace {

// A record with every field set away from its cleared value.
void Fill(UserInfo& u) {
  u.SetUserId(42);
  u.SetUserIp("10.0.0.7");
  u.SetUserStatus(3);
  u.SetUserGold(1000);
  u.SetUserBankamount(2000);
  u.SetUserSession("token");
  u.SetUserNickName("nick");
  u.SetUserFaceUrl("http://face");
  u.SetUserFaceId(4);
  u.SetUserSex(1);
  u.SetUserPayAmount(12.5);
  u.SetUserVipLevel(3, 300, 1700000000);
  // This also makes 7 the last table, so Clear has three table values to bring back to -1.
  u.SetTableChairId(7, 2);
  u.SetAutoLoginChip(5);
  u.SetMailVipTip(true);
  u.SetUserWords("hi");
  u.SetUserTeacher(8);
  u.SetHigherUserID(9);
  u.SetGrade(10);
  u.SetChip(11);
  u.SetChipBank(12);
  u.SetUserLevel(13);
  u.SetUserExperience(14);
  u.SetCurrency("SAR");
  u.SetCurrencyIsModify(1);
  u.SetUTMSource("ads");
  u.SetDecorations({{1, 101}});
  u.SetBadges({{1, 201, 2}});
  u.SetScore(15);
  u.SetSetCount(16);
  u.SetBaseScore(17);
  u.SetPartnerId(18);
  u.SetVersionCode(19);
  u.SetUserCharm(20);
  u.SetRobot();
  u.SetLogonTime(1700000001);
  u.GetUserInfo_Login(0, 1, 0, 0, 0, false);  // guest
  u.DovrixUid = 21;
  u.DovrixFaceId = "df";
  u.DovrixName = "dn";
  u.DovrixGold = 22;
}

// Table and chair start at -1 because 0 is a valid value for both, as the rows {8, 0, 8} and {0,
// -1, 0} of the table test show.
TEST(UserInfo, NewRecordIsCleared) {
  UserInfo u(7);
  EXPECT_EQ(u.GetUserIndex(), 7);
  EXPECT_EQ(u.GetUserId(), 0);
  EXPECT_EQ(u.GetUserTableId(), -1);
  EXPECT_EQ(u.GetUserChairId(), -1);
  EXPECT_EQ(u.GetUserLastTableId(), -1);
  EXPECT_FALSE(u.IsRobot());
  EXPECT_FALSE(u.IsGuest());
}

// Starts from a filled record, so a reset that goes missing leaves the filled value and fails, and
// a new reset of a kept field fails too. A field added to the record needs a line in Fill and one
// in the fitting half below, or this test says nothing about it.
TEST(UserInfo, ClearResetsSessionValuesAndKeepsTheRest) {
  UserInfo u(3);
  Fill(u);
  // If the two flags were not set here, the false expected after Clear would prove nothing.
  ASSERT_TRUE(u.IsRobot());
  ASSERT_TRUE(u.IsGuest());
  u.Clear();

  // Reset.
  EXPECT_EQ(u.GetUserId(), 0);
  EXPECT_EQ(u.GetUserStatus(), 0);
  EXPECT_EQ(u.GetUserGold(), 0);
  EXPECT_EQ(u.GetUserBankamount(), 0);
  EXPECT_EQ(u.GetUserSession(), "");
  EXPECT_EQ(u.GetUserNickName(), "");
  EXPECT_EQ(u.GetUserFaceUrl(), "");
  EXPECT_EQ(u.GetUserFaceId(), 0);
  EXPECT_EQ(u.GetUserSex(), 0);
  EXPECT_EQ(u.GetUserPayAmount(), 0);
  EXPECT_EQ(u.GetUserVipLevel(), 0);
  EXPECT_EQ(u.GetUserTableId(), -1);
  EXPECT_EQ(u.GetUserChairId(), -1);
  EXPECT_EQ(u.GetUserLastTableId(), -1);
  EXPECT_EQ(u.GetUserWords(), "");
  EXPECT_FALSE(u.IsRobot());
  EXPECT_EQ(u.GetLogonTime(), 0);
  EXPECT_EQ(u.GetUserTeacher(), 0);
  EXPECT_EQ(u.GetHigherUserID(), 0);
  EXPECT_EQ(u.GetGrade(), 0);
  EXPECT_EQ(u.GetChip(), 0);
  EXPECT_EQ(u.GetChipBank(), 0);
  EXPECT_EQ(u.GetUserLevel(), 0);
  EXPECT_EQ(u.GetUserExperience(), 0);
  EXPECT_EQ(u.GetAutoLoginChip(), 0);
  EXPECT_FALSE(u.GetMailVipTip());
  EXPECT_EQ(u.GetCurrency(), "");
  EXPECT_EQ(u.GetCurrencyIsModify(), 0);
  EXPECT_EQ(u.GetUTMSource(), "");
  EXPECT_FALSE(u.IsGuest());

  // Kept.
  EXPECT_EQ(u.GetUserIndex(), 3);
  EXPECT_EQ(u.GetUserIp(), "10.0.0.7");
  EXPECT_EQ(u.DovrixUid, 21);
  EXPECT_EQ(u.DovrixFaceId, "df");
  EXPECT_EQ(u.DovrixName, "dn");
  EXPECT_EQ(u.DovrixGold, 22);
  EXPECT_EQ(u.GetDecorations().size(), 1u);
  EXPECT_EQ(u.GetBadges().size(), 1u);
  EXPECT_EQ(u.GetScore(), 15);
  EXPECT_EQ(u.GetSetCount(), 16);
  EXPECT_EQ(u.GetBaseScore(), 17);
  // Points and expiry outlive the level, although one setter call wrote all three: Clear takes the
  // 3 back to 0 and leaves 300 and 1700000000.
  EXPECT_EQ(u.GetUserVipPoint(), 300);
  EXPECT_EQ(u.GetUserVipExpire(), 1700000000);
  EXPECT_EQ(u.GetPartnerId(), 18);
  EXPECT_EQ(u.GetVersionCode(), 19);
  EXPECT_EQ(u.GetUserCharm(), 20);
}

// Table -1 means no table: it becomes the current table but leaves the last one alone. The chair
// is stored as given, even without a table.
TEST(UserInfo, SetTableChairIdKeepsTheLastRealTable) {
  struct Case {
    std::int64_t table, chair, last;
  };
  // Applied in order on one record.
  const Case cases[] = {{5, 2, 5}, {-1, -1, 5}, {8, 0, 8}, {-1, 3, 8}, {0, -1, 0}};
  // The rows share one record because the expected last table depends on the rows before: 5
  // survives the -1 that follows it, then 8 replaces it.
  UserInfo u(1);
  for (const auto& c : cases) {
    u.SetTableChairId(c.table, c.chair);
    EXPECT_EQ(u.GetUserTableId(), c.table);
    EXPECT_EQ(u.GetUserChairId(), c.chair);
    EXPECT_EQ(u.GetUserLastTableId(), c.last) << "table " << c.table;
  }
}

// Only 1 makes a guest; 2 and -1 clear the flag just as 0 does. The view still carries the number
// as given, so for 2 the flag is false while view.IsGuest is 2.
TEST(UserInfo, GuestValueOfTheLoginView) {
  struct Case {
    std::int64_t guest;
    bool flag;
  };
  for (const auto& c : {Case{1, true}, Case{0, false}, Case{2, false}, Case{1, true}, Case{-1, false}}) {
    UserInfo u(1);
    u.GetUserInfo_Login(0, 1, 0, 0, 0, false);  // a guest before, so a clear shows
    auto view = u.GetUserInfo_Login(0, c.guest, 0, 0, 0, false);
    EXPECT_EQ(u.IsGuest(), c.flag) << c.guest;
    EXPECT_EQ(view.IsGuest, c.guest);
  }
}

// Among the statuses tried, 2, 3, 4 and 6 count as players. The gap at 5 means that a plain range
// check from 2 to 6 would be wrong.
TEST(UserInfo, IsPlayerByStatus) {
  struct Case {
    std::int64_t status;
    bool player;
  };
  const Case cases[] = {{0, false}, {1, false}, {2, true}, {3, true}, {4, true},
                        {5, false}, {6, true},  {-1, false}};
  UserInfo u(1);
  for (const auto& c : cases) {
    u.SetUserStatus(c.status);
    EXPECT_EQ(u.IsPlayer(), c.player) << c.status;
  }
}

// Compares the whole text, which fixes key names and key order as well as the values.
TEST(UserInfo, LoginViewJson) {
  UserInfo u(1);
  u.SetUserId(42);
  u.SetUserGold(100);
  u.SetUserVipLevel(2, 50, 1700000000);
  u.SetUserNickName("a<b");
  u.SetUserFaceUrl("u");
  u.SetUserFaceId(3);
  u.SetUserSex(1);
  u.SetUserWords("w");
  u.SetChip(7);
  u.SetUserCharm(9);
  u.SetUserLevel(4);
  u.DovrixUid = 5;
  u.DovrixFaceId = "f";
  u.DovrixName = "n";
  u.DovrixGold = 6;
  u.SetUserBankamount(8);
  u.SetUserSession("s");
  u.SetUserPayAmount(1.5);
  u.SetUserTeacher(10);
  u.SetHigherUserID(11);
  u.SetGrade(12);
  u.SetChipBank(13);
  u.SetUserExperience(14);
  u.SetAutoLoginChip(15);
  u.SetMailVipTip(true);
  u.SetCurrency("SAR");
  u.SetCurrencyIsModify(1);

  EXPECT_EQ(codec::json::Marshal(u.GetUserInfo_Login(16, 2, 17, 18, 19, true)),
            R"({"UserId":42,"Gold":100,"Vip":2,"NickName":"a\u003cb","FaceUrl":"u","FaceId":3,"Sex":1,)"
            R"("UserWords":"w","Chip":7,"Decorations":null,"Charm":9,"Level":4,"VipExpire":1700000000,)"
            R"("Badges":null,"DovrixUid":5,"DovrixFaceId":"f","DovrixName":"n","DovrixGold":6,)"
            R"("BankAmount":8,"Session":"s","PayAmount":1.5,"Code":16,"IsGuest":2,"TeacherId":10,)"
            R"("HigherUserID":11,"Grade":12,"ChipBank":13,"ChipSend":17,"Experience":14,"LoginAward":18,)"
            R"("IsWhite":19,"AutoLoginChip":15,"MailVipTip":true,"IsRegister":true,"Currency":"SAR",)"
            R"("CurrencyIsModify":1,"VipPoint":50})");

  u.SetDecorations({{1, 101}, {2, 102}});
  u.SetBadges({{3, 201, 4}});
  std::string text = codec::json::Marshal(u.GetUserInfo_Login(0, 0, 0, 0, 0, false));
  EXPECT_NE(text.find(R"("Decorations":[{"Type":1,"ItemId":101},{"Type":2,"ItemId":102}],)"), std::string::npos)
      << text;
  EXPECT_NE(text.find(R"("Badges":[{"Position":3,"BadgeId":201,"Level":4}],)"), std::string::npos) << text;

  // An empty list must read the same as one that was never set, so null comes back instead of [].
  u.SetDecorations({});
  text = codec::json::Marshal(u.GetUserInfo_Login(0, 0, 0, 0, 0, false));
  EXPECT_NE(text.find(R"("Decorations":null,)"), std::string::npos) << text;
}

// The record copies a list on the way in and again on the way out, so callers can change their own
// vectors without touching shared state. Otherwise the 999 or the pushed second item would show up
// in the record.
TEST(UserInfo, ListsAreCopiesOnBothSides) {
  UserInfo u(1);
  std::vector<UserDecoration> given{{1, 101}};
  u.SetDecorations(given);
  given[0].ItemId = 999;
  auto got = u.GetDecorations();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].ItemId, 101);
  got.push_back({2, 102});
  EXPECT_EQ(u.GetDecorations().size(), 1u);

  std::vector<BadgePosition> badges{{1, 2, 3}};
  u.SetBadges(badges);
  badges.clear();
  EXPECT_EQ(u.GetBadges().size(), 1u);
}

// Readers and writers from several threads; run under ThreadSanitizer (-DTIDEDECK_TSAN=ON) it
// reports any access outside the lock. The views must always be whole: a list and its
// companions are replaced in one setter call.
TEST(UserInfo, ConcurrentReadersAndWriters) {
  UserInfo u(1);
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  constexpr int kRounds = 2000;
  // Ends the writers after about two seconds on a slow build, even if their 2000 rounds are not
  // done.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);

  std::vector<std::thread> threads;
  for (int w = 0; w < 2; ++w) {
    threads.emplace_back([&, w] {
      for (int i = 0; i < kRounds && std::chrono::steady_clock::now() < deadline; ++i) {
        std::int64_t n = i % 4;
        // The list has n items and each repeats n in its parts: n = 3 gives three items {3, 3}. An
        // item whose parts differ can then only be a mix of two writes.
        std::vector<UserDecoration> list(static_cast<std::size_t>(n), UserDecoration{n, n});
        u.SetDecorations(list);
        u.SetBadges(std::vector<BadgePosition>(static_cast<std::size_t>(n), BadgePosition{n, n, n}));
        u.SetUserGold(i);
        u.SetUserNickName("name" + std::to_string(i));
        u.SetTableChairId(i % 2 ? -1 : i, w);
        u.SetUserVipLevel(i, i, i);
        u.SetUserStatus(i % 7);
        if (i % 100 == 0) u.Clear();
        u.SetLogonTime(i);
      }
    });
  }
  for (int r = 0; r < 3; ++r) {
    threads.emplace_back([&, r] {
      while (!stop.load()) {
        for (const auto& d : u.GetDecorations())
          if (d.Type != d.ItemId) ++torn;
        for (const auto& b : u.GetBadges())
          if (b.Position != b.Level) ++torn;
        // The guest argument alternates between 0 and 1, so the reader threads change the guest
        // flag too and compete with each other and with Clear.
        auto view = u.GetUserInfo_Login(0, r % 2, 0, 0, 0, false);
        // A round with n = 0 stores an empty list, which the view has to show as no list; one that
        // is present but empty counts as torn.
        if (view.Decorations && view.Decorations->empty()) ++torn;
        (void)u.GetUserNickName();
        (void)u.GetUserLastTableId();
        (void)u.IsPlayer();
        (void)u.IsRobot();
        (void)u.IsGuest();
        (void)u.GetLogonTime();
        (void)codec::json::Marshal(view);
      }
    });
  }
  // The writers were added first, so they are threads 0 and 1. They must be joined before stop is
  // raised, which keeps the readers busy while anything is written; joining a reader first would
  // wait for ever.
  for (int w = 0; w < 2; ++w) threads[static_cast<std::size_t>(w)].join();
  stop = true;
  for (std::size_t t = 2; t < threads.size(); ++t) threads[t].join();
  EXPECT_EQ(torn.load(), 0);
}

}  // namespace
}  // namespace tidedeck::user
