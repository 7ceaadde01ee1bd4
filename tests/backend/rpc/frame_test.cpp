/*
 * Exercises the RPC wire format from both ends: messages go through EncodeFrame and back through
 * ParseFrame, while RawFrame and U32 build byte strings with lengths that contradict their
 * contents. A frame is twelve header bytes, a big-endian total length T, then path, method,
 * metadata and payload, each behind its own four-byte length. ParseFrame answers with a whole
 * frame, a request for more bytes or an error. The later tests drive FrameBuffer the way a reader
 * does: Next until it needs more, then Space, a copy and Commit.
 */
#include "backend/rpc/frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace tidedeck::rpc {
namespace {

// Big-endian, as the wire has it: U32(258) gives the bytes 0, 0, 1, 2.
std::string U32(std::uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

// A frame built by hand: header bytes, then the four parts with their lengths as given.
std::string RawFrame(std::string header, const std::string& path, const std::string& method, const std::string& md,
                     const std::string& payload, std::uint32_t declared_payload) {
  // Only the payload's length comes from the caller, so it can disagree with the bytes that
  // follow.
  std::string body = U32(std::uint32_t(path.size())) + path + U32(std::uint32_t(method.size())) + method +
                     U32(std::uint32_t(md.size())) + md + U32(declared_payload) + payload;
  // T counts the bytes really present, four length fields included, so a false payload length
  // leaves it right.
  return header + U32(std::uint32_t(body.size())) + body;
}

// The explicit 12 is needed because the literal holds zero bytes, at which a plain C string would
// end. The last eight bytes are the sequence number, 7.
const std::string kRequestHeader("\x08\x00\x00\x30\0\0\0\0\0\0\0\x07", 12);

TEST(RpcFrameTest, HeaderBitsRoundTrip) {
  Header h;
  h.SetMessageType(MessageType::Response);
  h.SetHeartbeat(true);
  h.SetOneway(true);
  h.SetCompressType(CompressType::Gzip);
  h.SetMessageStatusType(MessageStatusType::Error);
  h.SetSerializeType(SerializeType::MsgPack);
  h.SetSeq(0x0102030405060708ULL);
  EXPECT_EQ(h.Bytes()[0], 0x08);
  // Five fields share this byte: response, heartbeat and oneway take the top three bits,
  // compression starts at bit 2 and the status sits at the bottom.
  EXPECT_EQ(h.Bytes()[2], 0x80 | 0x40 | 0x20 | (1 << 2) | 1);
  EXPECT_EQ(h.Bytes()[3], 0x30);
  EXPECT_EQ(h.Seq(), 0x0102030405060708ULL);
  // Clearing two fields must leave their neighbours in the shared byte as they were, which a
  // setter that only ORs bits in, or overwrites the byte, would fail.
  h.SetOneway(false);
  h.SetCompressType(CompressType::None);
  EXPECT_EQ(h.Bytes()[2], 0x80 | 0x40 | 1);
  EXPECT_TRUE(h.IsHeartbeat());
  EXPECT_EQ(h.GetMessageStatusType(), MessageStatusType::Error);
}

TEST(RpcFrameTest, EncodeThenParseKeepsEveryPart) {
  Message m;
  m.header.SetSerializeType(SerializeType::MsgPack);
  m.header.SetSeq(42);
  m.service_path = "matches";
  m.service_method = "EnrollSngMatch";
  m.metadata = {{"__ServerTimeout", "5000"}, {"k", ""}};
  // The literal is split because a hex escape takes every hex digit after it, so the "a" would
  // otherwise join \xa1.
  m.payload = std::string("\x81\xa1" "a\x05", 4);
  std::string bytes = EncodeFrame(m);
  // T = 16 + P + M + N + D
  const std::size_t n = (4 + 15 + 4 + 4) + (4 + 1 + 4 + 0);
  EXPECT_EQ(bytes.size(), 16 + 16 + 7 + 14 + n + 4);
  // T leaves out the 16 bytes up to and including itself: here n is 36, T is 16 + 7 + 14 + 36 + 4
  // = 77, and the frame is 93 bytes.
  EXPECT_EQ(bytes.substr(12, 4), U32(std::uint32_t(16 + 7 + 14 + n + 4)));

  Message out;
  // The extra text stands for the start of a next frame: the reported size must stop at this
  // frame's end, or a reader would skip bytes.
  auto r = ParseFrame(bytes + "trailing", kServerMaxFrame, out);
  ASSERT_EQ(r.status, ParseStatus::kFrame) << r.error.Message();
  EXPECT_EQ(r.size, bytes.size());
  EXPECT_EQ(out.header.Seq(), 42u);
  EXPECT_EQ(out.service_path, "matches");
  EXPECT_EQ(out.service_method, "EnrollSngMatch");
  EXPECT_EQ(out.metadata, m.metadata);
  EXPECT_EQ(out.payload, m.payload);
}

TEST(RpcFrameTest, PartialInputAsksForMore) {
  Message m;
  m.service_path = "svc";
  m.service_method = "M";
  m.payload = "xyz";
  std::string bytes = EncodeFrame(m);
  Message out;
  EXPECT_EQ(ParseFrame("", kServerMaxFrame, out).status, ParseStatus::kNeedMore);
  // Ten bytes end before T, which sits at offsets 12 to 15, so no size can be given; one byte
  // short of the end, T is known and the full size is reported.
  auto head = ParseFrame(bytes.substr(0, 10), kServerMaxFrame, out);
  EXPECT_EQ(head.status, ParseStatus::kNeedMore);
  EXPECT_EQ(head.size, 0u);  // size not known yet
  auto body = ParseFrame(bytes.substr(0, bytes.size() - 1), kServerMaxFrame, out);
  EXPECT_EQ(body.status, ParseStatus::kNeedMore);
  EXPECT_EQ(body.size, bytes.size());
}

TEST(RpcFrameTest, PayloadIsReadByTotalLengthWhateverDSays) {
  // The real payload has 7 bytes, so these values are too small, too large and the 32-bit maximum;
  // whatever remains after the fourth length field is the payload.
  for (std::uint32_t declared : {0u, 3u, 1000u, 0xffffffffu}) {
    Message out;
    std::string frame = RawFrame(kRequestHeader, "svc", "M", "", "payload", declared);
    auto r = ParseFrame(frame, kClientMaxFrame, out);
    ASSERT_EQ(r.status, ParseStatus::kFrame) << declared;
    EXPECT_EQ(out.payload, "payload") << declared;
  }
}

TEST(RpcFrameTest, ReadingFailures) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string error;  // a prefix of the expected text
  };
  std::string gzip_header = kRequestHeader;
  gzip_header[2] = char(2 << 2);  // compression number 2: unknown
  // The block's own length is right in both strings, so the outer frame reads well and only the
  // pairs inside fail: 10 bytes are announced where 5 remain, then 100 where 1 remains.
  std::string bad_pair = U32(3) + "key" + U32(10) + "short";
  std::string short_key = U32(100) + "k";
  // The magic number is checked before the header is complete: a single zero byte is already an
  // error, not a request for more. In the hand-written bodies T matches the bytes present, so the
  // inner lengths are at fault; T = 7, for example, holds a length and "abc" and leaves nothing
  // for the method's length.
  const Case cases[] = {
      {"http request", "GET / HTTP/1.1\r\n\r\n", "wrong magic number: 71"},
      {"zero byte", std::string(1, '\0'), "wrong magic number: 0"},
      {"metadata value past the block", RawFrame(kRequestHeader, "s", "m", bad_pair, "", 0),
       "wrong metadata lines. some keys or values are missing"},
      {"metadata key past the block", RawFrame(kRequestHeader, "s", "m", short_key, "", 0),
       "wrong metadata lines. some keys or values are missing"},
      {"metadata length cut", RawFrame(kRequestHeader, "s", "m", std::string("\0\0", 2), "", 0),
       "wrong metadata lines. some keys or values are missing"},
      {"unknown compression", RawFrame(gzip_header, "s", "m", "", "x", 1), "unsupported compressor"},
      {"path past the end", kRequestHeader + U32(8) + U32(1000) + "abcd", "rpc frame: service path length 1000"},
      {"method length missing", kRequestHeader + U32(7) + U32(3) + "abc", "rpc frame: service method length missing"},
      {"metadata past the end", kRequestHeader + U32(16) + U32(0) + U32(0) + U32(99) + U32(0),
       "rpc frame: metadata length 99"},
      {"payload length missing", kRequestHeader + U32(12) + U32(0) + U32(0) + U32(0), "rpc frame: payload length missing"},
      {"T below the minimum", kRequestHeader + U32(0), "rpc frame: service path length missing"},
  };
  for (const auto& c : cases) {
    Message out;
    auto r = ParseFrame(c.bytes, kServerMaxFrame, out);
    ASSERT_EQ(r.status, ParseStatus::kError) << c.name;
    EXPECT_EQ(r.error.Message().substr(0, c.error.size()), c.error) << c.name << ": " << r.error.Message();
  }
}

