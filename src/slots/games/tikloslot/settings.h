#pragma once
// The prize slot's settings (the platform configuration value "tikloslot_config", or the file
// "tideconf/tikloslot.json"), and what each load builds from them: the configuration text the
// clients read and the prize pool a bet draws from.
//
// Keys are the field names, matched without regard to case.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/codec/record.h"
#include "base/utils/error.h"

namespace tidedeck::games::tikloslot {

struct Prize {
  std::int64_t PrizeId = 0;
  std::string Desc;
  double Multiple = 0;
};
BOOST_DESCRIBE_STRUCT(Prize, (), (PrizeId, Desc, Multiple))

// A prize and its weight, at one level of the JSON object.
struct PrizeEx {
  codec::Embed<::tidedeck::games::tikloslot::Prize> Prize;
  std::int64_t Chance = 0;
};
BOOST_DESCRIBE_STRUCT(PrizeEx, (), (Prize, Chance))

// The settings text.
struct GameSettings {
  std::optional<std::vector<std::int64_t>> BetOptions;  // empty: any amount above 0
  std::optional<std::vector<PrizeEx>> Prizes;
};
BOOST_DESCRIBE_STRUCT(GameSettings, (), (BetOptions, Prizes))

// What the clients are shown: the options and the prizes without their chances.
struct ConfigView {
  std::optional<std::vector<std::int64_t>> BetOptions;
  std::optional<std::vector<Prize>> Prizes;
};
BOOST_DESCRIBE_STRUCT(ConfigView, (), (BetOptions, Prizes))

// The pool a draw picks one entry of, uniformly: each prize's PrizeId Chance times, prizes in
// settings order (a Chance of 0 or less adds nothing). It is kept as runs of one prize each, so
// a chance of millions costs no memory; an entry resolves to the first prize of the settings
// with its PrizeId.
struct PrizePool {
  struct Run {
    std::int64_t PrizeId = 0;
    std::int64_t end = 0;  // the entries of this run are [previous end, end)
    Prize prize;           // the first prize with this PrizeId
  };
  std::vector<Run> runs;
  std::int64_t size = 0;  // the number of entries

  bool empty() const { return size == 0; }
  // The run holding entry i, for 0 <= i < size.
  const Run& At(std::int64_t i) const;
};

// One load's result, read whole by a bet or an answer.
struct Loaded {
  GameSettings settings;
  std::string configText;  // "" before the first good load
  PrizePool pool;
};

// Decodes a settings text into a fresh record.
Error DecodeSettings(std::string_view text, GameSettings& into);
// The configuration text of the settings: {"BetOptions","Prizes"}, prizes without Chance.
std::string BuildConfigText(const GameSettings& settings);
// The pool of the settings; an error when it would be empty (nothing could be drawn) or the
// chances add up beyond the range of a draw.
Error BuildPool(const GameSettings& settings, PrizePool& into);

// True when amount is a bet the settings allow: above 0 and, with options, one of them.
bool IsValidBet(const GameSettings& settings, std::int64_t amount);

}  // namespace tidedeck::games::tikloslot
