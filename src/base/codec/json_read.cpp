// The JSON reader, after Go's encoding/json input rules: the whole text is checked first, so a
// syntax error changes nothing; then it is decoded into the caller's value.

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "base/codec/internal.h"
#include "base/codec/json.h"

namespace tidedeck::codec::json::detail {
namespace {

using codec::detail::Kind;
using codec::detail::TypeInfo;

// JSON allows just these four blanks. std::isspace would also take vertical tab and form feed, and
// it depends on the locale.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Gives 0 to 15 for a hex digit of either case and -1 for other characters. String() tests for the
// -1 while checking; Hex4() relies on that test and shifts the result in as it is.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Walks JSON text. Check() validates a whole text; on validated text the other members read
// strings and numbers and skip values.
class Cursor {
 public:
  // Holds a view, so the text must outlive the cursor and the views that NumberText() hands out.
  explicit Cursor(std::string_view s) : s_(s) {}

  ::tidedeck::Error Check() {
    SkipSpace();
    if (!Value(0)) return Error();
    SkipSpace();
    // A text holds one value: in `1 2` the cursor stops at offset 2, and the text is refused
    // there.
    if (pos_ < s_.size()) {
      Invalid("after top-level value");
      return Error();
    }
    return {};
  }

  void SkipSpace() {
    while (pos_ < s_.size() && IsSpace(s_[pos_])) ++pos_;
  }
  // Gives '\0' at the end, so the grammar can compare characters without a bounds test. A NUL byte
  // in the text looks the same here; Invalid() tells the two apart by pos_.
  char Peek() const { return pos_ < s_.size() ? s_[pos_] : '\0'; }
  void Advance(std::size_t n = 1) { pos_ += n; }
  std::size_t pos() const { return pos_; }

  // Walks the members of the object at the cursor (validated text): the first call passes the
  // '{', each call reads the next key and its ':', and false means the '}' was passed.
  bool NextMember(std::string& key) {
    // Only the first call can meet a '{' here: after a member's value the cursor stands on a
    // blank, ',' or '}'. The caller must read or skip that value between two calls, or the walk
    // loses its place.
    if (s_[pos_] == '{') ++pos_;
    SkipSpace();
    if (s_[pos_] == '}') {
      ++pos_;
      return false;
    }
    if (s_[pos_] == ',') {
      ++pos_;
      SkipSpace();
    }
    ReadString(key);
    SkipSpace();
    ++pos_;  // ':'
    return true;
  }

  // The same for the elements of an array; the cursor is left at the element.
  bool NextElement() {
    // The character under the cursor decides before blanks are skipped, so callers run SkipSpace()
    // after each element. Otherwise, in `[1 ,2]`, the cursor would rest on the blank, the ','
    // would not be passed, and the next element would be read from the ','.
    char c = s_[pos_];
    if (c == '[' || c == ',') ++pos_;
    SkipSpace();
    if (s_[pos_] == ']') {
      ++pos_;
      return false;
    }
    return true;
  }

  // Skips one value (validated text).
  void Skip() {
    SkipSpace();
    // Runs the checking grammar again just to move pos_. Depth restarts at 0, which cannot hit the
    // limit because the whole text has already passed it.
    Value(0);
  }

  // The number literal at the cursor (validated text).
  std::string_view NumberText() {
    std::size_t start = pos_;
    Number();
    return s_.substr(start, pos_ - start);
  }

