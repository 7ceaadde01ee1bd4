/*
 * Turns the settings of a load into the lookup objects that a spin reads. CheckSettings works on
 * settings that can still change, since it sorts them in place; BuildMachine takes them as const
 * and derives symbols, fans, bet levels, jackpot fans and the free-spin rule from that one object.
 * The lookups answer unlisted ids with a neutral value, not an error.
 */
#include "slots/games/lumoraslot/settings.h"

#include <algorithm>
#include <utility>

namespace tidedeck::games::lumoraslot {

namespace slotcount = slotcommon::slotcount;
namespace betlevel = slotcommon::betlevel;

namespace {

// Symbol ids below this are found by index, others by a search.
constexpr std::int64_t kDirectIds = 1024;

}  // namespace

// A failed level check returns before the sort, so AdBets is in order only after success.
Error CheckSettings(GameSettings& settings) {
  if (Error err = betlevel::CheckLevels(settings.BetLevels)) return err;
  slotcommon::admanager::SortAdBets(settings.AdBets);
  return {};
}

SlotManager::SlotManager(const std::optional<std::vector<Slot>>& slots, std::int64_t freeSlotId)
    : freeSlotId_(freeSlotId) {
  if (!slots) return;
  std::int64_t direct = 0;
  for (const Slot& s : *slots)
    if (s.SlotID >= 0 && s.SlotID < kDirectIds) direct = std::max(direct, s.SlotID + 1);
  // Sized by the highest direct id: ids 0, 3 and 12 give 13 entries, and the gaps stay unknown
  // symbols that pay nothing.
  byId_.resize(static_cast<std::size_t>(direct));
  for (const Slot& s : *slots) {
    if (magic_ < 0 && s.IsMagic > 0) magic_ = s.SlotID;
    Symbol* sym = nullptr;
    if (s.SlotID >= 0 && s.SlotID < kDirectIds) {
      sym = &byId_[static_cast<std::size_t>(s.SlotID)];
    } else {
      auto it = std::find_if(large_.begin(), large_.end(), [&](const auto& e) { return e.first == s.SlotID; });
      // The pointer into large_ holds only until the next emplace_back, so it is not kept beyond
      // this pass.
      sym = it != large_.end() ? &it->second : &large_.emplace_back(s.SlotID, Symbol{}).second;
    }
    if (sym->known) continue;  // the first entry of an id holds
    sym->known = true;
    sym->wild = s.IsMagic > 0;
    sym->win[3] = s.Win3;
    sym->win[4] = s.Win4;
    sym->win[5] = s.Win5;
  }
}

// An id outside byId_, negative ones included, falls through to the search and ends at unknown_ if
// unlisted. The reference belongs to this manager.
const SlotManager::Symbol& SlotManager::Find(std::int64_t id) const {
  if (id >= 0 && id < static_cast<std::int64_t>(byId_.size())) return byId_[static_cast<std::size_t>(id)];
  for (const auto& [large, sym] : large_)
    if (large == id) return sym;
  return unknown_;
}

double SlotManager::Multiple(std::int64_t id, std::int64_t count) const {
  // The bound also protects the index: win has places 0 to 5 only.
  if (count < 3 || count > COLUMN_COUNT) return 0;
  return Find(id).win[count];
}

FanManager::FanManager(const std::optional<std::vector<Fan>>& fans) {
  if (fans) fans_ = *fans;
}

// The pointer leads into fans_, so it must not outlive this manager.
const Fan* FanManager::Find(std::int64_t fanId) const {
  auto it = std::find_if(fans_.begin(), fans_.end(), [&](const Fan& f) { return f.FanID == fanId; });
  return it == fans_.end() ? nullptr : &*it;
}

JackpotManager::JackpotManager(const std::optional<std::vector<Fan>>& fans) {
  if (!fans) return;
  for (const Fan& f : *fans)
    if (f.IsGrand > 0) grandIds.push_back(f.FanID);
}

bool JackpotManager::Wins(std::int64_t fanId) const {
  // With count at 1, an id listed once among the grand fans wins; one listed twice gives 2 and
  // does not, nor does an id that is absent.
  return std::count(grandIds.begin(), grandIds.end(), fanId) == count;
}

std::shared_ptr<const betlevel::BetLevelManager> NoBetLevels() {
  static const auto none = std::make_shared<const betlevel::BetLevelManager>(std::vector<betlevel::BetLevel>{},
                                                                              kBetLevelMsgId);
  return none;
}

Machine BuildMachine(std::shared_ptr<const GameSettings> settings,
                     std::shared_ptr<const slotcount::MultipleSlotCountManager> normal,
                     std::shared_ptr<const slotcount::MultipleSlotCountManager> free) {
  Machine m;
  m.slots = SlotManager(settings->Slots, settings->FreeSlotId);
  m.fans = FanManager(settings->FanConfig);
  m.levels = betlevel::NewBetLevelManagerByData(settings->BetLevels, kBetLevelMsgId);
  m.jackpot = JackpotManager(settings->FanConfig);
  m.freeSpin = FreeSpinInfo{settings->FreeSlotId, settings->MinFreeSlotCount, settings->FreeTime};
  m.normal = std::move(normal);
  m.free = std::move(free);
  // Moved last, because the lines above still read through settings.
  m.settings = std::move(settings);
  return m;
}

slotcount::TableRules TableRulesFor(const GameSettings& settings) {
  return slotcount::TableRules{.columns = 7, .symbol_columns = 6, .free_symbol = settings.FreeSlotId};
}

}  // namespace tidedeck::games::lumoraslot
