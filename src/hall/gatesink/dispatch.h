#pragma once
// The hall's message dispatch as data. Each request family registers, from its own file, the
// exact names it serves and the fragment receivers it owns; the order of the two fragment
// chains and the list of families are fixed in dispatch.cpp. A message goes, in this order:
//   1. the names served without login (Authless);
//   2. the guards of a logged-in session (a record in the gate, user id at least 1);
//   3. the exact names (Exact);
//   4. the first fragment chain (Receiver of a first-chain fragment);
//   5. the slot manager (slots/slotcommon/manager);
//   6. the second fragment chain.
//
// The first fragment of a chain found anywhere in the name hands the message to its receiver,
// and the message counts as handled whatever the receiver does.
//
// A family file (requests/<family>.cpp, rows made with kit.h):
//   void RegisterFriends(Routes& r) {
//     r.Exact("getfriendList", Plain(...));
//     r.Receiver("agent", SubTable("user.onAgentMsg unhandled msg %s", {{"agentInfo", Plain(...)}}));
//   }
// and one line in dispatch.cpp's family list. SelfCheck proves that every registered name,
// fragment and sub-table name reaches its own entry.

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tidedeck::gatesink {

class user;

// A request handler: the session, the message name (the reply's name) and the request's Data.
using Handler = std::function<boost::asio::awaitable<void>(user& u, std::string msg, std::string data)>;

// A receiver that serves exact names of its family. A name of no row writes the unhandled line
// (a release line, "%s" the name) and gets no reply; without a line it is dropped silently.
class SubTable {
 public:
  struct Row {
    std::string name;
    Handler handler;
  };
  SubTable(const char* unhandled, std::vector<Row> rows);

  boost::asio::awaitable<void> operator()(user& u, std::string msg, std::string data) const;
  const std::vector<Row>& Rows() const { return *rows_; }
  const Row* Find(std::string_view name) const;

 private:
  const char* unhandled_;
  std::shared_ptr<const std::vector<Row>> rows_;
};

// How a chain tests a name.
enum class Test { kContains, kPrefix };

struct Fragment {
  Test test;
  std::string_view text;
  bool Matches(std::string_view name) const;
};

class Routes {
 public:
  struct Entry {
    std::string key;  // the name or the fragment it was registered under
    Handler handler;
  };

  // A name served on any connection, logged in or not.
  void Authless(std::string name, Handler h);
  // A name of the logged-in table.
  void Exact(std::string name, Handler h);
  // The receiver of one fragment of either chain.
  void Receiver(std::string fragment, Handler h);
  // A sub-dispatcher as the receiver: SelfCheck also proves that each of its names reaches it.
  void Receiver(std::string fragment, SubTable table);

  const Entry* FindAuthless(std::string_view name) const;
  const Entry* FindExact(std::string_view name) const;
  // The first fragment of the chain that the name holds. A fragment without a receiver (its
  // family not built) still ends the search: matched is true and entry null.
  struct Found {
    bool matched = false;
    const Entry* entry = nullptr;
  };
  Found FindFirst(std::string_view name) const;
  Found FindSecond(std::string_view name) const;

  // Faults of the table: names registered twice, receivers of fragments that are in no chain,
  // and every name or fragment that does not reach its own entry. Empty when sound.
  std::vector<std::string> SelfCheck() const;

  // The chains, in order.
  static const std::vector<Fragment>& FirstChain();
  static const std::vector<Fragment>& SecondChain();

 private:
  Found FindIn(const std::vector<Fragment>& chain, std::string_view name) const;
  void Add(std::map<std::string, Entry, std::less<>>& table, const char* kind, std::string key, Handler h);

  std::map<std::string, Entry, std::less<>> authless_, exact_, receivers_;
  std::map<std::string, SubTable, std::less<>> subtables_;  // by fragment
  std::vector<std::string> faults_;
};

// The hall's table: every family registered, in the order of dispatch.cpp.
const Routes& HallRoutes();

// Request families (requests/<family>.cpp each; the session's own in dispatch.cpp).
void RegisterSession(Routes& r);       // "getExchangeRateList"
void RegisterSlotSettings(Routes& r);  // "getSlotConfig", "writeSlotConfig", "getSlotConfigList"
void RegisterWallet(Routes& r);        // "bankIn", "bankOut", "bankQuery", the logs, transfers, history
void RegisterShop(Routes& r);          // "useRechargeCard", the exchange shop, purchases, "getShopList"
void RegisterInventory(Routes& r);     // "getSysItems", "getUserItems" (fragment), decorations
void RegisterLobby(Routes& r);         // "gameRequest", games and rooms, slot score, "SlotsService", "AudioRoom"
void RegisterFriends(Routes& r);       // "searchUser", "getfriendList", "friendApply", ...
void RegisterChat(Routes& r);          // "sendChatMsg", channels, "announceList"
void RegisterMail(Routes& r);          // "sendUserMail", "getSysMails", ...: the mailboxes
void RegisterAgents(Routes& r);        // the "agent" receiver; "teacherInfo", "bindTeacher", ...
void RegisterSpread(Routes& r);        // "spreadApply", "spreadMembers", "spreadGift"
void RegisterGifts(Routes& r);         // the "GiftService" receiver
void RegisterPrivateRooms(Routes& r);  // the "PrivateRoom" family
void RegisterLadder(Routes& r);        // the "LadderService" family
void RegisterTasks(Routes& r);         // the task list and awards, sharing, novice guidance, coupon tasks
void RegisterActivities(Routes& r);    // "DailyWheel", "UserSignIn", "NoviceWelfare", "LevelRewards",
                                       // "HighlyProfitable", "guess" receivers; the saving pot
void RegisterMatches(Routes& r);       // the six match families ("SimpleMatch", ..., "SingleMatch")
void RegisterGiftPacks(Routes& r);     // awards, the "BattlePass" receiver, gift and growth packs, cards, new gifts
void RegisterWheels(Routes& r);        // the chip, prize and sign-in wheels, "getJackpotAmount"
void RegisterVip(Routes& r);           // the "NewVip" receiver
void RegisterRanks(Routes& r);         // the rank receivers, "rankAward", win score, settlement videos
void RegisterSubsidy(Routes& r);       // "reviewInfo", "reviewGift", the subsidy requests
void RegisterProfile(Routes& r);       // "saveCountry", "changeNickName", ... "getSwitchLevelConf"
void RegisterBindings(Routes& r);      // "getBindingInfo", "bindFacebook", "bindPhone", "sendSms"
void RegisterAccount(Routes& r);       // "deleteAccount", "feedback" (also before login)
void RegisterBadges(Routes& r);        // the "Badge" fragment
void RegisterTools(Routes& r);         // "addDot", "testPay", "triggerEvent", "trackRecord" (also before login)

// The request's Data as it may stand in a log line: the values of secret keys (passwords, tokens,
// card numbers, SMS codes) blanked, then bounded to its first 1024 bytes (log::Bounded). Every
// line that carries a client's Data goes through it; a message name goes through log::Bounded.
std::string LoggedData(std::string_view data);

// The dispatch of one message for the session (steps 1 to 6 above); true when handled.
boost::asio::awaitable<bool> Dispatch(const Routes& routes, user& u, std::string msg, std::string data);

}  // namespace tidedeck::gatesink
