#pragma once
// Certificates for TLS tests, made with the openssl command in a temporary directory: a test
// certificate authority and a server certificate it signed for the name "localhost" (no IP
// address), so a client that trusts the authority accepts "https://localhost:port" and refuses
// "https://127.0.0.1:port". Removed with the object.

#include <string>

namespace tidedeck::testkit {

class TestCertificates {
 public:
  TestCertificates();
  ~TestCertificates();
  TestCertificates(const TestCertificates&) = delete;
  TestCertificates& operator=(const TestCertificates&) = delete;

  const std::string& CaFile() const { return ca_; }          // the authority's certificate (PEM)
  const std::string& CertFile() const { return cert_; }      // the server's certificate (PEM)
  const std::string& KeyFile() const { return key_; }        // the server's key (PEM)
  const std::string& SelfSignedFile() const { return self_; }  // a lone certificate for "localhost"
  const std::string& SelfSignedKeyFile() const { return self_key_; }

 private:
  std::string dir_, ca_, cert_, key_, self_, self_key_;
};

}  // namespace tidedeck::testkit
