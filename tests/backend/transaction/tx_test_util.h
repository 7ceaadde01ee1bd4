#pragma once
// Shared by the transaction tests: the fake engine, the two fault lines, and summaries.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>

#include "backend/transaction/trans_base.h"
#include "testkit/await.h"
#include "testkit/fake_dbengine.h"
#include "testkit/log_capture.h"

namespace tidedeck::transaction::txtest {

namespace db = testkit::db;
using testkit::Await;

// The fault report: the recover line at the tag's level ("[R]" or "[E]"), followed by a
// non-empty stack trace line at the same level.
inline ::testing::AssertionResult FaultLogged(const testkit::LogCapture& logs, std::string_view tag,
                                              std::string_view recover_line) {
  std::istringstream lines(logs.Text());
  std::string needle = std::string(tag) + std::string(recover_line);
  for (std::string line; std::getline(lines, line);) {
    if (line.find(needle) == std::string::npos) continue;
    std::string next;
    if (!std::getline(lines, next)) return ::testing::AssertionFailure() << "no stack line after " << line;
    auto at = next.find(std::string(tag));
    if (at == std::string::npos || at + tag.size() >= next.size())
      return ::testing::AssertionFailure() << "no stack line after " << line << ": " << next;
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "no line " << needle << " in\n" << logs.Text();
}

// An engine and a started database operator for each test.
class TransactionTest : public ::testing::Test {
 protected:
  void SetUp() override { transaction::Run(); }
  testkit::FakeDbEngine db_;
};

}  // namespace tidedeck::transaction::txtest
