/*
 * Gives the codecs' round-trip checks one wide record, Target, which embeds Head and Room and
 * holds Pack in optional members. The describe macros list the members the codecs work from, and
 * the CodecTags overloads adjust how Pack and Target are written.
 */
#pragma once
// Records that the fuzz targets decode into: every member kind, embeds inline and nested,
// omit-empty and explicit keys.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/codec/record.h"
#include "base/codec/value.h"

namespace tidedeck::fuzz {

struct Pack {
  std::int64_t ItemId = 0;
  std::int64_t Count = 0;
};
// A member added to the struct must be added to this list too, or it goes undescribed.
BOOST_DESCRIBE_STRUCT(Pack, (), (ItemId, Count))
inline codec::Tags CodecTags(const Pack*) { return codec::Tags().OmitEmptyAll(); }

struct Room {
  std::int64_t GameId = 0;
  std::string ServerAddr;
  std::int64_t BaseScore = 0;
};
BOOST_DESCRIBE_STRUCT(Room, (), (GameId, ServerAddr, BaseScore))

struct Head {
  std::string Name;
  std::int64_t UserId = 0;
};
BOOST_DESCRIBE_STRUCT(Head, (), (Name, UserId))

struct Target {
  // The type is fully qualified because the member takes the same name inside this struct.
  codec::Embed<::tidedeck::fuzz::Head> Head;
  bool Flag = false;
  std::int8_t Small = 0;
  std::uint16_t Port = 0;
  std::int64_t GameId = 0;
  std::string ServerAddr;
  codec::FixedInt64 EndTime;
  double Price = 0;
  float Ratio = 0;
  codec::Bytes Raw;
  std::vector<std::int64_t> Ids;
  std::optional<std::vector<Pack>> Packs;
  std::optional<Pack> One;
  std::map<std::string, std::int64_t> ByName;
  std::optional<std::map<std::int32_t, std::string>> ById;
  std::vector<std::vector<codec::Value>> Rows;
  codec::Value Any;
  // GameId and ServerAddr exist in both Target and Room; Head shares no member name with Target.
  codec::Embed<::tidedeck::fuzz::Room> Room;  // collides: nested in MessagePack
};
BOOST_DESCRIBE_STRUCT(Target, (), (Head, Flag, Small, Port, GameId, ServerAddr, EndTime, Price, Ratio, Raw, Ids, Packs,
                                   One, ByName, ById, Rows, Any, Room))
inline codec::Tags CodecTags(const Target*) {
  return codec::Tags().Json(&Target::Price, "price,omitempty").OmitEmpty(&Target::Ids, &Target::One);
}

}  // namespace tidedeck::fuzz
