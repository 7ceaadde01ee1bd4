// The local platform's answers for the lobby requests: the game list, the review check, the
// slot score and its exchange, the remote slots service and the audio room; and, standing in
// for the table-game servers, a few room registrations in the hall's Redis.

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "backend/coreservice/records.h"
#include "backend/micros/audioroom/audioroom.h"
#include "backend/micros/game/game.h"
#include "backend/micros/slotsservice/slotsservice.h"
#include "base/codec/json.h"
#include "base/codec/value.h"
#include "base/log/log.h"
#include "base/redis/redis.h"
#include "base/runtime/runtime.h"
#include "base/utils/task.h"
#include "tools/devplatform/families.h"
#include "tools/devplatform/services.h"

namespace tidedeck::devplatform {

namespace {

using coreservice::Response;
using Json = std::map<std::string, codec::Value>;

// The hall's five slot games under the names the hall routes them by, then the table game.
constexpr const char* kGameList =
    R"([{"GameID":87,"GameName":"zorquinslot","Sort":1},{"GameID":50,"GameName":"zumbraslot","Sort":2},)"
    R"({"GameID":58,"GameName":"lumoraslot","Sort":3},{"GameID":55,"GameName":"moxetslot","Sort":4},)"
    R"({"GameID":63,"GameName":"tikloslot","Sort":5},{"GameID":1001,"GameName":"tovrile","Sort":6}])";

constexpr const char* kExchangeList =
    R"([{"ProductId":1,"Score":1000,"Gold":5000},{"ProductId":2,"Score":5000,"Gold":30000}])";

// Rooms as the table-game servers register them: "<game>:<address key>:<server>" holds the
// name, the same key with the online key its player count. The run command's hall has
// version 1 ("Addr1"); chip rooms use "ChipAddr".
// False when Redis refused a write.
boost::asio::awaitable<bool> RegisterRooms(redis::Pool* pool) {
  const std::vector<std::pair<std::string, std::string>> rooms = {
      {"127.0.0.1:7101", "Tovrile Beginners"}, {"127.0.0.1:7102", "Tovrile Masters"}};
  int online = 12;
  bool stored = true;
  for (const auto& [server, name] : rooms) {
    for (const auto& [addr, count] : {std::pair{"Addr1", "Online1"}, std::pair{"ChipAddr", "ChipOnline"}}) {
      const bool named = co_await redis::String_Set(std::string("tovrile:") + addr + ":" + server, name, pool);
      const bool counted =
          co_await redis::String_Set(std::string("tovrile:") + count + ":" + server, std::to_string(online), pool);
      stored = stored && named && counted;
    }
    online -= 9;
  }
  co_return stored;
}

}  // namespace

void ServeLobby(Backends& b) {
  auto& h = b.harness;
  namespace game = micros::game;
  namespace slots = micros::slotsservice;
  namespace audio = micros::audioroom;

  h.Register(game::kService);
  On<game::Request_GetGameJson, game::Response>(h, game::kService, "GetGameJson",
                                               [](const auto&, auto& p) { return p.Data = kGameList, Error(); });
  // No client version is in review here: the empty text.
  On<game::Request_IsInReview, game::Response>(h, game::kService, "GetReviewGame",
                                              [](const auto&, auto&) { return Error(); });

  h.Register(slots::kService);
  On<slots::Request, slots::Response>(h, slots::kService, "GetSlotsConfig", [](const auto& q, auto& p) {
    p.Data = codec::json::Marshal(
        Json{{"GameName", q.GameName}, {"Bets", codec::Value::Array{100, 500, 1000}}, {"Lines", 20}});
    return Error();
  });
  // A spin that wins nothing and moves no money.
  On<slots::Request, slots::Response>(h, slots::kService, "Spin", [](const auto& q, auto& p) {
    p.Success = true;
    p.Data = codec::json::Marshal(Json{{"GameName", q.GameName}, {"Bet", q.Amount}, {"Win", 0}});
    return Error();
  });

  h.Register(audio::kService);
  On<audio::Request, audio::Response>(h, audio::kService, "OnAudioRoomMsg", [](const auto& q, auto& p) {
    p.Data = codec::json::Marshal(Json{{"Msg", q.Msg}, {"RetCode", 1}});
    return Error();
  });

  b.core.Answer("GetSlotScore", Response{.RetCode = 1200});
  b.core.Answer("GetSlotScoreExchangeList", Response{.RetCode = 1, .Data = kExchangeList});
  b.core.Answer("GetSlotScoreExchangeHistory", Response{.RetCode = 1, .Data = "[]"});

  if (b.redis_address.empty()) return;
  redis::Options options;
  options.address = b.redis_address;
  redis::Pool pool(std::move(options));
  if (utils::BlockOn(runtime::Default().Next().get_executor(), RegisterRooms(&pool)))
    log::Release("devplatform: table-game rooms registered in Redis %v", b.redis_address);
  else
    log::Error("devplatform: could not register the table-game rooms in Redis %v", b.redis_address);
}

}  // namespace tidedeck::devplatform
