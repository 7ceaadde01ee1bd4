/*
 * Holds the parts of a settings load that do not depend on the record type, outside the
 * SettingsFile template.
 */
#include "slots/slotcommon/settings.h"

#include "base/log/log.h"
#include "base/utils/file.h"

namespace tidedeck::slotcommon::detail {

Error ReadSettingsText(const std::string& path, std::string& text) { return utils::ReadFile(path, text); }

void LogSettingsFailure(const std::string& path, const Error& err) {
  log::Error("settings file %v not loaded, the last good settings stay: %v", path, err);
}

}  // namespace tidedeck::slotcommon::detail
