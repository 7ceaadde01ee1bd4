// Record descriptions: names, JSON tags, the MessagePack and JSON plans, Go's %v rendering.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <set>

#include "base/codec/internal.h"

namespace tidedeck::codec::detail {
namespace {

// Callers depend on this not returning: ApplyTags uses its target right after the null check that
// leads here. The precision in the format is needed because a string_view need not end in a zero
// byte.
[[noreturn]] void Misdeclared(const std::string& record, std::string_view what) {
  // A record declaration error; every test that touches the record shows it.
  std::fprintf(stderr, "codec: record %s: %.*s\n", record.c_str(), static_cast<int>(what.size()), what.data());
  std::abort();
}

// "... [with T = tidedeck::micros::task::Task]" (g++) or "... [T = ...]" (clang) → the type.
std::string_view TypeFromPretty(const char* pretty) {
  std::string_view p(pretty);
  // Searched from the end, so an earlier match in the function's signature is passed over. Without
  // a match the whole text is used as the name.
  auto eq = p.rfind("T = ");
  if (eq == std::string_view::npos) return p;
  p.remove_prefix(eq + 4);
  // g++ may list further expansions after a semicolon; otherwise the closing bracket ends the
  // type. If neither is found, substr takes the rest.
  auto end = p.find_first_of(";]");
  return p.substr(0, end);
}

// False for an empty text and for the spellings of an unnamed namespace, {anonymous} or (anonymous
// namespace), which is how SplitTypeName passes over them. A leading digit is not refused.
bool PlainIdentifier(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!(c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  return true;
}

// Splits "a::b::c::Name" into the innermost plain namespace and the name.
void SplitTypeName(std::string_view full, std::string_view& package, std::string_view& name) {
  std::vector<std::string_view> parts;
  std::size_t depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < full.size(); ++i) {
    char c = full[i];
    // A :: inside brackets belongs to a template argument and must not split the name:
    // a::Box<b::C> gives a and Box<b::C>.
    if (c == '<' || c == '(' || c == '{') ++depth;
    if ((c == '>' || c == ')' || c == '}') && depth > 0) --depth;
    if (depth == 0 && c == ':' && i + 1 < full.size() && full[i + 1] == ':') {
      parts.push_back(full.substr(start, i - start));
      start = i + 2;
      ++i;
    }
  }
  parts.push_back(full.substr(start));
  name = parts.back();
  package = "main";
  // Walks outwards from the part just before the name; the i-- > 0 form ends the unsigned count at
  // zero. From a::{anonymous}::Foo the package is a, and with no plain part it stays main.
  for (std::size_t i = parts.size() - 1; i-- > 0;) {
    if (PlainIdentifier(parts[i])) {
      package = parts[i];
      break;
    }
  }
}

void BuildMsgpackPlan(const RecordInfo& r, std::vector<MpEntry>& out) {
  for (const auto& f : r.fields) {
    if (f.embed) {
      // The embedded record's own plan is already flat, so a single level here also covers records
      // embedded in it.
      const auto& sub = PlansOf(*f.type).mp;
      // One equal key is enough to keep the whole embedded record together as a nested map under
      // its own name. The comparison covers only entries placed in out so far, so the declaration
      // order matters.
      bool clash = false;
      for (const auto& s : sub)
        for (const auto& o : out)
          if (o.key == s.key) clash = true;
      if (!clash) {
        // Offsets add up: an embedded record at 16 with a member at 8 gives 24 from the start of
        // the outer record.
        for (const auto& s : sub) out.push_back({s.key, f.offset + s.offset, s.type});
        continue;
      }
    }
    out.push_back({f.name, f.offset, f.type});
  }
}

// Go's encoding/json typeFields: breadth-first over the embedded records, then the
// dominant field for each name (shallowest; a tagged one at equal depth; else none).
struct Candidate {
  std::string_view name;
  bool tagged;
  // Member positions on the way down from the top record. Its length is the embedding depth and
  // its lexicographic order is the declaration order; the two sorts below rely on both.
  std::vector<int> index;
  // Counted from the start of the top record, not from the embedded one that declares the member.
  std::size_t offset;
  const TypeInfo* type;
  bool omit_empty;
};

void BuildJsonPlan(const RecordInfo& top, std::vector<JsonField>& out) {
  struct Pending {
    const RecordInfo* rec;
    std::vector<int> index;
    std::size_t offset;
  };
  std::vector<Pending> current;
  std::vector<Pending> next{{&top, {}, 0}};
  // How often each record is embedded at the level now being walked; next_count gathers the same
  // for the level below, and the two are swapped together with the lists.
  std::map<const RecordInfo*, int> count;
  std::map<const RecordInfo*, int> next_count;
  std::set<const RecordInfo*> visited;
  std::vector<Candidate> fields;

  while (!next.empty()) {
    current.swap(next);
    next.clear();
    count.swap(next_count);
    next_count.clear();
    for (const auto& pending : current) {
      // A record already walked at a shallower level is passed over, as its fields there would win
      // over these anyway.
      if (!visited.insert(pending.rec).second) continue;
      const auto& rf = pending.rec->fields;
      for (std::size_t i = 0; i < rf.size(); ++i) {
        const auto& sf = rf[i];
        std::vector<int> index = pending.index;
        index.push_back(static_cast<int>(i));
        // An embedded record that has a JSON name is not flattened: it becomes a single field
        // under that name.
        if (!sf.json_name.empty() || !sf.embed) {
          bool tagged = !sf.json_name.empty();
          fields.push_back({tagged ? sf.json_name : sf.name, tagged, index, pending.offset + sf.offset, sf.type,
                            sf.omit_empty});
          // A record embedded several times at one level is walked once. The second copy of its
          // field stands in for the others and makes the name ambiguous below, so it cancels out
          // as it would if both were walked.
          if (count[pending.rec] > 1) fields.push_back(fields.back());
          continue;
        }
        const RecordInfo* embedded = &sf.type->record();
        // Queued at the first sighting only; further ones just raise the count.
        if (++next_count[embedded] == 1) next.push_back({embedded, index, pending.offset + sf.offset});
      }
    }
  }

  // Brings equal names together with the strongest candidate first, so that the next loop need
  // look only at the head of each group.
  std::stable_sort(fields.begin(), fields.end(), [](const Candidate& a, const Candidate& b) {
    if (a.name != b.name) return a.name < b.name;
    if (a.index.size() != b.index.size()) return a.index.size() < b.index.size();
    if (a.tagged != b.tagged) return a.tagged;
    return a.index < b.index;
  });
  std::vector<Candidate> kept;
  for (std::size_t i = 0; i < fields.size();) {
    std::size_t j = i + 1;
    while (j < fields.size() && fields[j].name == fields[i].name) ++j;
    // Comparing the first two is enough after the sort. A name x at {0, 0} and {1, 0}, both
    // untagged, is a tie and is dropped; another x at {2} is shallower and wins over both.
    bool ambiguous = j - i > 1 && fields[i].index.size() == fields[i + 1].index.size() &&
                     fields[i].tagged == fields[i + 1].tagged;
    if (!ambiguous) kept.push_back(fields[i]);
    i = j;
  }
  // Back from name order to declaration order: {0, 1}, a member of the first embedded record,
  // comes before {1}.
  std::sort(kept.begin(), kept.end(), [](const Candidate& a, const Candidate& b) { return a.index < b.index; });

  for (const auto& c : kept) {
    JsonField f;
    f.key = c.name;
    f.folded.reserve(c.name.size());
    // Lowers ASCII letters only; bytes of multi-byte characters stay as they are.
    for (char ch : c.name) f.folded += (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
    // Holds the key with its quotes and the colon: id becomes "id": with nothing left to add
    // before the value.
    f.escaped = '"';
    for (char ch : c.name) {
      // Keys are identifiers or tag names; escape what JSON needs, HTML-safe like Go.
      static const char kHex[] = "0123456789abcdef";
      auto u = static_cast<unsigned char>(ch);
      if (u < 0x20 || ch == '<' || ch == '>' || ch == '&' || ch == '"' || ch == '\\') {
        f.escaped += "\\u00";
        f.escaped += kHex[u >> 4];
        f.escaped += kHex[u & 15];
      } else {
        f.escaped += ch;
      }
    }
    f.escaped += "\":";
    f.offset = c.offset;
    f.type = c.type;
    f.omit_empty = c.omit_empty;
    out.push_back(std::move(f));
  }
}

void ApplyTags(RecordInfo& info, const Tags* tags) {
  if (tags == nullptr) return;
  // Applied to all fields before the single tags, which can switch omit_empty on but not off.
  for (auto& f : info.fields)
    if (tags->omit_all()) f.omit_empty = true;
  for (const auto& e : tags->entries()) {
    FieldInfo* target = nullptr;
    // Tags are matched to members by offset. Embedded bases are left out because an empty base can
    // share its offset with a member.
    for (auto& f : info.fields)
      if (f.base_pretty == nullptr && static_cast<std::ptrdiff_t>(f.offset) == e.offset) target = &f;
    if (target == nullptr) Misdeclared(info.go_type, "a tag names a member that is not described");
    std::string_view tag = e.tag;
    // The tag "id,omitempty" gives the name id and one option. In ",omitempty" the name is empty,
    // so BuildJsonPlan falls back to the member's name and treats the field as untagged. Without a
    // comma the whole tag is the name and the option loop does not run.
    auto comma = tag.find(',');
    target->json_name = tag.substr(0, comma);
    if (target->json_name == "-") Misdeclared(info.go_type, "the tag \"-\" is not supported");
    while (comma != std::string_view::npos) {
      // Drops what was just read, comma included. An empty option, as after a trailing comma, also
      // counts as a misdeclaration.
      tag.remove_prefix(comma + 1);
      comma = tag.find(',');
      auto option = tag.substr(0, comma);
      if (option == "omitempty")
        target->omit_empty = true;
      else
        Misdeclared(info.go_type, "only the tag option omitempty is supported");
    }
  }
}

}  // namespace

// The order of steps matters. The type name comes first because a bad tag reports it; the names of
// embedded bases and the tags have to be in place before the plans, which copy them.
const RecordInfo* FinishRecord(const FieldInfo* fields, std::size_t count, const char* pretty_name, const Tags* tags) {
  auto* info = new RecordInfo;  // lives as long as the process
  info->fields.assign(fields, fields + count);
  std::string_view package;
  std::string_view name;
  SplitTypeName(TypeFromPretty(pretty_name), package, name);
  info->name = std::string(name);
  info->go_type = std::string(package) + "." + std::string(name);
  for (auto& f : info->fields) {
    if (f.base_pretty != nullptr) {
      std::string_view base_package;
      // f.name becomes a view into the text behind base_pretty, so that text has to live as long
      // as the record. The base's package is not used.
      SplitTypeName(TypeFromPretty(f.base_pretty), base_package, f.name);
    }
  }
  ApplyTags(*info, tags);
  auto* plans = new Plans;
  BuildMsgpackPlan(*info, plans->mp);
  BuildJsonPlan(*info, plans->json);
  info->plans = plans;
  return info;
}

// Reads with the member's own width and sign, so a one-byte ff comes back as -1 and not 255. Sizes
// other than 1, 2 and 4 are read as eight bytes.
std::int64_t LoadInt(const TypeInfo& t, const void* p) {
  switch (t.size) {
    case 1: return Load<std::int8_t>(p);
    case 2: return Load<std::int16_t>(p);
    case 4: return Load<std::int32_t>(p);
    default: return Load<std::int64_t>(p);
  }
}

std::uint64_t LoadUint(const TypeInfo& t, const void* p) {
  switch (t.size) {
    case 1: return Load<std::uint8_t>(p);
    case 2: return Load<std::uint16_t>(p);
    case 4: return Load<std::uint32_t>(p);
    default: return Load<std::uint64_t>(p);
  }
}

double LoadFloat(const TypeInfo& t, const void* p) {
  return t.size == 4 ? static_cast<double>(Load<float>(p)) : Load<double>(p);
}

// The range is checked before anything is written, so a false return leaves the target as it was.
// For a one-byte target 127 is stored and 128 refused.
bool StoreInt(const TypeInfo& t, void* p, std::int64_t v) {
  switch (t.size) {
    case 1:
      if (v < INT8_MIN || v > INT8_MAX) return false;
      Store(p, static_cast<std::int8_t>(v));
      return true;
    case 2:
      if (v < INT16_MIN || v > INT16_MAX) return false;
      Store(p, static_cast<std::int16_t>(v));
      return true;
    case 4:
      if (v < INT32_MIN || v > INT32_MAX) return false;
      Store(p, static_cast<std::int32_t>(v));
      return true;
    default:
      Store(p, v);
      return true;
  }
}

// Needs an upper bound only, as v cannot be negative; callers have to turn negative numbers away
// before the conversion to unsigned.
bool StoreUint(const TypeInfo& t, void* p, std::uint64_t v) {
  switch (t.size) {
    case 1:
      if (v > UINT8_MAX) return false;
      Store(p, static_cast<std::uint8_t>(v));
      return true;
    case 2:
      if (v > UINT16_MAX) return false;
      Store(p, static_cast<std::uint16_t>(v));
      return true;
    case 4:
      if (v > UINT32_MAX) return false;
      Store(p, static_cast<std::uint32_t>(v));
      return true;
    default:
      Store(p, v);
      return true;
  }
}

void StoreFloat(const TypeInfo& t, void* p, double v) {
  if (t.size != 4) {
    Store(p, v);
    return;
  }
  // Beyond float's range the value becomes an infinity, as Go's float32(x) gives.
  constexpr double kMax = std::numeric_limits<float>::max();
  // A NaN fails both comparisons and reaches the plain cast, which keeps it a NaN.
  if (v > kMax)
    Store(p, std::numeric_limits<float>::infinity());
  else if (v < -kMax)
    Store(p, -std::numeric_limits<float>::infinity());
  else
    Store(p, static_cast<float>(v));
}

std::string GoTypeName(const TypeInfo& t) {
  switch (t.kind) {
    case Kind::Bool: return "bool";
    // An eight-byte Int is reported as "int"; the name "int64" is kept for Fixed64.
    case Kind::Int: return t.size == 1 ? "int8" : t.size == 2 ? "int16" : t.size == 4 ? "int32" : "int";
    case Kind::Uint: return t.size == 1 ? "uint8" : t.size == 2 ? "uint16" : t.size == 4 ? "uint32" : "uint64";
    case Kind::Fixed64: return "int64";
    case Kind::Float: return t.size == 4 ? "float32" : "float64";
    case Kind::String: return "string";
    case Kind::Bytes: return "[]uint8";
    case Kind::List: return "[]" + GoTypeName(*t.elem);
    case Kind::Optional:
      // Go's slices and maps can themselves be nil, so an optional one is named without the
      // pointer star.
      if (t.elem->kind == Kind::List || t.elem->kind == Kind::Map || t.elem->kind == Kind::Bytes)
        return GoTypeName(*t.elem);
      return "*" + GoTypeName(*t.elem);
    case Kind::Map: return "map[" + GoTypeName(*t.key) + "]" + GoTypeName(*t.elem);
    case Kind::Record: return t.record().go_type;
    case Kind::Value: return "interface {}";
  }
  return "?";
}

namespace {
const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

void AppendBase64(std::string& out, const unsigned char* p, std::size_t n) {
  std::size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    // Three bytes form 24 bits, cut into four groups of six. The top group needs no mask because
    // nothing lies above it.
    std::uint32_t v = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
    out += kB64[v >> 18];
    out += kB64[(v >> 12) & 63];
    out += kB64[(v >> 6) & 63];
    out += kB64[v & 63];
  }
  if (n - i == 1) {
    // A single byte fills one group and two bits of the next: "M" is 0x4d, which gives the groups
    // 19 and 16 and so TQ==.
    std::uint32_t v = p[i] << 16;
    out += kB64[v >> 18];
    out += kB64[(v >> 12) & 63];
    out += "==";
  } else if (n - i == 2) {
    std::uint32_t v = (p[i] << 16) | (p[i + 1] << 8);
    out += kB64[v >> 18];
    out += kB64[(v >> 12) & 63];
    out += kB64[(v >> 6) & 63];
    out += '=';
  }
}

// Bytes go to out as soon as they are complete, so after a false return it may hold the part
// decoded before the error.
bool DecodeBase64(std::string_view in, Bytes& out) {
  out.clear();
  std::uint32_t acc = 0;
  int bits = 0;
  int quantum = 0;  // characters in the current group of four, padding included
  int pad = 0;
  for (char c : in) {
    if (c == '\r' || c == '\n') continue;
    // Once padding has begun, nothing but more padding or line breaks may follow.
    if (pad > 0 && c != '=') return false;
    int v;
    if (c >= 'A' && c <= 'Z')
      v = c - 'A';
    else if (c >= 'a' && c <= 'z')
      v = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      v = c - '0' + 52;
    else if (c == '+')
      v = 62;
    else if (c == '/')
      v = 63;
    else if (c == '=') {
      // One character carries six bits, less than a byte, so padding needs at least two before it.
      // This also refuses a further '=' after a completed group, when quantum is back at 0.
      if (quantum < 2) return false;
      ++pad;
      ++quantum;
      if (quantum == 4) quantum = 0;
      continue;
    } else
      return false;
    // Old bits are shifted out at the top without harm, because at most 14 bits are pending at any
    // time. For TQ the value is 19 * 64 + 16 = 1232, and 1232 >> 4 gives 77, the letter M.
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    quantum = (quantum + 1) % 4;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>(acc >> bits));
    }
  }
  // Left-over bits before the padding are accepted, as Go's standard decoder does.
  return quantum == 0;
}