  // Reads the string literal at the cursor into out, unescaped; invalid UTF-8 and lone
  // surrogates become U+FFFD, as in Go.
  void ReadString(std::string& out) {
    // Needs the opening quote under the cursor and ends past the closing one. The loop has no end
    // test: it relies on Check() having found the closing quote and complete escapes.
    out.clear();
    ++pos_;  // opening quote
    while (true) {
      char c = s_[pos_];
      if (c == '"') {
        ++pos_;
        return;
      }
      if (c == '\\') {
        char e = s_[pos_ + 1];
        pos_ += 2;
        switch (e) {
          case '"': out += '"'; break;
          case '\\': out += '\\'; break;
          case '/': out += '/'; break;
          case 'b': out += '\b'; break;
          case 'f': out += '\f'; break;
          case 'n': out += '\n'; break;
          case 'r': out += '\r'; break;
          case 't': out += '\t'; break;
          case 'u': {
            char32_t r = Hex4(pos_);
            pos_ += 4;
            if (r >= 0xD800 && r < 0xDC00) {
              if (pos_ + 6 <= s_.size() && s_[pos_] == '\\' && s_[pos_ + 1] == 'u') {
                char32_t lo = Hex4(pos_ + 2);
                if (lo >= 0xDC00 && lo < 0xE000) {
                  r = 0x10000 + ((r - 0xD800) << 10) + (lo - 0xDC00);
                  pos_ += 6;
                } else {
                  r = 0xFFFD;
                }
              } else {
                r = 0xFFFD;
              }
            } else if (r >= 0xDC00 && r < 0xE000) {
              r = 0xFFFD;
            }
            codec::detail::AppendRune(out, r);
            break;
          }
        }
        continue;
      }
      auto b = static_cast<unsigned char>(c);
      if (b < 0x80) {
        // The plain run up to the next quote, escape or multi-byte rune, in one append.
        std::size_t end = pos_ + 1;
        // The closing quote ends the run at the latest, which is why end is not compared with the
        // size.
        for (;; ++end) {
          const auto d = static_cast<unsigned char>(s_[end]);
          if (d == '"' || d == '\\' || d >= 0x80) break;
        }
        out.append(s_.data() + pos_, end - pos_);
        pos_ = end;
        continue;
      }
      std::size_t len;
      char32_t r = codec::detail::DecodeRune(s_, pos_, len);
      // U+FFFD with length 1 marks a byte that is not valid UTF-8. A U+FFFD really present in the
      // text is three bytes long and is copied like other runes.
      if (r == 0xFFFD && len == 1)
        codec::detail::AppendRune(out, 0xFFFD);
      else
        out.append(s_.substr(pos_, len));
      pos_ += len;
    }
  }

 private:
  char32_t Hex4(std::size_t at) const {
    char32_t r = 0;
    for (std::size_t i = 0; i < 4; ++i) r = (r << 4) | static_cast<char32_t>(HexValue(s_[at + i]));
    return r;
  }

  ::tidedeck::Error Error() const { return ::tidedeck::Error(error_); }

  bool Eof() {
    if (error_.empty()) error_ = "unexpected end of JSON input";
    return false;
  }
  // At the end of the text this turns into the end-of-input error, so the cut-off text `{"a"` does
  // not report a bad character. The first message is kept, and it gives the offset, not the
  // character.
  bool Invalid(std::string_view context) {
    if (pos_ >= s_.size()) return Eof();
    if (error_.empty())
      error_ = "invalid character at offset " + std::to_string(pos_) + " " + std::string(context);
    return false;
  }

  // The grammar methods share one contract: true leaves pos_ just past what was read, false means
  // error_ is set and the callers stop at once.
  bool Value(int depth) {
    if (pos_ >= s_.size()) return Eof();
    switch (s_[pos_]) {
      case '{': return Object(depth);
      case '[': return Array(depth);
      case '"': return String();
      case 't': return Literal("true");
      case 'f': return Literal("false");
      case 'n': return Literal("null");
      default:
        if (s_[pos_] == '-' || IsDigit(s_[pos_])) return Number();
        return Invalid("looking for beginning of value");
    }
  }

  bool Nest(int depth) {
    // The outermost bracket comes in with depth 0, so 999 nested ones pass and the 1000th is
    // refused. As Run() checks first, this also bounds the recursion of Decode() and
    // DecodeValue().
    if (depth + 1 >= codec::detail::kMaxDepth) {
      if (error_.empty()) error_ = "exceeded max depth";
      return false;
    }
    return true;
  }

