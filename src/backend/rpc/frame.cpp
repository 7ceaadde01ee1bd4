/*
 * Turns messages into length-prefixed frames and back, and holds received bytes while a frame is
 * incomplete. A frame is the fixed header, a 32-bit total, then path, method, metadata and
 * payload, each behind a 32-bit big-endian length; the header's compress type decides whether the
 * payload goes through gzip. On the reading side bytes are written into the room from
 * FrameBuffer::Space, and Next runs ParseFrame over them, then drops the frame taken or makes
 * ready for more. A FrameBudget, when given, bounds the room that buffers may take.
 */
#include "backend/rpc/frame.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "base/utils/gofmt.h"

namespace tidedeck::rpc {
namespace {

void PutU32(std::string& out, std::uint32_t v) {
  char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  out.append(b, 4);
}

std::uint32_t GetU32(const char* p) {
  auto u = reinterpret_cast<const unsigned char*>(p);
  return (std::uint32_t(u[0]) << 24) | (std::uint32_t(u[1]) << 16) | (std::uint32_t(u[2]) << 8) | u[3];
}

void PutString(std::string& out, std::string_view s) {
  PutU32(out, std::uint32_t(s.size()));
  out.append(s);
}

// Each pair carries two 4-byte lengths: "ab" with "c" takes 8 + 2 + 1 = 11 bytes.
std::size_t MetadataSize(const Metadata& md) {
  std::size_t n = 0;
  for (const auto& [k, v] : md) n += 8 + k.size() + v.size();
  return n;
}

// Reads the cursor over the T bytes of a frame; every length is checked before use.
class Cursor {
 public:
  explicit Cursor(std::string_view body) : rest_(body) {}

  Error Length(std::string_view what, std::uint32_t& n) {
    if (rest_.size() < 4)
      return Error(gofmt::Sprintf("rpc frame: %v length missing, %v bytes left", what, rest_.size()));
    n = GetU32(rest_.data());
    rest_.remove_prefix(4);
    return {};
  }
  // field views the caller's bytes without a copy, so it must not outlive them. The length is
  // compared with what is left before the cut, because substr would quietly shorten the field.
  Error Field(std::string_view what, std::string_view& field) {
    std::uint32_t n = 0;
    if (auto err = Length(what, n)) return err;
    if (n > rest_.size())
      return Error(gofmt::Sprintf("rpc frame: %v length %v exceeds the %v bytes left", what, n, rest_.size()));
    field = rest_.substr(0, n);
    rest_.remove_prefix(n);
    return {};
  }
  std::string_view Rest() const { return rest_; }

