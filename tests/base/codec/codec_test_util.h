/*
 * Gives the codec tests a readable form of bytes, one fully filled record and a second opinion
 * from Python. Hex and Bytes are inverses, so expected bodies can be written as spaced hex pairs.
 * PythonRepack sends bodies through temporary files to a Python process and returns one result for
 * each output line, in input order.
 */
#pragma once
// Helpers of the codec tests.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/codec/msgpack.h"
#include "base/codec/value.h"
#include "base/codec/records.h"

namespace tidedeck::codectest {

inline std::string Hex(std::string_view bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  // The unsigned type matters: a plain char may be negative, and c >> 4 would then index before
  // the table.
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

// "82 a4 4e" → the bytes.
inline std::string Bytes(std::string_view hex) {
  std::string out;
  // Holds the first digit of a pair, or -1 when none is pending. For "a4" it keeps 10, then adds
  // the byte 10 * 16 + 4 = 164. A lone last digit is dropped.
  int nibble = -1;
  for (char c : hex) {
    int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    // Blanks are skipped here, and so is any other character outside 0-9 and a-f, capitals
    // included.
    if (v < 0) continue;
    if (nibble < 0) {
      nibble = v;
    } else {
      out += static_cast<char>(nibble * 16 + v);
      nibble = -1;
    }
  }
  return out;
}

// The keys of a MessagePack map, in order, joined by blanks.
inline std::string MapKeys(std::string_view body) {
  codec::Value v;
  if (codec::msgpack::Decode(body, v)) return "<undecodable>";
  std::string out;
  for (const auto& m : v.map()) {
    if (!out.empty()) out += ' ';
    out += m.key.bytes();
  }
  return out;
}

inline Everything FilledEverything() {
  Everything e;
  e.Flag = true;
  e.I8 = -128;
  e.I16 = 32767;
  // Written as a subtraction because 2147483648 does not fit an int literal, so negating it would
  // give a wider type.
  e.I32 = -2147483647 - 1;
  e.I64 = 1234567890123;
  e.U8 = 255;
  e.U16 = 65535;
  e.U32 = 4294967295u;
  e.U64 = 18446744073709551615ull;
  e.Fixed = -5;
  e.F64 = 3.25;
  e.F32 = 0.1f;
  e.Text = "é中😀 <tag>";
  e.Raw = {0, 1, 0xff};
  e.List = {1, -1, 300};
  e.MaybeList = std::vector<std::string>{"", "b"};
  e.ByName = {{"z", 1}, {"a", -2}};
  e.ById = std::map<std::int64_t, std::string>{{-3, "minus three"}, {7, "seven"}};
  e.Pack = item::ItemPack{1, 2, 3};
  e.Packs = {{4, 5, 6}, {}};
  e.Any = codec::Value::MakeMap({{codec::Value("list"), codec::Value(codec::Value::Array{codec::Value("x"), codec::Value(true), codec::Value()})},
                                 {codec::Value("n"), codec::Value(2.5)}});
  return e;
}

struct PythonResult {
  std::string bytes;  // python's own packing of what it read
  std::string repr;   // python's repr of what it read
};

// Feeds each body to python3-msgpack (Debian's python, not a pyenv shim), which unpacks it,
// packs it again and prints both.
inline std::vector<PythonResult> PythonRepack(const std::vector<std::string>& bodies) {
  std::string dir = ::testing::TempDir();
  // The process id keeps test processes that run side by side from overwriting each other's files.
  std::string input = dir + "/msgpack_in_" + std::to_string(::getpid()) + ".txt";
  std::string script = dir + "/msgpack_check_" + std::to_string(::getpid()) + ".py";
  {
    // The enclosing block closes both streams, which flushes them before Python opens the files.
    std::ofstream in(input);
    for (const auto& b : bodies) {
      std::string h = Hex(b);
      std::erase(h, ' ');
      in << h << "\n";
    }
    std::ofstream py(script);
    // strict_map_key=False is needed for maps with integer keys, such as ById with its -3.
    py << "import sys, msgpack\n"
          "for line in sys.stdin:\n"
          "    obj = msgpack.unpackb(bytes.fromhex(line.strip()), raw=False, strict_map_key=False)\n"
          "    print(msgpack.packb(obj, use_bin_type=True).hex() + '\\t' + repr(obj))\n";
  }
  std::string cmd = "/usr/bin/python3 " + script + " < " + input + " 2>&1";
  std::vector<PythonResult> out;
  FILE* pipe = ::popen(cmd.c_str(), "r");
  if (pipe == nullptr) {
    ADD_FAILURE() << "cannot run " << cmd;
    return out;
  }
  std::string text;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) text.append(buf, n);
  int status = ::pclose(pipe);
  // Both files are removed before the status is looked at, so a failed run leaves none behind.
  std::remove(input.c_str());
  std::remove(script.c_str());
  if (status != 0) {
    ADD_FAILURE() << "python3-msgpack failed (is the Debian package python3-msgpack installed?):\n" << text;
    return out;
  }
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    // The first tab ends the hex part; a tab inside a text cannot be confused with it, as repr
    // prints it escaped.
    auto tab = line.find('\t');
    out.push_back({Bytes(line.substr(0, tab)), tab == std::string::npos ? "" : line.substr(tab + 1)});
  }
  return out;
}

}  // namespace tidedeck::codectest