  // Passes the opening bracket; false in `more` for an empty object or array.
  bool Open(int depth, char close, bool& more) {
    if (!Nest(depth)) return false;
    ++pos_;
    SkipSpace();
    more = Peek() != close;
    if (!more) ++pos_;
    return true;
  }

  // After a member or an element: more at ',', done at the closing bracket, else the error.
  bool After(char close, std::string_view context, bool& more) {
    SkipSpace();
    if (Peek() == ',' || Peek() == close) {
      // A ',' sets more, and the caller's loop then demands another member or element. That is how
      // `[1,]` is refused: Value() meets the ']'.
      more = Peek() == ',';
      ++pos_;
      return true;
    }
    return Invalid(context);
  }

  bool Object(int depth) {
    bool more;
    if (!Open(depth, '}', more)) return false;
    while (more) {
      SkipSpace();
      if (Peek() != '"') return Invalid("looking for beginning of object key string");
      if (!String()) return false;
      SkipSpace();
      if (Peek() != ':') return Invalid("after object key");
      ++pos_;
      SkipSpace();
      if (!Value(depth + 1) || !After('}', "after object key:value pair", more)) return false;
    }
    return true;
  }

  bool Array(int depth) {
    bool more;
    if (!Open(depth, ']', more)) return false;
    while (more) {
      SkipSpace();
      if (!Value(depth + 1) || !After(']', "after array element", more)) return false;
    }
    return true;
  }

  bool String() {
    ++pos_;
    while (pos_ < s_.size()) {
      auto c = static_cast<unsigned char>(s_[pos_]);
      if (c == '"') {
        ++pos_;
        return true;
      }
      // Control characters must be written as escapes. Bytes from 0x80 up pass without a UTF-8
      // check; ReadString() replaces the bad ones later.
      if (c < 0x20) return Invalid("in string literal");
      if (c == '\\') {
        ++pos_;
        if (pos_ >= s_.size()) return Eof();
        char e = s_[pos_];
        if (e == 'u') {
          ++pos_;
          for (int i = 0; i < 4; ++i, ++pos_) {
            if (pos_ >= s_.size()) return Eof();
            if (HexValue(s_[pos_]) < 0) return Invalid("in \\u hexadecimal character escape");
          }
          // The four digits are already passed, so the ++pos_ at the end of the loop must not run
          // as well.
          continue;
        }
        if (e != '"' && e != '\\' && e != '/' && e != 'b' && e != 'f' && e != 'n' && e != 'r' && e != 't')
          return Invalid("in string escape code");
      }
      ++pos_;
    }
    return Eof();
  }

  bool Number() {
    if (Peek() == '-') ++pos_;
    if (pos_ >= s_.size()) return Eof();
    // A leading zero ends the integer part: in `012` the number is 0, and the 1 is left for the
    // caller, which refuses it as a stray character.
    if (s_[pos_] == '0') {
      ++pos_;
    } else if (IsDigit(s_[pos_])) {
      while (pos_ < s_.size() && IsDigit(s_[pos_])) ++pos_;
    } else {
      return Invalid("in numeric literal");
    }
    if (Peek() == '.') {
      ++pos_;
      if (pos_ >= s_.size()) return Eof();
      if (!IsDigit(s_[pos_])) return Invalid("after decimal point in numeric literal");
      while (pos_ < s_.size() && IsDigit(s_[pos_])) ++pos_;
    }
    if (Peek() == 'e' || Peek() == 'E') {
      ++pos_;
      if (Peek() == '+' || Peek() == '-') ++pos_;
      if (pos_ >= s_.size()) return Eof();
      if (!IsDigit(s_[pos_])) return Invalid("in exponent of numeric literal");
      while (pos_ < s_.size() && IsDigit(s_[pos_])) ++pos_;
    }
    return true;
  }

  bool Literal(std::string_view word) {
    for (char c : word) {
      if (pos_ >= s_.size()) return Eof();
      if (s_[pos_] != c) return Invalid(std::string("in literal ") + std::string(word));
      ++pos_;
    }
    return true;
  }