 private:
  std::string_view rest_;
};

// The block may end only before a key, never inside a pair. A repeated key keeps its last value.
Error DecodeMetadata(std::string_view block, Metadata& md) {
  static const Error missing("wrong metadata lines. some keys or values are missing");
  while (!block.empty()) {
    std::string_view kv[2];
    for (auto& part : kv) {
      if (block.size() < 4) return missing;
      std::uint32_t n = GetU32(block.data());
      block.remove_prefix(4);
      if (n > block.size()) return missing;
      part = block.substr(0, n);
      block.remove_prefix(n);
    }
    md.insert_or_assign(std::string(kv[0]), std::string(kv[1]));
  }
  return {};
}

}  // namespace

std::uint64_t Header::Seq() const {
  std::uint64_t v = 0;
  // Bytes 4 to 11 hold the number, highest byte first; SetSeq fills them from the low end.
  for (int i = 4; i < 12; ++i) v = (v << 8) | bytes_[i];
  return v;
}

void Header::SetSeq(std::uint64_t seq) {
  for (int i = 11; i >= 4; --i, seq >>= 8) bytes_[i] = std::uint8_t(seq);
}

void AppendFrame(std::string& out, const Message& m) {
  std::string compressed;
  std::string_view payload = m.payload;
  if (m.header.GetCompressType() == CompressType::Gzip) {
    compressed = GzipCompress(m.payload);
    payload = compressed;
  }
  // 16 covers the length fields of path, method, metadata and payload: a 5-byte path, a 3-byte
  // method, no metadata and 10 payload bytes make 16 + 5 + 3 + 0 + 10 = 34. With gzip the
  // compressed size counts, so compression comes first.
  const std::size_t total = 16 + m.service_path.size() + m.service_method.size() + MetadataSize(m.metadata) +
                            payload.size();
  out.reserve(out.size() + kPrefixSize + total);
  out.append(reinterpret_cast<const char*>(m.header.Bytes().data()), kHeaderSize);
  PutU32(out, std::uint32_t(total));
  PutString(out, m.service_path);
  PutString(out, m.service_method);
  PutU32(out, std::uint32_t(MetadataSize(m.metadata)));
  for (const auto& [k, v] : m.metadata) {
    PutString(out, k);
    PutString(out, v);
  }
  PutString(out, payload);
}

std::string EncodeFrame(const Message& m) {
  std::string out;
  AppendFrame(out, m);
  return out;
}

ParseResult ParseFrame(std::string_view data, std::size_t max_frame, Message& out) {
  if (data.empty()) return {};
  // The first byte alone is enough to refuse a stream of another protocol, before a whole prefix
  // has come.
  if (static_cast<std::uint8_t>(data[0]) != kMagicNumber)
    return {ParseStatus::kError, 0,
            Error(gofmt::Sprintf("wrong magic number: %v", static_cast<std::uint8_t>(data[0])))};
  if (data.size() < kPrefixSize) return {};
  const std::uint32_t total = GetU32(data.data() + kHeaderSize);
  // Checked before the rest is awaited, so an oversized frame is refused before the buffer grows
  // for it.
  if (total > max_frame)
    return {ParseStatus::kError, 0,
            Error(gofmt::Sprintf("rpc frame of %v bytes exceeds the limit of %v bytes", total, max_frame))};
  const std::size_t size = kPrefixSize + total;
  if (data.size() < size) return {ParseStatus::kNeedMore, size, {}};

  std::array<std::uint8_t, kHeaderSize> hb;
  std::memcpy(hb.data(), data.data(), kHeaderSize);
  out.header = Header(hb);
  out.metadata.clear();

  Cursor c(data.substr(kPrefixSize, total));
  std::string_view path, method, md;
  std::uint32_t declared_payload = 0;
  Error err;
  if ((err = c.Field("service path", path)) || (err = c.Field("service method", method)) ||
      (err = c.Field("metadata", md)) || (err = c.Length("payload", declared_payload)))
    return {ParseStatus::kError, 0, std::move(err)};
  // D is not trusted: the payload runs to the end of the T bytes.
  out.service_path.assign(path);
  out.service_method.assign(method);
  if (auto e = DecodeMetadata(md, out.metadata)) return {ParseStatus::kError, 0, std::move(e)};

  switch (out.header.CompressNumber()) {
    case std::uint8_t(CompressType::None):
      out.payload.assign(c.Rest());
      break;
    case std::uint8_t(CompressType::Gzip):
      // max_frame limits the unpacked size too, as a small gzip payload can expand far beyond its
      // frame.
      if (auto e = GzipDecompress(c.Rest(), max_frame, out.payload)) return {ParseStatus::kError, 0, std::move(e)};
      break;
    default:
      return {ParseStatus::kError, 0, Error("unsupported compressor")};
  }
  return {ParseStatus::kFrame, size, {}};
}

bool FrameBudget::Take(std::size_t n) {
  std::size_t held = held_.load(std::memory_order_relaxed);
  do {
    // The min keeps the subtraction from wrapping when held is over the limit. With limit 100 and
    // held 70, a request for 40 fails because 30 are left. A lost race reloads held and checks
    // again.
    if (n > limit_ - std::min(held, limit_)) return false;
  } while (!held_.compare_exchange_weak(held, held + n, std::memory_order_relaxed));
  return true;
}

FrameBuffer::FrameBuffer(std::size_t max_frame, std::size_t initial, FrameBudget* budget)
    : max_frame_(max_frame), initial_(std::max(initial, kPrefixSize)), budget_(budget) {}

FrameBuffer::~FrameBuffer() { Free(); }

// Takes at most one frame, so several received together need repeated calls. An error leaves the
// buffer as it is, and another call would meet the same bytes.
ParseResult FrameBuffer::Next(Message& out) {
  ParseResult r = ParseFrame(std::string_view(buf_.get() + begin_, end_ - begin_), max_frame_, out);
  if (r.status == ParseStatus::kFrame) {
    begin_ += r.size;
    need_ = 0;
    if (begin_ == end_) {
      begin_ = end_ = 0;
      // The room of a large frame goes back; the next read starts a buffer of the usual size.
      if (cap_ > initial_) Free();
    }
  } else if (r.status == ParseStatus::kNeedMore) {
    need_ = r.size;
    // A buffer far larger than what it holds (a large frame taken, the start of the next
    // one behind it) shrinks back; otherwise the held bytes move to the front.
    const std::size_t held = end_ - begin_;
    // With initial_ 4096 and cap_ 65536, 100 held bytes shrink the buffer to 4096; 20000 held
    // bytes give a target of 40000, above half of cap_, and are at most moved.
    const std::size_t target = std::max(initial_, 2 * held);
    if (cap_ > initial_ && target <= cap_ / 2) {
      Resize(target);  // shrinking never fails
    } else if (begin_ > 0) {
      std::memmove(buf_.get(), buf_.get() + begin_, held);
      begin_ = 0;
      end_ = held;
    }
  }
  return r;
}

std::pair<char*, std::size_t> FrameBuffer::Space() {
  if (end_ == cap_) {
    std::size_t want = cap_ == 0 ? initial_ : cap_ * 2;
    // Up to the end of the frame being read, and no further than the bytes held justify.
    if (need_ > cap_) want = std::min(want, need_);
    if (!Resize(want)) return {nullptr, 0};
  }
  return {buf_.get() + end_, cap_ - end_};
}

void FrameBuffer::Release() {
  if (Empty()) Free();
}

bool FrameBuffer::Resize(std::size_t n) {
  const std::size_t held = end_ - begin_;
  // Only the growth is charged, and before anything changes, so a refusal leaves the buffer and
  // its bytes intact.
  if (n > cap_ && budget_ && !budget_->Take(n - cap_)) return false;
  // Not zero-filled: only the pages the socket writes become resident.
  auto fresh = std::make_unique_for_overwrite<char[]>(n);
  if (held > 0) std::memcpy(fresh.get(), buf_.get() + begin_, held);
  if (n < cap_ && budget_) budget_->Give(cap_ - n);
  buf_ = std::move(fresh);
  cap_ = n;
  begin_ = 0;
  end_ = held;
  return true;
}

void FrameBuffer::Free() {
  // cap_ is 0 once the room is gone, so a second Free gives nothing back twice.
  if (budget_) budget_->Give(cap_);
  buf_.reset();
  cap_ = 0;
  begin_ = end_ = 0;
}

std::string GzipCompress(std::string_view data) {
  z_stream zs{};
  // 15 + 16 asks zlib for the largest window and a gzip wrapper instead of its own.
  deflateInit2(&zs, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&zs, uLong(data.size())) + 32, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = uInt(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = uInt(out.size());
  // The room from deflateBound lets one Z_FINISH call write the whole stream, so there is no loop.
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

Error GzipDecompress(std::string_view data, std::size_t limit, std::string& out) {
  out.clear();
  z_stream zs{};
  if (inflateInit2(&zs, 15 + 16) != Z_OK) return Error("gzip: cannot start the decoder");
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = uInt(data.size());
  char chunk[16384];
  Error err;
  for (;;) {
    zs.next_out = reinterpret_cast<Bytef*>(chunk);
    zs.avail_out = sizeof(chunk);
    int rc = inflate(&zs, Z_NO_FLUSH);
    std::size_t produced = sizeof(chunk) - zs.avail_out;
    // Checked before the append, so out never grows past limit: with 20000, a first chunk of 16384
    // fits, and a second of 5000 makes 21384 and fails.
    if (out.size() + produced > limit) {
      err = Error(gofmt::Sprintf("rpc frame: decompressed payload exceeds the limit of %v bytes", limit));
      break;
    }
    out.append(chunk, produced);
    if (rc == Z_STREAM_END) {
      if (zs.avail_in == 0) break;
      // Concatenated gzip members are one stream.
      if (inflateReset(&zs) != Z_OK) {
        err = Error("gzip: invalid header");
        break;
      }
      continue;
    }
    if (rc == Z_BUF_ERROR) {  // no progress with room to write: the input ended early
      err = Error("unexpected EOF");
      break;
    }
    if (rc != Z_OK) {
      err = Error(gofmt::Sprintf("gzip: %v", zs.msg ? zs.msg : "invalid data"));
      break;
    }
  }
  // Success and errors both leave the loop through here, so zlib's state is freed either way; a
  // partial payload is not handed out.
  inflateEnd(&zs);
  if (err) out.clear();
  return err;
}

}  // namespace tidedeck::rpc
