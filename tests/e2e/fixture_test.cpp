// The fixture's own checks.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "e2e/e2e_fixture.h"

namespace tidedeck::e2e {
namespace {

// A child's report fails the test that ran it, whichever sanitizer wrote it; plain error output
// fails nothing.
TEST(E2EFixture, ASanitizerReportOfAChildFailsTheTest) {
  EXPECT_NONFATAL_FAILURE(ExpectNoSanitizerReport("hall", "==7==ERROR: AddressSanitizer: heap-use-after-free"),
                          "hall reported a fault (AddressSanitizer)");
  EXPECT_NONFATAL_FAILURE(ExpectNoSanitizerReport("hall", "WARNING: ThreadSanitizer: data race (pid=7)"),
                          "ThreadSanitizer");
  EXPECT_NONFATAL_FAILURE(ExpectNoSanitizerReport("devplatform", "src/x.cpp:3:9: runtime error: signed integer overflow"),
                          "devplatform reported a fault");
  EXPECT_NONFATAL_FAILURE(ExpectNoSanitizerReport("hall", "==7==ERROR: LeakSanitizer: detected memory leaks"),
                          "LeakSanitizer");
  ExpectNoSanitizerReport("hall", "listen tcp :19090: bind: Address already in use\n");
}

}  // namespace
}  // namespace tidedeck::e2e
