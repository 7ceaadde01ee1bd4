/*
 * Serves the requests to read, replace and list the files of the slot settings directory. The
 * ByCmd methods decode a JSON request and pass its fields on; failures come back as reply text, in
 * the same string that otherwise carries the content or "ok". A write goes through in a fixed
 * order: name check, JSON check, check that the file can be read, then replacement by rename, so a
 * failure at any step up to the rename leaves the old file as it was.
 */
#include "slots/slotcommon/manager/settings_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "base/codec/secrets.h"
#include "base/codec/json.h"
#include "base/codec/value.h"
#include "base/log/log.h"
#include "base/utils/file.h"
#include "slots/slotcommon/slotcount/slotcount.h"

namespace tidedeck::slotcommon::manager {

namespace {

struct config_read {
  std::string GameName;
  std::string ConfigName;
};
BOOST_DESCRIBE_STRUCT(config_read, (), (GameName, ConfigName))

struct config_write {
  std::string GameName;
  std::string ConfigName;
  std::string Data;
};
BOOST_DESCRIBE_STRUCT(config_write, (), (GameName, ConfigName, Data))

constexpr const char* kInvalidArgument = "invalid argument";

// The path shown in replies and log lines, whatever the root.
std::string Shown(const std::string& name) { return slotcount::SlotConfPath("", name); }

// Reads errno, so call it directly after the failed system call, before another one can overwrite
// the value.
Error Errno(const char* op, const std::string& path) { return Error(std::string(op) + " " + path + ": " + std::strerror(errno)); }

bool WriteAll(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    // write may accept only part of the data: if 6 of 10 bytes go out, the next pass sends the
    // last 4 from offset 6. An interrupted call is simply repeated.
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Writes data to a temporary file beside path and renames it over path, keeping path's
// permission bits.
Error ReplaceFile(const std::string& path, const std::string& data) {
  struct stat st {};
  // Needs an existing file, since its mode is copied to the replacement below.
  if (::stat(path.c_str(), &st) != 0) return Errno("stat", path);
  const std::string dir = path.substr(0, path.rfind('/') + 1);
  // "slotconf/a.json" gives "slotconf/.a.json.XXXXXX", whose X's mkostemp fills in. Staying in the
  // same directory keeps both names on one filesystem, which rename needs to swap them atomically;
  // readers see the old content or the new, never a part.
  std::string tmp = dir + "." + path.substr(dir.size()) + ".XXXXXX";
  int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return Errno("create", tmp);
  Error err;
  // The first failing step ends the chain and sets the error. fchmod is needed because mkostemp
  // creates the file with mode 0600, and fsync comes before the rename so that the final name is
  // not given to data still unwritten to disk.
  if (!WriteAll(fd, data)) err = Errno("write", tmp);
  else if (::fchmod(fd, st.st_mode & 07777) != 0) err = Errno("chmod", tmp);
  else if (::fsync(fd) != 0) err = Errno("sync", tmp);
  // close runs even after a failure, to release the descriptor, but its own error counts only when
  // no earlier one is set.
  if (::close(fd) != 0 && !err) err = Errno("close", tmp);
  if (!err && ::rename(tmp.c_str(), path.c_str()) != 0) err = Errno("rename", tmp);
  // After a successful rename the temporary name is gone, so only failures have something to
  // remove.
  if (err) ::unlink(tmp.c_str());
  return err;
}

}  // namespace

bool IsPlainName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return std::none_of(name.begin(), name.end(), [](char ch) {
    // Where char is signed, bytes from 0x80 up would be negative and pass for control characters;
    // the cast lets UTF-8 names through.
    const auto c = static_cast<unsigned char>(ch);
    return c == '/' || c == '\\' || c == ':' || c < 0x20 || c == 0x7f;
  });
}

std::string SettingsFiles::GetConfigByCmd(const std::string& data) const {
  config_read req;
  if (Error err = codec::json::Unmarshal(data, req)) {
    log::Debug("slotmanager.GetConfig Unmarshal failed err:%s", codec::json::LoggedText(data));
    return kInvalidArgument;
  }
  return GetConfig(req.GameName, req.ConfigName);
}

std::string SettingsFiles::GetConfig(const std::string& gameName, const std::string& fileName) const {
  // The name is joined to the settings directory, so separators and ".." must be turned away
  // before the path is built.
  if (!IsPlainName(fileName)) {
    log::Debug("slotmanager.GetConfig ConfigName %q is not a plain file name", fileName);
    return kInvalidArgument;
  }
  std::string text;
  if (Error err = utils::ReadFile(slotcount::SlotConfPath(root_, fileName), text)) {
    log::Debug("slotmanager.GetConfig config file[%s] not found", fileName);
    return gofmt::Sprintf("file[%s] not found", fileName);
  }
  return text;
}

std::string SettingsFiles::WriteConfigByCmd(const std::string& data) const {
  config_write req;
  if (Error err = codec::json::Unmarshal(data, req)) {
    log::Debug("slotmanager.WriteConfig Unmarshal failed err:%s", codec::json::LoggedText(data));
    return kInvalidArgument;
  }
  return WriteConfig(req.GameName, req.ConfigName, req.Data);
}

std::string SettingsFiles::WriteConfig(const std::string& gameName, const std::string& fileName,
                                       const std::string& data) const {
  if (!IsPlainName(fileName)) {
    log::Debug("slotmanager.WriteConfig ConfigName %q is not a plain file name", fileName);
    return kInvalidArgument;
  }
  // Parsed only to prove that the text is JSON. The file receives data itself, so its formatting
  // and key order stay as sent.
  codec::Value parsed;
  if (Error err = codec::json::Unmarshal(data, parsed)) {
    log::Debug("slotmanager.WriteConfig invalid data:%s", codec::json::LoggedText(data));
    return "invalid data";
  }
  const std::string path = slotcount::SlotConfPath(root_, fileName);
  const std::string shown = Shown(fileName);
  std::string current;
  // The content read here is not used. The read makes a missing file an error, so a request can
  // replace a settings file but not create one.
  if (Error err = utils::ReadFile(path, current)) {
    log::Debug("slotmanager.GetConfig config file[%s] not found", shown);
    return gofmt::Sprintf("file[%s] not found", shown);
  }
  if (Error err = ReplaceFile(path, data)) {
    log::Error("slotmanager.WriteConfig write file[%s] failed err:%v", shown, err);
    return gofmt::Sprintf("file[%s] write failed", shown);
  }
  return "ok";
}

std::optional<std::vector<std::string>> SettingsFiles::GetConfigList(const std::string& gameName) const {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path dir = root_.empty() ? fs::path("slotconf") : fs::path(root_) / "slotconf";
  fs::directory_iterator it(dir, ec);
  if (ec) return std::nullopt;
  std::vector<std::string> names;
  // When increment fails it sets ec and makes the iterator equal to end, so the loop stops as if
  // finished; the check after it tells the two apart.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code type_ec;
    // symlink_status does not follow links, so a link to a directory is still listed by its name.
    if (it->symlink_status(type_ec).type() == fs::file_type::directory) continue;
    std::string name = it->path().filename().string();
    // The match is case-sensitive and may fall anywhere in the name; an empty gameName matches
    // every name.
    if (name.find(gameName) != std::string::npos) names.push_back(std::move(name));
  }
  if (ec) return std::nullopt;
  // No match gives the same result as an unreadable directory, so a returned list has at least one
  // name.
  if (names.empty()) return std::nullopt;
  // Directory iteration has no specified order; sorting makes the reply repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace tidedeck::slotcommon::manager