  std::string_view s_;
  std::size_t pos_ = 0;
  std::string error_;
};

// Go's strconv.ParseFloat: overflow fails, underflow gives zero or a subnormal.
template <class F>
bool ParseFloatAs(std::string_view text, double& out) {
  // from_chars leaves f alone when the value is out of range, so a second parse has to supply it.
  // Read as a double, 1e400 becomes infinity and fails, while 1e-400 becomes 0 and passes. The
  // copy gives strtod the terminator that a view lacks.
  F f = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), f);
  if (r.ec != std::errc()) {
    // Out of range: strtod tells overflow (infinity) from underflow.
    std::string copy(text);
    if constexpr (std::is_same_v<F, float>)
      f = std::strtof(copy.c_str(), nullptr);
    else
      f = std::strtod(copy.c_str(), nullptr);
    if (std::isinf(f)) return false;
  }
  out = f;
  return true;
}

// bits is the width of the target member: 1e39 is fine for a double but overflows a float and is
// refused. Parsing straight to float also avoids rounding twice.
bool ParseFloat(std::string_view text, int bits, double& out) {
  return bits == 32 ? ParseFloatAs<float>(text, out) : ParseFloatAs<double>(text, out);
}

class Decoder {
 public:
  explicit Decoder(std::string_view text) : text_(text), c_(text) {}

  ::tidedeck::Error Run(const TypeInfo& t, void* into) {
    // The check has to finish before the first write into the caller's value. It leaves the cursor
    // at the end, so decoding starts again with a new one. After a type error the value keeps
    // everything that could be decoded.
    if (auto err = c_.Check()) return err;
    c_ = Cursor(text_);
    Decode(t, into);
    if (!error_.empty()) return ::tidedeck::Error(error_);
    return {};
  }

 private:
  // The JSON kind at the cursor, in Go's words.
  const char* KindHere() const {
    // The first character is enough to tell the kind, provided the text is checked and the blanks
    // before the value are skipped.
    switch (c_.Peek()) {
      case '{': return "object";
      case '[': return "array";
      case '"': return "string";
      case 't':
      case 'f': return "bool";
      case 'n': return "null";
      default: return "number";
    }
  }

  void SaveError(std::string text) {
    if (error_.empty()) error_ = std::move(text);
  }

  // Joins the innermost record's name with the whole path from the top: an error at member id
  // inside member step, whose record type is named Step, reads Step.step.id.
  std::string Where() const {
    std::string w;
    for (std::size_t i = 0; i < path_.size(); ++i) {
      if (i) w += '.';
      w += path_[i];
    }
    return std::string(struct_name_) + "." + w;
  }

  void TypeError(std::string_view what, const TypeInfo& t) {
    if (!error_.empty()) return;
    std::string text = "json: cannot unmarshal " + std::string(what);
    if (!struct_name_.empty())
      text += " into Go struct field " + Where();
    else
      text += " into Go value";
    text += " of type " + codec::detail::GoTypeName(t);
    error_ = std::move(text);
  }

  // Reports the mismatch and skips the value.
  void Mismatch(const TypeInfo& t) {
    // The error is built first because KindHere() looks at the cursor, which Skip() moves.
    TypeError(KindHere(), t);
    c_.Skip();
  }

  void Null(const TypeInfo& t, void* p) {
    c_.Advance(4);
    switch (t.kind) {
      case Kind::Optional: t.opt->reset(p); return;
      case Kind::List: t.list->clear(p); return;
      case Kind::Map: t.map->clear(p); return;
      case Kind::Bytes: static_cast<Bytes*>(p)->clear(); return;
      case Kind::Value: *static_cast<Value*>(p) = Value(); return;
      default: return;  // records and scalars keep their value
    }
  }

