#include "base/network/ws_frame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tidedeck::network::ws {
namespace {

// A client frame: first byte (FIN, RSV and opcode) as given, masked with a fixed key unless
// masked is false; the length in its shortest form unless ext_len forces the 16-bit one.
std::string Frame(unsigned char first, const std::string& payload, bool masked = true, bool ext_len = false) {
  std::string f(1, static_cast<char>(first));
  const char mask_bit = masked ? '\x80' : '\0';
  const std::size_t n = payload.size();
  if (n < 126 && !ext_len) {
    f += static_cast<char>(mask_bit | n);
  } else if (n < 65536) {
    f += static_cast<char>(mask_bit | 126);
    f += static_cast<char>(n >> 8);
    f += static_cast<char>(n & 0xff);
  } else {
    f += static_cast<char>(mask_bit | 127);
    for (int k = 7; k >= 0; --k) f += static_cast<char>((static_cast<std::uint64_t>(n) >> (8 * k)) & 0xff);
  }
  const unsigned char key[4] = {0x37, 0xfa, 0x21, 0x3d};
  if (masked) f.append(reinterpret_cast<const char*>(key), 4);
  for (std::size_t i = 0; i < n; ++i)
    f += masked ? static_cast<char>(payload[i] ^ static_cast<char>(key[i % 4])) : payload[i];
  return f;
}

std::string Code(std::uint16_t code, const std::string& reason = "") {
  return std::string{static_cast<char>(code >> 8), static_cast<char>(code & 0xff)} + reason;
}

// What the reader gave, one line per event: "message <payload>", "ping <payload>",
// "pong <payload>", "close <code> <reason>", "fail <code>".
std::vector<std::string> Events(const std::string& bytes, const std::vector<std::size_t>& cuts,
                                std::uint64_t limit) {
  FrameReader reader(limit);
  std::vector<std::string> out;
  std::size_t from = 0;
  std::vector<std::size_t> ends = cuts;
  ends.push_back(bytes.size());
  for (std::size_t end : ends) {
    while (from < end) {
      auto step = reader.Feed(bytes.data() + from, end - from);
      from += step.used;
      switch (step.event) {
        case FrameReader::Event::kMore:
          EXPECT_EQ(from, end);
          break;
        case FrameReader::Event::kMessage:
          out.push_back("message " + reader.TakeMessage());
          break;
        case FrameReader::Event::kPing:
          out.push_back("ping " + reader.TakeControl());
          break;
        case FrameReader::Event::kPong:
          out.push_back("pong " + reader.TakeControl());
          break;
        case FrameReader::Event::kClose:
          out.push_back("close " + std::to_string(reader.PeerCode()) + " " + reader.TakeControl());
          return out;
        case FrameReader::Event::kFail:
          out.push_back("fail " + std::to_string(reader.FailCode()));
          return out;
      }
    }
  }
  return out;
}

TEST(FrameReaderTest, SameEventsWhereverTheBytesAreCut) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> events;
    std::uint64_t limit = 65535;
  };
  const std::string big(300, 'b');
  const std::string huge(70000, 'h');
  const std::vector<Case> cases = {
      {"binary frame", Frame(0x82, "abc"), {"message abc"}},
      {"empty text message", Frame(0x81, ""), {"message "}},
      {"16-bit length", Frame(0x82, big), {"message " + big}},
      {"64-bit length", Frame(0x82, huge), {"message " + huge}, 0},
      {"two messages in a row", Frame(0x82, "one") + Frame(0x81, "two"), {"message one", "message two"}},
      {"ping between fragments",
       Frame(0x01, "Hel") + Frame(0x89, "p1") + Frame(0x00, "") + Frame(0x80, "lo"),
       {"ping p1", "message Hello"}},
      {"pong before a message", Frame(0x8a, "late") + Frame(0x82, "x"), {"pong late", "message x"}},
      {"ping of 125 bytes", Frame(0x89, std::string(125, 'p')), {"ping " + std::string(125, 'p')}},
      {"ping inside a split UTF-8 sequence", Frame(0x01, "Hel") + Frame(0x00, "lo \xe2\x82") + Frame(0x89, "p") + Frame(0x80, "\xac"),
       {"ping p", "message Hello \xe2\x82\xac"}},
      {"UTF-8 sequence split between fragments", Frame(0x01, "\xe2\x82") + Frame(0x80, "\xac"),
       {"message \xe2\x82\xac"}},
      {"message of exactly the limit in fragments", Frame(0x02, std::string(60, 'a')) + Frame(0x80, std::string(40, 'a')),
       {"message " + std::string(100, 'a')}, 100},
      {"close with code and reason", Frame(0x88, Code(1000, "bye")), {"close 1000 bye"}},
      {"close without a code", Frame(0x88, ""), {"close 0 "}},
      {"close with an application code", Frame(0x88, Code(4000)), {"close 4000 "}},

      {"unmasked frame", Frame(0x82, "abc", false), {"fail 1002"}},
      {"ping of 126 bytes", Frame(0x89, std::string(126, 'p')), {"fail 1002"}},
      {"fragmented ping", Frame(0x09, "p"), {"fail 1002"}},
      {"fragmented message over the limit", Frame(0x02, std::string(60, 'a')) + Frame(0x80, std::string(41, 'a')),
       {"fail 1009"}, 100},
      {"single frame over the limit", Frame(0x82, std::string(101, 'a')), {"fail 1009"}, 100},
      {"close code 1005", Frame(0x88, Code(1005)), {"fail 1002"}},
      {"close code 999", Frame(0x88, Code(999)), {"fail 1002"}},
      {"close code 2999", Frame(0x88, Code(2999)), {"fail 1002"}},
      {"close code 5000", Frame(0x88, Code(5000)), {"fail 1002"}},
      {"close with a one-byte payload", Frame(0x88, "\x03"), {"fail 1002"}},
      {"close reason not UTF-8", Frame(0x88, Code(1000, "\xff")), {"fail 1007"}},
      {"text not UTF-8", Frame(0x81, "a\xc3\x28"), {"fail 1007"}},
      {"text ends inside a sequence", Frame(0x01, "a") + Frame(0x80, "\xe2\x82"), {"fail 1007"}},
      {"overlong form", Frame(0x81, "\xc0\xaf"), {"fail 1007"}},
      {"surrogate", Frame(0x81, "\xed\xa0\x80"), {"fail 1007"}},
      {"past U+10FFFF", Frame(0x81, "\xf4\x90\x80\x80"), {"fail 1007"}},
      {"binary is not checked for UTF-8", Frame(0x82, "\xff\xfe"), {"message \xff\xfe"}},
      {"continuation without a message", Frame(0x80, "x"), {"fail 1002"}},
      {"new message inside a fragmented one", Frame(0x01, "a") + Frame(0x81, "b"), {"fail 1002"}},
      {"reserved bit", Frame(0xc2, "x"), {"fail 1002"}},
      {"reserved opcode", Frame(0x83, "x"), {"fail 1002"}},
      {"length not in its shortest form", Frame(0x82, "short", true, true), {"fail 1002"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Events(c.bytes, {}, c.limit), c.events) << "whole";
    // Every cut into two pieces (for the long cases, cuts at the header and a few in the payload).
    std::vector<std::size_t> points;
    for (std::size_t i = 1; i < c.bytes.size(); ++i)
      if (c.bytes.size() < 1000 || i < 20 || i % 9973 == 0) points.push_back(i);
    for (std::size_t cut : points) {
      auto got = Events(c.bytes, {cut}, c.limit);
      ASSERT_EQ(got, c.events) << "cut at " << cut;
    }
    if (c.bytes.size() < 1000) {
      std::vector<std::size_t> every;
      for (std::size_t i = 1; i < c.bytes.size(); ++i) every.push_back(i);
      EXPECT_EQ(Events(c.bytes, every, c.limit), c.events) << "byte by byte";
    }
  }
}

