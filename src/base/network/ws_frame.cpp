/*
 * Parses client WebSocket frames from chunks of any size and builds the few frames the server
 * writes itself. Feed is a state machine: it collects a header, checks it, then passes payload
 * through TakePayload, which unmasks it in place and checks text as UTF-8, and EndFrame turns a
 * finished frame into an event. Header, mask position and UTF-8 state live in the reader, so a
 * chunk may end at any byte. Data fragments gather in one string and control payloads in another,
 * which lets a ping arrive between two fragments. The caller takes a message out before feeding
 * more, and a close or a fault ends the reader for good.
 */
#include "base/network/ws_frame.h"

#include <algorithm>
#include <cstring>

namespace tidedeck::network::ws {

namespace {

// The most a message's buffer grows ahead of the bytes that came: a frame that announces a
// large payload and sends it slowly holds only what it sent.
constexpr std::uint64_t kReserveAhead = 16 * 1024;

// pos is the key byte that p[0] falls on. With pos 3 the rotated key is key[3], key[0], key[1],
// key[2], then the same again, so one 8-byte XOR covers two rounds. Data and key are loaded alike
// by memcpy, so neither byte order nor alignment matters.
void Unmask(unsigned char* p, std::size_t n, const std::uint8_t key[4], std::uint8_t pos) {
  std::uint8_t rotated[8];
  for (int j = 0; j < 8; ++j) rotated[j] = key[(pos + j) & 3];
  std::uint64_t word_key;
  std::memcpy(&word_key, rotated, 8);
  std::size_t j = 0;
  for (; j + 8 <= n; j += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + j, 8);
    w ^= word_key;
    std::memcpy(p + j, &w, 8);
  }
  for (; j < n; ++j) p[j] ^= rotated[j & 7];
}

}  // namespace

bool ValidCloseCode(std::uint16_t code) {
  if (code < 1000) return false;
  if (code <= 1013) return code != 1004 && code != 1005 && code != 1006;
  if (code <= 2999) return false;  // 1014 to 2999: reserved
  return code <= 4999;
}

// State carries over between calls, so e2 82 at the end of one chunk and ac at the start of the
// next pass as one character. True only means no fault so far; the caller asks Finished at the end
// of the text. After false the state means nothing until Reset.
bool Utf8Checker::Write(const unsigned char* p, std::size_t n) {
  std::size_t i = 0;
  while (i < n) {
    if (need_ == 0) {
      while (i + 8 <= n) {
        std::uint64_t w;
        std::memcpy(&w, p + i, 8);
        // A set top bit marks a non-ASCII byte somewhere in the eight; the single-byte path below
        // then finds it.
        if (w & 0x8080808080808080ull) break;
        i += 8;
      }
      if (i == n) break;
      const unsigned char b = p[i++];
      if (b < 0x80) continue;
      if (b < 0xc2) return false;  // a continuation byte, or an overlong two-byte form
      if (b < 0xe0) {
        need_ = 1;
        lo_ = 0x80, hi_ = 0xbf;
      } else if (b < 0xf0) {
        need_ = 2;
        lo_ = b == 0xe0 ? 0xa0 : 0x80;  // overlong
        hi_ = b == 0xed ? 0x9f : 0xbf;  // surrogates
      } else if (b < 0xf5) {
        need_ = 3;
        lo_ = b == 0xf0 ? 0x90 : 0x80;  // overlong
        hi_ = b == 0xf4 ? 0x8f : 0xbf;  // past U+10FFFF
      } else {
        return false;
      }
    } else {
      const unsigned char b = p[i++];
      if (b < lo_ || b > hi_) return false;
      // Only the first continuation byte has narrowed bounds: e0 80 fails against a0, while the
      // third byte of e0 a0 80 may be 80 again.
      lo_ = 0x80, hi_ = 0xbf;
      --need_;
    }
  }
  return true;
}

// out needs room for kMaxHeader bytes. Lengths go high byte first in the shortest form: 125 takes
// 2 bytes of header, 200 takes 4 (126, 0, 200), 65536 takes 10.
std::size_t EncodeHeader(char* out, Opcode opcode, std::uint64_t len) {
  out[0] = static_cast<char>(0x80 | opcode);
  if (len < 126) {
    out[1] = static_cast<char>(len);
    return 2;
  }
  if (len < 65536) {
    out[1] = 126;
    out[2] = static_cast<char>(len >> 8);
    out[3] = static_cast<char>(len);
    return 4;
  }
  out[1] = 127;
  for (int k = 0; k < 8; ++k) out[2 + k] = static_cast<char>(len >> (56 - 8 * k));
  return 10;
}

