/*
 * Turns the settings text into what a bet needs: the decoded record, the clients' view of it and
 * the weighted pool. DecodeSettings and BuildPool fill a local object and move it out only on
 * success, so a failed load leaves the target as it was.
 */
#include "slots/games/tikloslot/settings.h"

#include <algorithm>
#include <limits>

#include "base/codec/json.h"
#include "base/utils/gofmt.h"

namespace tidedeck::games::tikloslot {

// i must lie in 0 to size - 1, otherwise the end iterator is dereferenced. With runs ending at 3
// and 5, entry 2 falls in the first and entry 3 in the second.
const PrizePool::Run& PrizePool::At(std::int64_t i) const {
  // The first run that ends after i.
  auto it = std::upper_bound(runs.begin(), runs.end(), i, [](std::int64_t v, const Run& r) { return v < r.end; });
  return *it;
}

Error DecodeSettings(std::string_view text, GameSettings& into) {
  GameSettings fresh;
  if (Error err = codec::json::Unmarshal(text, fresh)) return err;
  into = std::move(fresh);
  return {};
}

std::string BuildConfigText(const GameSettings& settings) {
  ConfigView view;
  view.BetOptions = settings.BetOptions;
  if (settings.Prizes) {
    view.Prizes.emplace();
    view.Prizes->reserve(settings.Prizes->size());
    for (const auto& p : *settings.Prizes) view.Prizes->push_back(p.Prize);
  }
  return codec::json::Marshal(view);
}

Error BuildPool(const GameSettings& settings, PrizePool& into) {
  PrizePool pool;
  if (settings.Prizes) {
    const auto& prizes = *settings.Prizes;
    for (const auto& p : prizes) {
      if (p.Chance <= 0) continue;
      // Compared by subtraction, because adding first could itself overflow.
      if (p.Chance > std::numeric_limits<std::int64_t>::max() - pool.size)
        return Error(gofmt::Sprintf("the chances add up to more than %d", std::numeric_limits<std::int64_t>::max()));
      pool.size += p.Chance;
      PrizePool::Run run;
      run.PrizeId = p.Prize.PrizeId;
      run.end = pool.size;
      // The search always succeeds, as p is in the list. If an id appears twice with multiples 2
      // and 5, both runs carry 2.
      run.prize = std::find_if(prizes.begin(), prizes.end(), [&](const PrizeEx& q) {
                    return q.Prize.PrizeId == p.Prize.PrizeId;
                  })->Prize;
      pool.runs.push_back(std::move(run));
    }
  }
  if (pool.empty()) return Error("no prize has a Chance above 0");
  into = std::move(pool);
  return {};
}

bool IsValidBet(const GameSettings& settings, std::int64_t amount) {
  if (amount <= 0) return false;
  if (!settings.BetOptions || settings.BetOptions->empty()) return true;
  const auto& options = *settings.BetOptions;
  return std::find(options.begin(), options.end(), amount) != options.end();
}

}  // namespace tidedeck::games::tikloslot
