/*
 * Builds a test authority, a server certificate signed by it and a separate self-signed one by
 * running the openssl command. The order of the steps matters, since signing reads the files the
 * earlier steps left in the directory.
 */
#include "testkit/test_certs.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace tidedeck::testkit {

namespace {

void Openssl(const std::string& dir, const std::string& args) {
  // The shell changes into dir first, so args can use bare file names. Output is discarded; a
  // failure reports only the arguments.
  std::string cmd = "cd '" + dir + "' && openssl " + args + " >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error("openssl failed: " + args);
}

}  // namespace

TestCertificates::TestCertificates() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "tidedeck-certs-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  dir_ = tmpl;
  // -nodes leaves the keys unencrypted, so openssl does not stop to ask for a passphrase.
  const std::string ec = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
  Openssl(dir_, "req -x509 " + ec + " -days 2 -subj '/CN=tidedeck test CA' -keyout ca.key -out ca.pem");
  Openssl(dir_, "req " + ec + " -subj /CN=localhost -keyout server.key -out server.csr");
  // The temporary stream closes at the end of this statement, so the file is complete before
  // openssl reads it below.
  std::ofstream(dir_ + "/ext.cnf") << "subjectAltName=DNS:localhost\n";
  Openssl(dir_, "x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile ext.cnf "
                "-out server.pem");
  Openssl(dir_, "req -x509 " + ec + " -days 2 -subj /CN=localhost -addext subjectAltName=DNS:localhost "
                "-keyout self.key -out self.pem");
  ca_ = dir_ + "/ca.pem";
  cert_ = dir_ + "/server.pem";
  key_ = dir_ + "/server.key";
  self_ = dir_ + "/self.pem";
  self_key_ = dir_ + "/self.key";
}

TestCertificates::~TestCertificates() {
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

}  // namespace tidedeck::testkit