std::string CloseFrame(std::uint16_t code) {
  const char frame[4] = {static_cast<char>(0x80 | kClose), 2, static_cast<char>(code >> 8), static_cast<char>(code)};
  return std::string(frame, sizeof frame);
}

std::string PongFrame(std::string_view payload) {
  std::string frame(2 + payload.size(), '\0');
  frame[0] = static_cast<char>(0x80 | kPong);
  // A payload above 125 would not fit this one-byte length; CheckStart holds pings to that size.
  frame[1] = static_cast<char>(payload.size());
  std::memcpy(frame.data() + 2, payload.data(), payload.size());
  return frame;
}

// Keeps the text pointer without copying, so callers pass string literals. code must not be 0,
// because Feed tells a fault from a peer's close by it.
FrameReader::Step FrameReader::Fail(std::size_t used, std::uint16_t code, const char* text) {
  ended_ = true;
  fail_code_ = code;
  fail_text_ = text;
  std::string().swap(msg_);
  std::string().swap(ctl_);
  return {used, Event::kFail};
}

const char* FrameReader::CheckStart() const {
  const bool fin = (hdr_[0] & 0x80) != 0;
  const bool rsv = (hdr_[0] & 0x70) != 0;
  const std::uint8_t op = hdr_[0] & 0x0f;
  switch (op) {
    case kText:
    case kBinary:
      if (msg_op_ != 0) return "websocket: a new message inside a fragmented one";
      break;
    case kContinuation:
      if (msg_op_ == 0) return "websocket: continuation frame without a message";
      break;
    case kClose:
    case kPing:
    case kPong:
      if (!fin) return "websocket: fragmented control frame";
      if ((hdr_[1] & 0x7f) > 125) return "websocket: control frame larger than 125 bytes";
      break;
    default:
      return "websocket: reserved opcode";
  }
  if (rsv) return "websocket: reserved bits set";
  if ((hdr_[1] & 0x80) == 0) return "websocket: unmasked frame from the client";
  return nullptr;
}

// Needs the first two bytes in hdr_. The mask key's 4 bytes count unconditionally since CheckStart
// refuses unmasked frames; the largest result, 2 + 8 + 4, just fills hdr_.
std::size_t FrameReader::HeaderSize() const {
  const std::uint8_t len7 = hdr_[1] & 0x7f;
  return 2 + (len7 == 126 ? 2 : len7 == 127 ? 8 : 0) + 4;
}

bool FrameReader::TakePayload(const char* data, std::size_t n) {
  const bool control = op_ >= kClose;
  std::string& dst = control ? ctl_ : msg_;
  const std::size_t old = dst.size();
  dst.append(data, n);
  auto* p = reinterpret_cast<unsigned char*>(dst.data()) + old;
  Unmask(p, n, key_, key_pos_);
  // The next chunk resumes mid-key: position 3 plus 6 bytes gives 9, so position 1.
  key_pos_ = static_cast<std::uint8_t>((key_pos_ + n) & 3);
  if (!control && msg_op_ == kText) return utf8_.Write(p, n);
  return true;
}

FrameReader::Step FrameReader::EndFrame(std::size_t used) {
  switch (op_) {
    case kPing:
      return {used, Event::kPing};
    case kPong:
      return {used, Event::kPong};
    case kClose: {
      if (ctl_.size() == 1) return Fail(used, kCloseProtocolError, "websocket: close frame with a one-byte payload");
      if (ctl_.size() >= 2) {
        const auto code = static_cast<std::uint16_t>((static_cast<unsigned char>(ctl_[0]) << 8) |
                                                     static_cast<unsigned char>(ctl_[1]));
        if (!ValidCloseCode(code)) return Fail(used, kCloseProtocolError, "websocket: invalid close code");
        // A checker of its own, because utf8_ may hold a sequence left open by a fragmented
        // message around this close frame.
        Utf8Checker reason;
        if (!reason.Write(reinterpret_cast<const unsigned char*>(ctl_.data()) + 2, ctl_.size() - 2) ||
            !reason.Finished())
          return Fail(used, kCloseBadPayload, "websocket: close reason is not valid UTF-8");
        peer_code_ = code;
        ctl_.erase(0, 2);
      }
      ended_ = true;
      return {used, Event::kClose};
    }
    default:
      break;
  }
  // A character may span fragments, so an open sequence is a fault only at the final one.
  if (!fin_) return {used, Event::kMore};
  if (msg_op_ == kText && !utf8_.Finished())
    return Fail(used, kCloseBadPayload, "websocket: text message is not valid UTF-8");
  return {used, Event::kMessage};
}

