#pragma once
// A fake core service on the harness's fake RPC host: it serves every core command as a
// method of service "Server", records each call's envelope (Msg, Data) and answers with
// scripted Responses.
//
//   testkit::FakeCore core;                                  // fresh state for this test
//   core.Answer("GetFriendList", {.RetCode = 1, .Data = "[]"});   // standing answer
//   core.Script("CheckRedPoint", {.RetCode = 2});            // the next call only
//   core.Fail("OnUserExit");                                 // the next call fails
//   ... code under test ...
//   ASSERT_TRUE(core.WaitForCalls("OnUserEnter", 1));
//   auto req = core.Calls("OnUserEnter")[0].Decode<coreservice::Request_base>();
//
// An answer for a call is the first of: the command's next scripted answer or failure, its
// standing answer, the default. The default is {RetCode 1, Data ""} (SetDefault changes
// it), except for "ParseKeyword", whose filter passes the text unchanged.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "backend/coreservice/client.h"
#include "base/codec/json.h"
#include "testkit/service_harness.h"

namespace tidedeck::testkit {

class FakeCore {
 public:
  struct Call {
    std::string method;  // the RPC method
    std::string Msg;
    std::string Data;
    // Data read as JSON into a T (zero fields where it does not fit).
    template <class T>
    T Decode() const {
      T v{};
      codec::json::Unmarshal(Data, v);
      return v;
    }
  };
  using Answerer = std::function<coreservice::Response(const Call&)>;

  // Registers "Server" with the harness and serves every command with new state; an earlier
  // FakeCore's answers and calls are gone.
  explicit FakeCore(ServiceHarness& harness = ServiceHarness::Get());
  ~FakeCore();
  FakeCore(const FakeCore&) = delete;
  FakeCore& operator=(const FakeCore&) = delete;

  // The names of the commands served.
  static const std::vector<std::string>& Commands();

  // Every later call of msg gets this answer (unless scripted).
  void Answer(const std::string& msg, coreservice::Response resp);
  void Answer(const std::string& msg, Answerer fn);
  // The next `times` calls of msg get this answer.
  void Script(const std::string& msg, coreservice::Response resp, int times = 1);
  // The next `times` calls of msg fail with an error-status reply carrying text.
  void Fail(const std::string& msg, int times = 1, std::string text = "fake core: call failed");
  // The next `times` calls of msg are read, then the connection is closed without an answer.
  void DropConnection(const std::string& msg, int times = 1);
  // The answer of commands that have none of their own.
  void SetDefault(coreservice::Response resp);

  // Every call received, failed ones included, in arrival order; or those of one command.
  std::vector<Call> Calls() const;
  std::vector<Call> Calls(std::string_view msg) const;
  void ClearCalls();
  // Off: calls are answered but not kept (a long-running platform); on by default.
  void SetRecording(bool on);
  // Polls until at least n calls of msg arrived; false at the deadline.
  bool WaitForCalls(std::string_view msg, std::size_t n,
                    std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace tidedeck::testkit
