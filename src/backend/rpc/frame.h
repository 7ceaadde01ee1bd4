#pragma once
// The RPC frame: a 12-byte header, the total length T, then service path, method,
// metadata pairs and payload, each behind a 4-byte big-endian length.
//
//   0      magic 0x08
//   1      version (written 0, not checked)
//   2      bit 7 response, bit 6 heartbeat, bit 5 one-way, bits 4-2 compression, bits 1-0 status
//   3      bits 7-4 serialisation
//   4..11  sequence number
//   12..15 T = 16 + P + M + N + D, then P path, M method, N metadata, D payload
//
// Reading is a pure function over bytes (ParseFrame), so the socket loops, the tests and
// the fuzz target share it. Every length is checked against the bytes that remain, and
// frames and decompressed payloads are capped.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/utils/error.h"

namespace tidedeck::rpc {

inline constexpr std::uint8_t kMagicNumber = 0x08;
inline constexpr std::size_t kHeaderSize = 12;
// Header plus the T field: the bytes needed before a frame's size is known.
inline constexpr std::size_t kPrefixSize = kHeaderSize + 4;

// Metadata key of the error text in an error-status response.
inline constexpr std::string_view kServiceError = "__rpcx_error__";

// Caps on T and on a decompressed payload.
inline constexpr std::size_t kServerMaxFrame = std::size_t{16} << 20;
inline constexpr std::size_t kClientMaxFrame = std::size_t{64} << 20;

// Payloads longer than this are compressed when the peer asked for compression.
inline constexpr std::size_t kCompressThreshold = 1024;

enum class MessageType : std::uint8_t { Request = 0, Response = 1 };
enum class CompressType : std::uint8_t { None = 0, Gzip = 1 };
enum class MessageStatusType : std::uint8_t { Normal = 0, Error = 1 };
enum class SerializeType : std::uint8_t {
  SerializeNone = 0,  // raw bytes
  JSON = 1,
  ProtoBuffer = 2,
  MsgPack = 3,
  Thrift = 4,
  JSONAlt = 5,  // JSON by a second encoder
};

class Header {
 public:
  Header() { bytes_[0] = kMagicNumber; }
  explicit Header(const std::array<std::uint8_t, kHeaderSize>& bytes) : bytes_(bytes) {}

  const std::array<std::uint8_t, kHeaderSize>& Bytes() const { return bytes_; }

  bool CheckMagicNumber() const { return bytes_[0] == kMagicNumber; }
  std::uint8_t Version() const { return bytes_[1]; }
  void SetVersion(std::uint8_t v) { bytes_[1] = v; }

  MessageType GetMessageType() const { return MessageType((bytes_[2] >> 7) & 1); }
  void SetMessageType(MessageType t) { SetBits(2, 7, 1, std::uint8_t(t)); }
  bool IsHeartbeat() const { return (bytes_[2] >> 6) & 1; }
  void SetHeartbeat(bool on) { SetBits(2, 6, 1, on); }
  bool IsOneway() const { return (bytes_[2] >> 5) & 1; }
  void SetOneway(bool on) { SetBits(2, 5, 1, on); }
  // The raw compression number (bits 4-2); values other than 0 and 1 are unknown.
  std::uint8_t CompressNumber() const { return (bytes_[2] >> 2) & 0x7; }
  CompressType GetCompressType() const { return CompressType(CompressNumber()); }
  void SetCompressType(CompressType c) { SetBits(2, 2, 0x7, std::uint8_t(c)); }
  MessageStatusType GetMessageStatusType() const { return MessageStatusType(bytes_[2] & 0x3); }
  void SetMessageStatusType(MessageStatusType s) { SetBits(2, 0, 0x3, std::uint8_t(s)); }
  SerializeType GetSerializeType() const { return SerializeType(bytes_[3] >> 4); }
  void SetSerializeType(SerializeType s) { bytes_[3] = std::uint8_t(std::uint8_t(s) << 4); }