  void Decode(const TypeInfo& t, void* p) {
    c_.SkipSpace();
    char ch = c_.Peek();
    // null is taken out before the switch, so the mismatch tests below need not consider it, and
    // an optional is reset instead of filled.
    if (ch == 'n') return Null(t, p);
    switch (t.kind) {
      case Kind::Bool:
        if (ch != 't' && ch != 'f') return Mismatch(t);
        codec::detail::Store(p, ch == 't');
        c_.Advance(ch == 't' ? 4 : 5);
        return;
      case Kind::Int:
      case Kind::Fixed64:
      case Kind::Uint: return DecodeInteger(t, p);
      case Kind::Float: {
        // What remains is a number. NumberText() moves past it before it is parsed, so a failure
        // calls TypeError() alone; Mismatch() expects the cursor to be still on the value.
        if (ch == '"' || ch == '{' || ch == '[' || ch == 't' || ch == 'f') return Mismatch(t);
        double v;
        if (!ParseFloat(c_.NumberText(), t.size * 8, v)) return TypeError("number", t);
        codec::detail::StoreFloat(t, p, v);
        return;
      }
      case Kind::String:
        if (ch != '"') return Mismatch(t);
        c_.ReadString(*static_cast<std::string*>(p));
        return;
      case Kind::Bytes: {
        if (ch != '"') return Mismatch(t);
        std::string text;
        c_.ReadString(text);
        // Decoded aside and moved in on success, so bad base64 leaves the member as it was.
        Bytes bytes;
        if (!codec::detail::DecodeBase64(text, bytes)) {
          SaveError(struct_name_.empty() ? std::string("json: illegal base64 data")
                                         : "json: illegal base64 data in Go struct field " + Where());
          return;
        }
        *static_cast<Bytes*>(p) = std::move(bytes);
        return;
      }
      case Kind::List: {
        if (ch != '[') return Mismatch(t);
        // The old elements go only once the value is known to be an array. An element of the wrong
        // type still takes its place: `[1,"x",3]` read into a list of integers gives three
        // elements, and the error is returned at the end.
        t.list->clear(p);
        while (c_.NextElement()) {
          Decode(*t.elem, t.list->append(p));
          c_.SkipSpace();
        }
        return;
      }
      case Kind::Optional:
        // Go allocates the pointer before it looks at the value.
        Decode(*t.elem, t.opt->emplace(p));
        return;
      case Kind::Map: return DecodeMap(t, p);
      case Kind::Record: return DecodeRecord(t, p);
      case Kind::Value: DecodeValue(*static_cast<Value*>(p)); return;
    }
  }

  void DecodeInteger(const TypeInfo& t, void* p) {
    char ch = c_.Peek();
    if (ch == '"' || ch == '{' || ch == '[' || ch == 't' || ch == 'f') return Mismatch(t);
    std::string_view num = c_.NumberText();
    const char* first = num.data();
    const char* last = first + num.size();
    if (t.kind == Kind::Uint) {
      std::uint64_t v = 0;
      auto r = std::from_chars(first, last, v);
      // from_chars stops at the first character it cannot use, so 1.0 and 1e3 leave r.ptr short of
      // last and are refused, as are values too wide for the member. For unsigned members a minus
      // sign fails at once.
      if (r.ec != std::errc() || r.ptr != last || !codec::detail::StoreUint(t, p, v)) TypeError("number", t);
      return;
    }
    std::int64_t v = 0;
    auto r = std::from_chars(first, last, v);
    if (r.ec != std::errc() || r.ptr != last || !codec::detail::StoreInt(t, p, v)) TypeError("number", t);
  }

  void DecodeMap(const TypeInfo& t, void* p) {
    if (c_.Peek() != '{') return Mismatch(t);
    // The map is not emptied first, so the text's entries are added to those the caller already
    // had; null is what clears it.
    std::string key;
    while (c_.NextMember(key)) {
      codec::detail::MapKey mk;
      bool ok = true;
      const TypeInfo& kt = *t.key;
      if (kt.kind == Kind::String) {
        mk.text = key;
      } else if (kt.kind == Kind::Int) {
        auto r = std::from_chars(key.data(), key.data() + key.size(), mk.i);
        std::int64_t probe = 0;
        // Storing into a spare variable serves as the width test. With one-byte signed keys, "300"
        // parses but does not fit, so its value is skipped and no entry is made.
        ok = r.ec == std::errc() && r.ptr == key.data() + key.size() && codec::detail::StoreInt(kt, &probe, mk.i);
      } else {
        auto r = std::from_chars(key.data(), key.data() + key.size(), mk.u);
        std::uint64_t probe = 0;
        ok = r.ec == std::errc() && r.ptr == key.data() + key.size() && codec::detail::StoreUint(kt, &probe, mk.u);
      }
      if (!ok) {
        TypeError("number", kt);
        c_.Skip();
        continue;
      }
      Decode(*t.elem, t.map->insert(p, mk));
    }
  }