TEST(FrameReaderTest, AFaultIsFoundOnTheFirstTwoBytes) {
  // A client that announces a bad frame is answered at once, not after its payload.
  for (const std::string& start : {std::string("\x82\x05"), std::string("\x89\xfe"), std::string("\x09\x81")}) {
    FrameReader reader(65535);
    auto step = reader.Feed(start.data(), start.size());
    EXPECT_EQ(step.event, FrameReader::Event::kFail);
    EXPECT_EQ(reader.FailCode(), kCloseProtocolError);
  }
  // An oversized frame is refused on its header alone.
  const std::string header = std::string("\x82\xff") + std::string("\x00\x00\x00\x00\x00\x01\x00\x00", 8) + "mask";
  FrameReader reader(65535);
  auto step = reader.Feed(header.data(), header.size());
  EXPECT_EQ(step.event, FrameReader::Event::kFail);
  EXPECT_EQ(reader.FailCode(), kCloseTooBig);
}

TEST(FrameHeaderTest, ShortestLengthForm) {
  struct Case {
    std::uint64_t len;
    std::string header;
  };
  const Case cases[] = {
      {0, std::string("\x82\x00", 2)},
      {125, "\x82\x7d"},
      {126, std::string("\x82\x7e\x00\x7e", 4)},
      {65535, "\x82\x7e\xff\xff"},
      {65536, std::string("\x82\x7f\x00\x00\x00\x00\x00\x01\x00\x00", 10)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.len);
    char out[kMaxHeader];
    const std::size_t n = EncodeHeader(out, kBinary, c.len);
    EXPECT_EQ(std::string(out, n), c.header);
  }
  EXPECT_EQ(CloseFrame(1009), std::string("\x88\x02\x03\xf1", 4));
  EXPECT_EQ(PongFrame("p1"), std::string("\x8a\x02p1", 4));
}

}  // namespace
}  // namespace tidedeck::network::ws