FrameReader::Step FrameReader::Feed(const char* data, std::size_t n) {
  if (ended_) return {0, fail_code_ != 0 ? Event::kFail : Event::kClose};
  std::size_t i = 0;
  for (;;) {
    if (!in_frame_) {
      if (hdr_len_ < 2) {
        while (hdr_len_ < 2 && i < n) hdr_[hdr_len_++] = static_cast<std::uint8_t>(data[i++]);
        if (hdr_len_ < 2) return {i, Event::kMore};
        // A bad frame fails on its first two bytes, without waiting for the rest.
        if (const char* fault = CheckStart()) return Fail(i, kCloseProtocolError, fault);
      }
      const std::size_t need = HeaderSize();
      const std::size_t take = std::min(need - hdr_len_, n - i);
      std::memcpy(hdr_ + hdr_len_, data + i, take);
      hdr_len_ = static_cast<std::uint8_t>(hdr_len_ + take);
      i += take;
      if (hdr_len_ < need) return {i, Event::kMore};

      op_ = hdr_[0] & 0x0f;
      fin_ = (hdr_[0] & 0x80) != 0;
      std::uint64_t len = hdr_[1] & 0x7f;
      std::size_t pos = 2;
      if (len == 126) {
        len = (std::uint64_t{hdr_[2]} << 8) | hdr_[3];
        pos = 4;
        if (len < 126) return Fail(i, kCloseProtocolError, "websocket: frame length not in its shortest form");
      } else if (len == 127) {
        len = 0;
        for (int k = 0; k < 8; ++k) len = (len << 8) | hdr_[2 + k];
        pos = 10;
        if (len >> 63) return Fail(i, kCloseProtocolError, "websocket: frame length out of range");
        if (len < 65536) return Fail(i, kCloseProtocolError, "websocket: frame length not in its shortest form");
      }
      std::memcpy(key_, hdr_ + pos, 4);
      key_pos_ = 0;
      hdr_len_ = 0;
      if (op_ >= kClose) {
        ctl_.clear();
      } else {
        // A continuation keeps msg_ and the UTF-8 state, so the limit below covers the sum: with a
        // limit of 4096 and 3000 bytes read, a fragment of 1097 fails before its payload is
        // stored. Accepted fragments never exceed the limit, so the subtraction cannot wrap.
        if (op_ != kContinuation) {
          msg_op_ = op_;
          msg_.clear();
          utf8_.Reset();
        }
        // The limit is the whole message's: the fragments read so far and this one.
        if (max_ != 0 && len > max_ - msg_.size())
          return Fail(i, kCloseTooBig, "websocket: message larger than the read limit");
        msg_.reserve(msg_.size() + std::min(len, kReserveAhead));
      }
      remain_ = len;
      in_frame_ = true;
    }
    const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(remain_, n - i));
    if (take > 0) {
      if (!TakePayload(data + i, take))
        return Fail(i + take, kCloseBadPayload, "websocket: text message is not valid UTF-8");
      i += take;
      remain_ -= take;
    }
    // An empty payload passes straight through here, so its frame ends in this call even with the
    // chunk used up.
    if (remain_ > 0) return {i, Event::kMore};
    in_frame_ = false;
    const Step step = EndFrame(i);
    // kMore here means a non-final fragment ended; the loop goes on with the next frame in the
    // same chunk.
    if (step.event != Event::kMore) return step;
  }
}

std::string FrameReader::TakeMessage() {
  std::string m = std::move(msg_);
  msg_ = std::string();
  // Until this reset, a new text or binary frame counts as one inside an unfinished message and
  // fails.
  msg_op_ = 0;
  return m;
}

std::string FrameReader::TakeControl() {
  std::string c = std::move(ctl_);
  ctl_ = std::string();
  return c;
}

}  // namespace tidedeck::network::ws