// ---- Go's %v ----

namespace {

void FormatTo(gofmt::Out& out, const gofmt::Directive& directive, bool plus_v, const TypeInfo& t, const void* p);

// Prints bytes as numbers in the caller's format. The cast to unsigned char keeps ff at 255 where
// a signed char would give -1.
void FormatBytesV(gofmt::Out& out, const gofmt::Directive& directive, std::string_view b) {
  out += '[';
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (i) out += ' ';
    gofmt::detail::FormatUnsigned(out, directive, static_cast<unsigned char>(b[i]), "uint8");
  }
  out += ']';
}

// Walks the declared fields and not the flattened plans, so an embedded record prints as a nested
// group in braces, with its type name in front when plus_v is set.
void FormatRecord(gofmt::Out& out, const gofmt::Directive& directive, bool plus_v, const RecordInfo& r, const void* p) {
  out += '{';
  bool first = true;
  for (const auto& f : r.fields) {
    if (!first) out += ' ';
    first = false;
    if (plus_v) {
      out += f.name;
      out += ':';
    }
    FormatTo(out, directive, plus_v, *f.type, static_cast<const char*>(p) + f.offset);
  }
  out += '}';
}

void FormatValueV(gofmt::Out& out, const gofmt::Directive& directive, bool plus_v, const Value& v) {
  using T = Value::Type;
  switch (v.type()) {
    case T::Nil: gofmt::detail::FormatNil(out, directive); return;
    case T::Bool: gofmt::detail::FormatBool(out, directive, v.bool_value()); return;
    case T::Int8:
    case T::Int16:
    case T::Int32:
    case T::Int64: gofmt::detail::FormatSigned(out, directive, v.int_value(), v.TypeName()); return;
    case T::Uint8:
    case T::Uint16:
    case T::Uint32:
    case T::Uint64: gofmt::detail::FormatUnsigned(out, directive, v.uint_value(), v.TypeName()); return;
    case T::Float32: gofmt::detail::FormatFloat(out, directive, v.float_value(), 32); return;
    case T::Float64: gofmt::detail::FormatFloat(out, directive, v.float_value(), 64); return;
    case T::Str: gofmt::detail::FormatString(out, directive, v.bytes()); return;
    case T::Bin:
      if (directive.verb == 'v' || directive.verb == 'd')
        FormatBytesV(out, directive, v.bytes());
      else
        gofmt::detail::FormatBytes(
            out, directive,
            std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(v.bytes().data()), v.bytes().size()));
      return;
    case T::Array: {
      out += '[';
      for (std::size_t i = 0; i < v.array().size(); ++i) {
        if (i) out += ' ';
        FormatValueV(out, directive, plus_v, v.array()[i]);
      }
      out += ']';
      return;
    }
    case T::Map: {
      // Keys are rendered to text before anything is written, because the order depends on that
      // text. The value pointers stay valid as v is not changed meanwhile.
      std::vector<std::pair<std::string, const Value*>> items;
      for (const auto& m : v.map()) {
        std::string k;
        FormatValueV(k, directive, plus_v, m.key);
        items.emplace_back(std::move(k), &m.value);
      }
      // Sorts by the rendered text, so the key 10 comes before 9; equal texts keep their stored
      // order.
      std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      out += "map[";
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += ' ';
        out += items[i].first;
        out += ':';
        FormatValueV(out, directive, plus_v, *items[i].second);
      }
      out += ']';
      return;
    }
  }
}

