#pragma once
// Log types of money and item operations (`LogType` of the money and item-inventory requests):
// the platform's records use them to tell why an amount or an item moved.

#include <cstdint>

namespace tidedeck::common {

inline constexpr std::int64_t LOGTYPE_CHANGE_NICKNAME = 9;
inline constexpr std::int64_t LOGTYPE_SHARE = 29;
inline constexpr std::int64_t LOGTYPE_BIND_TEL = 34;
inline constexpr std::int64_t LOGTYPE_BIND_FACEBOOK = 35;

}  // namespace tidedeck::common
