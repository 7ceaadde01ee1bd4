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
// A family file:
//   void RegisterBank(Routes& r) {
//     r.Exact("bankIn", [](user& u, std::string msg, std::string data) { return bankMove(u, msg, data, ...); });
//   }
// and one line in dispatch.cpp's family list. SelfCheck proves that every registered name and
// fragment reaches its own entry.

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tidedeck::gatesink {

class user;

// A request handler: the session, the message name (the reply's name) and the request's Data.
using Handler = std::function<boost::asio::awaitable<void>(user& u, std::string msg, std::string data)>;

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

  const Entry* FindAuthless(std::string_view name) const;
  const Entry* FindExact(std::string_view name) const;
  // The first fragment of the chain that the name matches and that has a receiver.
  const Entry* FindFirst(std::string_view name) const;
  const Entry* FindSecond(std::string_view name) const;

  // Faults of the table: names registered twice, receivers of fragments that are in no chain,
  // and every name or fragment that does not reach its own entry. Empty when sound.
  std::vector<std::string> SelfCheck() const;

  // The chains, in order.
  static const std::vector<Fragment>& FirstChain();
  static const std::vector<Fragment>& SecondChain();

 private:
  const Entry* FindIn(const std::vector<Fragment>& chain, std::string_view name) const;
  void Add(std::map<std::string, Entry, std::less<>>& table, const char* kind, std::string key, Handler h);

  std::map<std::string, Entry, std::less<>> authless_, exact_, receivers_;
  std::vector<std::string> faults_;
};

// The hall's table: every family registered, in the order of dispatch.cpp.
const Routes& HallRoutes();

// Request families (one file each).
void RegisterSession(Routes& r);  // the session's own names: slot settings, exchange rates
void RegisterBank(Routes& r);     // "bankIn", "bankOut", "bankQuery"

// The dispatch of one message for the session (steps 1 to 6 above); true when handled.
boost::asio::awaitable<bool> Dispatch(const Routes& routes, user& u, std::string msg, std::string data);

}  // namespace tidedeck::gatesink
