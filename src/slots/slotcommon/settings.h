#pragma once
// A settings file of the slot games ("slotconf/<name>.json") held as an immutable snapshot.
// Load reads the file and decodes it into a fresh record (JSON keys matched exactly, then
// without regard to case; unknown keys ignored); only a record that decoded whole, and passed
// the optional check, is published. A failed read or decode keeps the last good snapshot and
// says so in an error line. Readers take one snapshot per use and never see a half-loaded one.
//
//   slotcommon::SettingsFile<GameLogic> settings("slotconf/lumoraslot.json",
//       {.check = [](GameLogic& g) { return betlevel::CheckLevels(g.BetLevels); }});
//   if (Error err = settings.Load()) ...          // logged already; the old settings stay
//   auto logic = settings.Get();                  // std::shared_ptr<const GameLogic>, never null
//
// Before the first good load Get() gives a zero record (Loaded() is false).

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "base/codec/json.h"
#include "base/utils/error.h"
#include "base/utils/snapshot.h"

namespace tidedeck::slotcommon {

namespace detail {
// The file's bytes, or the read error.
::tidedeck::Error ReadSettingsText(const std::string& path, std::string& text);
void LogSettingsFailure(const std::string& path, const ::tidedeck::Error& err);
}  // namespace detail

// Decodes text onto a copy of into (keys the text lacks keep into's values), lets check refuse
// or complete the copy, and replaces into only when both succeed.
template <class T, class Check>
::tidedeck::Error DecodeOnto(std::string_view text, T& into, Check&& check) {
  T next = into;
  ::tidedeck::Error err = codec::json::Unmarshal(text, next);
  if (!err) err = check(next);
  if (!err) into = std::move(next);
  return err;
}

template <class T>
class SettingsFile {
 public:
  struct Options {
    // Decode each load onto a copy of the current record, so keys absent from the file keep
    // their values (settings whose files give only what changes); by default a load starts
    // from a zero record.
    bool keep_absent_keys = false;
    // Checks, and may complete, a decoded record before it is published; an error rejects it
    // like a decoding error.
    std::function<::tidedeck::Error(T&)> check;
    // Off when the caller writes its own failure line.
    bool log_failure = true;
  };

  explicit SettingsFile(std::string path, Options options = {}) : path_(std::move(path)), options_(std::move(options)) {}
  SettingsFile(const SettingsFile&) = delete;
  SettingsFile& operator=(const SettingsFile&) = delete;

  // Reads, decodes and publishes the file; on failure the last good record stays and the
  // error is returned.
  ::tidedeck::Error Load() {
    std::string text;
    ::tidedeck::Error err = detail::ReadSettingsText(path_, text);
    if (!err) {
      T fresh = options_.keep_absent_keys ? *snapshot_.Get() : T{};
      err = codec::json::Unmarshal(text, fresh);
      if (!err && options_.check) err = options_.check(fresh);
      if (!err) {
        snapshot_.Set(std::move(fresh));
        loaded_.store(true);
        return {};
      }
    }
    if (options_.log_failure) detail::LogSettingsFailure(path_, err);
    return err;
  }

  // The current record; never null.
  std::shared_ptr<const T> Get() const { return snapshot_.Get(); }
  // Publishes a record made by the caller (defaults applied after a load, say).
  void Set(T value) { snapshot_.Set(std::move(value)); }
  // True once a load succeeded.
  bool Loaded() const { return loaded_.load(); }
  const std::string& Path() const { return path_; }

 private:
  const std::string path_;
  const Options options_;
  utils::Snapshot<T> snapshot_;
  std::atomic<bool> loaded_{false};
};

}  // namespace tidedeck::slotcommon
