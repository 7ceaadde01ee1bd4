/*
 * Makes a uniquely named directory with mkdtemp and deletes it with the object.
 */
#include "testkit/temp_dir.h"

#include <cstdlib>
#include <stdexcept>

namespace tidedeck::testkit {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tidedeck-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

}  // namespace tidedeck::testkit