  std::uint64_t Seq() const;
  void SetSeq(std::uint64_t seq);

 private:
  void SetBits(int byte, int shift, std::uint8_t mask, std::uint8_t value) {
    bytes_[byte] = std::uint8_t((bytes_[byte] & ~(mask << shift)) | ((value & mask) << shift));
  }
  std::array<std::uint8_t, kHeaderSize> bytes_{};
};

// Metadata pairs; a key sent twice keeps its last value.
using Metadata = std::map<std::string, std::string, std::less<>>;

struct Message {
  Header header;
  std::string service_path;
  std::string service_method;
  Metadata metadata;
  std::string payload;  // always the plain (decompressed) payload
};

// Appends m as one frame. When the header names gzip the payload is compressed on the way.
void AppendFrame(std::string& out, const Message& m);
std::string EncodeFrame(const Message& m);

enum class ParseStatus { kNeedMore, kFrame, kError };

struct ParseResult {
  ParseStatus status = ParseStatus::kNeedMore;
  // kFrame: bytes consumed. kNeedMore: total bytes the frame needs, 0 while the size is unknown.
  std::size_t size = 0;
  Error error;  // kError only
};

// Reads one frame from the front of data into out. max_frame caps T and the decompressed
// payload. The payload is everything after the D field up to the end of the T bytes.
ParseResult ParseFrame(std::string_view data, std::size_t max_frame, Message& out);

// The bytes that the frame buffers of many connections hold together, under one limit.
class FrameBudget {
 public:
  explicit FrameBudget(std::size_t limit) : limit_(limit) {}
  FrameBudget(const FrameBudget&) = delete;
  FrameBudget& operator=(const FrameBudget&) = delete;

  // Takes n bytes; false (nothing taken) when they would pass the limit.
  bool Take(std::size_t n);
  void Give(std::size_t n) { held_.fetch_sub(n, std::memory_order_relaxed); }
  std::size_t Held() const { return held_.load(std::memory_order_relaxed); }
  std::size_t Limit() const { return limit_; }

 private:
  const std::size_t limit_;
  std::atomic<std::size_t> held_{0};
};

// The bytes read from one connection and the frames in them: read into Space(), Commit()
// what arrived, then take frames with Next() until it asks for more. The buffer is allocated
// on the first Space() and grows with the bytes that arrived, never to a size a frame
// merely announces; it shrinks back once a large frame has been taken. With a budget, every
// byte of the buffer is taken from it.
class FrameBuffer {
 public:
  static constexpr std::size_t kDefaultInitial = 64 * 1024;

  explicit FrameBuffer(std::size_t max_frame, std::size_t initial = kDefaultInitial, FrameBudget* budget = nullptr);
  ~FrameBuffer();
  FrameBuffer(const FrameBuffer&) = delete;
  FrameBuffer& operator=(const FrameBuffer&) = delete;

  ParseResult Next(Message& out);
  // Room to read into; empty only when the budget cannot give the room the buffer needs.
  std::pair<char*, std::size_t> Space();
  void Commit(std::size_t n) { end_ += n; }

  // No bytes held (no frame begun).
  bool Empty() const { return begin_ == end_; }
  // Frees the buffer when it holds no bytes.
  void Release();
  std::size_t Capacity() const { return cap_; }

 private:
  // Moves the held bytes into a buffer of n bytes (n covers them); false when the budget
  // refuses the growth.
  bool Resize(std::size_t n);
  void Free();

  const std::size_t max_frame_;
  const std::size_t initial_;
  FrameBudget* const budget_;
  std::unique_ptr<char[]> buf_;
  std::size_t cap_ = 0;
  std::size_t begin_ = 0, end_ = 0;
  std::size_t need_ = 0;  // the size of the frame being read, once its prefix is in
};

// gzip, as the frames carry it (exposed for tests).
std::string GzipCompress(std::string_view data);
Error GzipDecompress(std::string_view data, std::size_t limit, std::string& out);

}  // namespace tidedeck::rpc