TEST(RpcFrameTest, OversizedFrameIsRefusedFromTheHeaderAlone) {
  Message out;
  // Sixteen bytes with no body: the refusal has to come before a reader would wait for, or store,
  // the rest.
  std::string head = kRequestHeader + U32(std::uint32_t(kServerMaxFrame + 1));
  auto r = ParseFrame(head, kServerMaxFrame, out);
  ASSERT_EQ(r.status, ParseStatus::kError);
  EXPECT_NE(r.error.Message().find("exceeds the limit"), std::string::npos);
  // The client's cap is larger.
  head = kRequestHeader + U32(std::uint32_t(kServerMaxFrame + 1));
  EXPECT_EQ(ParseFrame(head, kClientMaxFrame, out).status, ParseStatus::kNeedMore);
  head = kRequestHeader + U32(std::uint32_t(kClientMaxFrame + 1));
  EXPECT_EQ(ParseFrame(head, kClientMaxFrame, out).status, ParseStatus::kError);
}

TEST(RpcFrameTest, GzipPayloadIsDecompressedWithinTheCap) {
  Message m;
  m.header.SetCompressType(CompressType::Gzip);
  m.service_path = "svc";
  m.service_method = "M";
  m.payload = std::string(5000, 'a');
  std::string bytes = EncodeFrame(m);
  EXPECT_LT(bytes.size(), 1000u);
  Message out;
  auto r = ParseFrame(bytes, kServerMaxFrame, out);
  ASSERT_EQ(r.status, ParseStatus::kFrame) << r.error.Message();
  EXPECT_EQ(out.payload, m.payload);
  // The header keeps its compression type although the payload has been inflated, so the payload
  // must not be decompressed again on its account.
  EXPECT_EQ(out.header.GetCompressType(), CompressType::Gzip);

  // A bomb: a small frame whose payload inflates past the cap.
  m.payload = std::string(2 * 1024 * 1024, '\0');
  // The compressed frame is far below the 1 MiB cap passed next, so the frame length check lets it
  // through and only the check on inflated size, 2 MiB here, can stop it.
  bytes = EncodeFrame(m);
  EXPECT_LT(bytes.size(), 64u * 1024);
  r = ParseFrame(bytes, 1024 * 1024, out);
  ASSERT_EQ(r.status, ParseStatus::kError);
  EXPECT_NE(r.error.Message().find("decompressed payload exceeds the limit"), std::string::npos);

  // Truncated and corrupt streams.
  std::string zipped = GzipCompress("hello world");
  std::string back;
  // A returned error reads as true. Six bytes off the end cut into gzip's eight-byte trailer, so
  // the text is all there but its checksum and length are not, and that must still fail.
  EXPECT_TRUE(GzipDecompress(zipped.substr(0, zipped.size() - 6), 1 << 20, back));
  EXPECT_TRUE(GzipDecompress("not gzip at all", 1 << 20, back));
  // Gzip allows several members in a row, and their texts are joined.
  EXPECT_FALSE(GzipDecompress(zipped + zipped, 1 << 20, back));
  EXPECT_EQ(back, "hello worldhello world");
}

}  // namespace
}  // namespace tidedeck::rpc

