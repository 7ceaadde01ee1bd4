#pragma once
// WebSocket framing of the data phase, server side (RFC 6455): a reader that takes the
// client's bytes in chunks of any size and gives whole messages and control frames, and
// the header of an outgoing (unmasked) frame. No I/O here; the connection does that.
//
// The reader holds no buffer between messages: a message's payload goes straight into the
// string that is handed over, a control frame's into a small one that is freed with it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tidedeck::network::ws {

enum Opcode : std::uint8_t {
  kContinuation = 0x0,
  kText = 0x1,
  kBinary = 0x2,
  kClose = 0x8,
  kPing = 0x9,
  kPong = 0xa,
};

// Close codes the server sends.
enum CloseCode : std::uint16_t {
  kCloseNormal = 1000,
  kCloseProtocolError = 1002,
  kCloseBadPayload = 1007,
  kCloseTooBig = 1009,
};

// Whether a peer may send code in a close frame.
bool ValidCloseCode(std::uint16_t code);

// Incremental UTF-8 check: rejects overlong forms, surrogates and code points past U+10FFFF;
// a sequence may be split between calls.
class Utf8Checker {
 public:
  bool Write(const unsigned char* p, std::size_t n);
  // No sequence left open.
  bool Finished() const { return need_ == 0; }
  void Reset() { *this = Utf8Checker(); }

 private:
  std::uint8_t need_ = 0;  // continuation bytes still expected
  std::uint8_t lo_ = 0x80;  // bounds of the next continuation byte
  std::uint8_t hi_ = 0xbf;
};

// The longest frame header the server writes.
constexpr std::size_t kMaxHeader = 10;
// Writes the header of a final, unmasked frame of opcode with len payload bytes; gives its size.
std::size_t EncodeHeader(char* out, Opcode opcode, std::uint64_t len);
// A whole close frame with code, no reason text.
std::string CloseFrame(std::uint16_t code);
// A whole pong frame with payload (at most 125 bytes, the ping's).
std::string PongFrame(std::string_view payload);

class FrameReader {
 public:
  // max_message: the largest message in bytes, over all of its fragments; 0 for no limit.
  explicit FrameReader(std::uint64_t max_message) : max_(max_message) {}

  enum class Event : std::uint8_t {
    kMore,     // every byte was taken; more are needed
    kMessage,  // a whole data message: TakeMessage, before anything more is fed
    kPing,     // a ping: TakeControl gives its payload
    kPong,     // a pong: TakeControl gives its payload
    kClose,    // the peer's close frame: PeerCode, TakeControl gives the reason text
    kFail,     // a protocol fault: FailCode, FailText; the reader takes nothing more
  };
  struct Step {
    std::size_t used;  // bytes taken from the chunk
    Event event;
  };
  // Takes bytes until an event other than kMore; the caller feeds the rest of the chunk after
  // it has dealt with the event. After kClose or kFail nothing more may be fed.
  Step Feed(const char* data, std::size_t n);

  std::string TakeMessage();
  std::string TakeControl();
  // The close frame's code, 0 when it had none.
  std::uint16_t PeerCode() const { return peer_code_; }
  std::uint16_t FailCode() const { return fail_code_; }
  const char* FailText() const { return fail_text_; }
  // A message has begun and is not complete yet.
  bool InMessage() const { return msg_op_ != 0; }

 private:
  Step Fail(std::size_t used, std::uint16_t code, const char* text);
  // Checks the first two header bytes; a fault text or nullptr.
  const char* CheckStart() const;
  std::size_t HeaderSize() const;
  // The frame's payload bytes, unmasked, into its target.
  bool TakePayload(const char* data, std::size_t n);
  Step EndFrame(std::size_t used);

  const std::uint64_t max_;
  std::string msg_;  // the message being read
  std::string ctl_;  // the control frame being read, until taken
  std::uint64_t remain_ = 0;  // payload bytes of the current frame still to come
  std::uint8_t key_[4] = {};
  std::uint8_t key_pos_ = 0;
  std::uint8_t hdr_[14] = {};  // the frame header while it is incomplete
  std::uint8_t hdr_len_ = 0;
  bool in_frame_ = false;  // the header is read, the payload is not
  std::uint8_t op_ = 0;    // the current frame's opcode
  bool fin_ = false;
  std::uint8_t msg_op_ = 0;  // kText or kBinary while a message is read, 0 between messages
  bool ended_ = false;
  Utf8Checker utf8_;
  std::uint16_t peer_code_ = 0;
  std::uint16_t fail_code_ = 0;
  const char* fail_text_ = "";
};

}  // namespace tidedeck::network::ws
