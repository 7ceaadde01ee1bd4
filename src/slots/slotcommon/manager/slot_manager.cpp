/*
 * Checks the given games against a fixed table of ids, starts the shared services and then the
 * games, and gives an object that passes logins, exits and client messages on to them. StartSlots
 * collects the games in a map by id, and SlotManagerImpl takes that map over as a const member, so
 * look-ups need no lock and a pointer from Find stays good across a co_await while the manager
 * lives. Start, routing and exit each follow a table of their own, and a game or hook that is
 * absent is passed over. Settings requests go straight to SettingsFiles.
 */
#include "slots/slotcommon/manager/slot_manager.h"

#include <array>
#include <map>
#include <string_view>
#include <utility>

#include "base/log/log.h"
#include "base/utils/file.h"
#include "slots/slotcommon/admanager/admanager.h"
#include "slots/slotcommon/manager/settings_files.h"
#include "slots/slotcommon/slot_sink.h"
#include "slots/slotcommon/slotcount/slotcount.h"
#include "slots/slotcommon/usermanager/usermanager.h"

namespace tidedeck::slotcommon::manager {

namespace asio = boost::asio;

namespace {

// The name serves the log lines and, being non-empty in each entry, lets KnownName mark an unknown
// id by an empty view. Routing uses the fragments of kRoutes instead.
struct KnownGame {
  std::int64_t id;
  std::string_view name;
};
// In start order.
constexpr std::array<KnownGame, 5> kStartOrder{{
    {87, "zorquinslot"}, {50, "zumbraslot"}, {55, "slotmoxet"}, {58, "lumoraslot"}, {63, "tikloslot"}}};

struct Route {
  std::string_view fragment;
  std::int64_t id;
};
// In the order the fragments are tested.
constexpr std::array<Route, 5> kRoutes{{
    {"zorquinslot", 87}, {"tikloslot", 63}, {"zumbraslot", 50}, {"lumoraslot", 58}, {"moxetslot", 55}}};

// The games told of an exit, after the slot user manager, in order.
constexpr std::array<std::int64_t, 4> kExitOrder{55, 50, 58, 87};

class SlotManagerImpl final : public SlotManager {
 public:
  SlotManagerImpl(std::map<std::int64_t, SlotGame> games, std::string root)
      : games_(std::move(games)), files_(std::move(root)) {}

  asio::awaitable<void> OnUserLogined(std::int64_t userId) override {
    // The user manager is awaited first, and each game's hook finishes before the next one starts.
    co_await usermanager::AddUser(userId);
    for (const KnownGame& known : kStartOrder) {
      const SlotGame* game = Find(known.id);
      if (game != nullptr && game->onUserLogined) co_await game->onUserLogined(userId);
    }
  }

  void OnUserExit(std::int64_t userId) override {
    usermanager::RemoveUser(userId);
    for (std::int64_t id : kExitOrder) {
      const SlotGame* game = Find(id);
      if (game != nullptr && game->onUserExit) game->onUserExit(userId);
    }
  }

  asio::awaitable<bool> OnGameMessage(std::int64_t userId, std::string msg, std::string data) override {
    // The first match returns, so a name holding both "zumbraslot" and "tikloslot" goes to 63
    // alone.
    for (const Route& route : kRoutes) {
      if (msg.find(route.fragment) == std::string::npos) continue;
      const SlotGame* game = Find(route.id);
      if (game == nullptr || !game->onMessage) {
        log::Debug("slotmanager: game %d (%s) not built, %v of %d dropped", route.id, route.fragment, log::Bounded(msg), userId);
        co_return true;
      }
      co_await game->onMessage(userId, std::move(msg), std::move(data));
      co_return true;
    }
    co_return false;
  }

  std::string GetConfigByCmd(std::string data) override { return files_.GetConfigByCmd(data); }
  std::string WriteConfigByCmd(std::string data) override { return files_.WriteConfigByCmd(data); }
  std::optional<std::vector<std::string>> GetConfigList(std::string gameName) override {
    return files_.GetConfigList(gameName);
  }

 private:
  const SlotGame* Find(std::int64_t id) const {
    auto it = games_.find(id);
    return it == games_.end() ? nullptr : &it->second;
  }

  const std::map<std::int64_t, SlotGame> games_;
  const SettingsFiles files_;
};

std::string_view KnownName(std::int64_t id) {
  for (const KnownGame& known : kStartOrder)
    if (known.id == id) return known.name;
  return {};
}

}  // namespace

std::vector<std::string> CommandLine() {
  std::string text;
  if (Error err = utils::ReadFile("/proc/self/cmdline", text)) return {};
  std::vector<std::string> args;
  std::size_t start = 0;
  // A NUL ends each argument: "hall\0\0x\0" gives "hall", "" and "x". Empty arguments are kept,
  // and the last NUL adds none because start then equals the size.
  while (start < text.size()) {
    std::size_t end = text.find('\0', start);
    if (end == std::string::npos) end = text.size();
    args.emplace_back(text, start, end - start);
    start = end + 1;
  }
  // The first entry is the program's name; erasing from an empty list would be undefined.
  if (!args.empty()) args.erase(args.begin());
  return args;
}

std::shared_ptr<SlotManager> StartSlots(std::shared_ptr<SlotSink> sink, std::vector<SlotGame> games,
                                        SlotManagerOptions options) {
  std::map<std::int64_t, SlotGame> built;
  for (SlotGame& game : games) {
    if (KnownName(game.gameId).empty()) {
      log::Error("RunAllSlots: game %d is none of the slot manager's games, not started", game.gameId);
      continue;
    }
    if (built.count(game.gameId) != 0) {
      log::Error("RunAllSlots: game %d is listed twice, the first entry stays", game.gameId);
      continue;
    }
    const std::int64_t id = game.gameId;
    built.emplace(id, std::move(game));
  }

  admanager::Run(sink->IsChipRoom());
  usermanager::Options users;
  // The callback holds its own reference to the sink and asks it anew at each call, while the
  // advertisement manager above gets the flag as it stands now.
  users.is_chip_room = [sink] { return sink->IsChipRoom(); };
  users.pool = options.pool;
  users.whitelist_path = slotcount::SlotConfPath(options.root, "whitelist");
  users.newbie_path = slotcount::SlotConfPath(options.root, "newbieinfo");
  usermanager::Run(std::move(users));

  for (const KnownGame& known : kStartOrder) {
    auto it = built.find(known.id);
    if (it == built.end() || !it->second.run) {
      log::Debug("RunAllSlots: game %d (%s) not built, skipped", known.id, known.name);
      continue;
    }
    it->second.run(sink);
  }

  // An args that is set but empty is used as given: the process's own command line is not read and
  // no simulation runs.
  const std::vector<std::string> args = options.args ? *options.args : CommandLine();
  if (!args.empty()) {
    for (const KnownGame& known : kStartOrder) {
      auto it = built.find(known.id);
      if (it == built.end()) continue;
      const SlotGame& game = it->second;
      // The empty test keeps a game without a simulation word from matching an empty first
      // argument. The game gets args whole, its word included.
      if (!game.simulation.empty() && game.simulation == args.front() && game.simulate) game.simulate(args);
    }
  }

  return std::make_shared<SlotManagerImpl>(std::move(built), std::move(options.root));
}

}  // namespace tidedeck::slotcommon::manager
