/*
 * Runs SettingsFiles against real files in a temporary root and checks how settings under slotconf
 * are read, replaced and listed. Requests are JSON texts built by the Read and Write helpers; a
 * reply is the file's text or "ok" on success and a failure text otherwise. Replies alone are not
 * taken as proof: the tests also look at the disk and at the captured log. A refused request has
 * to leave slotconf, and the file beside it, as SetUp made them.
 */
#include "slots/slotcommon/manager/settings_files.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base/codec/json.h"
#include "testkit/log_capture.h"
#include "testkit/temp_dir.h"

namespace tidedeck::slotcommon::manager {
namespace {

namespace fs = std::filesystem;

class SettingsFilesTest : public ::testing::Test {
 protected:
  // slotconf has to exist first, because an ofstream creates a file but not its directory. Three
  // files end up inside it, and both the entry count after a write and the full listing depend on
  // that set.
  void SetUp() override {
    fs::create_directory(Dir());
    Put("slotconf/whitelist.json", "[10001, 10002]\n");
    Put("slotconf/newbieinfo.json", R"({"LowestAmount":10000000,"SetCount":10})");
    Put("slotconf/a.b.json", "{}");
    Put("outside.json", "not for clients");  // what "../outside" would reach
  }
  fs::path Dir() const { return dir_.Path() / "slotconf"; }
  void Put(const std::string& rel, const std::string& text) { std::ofstream(dir_.Path() / rel) << text; }
  // Goes straight to the disk, so a write can be checked without relying on GetConfigByCmd. A file
  // that cannot be opened gives an empty string.
  std::string Get(const std::string& rel) const {
    std::ifstream in(dir_.Path() / rel);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static std::string Read(const std::string& name) {
    return R"({"GameName":"any","ConfigName":)" + codec::json::Quote(name) + "}";
  }
  // Data travels as a JSON string that holds the file's text, so it is quoted once more: the text
  // [1] is sent as "[1]".
  static std::string Write(const std::string& name, const std::string& data) {
    return R"({"GameName":"any","ConfigName":)" + codec::json::Quote(name) + R"(,"Data":)" +
           codec::json::Quote(data) + "}";
  }

  // Must stay above files_, whose initializer takes the root path from it; members are built in
  // declaration order.
  testkit::TempDir dir_;
  SettingsFiles files_{dir_.String()};
};

TEST_F(SettingsFilesTest, ReadAnswersTheFileOrTheFailureText) {
  struct Case {
    std::string request;
    std::string reply;
  };
  // The name gets .json appended, so a.b reads a.b.json, and slotconf means a missing file rather
  // than the directory. Request keys match in any case. The name with a zero byte is built with
  // its length, 10, since a plain literal would end after the five letters of "white".
  const Case cases[] = {
      {Read("whitelist"), "[10001, 10002]\n"},
      {R"({"gamename":"x","configname":"whitelist"})", "[10001, 10002]\n"},
      {Read("a.b"), "{}"},
      {Read("nothere"), "file[nothere] not found"},
      {Read("slotconf"), "file[slotconf] not found"},
      {Read("../outside"), "invalid argument"},
      {Read(""), "invalid argument"},
      {Read("."), "invalid argument"},
      {Read(".."), "invalid argument"},
      {Read("sub/whitelist"), "invalid argument"},
      {Read("..\\outside"), "invalid argument"},
      {Read("C:whitelist"), "invalid argument"},
      {Read(std::string("white\0list", 10)), "invalid argument"},
      {Read("white\nlist"), "invalid argument"},
      {Read("white\x7flist"), "invalid argument"},
      {"{", "invalid argument"},
      {R"({"ConfigName":5})", "invalid argument"},
  };
  testkit::LogCapture logs;
  for (const Case& c : cases) EXPECT_EQ(files_.GetConfigByCmd(c.request), c.reply) << c.request;
  EXPECT_EQ(logs.Count("slotmanager.GetConfig config file[nothere] not found"), 1);
  // The log line repeats the request, so this text matches the wrongly typed ConfigName and not
  // the lone brace, which fails to parse too.
  EXPECT_EQ(logs.Count("slotmanager.GetConfig Unmarshal failed err:{\"ConfigName\":5}"), 1);
}

// A write replaces the file whole through a temporary file renamed over it: a reader that had
// the old file open still reads the old text, the permission bits stay, nothing is left behind.
TEST_F(SettingsFilesTest, WriteReplacesTheFileAtomically) {
  const fs::path target = Dir() / "newbieinfo.json";
  // Set explicitly, so the later check does not depend on the mode the umask gives a new file.
  fs::permissions(target, fs::perms(0640));
  struct stat before {};
  ASSERT_EQ(::stat(target.c_str(), &before), 0);
  // Opened before the write but read only after it. A rewrite in place would show the new text
  // here; after a rename this stream still holds the old inode.
  std::ifstream old_reader(target);

  const std::string data = "{\"SetCount\":20}\n";
  EXPECT_EQ(files_.WriteConfigByCmd(Write("newbieinfo", data)), "ok");
  EXPECT_EQ(Get("slotconf/newbieinfo.json"), data);
  EXPECT_EQ(files_.GetConfigByCmd(Read("newbieinfo")), data);

  struct stat after {};
  ASSERT_EQ(::stat(target.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino) << "renamed over, not rewritten in place";
  // st_mode also carries the file type, so the mask leaves just the permission and special bits to
  // compare.
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  std::stringstream old_text;
  old_text << old_reader.rdbuf();
  EXPECT_EQ(old_text.str(), R"({"LowestAmount":10000000,"SetCount":10})");

  // The three files from SetUp are what may remain; a leftover temporary file would make it four.
  std::size_t entries = 0;
  for (const auto& e : fs::directory_iterator(Dir())) entries += !e.is_directory();
  EXPECT_EQ(entries, 3u) << "no temporary file left";
}

TEST_F(SettingsFilesTest, WriteRefusals) {
  struct Case {
    std::string request;
    std::string reply;
  };
  // Data holding broken JSON is "invalid data", while Data of the wrong type, the array in the
  // last case, makes the whole request an "invalid argument". A missing file is named here by its
  // path below the root, not by the bare name a read reports.
  const Case cases[] = {
      {Write("whitelist", "{"), "invalid data"},
      {Write("whitelist", ""), "invalid data"},
      {Write("nothere", "[1]"), "file[slotconf/nothere.json] not found"},
      {Write("../outside", "[1]"), "invalid argument"},
      {Write("", "[1]"), "invalid argument"},
      {Write("white\tlist", "[1]"), "invalid argument"},
      {"[", "invalid argument"},
      {R"({"ConfigName":"whitelist","Data":[1]})", "invalid argument"},
  };
  testkit::LogCapture logs;
  for (const Case& c : cases) EXPECT_EQ(files_.WriteConfigByCmd(c.request), c.reply) << c.request;
  // Three of the refused writes named whitelist, so its untouched text shows that the data is
  // checked before the file is replaced.
  EXPECT_EQ(Get("slotconf/whitelist.json"), "[10001, 10002]\n");
  EXPECT_EQ(Get("outside.json"), "not for clients");
  EXPECT_FALSE(fs::exists(Dir() / "nothere.json")) << "a write creates no file";
  EXPECT_EQ(logs.Count("slotmanager.WriteConfig invalid data:{"), 1);
  // The missing target is logged under GetConfig although a write asked for it.
  EXPECT_EQ(logs.Count("slotmanager.GetConfig config file[slotconf/nothere.json] not found"), 1);
  EXPECT_EQ(logs.Count("slotmanager.WriteConfig Unmarshal failed err:["), 1);
}

// Files only, sorted, whose names hold the game name with its case; none when nothing matches
// or "slotconf" cannot be read.
TEST_F(SettingsFilesTest, ListsMatchingFilesSorted) {
  for (const char* name : {"zumbraslot.json", "ZorquinSlot.json", "lumoraslot.json", "slotmoxet.json"})
    Put(std::string("slotconf/") + name, "{}");
  fs::create_directory(Dir() / "slotdir");
  // The entry's own type decides: slotdir is left out as a directory, but slotlink is listed
  // although it leads to one.
  fs::create_directory_symlink(Dir() / "slotdir", Dir() / "slotlink");

  using Names = std::vector<std::string>;
  EXPECT_EQ(files_.GetConfigList("slot"), (Names{"lumoraslot.json", "slotlink", "slotmoxet.json", "zumbraslot.json"}));
  EXPECT_EQ(files_.GetConfigList("Slot"), (Names{"ZorquinSlot.json"}));
  // An empty game name matches every file. The order is by byte value, so "Z" (90) comes before
  // "a" (97).
  EXPECT_EQ(files_.GetConfigList(""), (Names{"ZorquinSlot.json", "a.b.json", "lumoraslot.json", "newbieinfo.json",
                                             "slotlink", "slotmoxet.json", "whitelist.json", "zumbraslot.json"}));
  EXPECT_EQ(files_.GetConfigList("nomatch"), std::nullopt);

  // A second root covers two ways slotconf can be unreadable: first it is absent, then a plain
  // file has its name.
  testkit::TempDir other;
  EXPECT_EQ(SettingsFiles(other.String()).GetConfigList(""), std::nullopt) << "no slotconf";
  std::ofstream(other.Path() / "slotconf") << "a file, not a directory";
  EXPECT_EQ(SettingsFiles(other.String()).GetConfigList(""), std::nullopt);
  EXPECT_EQ(codec::json::Marshal(SettingsFiles(other.String()).GetConfigList("")), "null");
}

}  // namespace
}  // namespace tidedeck::slotcommon::manager