namespace tidedeck::rpc {
namespace {

// Frames arriving in pieces of any size, a large one among them, come out whole and in order.
TEST(RpcFrameBufferTest, FramesSplitAcrossReads) {
  std::vector<Message> sent;
  std::string stream;
  for (int i = 0; i < 20; ++i) {
    Message m;
    m.header.SetSeq(std::uint64_t(i));
    m.service_path = "svc";
    m.service_method = "M" + std::to_string(i);
    // Payloads run from empty to 190 bytes, with frame 7 at 300 KiB to force growth between small
    // frames.
    m.payload = std::string(i == 7 ? 300 * 1024 : i * 10, char('a' + i));
    stream += EncodeFrame(m);
    sent.push_back(m);
  }
  for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, std::size_t{1} << 20}) {
    FrameBuffer frames(kServerMaxFrame);
    std::size_t fed = 0, got = 0;
    while (got < sent.size()) {
      Message m;
      ParseResult r = frames.Next(m);
      // One read may bring several frames, so they are all taken before more bytes are fed.
      if (r.status == ParseStatus::kFrame) {
        EXPECT_EQ(m.service_method, sent[got].service_method) << chunk;
        EXPECT_EQ(m.payload, sent[got].payload) << chunk;
        ++got;
        continue;
      }
      ASSERT_EQ(r.status, ParseStatus::kNeedMore);
      // Asking for more once the whole stream is in would mean that bytes were lost.
      ASSERT_LT(fed, stream.size()) << chunk;
      auto [space, room] = frames.Space();
      // The copy may be shorter than the chunk, since Space can offer less room than that.
      std::size_t n = std::min({room, chunk, stream.size() - fed});
      std::memcpy(space, stream.data() + fed, n);
      frames.Commit(n);
      fed += n;
    }
    EXPECT_EQ(fed, stream.size());
  }
}

