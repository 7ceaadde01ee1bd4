/*
 * Loads a JSON file into a described record through SettingsFile and checks which record Get
 * returns after good and bad loads. Load returns an Error that tests false on success. Each test
 * rewrites one file and loads it again, so every step builds on the record the step before left in
 * place.
 */
#include "slots/slotcommon/settings.h"

#include <gtest/gtest.h>

#include <fstream>

#include "testkit/log_capture.h"
#include "testkit/temp_dir.h"

namespace tidedeck::slotcommon {
namespace {

struct GameLogic {
  std::int64_t TaxRate = 0;
  std::vector<std::int64_t> Bets;
  std::string Name;
};
// Lists the members for the JSON decoder, which finds them by name; a field missing here would not
// be filled.
BOOST_DESCRIBE_STRUCT(GameLogic, (), (TaxRate, Bets, Name))

class SettingsFileTest : public ::testing::Test {
 protected:
  void Write(const std::string& text) { std::ofstream(path_) << text; }
  testkit::TempDir dir_;
  std::string path_ = (dir_.Path() / "game.json").string();
};

// Only a file that decodes whole (and passes the check) replaces the settings; readers keep
// the snapshot they took.
TEST_F(SettingsFileTest, LastGoodSnapshotStays) {
  // Runs on the decoded record before it is published, so valid JSON with empty Bets is still
  // refused.
  SettingsFile<GameLogic> settings(path_, {.check = [](GameLogic& g) {
                                             return g.Bets.empty() ? Error("no bets") : Error();
                                           }});
  // Get gives a zeroed record even before the first load.
  EXPECT_FALSE(settings.Loaded());
  EXPECT_EQ(settings.Get()->TaxRate, 0);

  Write(R"({"taxrate": 5, "BETS": [100, 1000], "Name": "a", "Extra": 1})");
  EXPECT_FALSE(settings.Load());
  EXPECT_TRUE(settings.Loaded());
  auto first = settings.Get();
  EXPECT_EQ(first->TaxRate, 5);
  EXPECT_EQ(first->Bets, (std::vector<std::int64_t>{100, 1000}));

  struct Case {
    const char* text;  // nullptr: the file is missing
    const char* error;
  };
  // In turn: a wrong type, cut-off JSON, a refusal by the check, a missing file. The third decodes
  // TaxRate 9, which must not become visible.
  for (const Case c : {Case{R"({"TaxRate": "s3cret-value", "Bets": [1]})", "TaxRate"}, Case{"{", ""},
                       Case{R"({"TaxRate": 9, "Bets": []})", "no bets"}, Case{nullptr, "no such file"}}) {
    SCOPED_TRACE(c.text ? c.text : "missing");
    if (c.text) {
      Write(c.text);
    } else {
      std::filesystem::remove(path_);
    }
    testkit::LogCapture logs;
    Error err = settings.Load();
    ASSERT_TRUE(err);
    EXPECT_NE(err.Message().find(c.error), std::string::npos) << err.Message();
    EXPECT_EQ(logs.Count("[E]"), 1);
    EXPECT_EQ(logs.Count("settings file " + path_ + " not loaded, the last good settings stay"), 1) << logs.Text();
    EXPECT_EQ(logs.Count("s3cret"), 0) << "the file's values stay out of the log";
    // Compares the snapshots themselves, not their fields: a failed load must not swap in even an
    // equal copy.
    EXPECT_EQ(settings.Get(), first);
  }

  // A fresh record each time: keys the file leaves out are zero.
  Write(R"({"Bets": [5]})");
  EXPECT_FALSE(settings.Load());
  EXPECT_EQ(settings.Get()->TaxRate, 0);
  EXPECT_EQ(first->TaxRate, 5) << "the reader's snapshot is unchanged";
}

TEST_F(SettingsFileTest, KeepAbsentKeysDecodesOntoTheCurrentRecord) {
  SettingsFile<GameLogic> settings(path_, {.keep_absent_keys = true});
  Write(R"({"TaxRate": 5, "Name": "a"})");
  EXPECT_FALSE(settings.Load());
  // TaxRate is absent here and stays 5 from the first load; without the option it would drop to 0.
  Write(R"({"Name": "b"})");
  EXPECT_FALSE(settings.Load());
  EXPECT_EQ(settings.Get()->TaxRate, 5);
  EXPECT_EQ(settings.Get()->Name, "b");
}

}  // namespace
}  // namespace tidedeck::slotcommon
