#include <regex>

#include "base/outbound/sms.h"
#include "base/utils/gofmt.h"

namespace tidedeck::outbound {

std::pair<std::string, Error> CheckTelValid(std::string_view number) {
  // Indonesian numbers: an optional "(", the prefix +62, 62 or 0, an optional area code of two or
  // three digits and ")", then three groups of two to four digits, each optionally after one
  // blank, point or hyphen. The pattern is anchored and its repeats bounded, so a match is linear.
  static const std::regex pattern(R"(^(\()?(\+62|62|0)(\d{2,3})?\)?[ .-]?\d{2,4}[ .-]?\d{2,4}[ .-]?\d{2,4}$)");
  if (std::regex_match(number.begin(), number.end(), pattern)) return {std::string(number), Error{}};
  return {std::string(), Error(gofmt::Sprintf("tel format fail %s", number))};
}

}  // namespace tidedeck::outbound
