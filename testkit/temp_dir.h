#pragma once
// A fresh directory under the system's temporary directory, removed with its contents.

#include <filesystem>
#include <string>

namespace tidedeck::testkit {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  std::string String() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace tidedeck::testkit
