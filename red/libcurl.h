// libcurl and the few OpenSSL calls that its TLS layer needs from us,
// loaded when the first request is made rather than when the program
// starts. The program starts anew for every role, and binding libcurl with
// its thirty-odd libraries at every start costs far more than most roles
// ever spend on the network; it also keeps libcurl's own libcrypto apart
// from the one the program carries inside (cmake/estatico.cmake). The TLS
// calls are resolved in the very libssl and libcrypto that libcurl loaded,
// so they act on its objects.
//
// Thread safety: Cargar may be called from any thread; the table it answers
// never changes afterwards.
#ifndef KOBREL_RED_LIBCURL_H_
#define KOBREL_RED_LIBCURL_H_

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "comun/error.h"

namespace red {

struct Libcurl {
  CURLcode (*global_init)(long);
  CURL* (*easy_init)();
  void (*easy_cleanup)(CURL*);
  void (*easy_reset)(CURL*);
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
  CURLcode (*easy_perform)(CURL*);
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
  curl_slist* (*slist_append)(curl_slist*, const char*);
  void (*slist_free_all)(curl_slist*);

  int (*CRYPTO_get_ex_new_index)(int, long, void*, CRYPTO_EX_new*, CRYPTO_EX_dup*, CRYPTO_EX_free*);
  void* (*X509_STORE_CTX_get_ex_data)(const X509_STORE_CTX*, int);
  int (*X509_STORE_CTX_get_error)(const X509_STORE_CTX*);
  int (*SSL_get_ex_data_X509_STORE_CTX_idx)();
  SSL_CTX* (*SSL_get_SSL_CTX)(const SSL*);
  void* (*SSL_CTX_get_ex_data)(const SSL_CTX*, int);
  int (*SSL_CTX_set_ex_data)(SSL_CTX*, int, void*);
  void (*SSL_CTX_set_verify)(SSL_CTX*, int, SSL_verify_cb);
};

// The table, loaded and libcurl initialised on the first call; every later
// call answers the same table or the same error.
comun::Resultado<const Libcurl*> Cargar();

}  // namespace red

#endif  // KOBREL_RED_LIBCURL_H_
