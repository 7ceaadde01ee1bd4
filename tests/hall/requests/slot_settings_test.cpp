// The slot settings requests: served to the listed administrators only.

#include "hall/handler_table.h"

namespace tidedeck::gatesink {
namespace {

using handlertable::Row;

class SlotSettingsTable : public handlertable::HandlerTable {};

TEST_F(SlotSettingsTable, AnAdministratorReadsWritesAndLists) {
  // The second argument lists the session's own user as an administrator for the whole run, so all
  // three requests must get past the check.
  Run({
          Row("getSlotConfig", R"({"ConfigName":"whitelist"})").Replies(R"(read {"ConfigName":"whitelist"})"),
          Row("writeSlotConfig", R"({"ConfigName":"whitelist","Data":"{}"})")
              .Replies("ok")
              .Logs(R"([D]writeSlotConfig {"ConfigName":"whitelist","Data":"{}"})"),
          Row("getSlotConfigList", "slot").Replies(R"(["slot.json"])"),
      },
      {.slotAdmins = {handlertable::kUser}});
}

TEST_F(SlotSettingsTable, OtherPlayersAreRefused) {
  std::vector<Row> rows;
  // The same Data goes to all three names, and each expected log line is built from the name, so a
  // refusal logged under another request's name fails its row.
  for (const char* name : {"getSlotConfig", "writeSlotConfig", "getSlotConfigList"})
    rows.push_back(Row(name, R"({"ConfigName":"whitelist","Data":"{}"})")
                       .Replies("invalid argument")
                       .Logs(std::string("[R]") + name + " refused: user 101 is not in SlotConfigAdmins"));
  // The list holds 7 and the session is user 101, so the refusal comes from a missing entry and
  // not from an empty list.
  Run(rows, {.slotAdmins = {7}});
}

}  // namespace
}  // namespace tidedeck::gatesink