  void DecodeRecord(const TypeInfo& t, void* p) {
    if (c_.Peek() != '{') return Mismatch(t);
    const auto& rec = t.record();
    const auto& fields = codec::detail::PlansOf(t).json;
    std::string_view saved_struct = struct_name_;
    std::string key;
    std::string folded;
    while (c_.NextMember(key)) {
      const codec::detail::JsonField* field = nullptr;
      // All keys are tried exactly before any folding, so an input key ID finds the member ID even
      // when a member id is declared ahead of it. A repeated key decodes into the same member
      // again.
      for (const auto& f : fields)
        if (f.key == key) {
          field = &f;
          break;
        }
      if (field == nullptr) {
        folded.clear();
        for (char ch : key) folded += (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
        for (const auto& f : fields)
          if (f.folded == folded) {
            field = &f;
            break;
          }
      }
      if (field == nullptr) {
        c_.Skip();
        continue;
      }
      struct_name_ = rec.name;
      // path_ holds views, so it takes the key from the plan, not the local buffer. Errors then
      // show the declared spelling even when the input differs in case.
      path_.push_back(field->key);
      Decode(*field->type, static_cast<char*>(p) + field->offset);
      path_.pop_back();
      // Matters when this record is an element of a list or map: an error in a later element must
      // name the record that holds the list, not this one.
      struct_name_ = saved_struct;
    }
  }

  // Each branch assigns v, so nothing of its former content survives. The repeated-key case below
  // depends on that when it reuses a slot.
  void DecodeValue(Value& v) {
    c_.SkipSpace();
    switch (c_.Peek()) {
      case 'n': c_.Advance(4); v = Value(); return;
      case 't': c_.Advance(4); v = Value(true); return;
      case 'f': c_.Advance(5); v = Value(false); return;
      case '"': {
        std::string s;
        c_.ReadString(s);
        v = Value(std::move(s));
        return;
      }
      case '[': {
        v = Value(Value::Array{});
        while (c_.NextElement()) {
          DecodeValue(v.array().emplace_back());
          c_.SkipSpace();
        }
        return;
      }
      case '{': {
        v = Value::MakeMap({});
        std::string key;
        while (c_.NextMember(key)) {
          // A repeated key replaces the earlier value, as in a Go map.
          Value* slot = nullptr;
          for (auto& m : v.map())
            if (m.key.bytes() == key) slot = &m.value;
          if (slot == nullptr) {
            auto& m = v.map().emplace_back();
            m.key = Value(key);
            // The pointer stays good through the recursion, because that call changes this one
            // value and v.map() grows only in this loop.
            slot = &m.value;
          }
          DecodeValue(*slot);
        }
        return;
      }
      default: {
        double d;
        // A number beyond the range of a double, such as 1e400, records the error and leaves nil
        // in its place; the values after it are still read.
        if (!ParseFloat(c_.NumberText(), 64, d)) {
          TypeError("number", codec::detail::kType<double>);
          v = Value();
          return;
        }
        v = Value(d);
        return;
      }
    }
  }

  std::string_view text_;
  Cursor c_;
  std::string error_;
  // Empty until a record's member is entered, which is how TypeError() tells a mismatch at the top
  // from one in a field.
  std::string_view struct_name_;
  std::vector<std::string_view> path_;
};

}  // namespace

::tidedeck::Error UnmarshalFrom(std::string_view text, const TypeInfo& type, void* into) {
  return Decoder(text).Run(type, into);
}

}  // namespace tidedeck::codec::json::detail
