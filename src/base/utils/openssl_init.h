#pragma once
// OpenSSL without its clean-up at exit. Worker threads are never joined at exit and may still
// free TLS objects then; the library's clean-up would free its locks under them. Call before
// the first TLS context is made; later calls do nothing.

#include <openssl/ssl.h>

namespace tidedeck::utils {

inline void InitOpenSsl() {
  static const bool done = OPENSSL_init_ssl(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;
  (void)done;
}

}  // namespace tidedeck::utils