// A frame's announced length reserves nothing: the buffer grows with what arrived (the
// client's reader and the server's share it), gives its room back once the frame is taken,
// and takes every byte from a budget when it has one.
TEST(RpcFrameBufferTest, GrowsWithTheBytesThatArrive) {
  Message big;
  big.service_path = "svc";
  // The encoded frame is 29 bytes short of 16 MiB, so growing to a round 16 MiB would overshoot
  // its end and fail the capacity check below.
  big.payload = std::string((16u << 20) - 64, 'p');
  const std::string frame = EncodeFrame(big);
  FrameBudget budget(std::size_t{64} << 20);
  std::size_t fed = 0;
  // Successive calls continue through the frame, as fed is shared. A failed ASSERT here leaves
  // only the lambda, not the test.
  auto feed = [&](FrameBuffer& frames, std::size_t n) {
    while (n > 0) {
      auto [space, room] = frames.Space();
      ASSERT_GT(room, 0u);
      const std::size_t k = std::min(room, n);
      std::memcpy(space, frame.data() + fed, k);
      frames.Commit(k);
      fed += k;
      n -= k;
    }
  };
  {
    FrameBuffer frames(kClientMaxFrame, FrameBuffer::kDefaultInitial, &budget);
    EXPECT_EQ(frames.Capacity(), 0u);
    Message out;
    feed(frames, 1024);
    EXPECT_EQ(frames.Next(out).status, ParseStatus::kNeedMore);
    EXPECT_EQ(frames.Capacity(), FrameBuffer::kDefaultInitial);
    feed(frames, 3u << 20);
    EXPECT_EQ(frames.Next(out).status, ParseStatus::kNeedMore);
    // About 3 MiB have arrived, so the bound is about 6 MiB, well under the 16 MiB the frame
    // announces.
    EXPECT_LE(frames.Capacity(), 2 * fed);
    // The budget is charged for the capacity, not for the bytes filled in.
    EXPECT_EQ(budget.Held(), frames.Capacity());
    feed(frames, frame.size() - fed);
    EXPECT_LE(frames.Capacity(), frame.size());  // never past the frame's end
    ASSERT_EQ(frames.Next(out).status, ParseStatus::kFrame);
    EXPECT_EQ(out.payload, big.payload);
    EXPECT_EQ(frames.Next(out).status, ParseStatus::kNeedMore);
    EXPECT_EQ(frames.Capacity(), 0u);
    EXPECT_EQ(budget.Held(), 0u);
  }
  // A budget too small for the growth: Space() gives no room, and nothing stays taken.
  FrameBudget tiny(100 * 1024);
  {
    FrameBuffer frames(kServerMaxFrame, 4096, &tiny);
    // The new buffer must see the frame from its header on.
    fed = 0;
    std::size_t room = 1;
    while (room > 0) {
      auto space = frames.Space();
      room = space.second;
      if (room == 0) break;
      std::memcpy(space.first, frame.data() + fed, room);
      frames.Commit(room);
      fed += room;
      Message out;
      ASSERT_EQ(frames.Next(out).status, ParseStatus::kNeedMore);
    }
    // Capacity that doubles from 4096 reaches 64 KiB; the next step, 128 KiB, is over the 100 KiB
    // budget. The refused step adds nothing to what is held.
    EXPECT_EQ(fed, 64u * 1024);
    EXPECT_EQ(tiny.Held(), 64u * 1024);
  }
  // The buffer was destroyed with its frame incomplete, and its destruction returns the 64 KiB.
  EXPECT_EQ(tiny.Held(), 0u);
}

}  // namespace
}  // namespace tidedeck::rpc