// State handed through the void pointer of the map's each callback. It borrows pointers from
// FormatTo's frame and must not be kept after that call; first is changed by the callback to place
// the spaces.
struct MapFormatCtx {
  gofmt::Out* out;
  const gofmt::Directive* directive;
  bool plus_v;
  const TypeInfo* type;
  bool first;
};

void FormatTo(gofmt::Out& out, const gofmt::Directive& directive, bool plus_v, const TypeInfo& t, const void* p) {
  switch (t.kind) {
    case Kind::Bool: gofmt::detail::FormatBool(out, directive, Load<bool>(p)); return;
    case Kind::Int: gofmt::detail::FormatSigned(out, directive, LoadInt(t, p), GoTypeName(t)); return;
    case Kind::Fixed64: gofmt::detail::FormatSigned(out, directive, Load<std::int64_t>(p), "int64"); return;
    case Kind::Uint: gofmt::detail::FormatUnsigned(out, directive, LoadUint(t, p), GoTypeName(t)); return;
    case Kind::Float: gofmt::detail::FormatFloat(out, directive, LoadFloat(t, p), t.size * 8); return;
    case Kind::String: gofmt::detail::FormatString(out, directive, *static_cast<const std::string*>(p)); return;
    case Kind::Bytes: {
      const auto& b = *static_cast<const Bytes*>(p);
      if (directive.verb == 'v' || directive.verb == 'd')
        FormatBytesV(out, directive, std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
      else
        gofmt::detail::FormatBytes(out, directive, std::span<const std::uint8_t>(b.data(), b.size()));
      return;
    }
    case Kind::List: {
      out += '[';
      std::size_t n = t.list->size(p);
      for (std::size_t i = 0; i < n; ++i) {
        if (i) out += ' ';
        FormatTo(out, directive, plus_v, *t.elem, t.list->at(p, i));
      }
      out += ']';
      return;
    }
    case Kind::Optional:
      if (!t.opt->has(p)) {
        // An unset optional list or map prints like Go's nil slice or nil map, as an empty pair of
        // brackets and not as nil.
        if (t.elem->kind == Kind::List || t.elem->kind == Kind::Bytes)
          out += "[]";
        else if (t.elem->kind == Kind::Map)
          out += "map[]";
        else
          gofmt::detail::FormatNil(out, directive);
        return;
      }
      // Go marks a pointer to a struct with & and then prints its contents; optionals of other
      // kinds print the bare value here.
      if (t.elem->kind == Kind::Record) out += '&';
      FormatTo(out, directive, plus_v, *t.elem, t.opt->get(p));
      return;
    case Kind::Map: {
      out += "map[";
      MapFormatCtx ctx{&out, &directive, plus_v, &t, true};
      // Entries are printed in the order in which each delivers them; unlike the map of a dynamic
      // Value, they are not sorted here.
      t.map->each(p, &ctx, [](void* c, const void* k, const void* v) {
        auto& x = *static_cast<MapFormatCtx*>(c);
        if (!x.first) *x.out += ' ';
        x.first = false;
        FormatTo(*x.out, *x.directive, x.plus_v, *x.type->key, k);
        *x.out += ':';
        FormatTo(*x.out, *x.directive, x.plus_v, *x.type->elem, v);
      });
      out += ']';
      return;
    }
    case Kind::Record: FormatRecord(out, directive, plus_v, t.record(), p); return;
    case Kind::Value: FormatValueV(out, directive, plus_v, *static_cast<const Value*>(p)); return;
  }
}

}  // namespace

void FormatAny(gofmt::Out& out, const gofmt::Directive& directive, const TypeInfo& type, const void* value) {
  // %+v names the fields; as in Go, the '+' does not reach the numbers inside.
  gofmt::Directive inner = directive;
  bool plus_v = false;
  if (directive.verb == 'v') {
    // The flag moves from the directive to plus_v, which only FormatRecord acts on. Other verbs
    // skip this step, so %+d still shows the sign of the numbers.
    plus_v = directive.plus;
    inner.plus = false;
  }
  FormatTo(out, inner, plus_v, type, value);
}

}  // namespace tidedeck::codec::detail
