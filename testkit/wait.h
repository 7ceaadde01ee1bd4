#pragma once
// Small helpers for tests that talk over loopback.

#include <chrono>
#include <functional>

namespace tidedeck::testkit {

// Polls cond every few milliseconds until it holds; false at the deadline.
bool Eventually(const std::function<bool()>& cond, std::chrono::milliseconds timeout = std::chrono::seconds(5));

// A loopback TCP port that was free a moment ago (nothing listens on it).
int FreePort();
// A port p that was free a moment ago on every address, with p + offset free as well (a server
// and the monitor it opens on its port plus 100).
int FreePortPair(int offset);

}  // namespace tidedeck::testkit
