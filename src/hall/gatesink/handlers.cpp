/*
 * Turns request Data that did not decode into one text that is both logged and replied, and tests
 * a user id against the configured slot admins.
 */
#include "hall/gatesink/handlers.h"

#include <algorithm>

#include "base/log/log.h"
#include "gate/config/server.h"

namespace tidedeck::gatesink {

std::string BadDataText(const BadData& bad, const std::string& data, const Error& err) {
  return gofmt::Sprintf(bad.format, bad.fill == BadData::Fill::kData ? data : err.Message());
}

void ReplyBadData(const user& u, const std::string& msg, const BadData& bad, const std::string& data,
                  const Error& err) {
  std::string text = BadDataText(bad, data, err);
  if (bad.level == BadData::Level::kError) {
    log::Error("%v", text);
  } else {
    log::Release("%v", text);
  }
  // Moved only here, after the log calls have read it.
  u.WriteMsg(msg, std::move(text));
}

bool IsSlotConfigAdmin(std::int64_t userId) {
  auto server = config::GetServer();
  const auto& admins = server->SlotConfigAdmins;
  // An empty list refuses everyone, since find then gives end.
  return std::find(admins.begin(), admins.end(), userId) != admins.end();
}

}  // namespace tidedeck::gatesink
