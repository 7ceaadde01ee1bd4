#pragma once
// The slot settings files under "slotconf", read, listed and overwritten by the hall's
// administrators ("getSlotConfig", "getSlotConfigList", "writeSlotConfig"; the hall checks who
// asks). A request names a file by a plain name, which becomes "slotconf/<name>.json"; no
// request reaches a file outside "slotconf", and a write never creates a file.
//
//   SettingsFiles files;                                  // below the working directory
//   files.GetConfigByCmd(R"({"GameName":"","ConfigName":"whitelist"})");   // the file's text
//
// A write goes to a temporary file in "slotconf" that is renamed over the target, so a game's
// reload reads the old or the new file whole, never half of one.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tidedeck::slotcommon::manager {

// A name that names one file in "slotconf": not empty, no "/", "\" or ":", not "." or "..",
// and no NUL or other control character.
bool IsPlainName(std::string_view name);

class SettingsFiles {
 public:
  // root: the directory that holds "slotconf" ("" is the working directory).
  explicit SettingsFiles(std::string root = {}) : root_(std::move(root)) {}

  // {"GameName","ConfigName"} → the file's whole text; "invalid argument" for a request that does
  // not decode or a name that is not plain; "file[<name>] not found".
  std::string GetConfigByCmd(const std::string& data) const;
  std::string GetConfig(const std::string& gameName, const std::string& fileName) const;

  // {"GameName","ConfigName","Data"} → "ok" once the file holds Data; "invalid argument",
  // "invalid data" (Data is not JSON), "file[slotconf/<name>.json] not found" (nothing is
  // created), "file[slotconf/<name>.json] write failed".
  std::string WriteConfigByCmd(const std::string& data) const;
  std::string WriteConfig(const std::string& gameName, const std::string& fileName, const std::string& data) const;

  // The files of "slotconf" (not directories) whose names hold gameName, sorted, with their
  // extension; none when the directory cannot be read or nothing matches.
  std::optional<std::vector<std::string>> GetConfigList(const std::string& gameName) const;

 private:
  std::string root_;
};

}  // namespace tidedeck::slotcommon::manager
