/*
 * Fills a table of function pointers from three shared libraries and then initialises libcurl
 * through it. Cargar runs CargarUnaVez a single time and keeps its result, whether table or error.
 * Within that run a Cargador opens the libraries, looks up the names and remembers what went
 * wrong, and the table is handed out only if nothing did.
 */
#include "red/libcurl.h"

#include <dlfcn.h>

#include <mutex>
#include <string>

namespace red {
namespace {

// The libraries by their run-time names: libcurl built on OpenSSL 3.
constexpr const char* kCurl = "libcurl.so.4";
constexpr const char* kSsl = "libssl.so.3";
constexpr const char* kCrypto = "libcrypto.so.3";

// dlerror clears its message once read, so this is called once per failure; a second call would
// get null and the fallback text.
std::string UltimoError() {
  const char* e = ::dlerror();
  return e != nullptr ? e : "error desconocido";
}

class Cargador {
 public:
  // Opens `nombre` (already loaded by libcurl for the OpenSSL ones).
  bool Abrir(void*& manija, const char* nombre) {
    // RTLD_NOW makes unresolved functions fail here rather than in the middle of a request;
    // RTLD_LOCAL keeps these symbols from serving libraries loaded later.
    manija = ::dlopen(nombre, RTLD_NOW | RTLD_LOCAL);
    if (manija == nullptr) error_ = UltimoError();
    return manija != nullptr;
  }
  template <typename F>
  void Tomar(void* manija, F& funcion, const char* nombre) {
    funcion = reinterpret_cast<F>(::dlsym(manija, nombre));
    // The first failure is kept, so later missing names do not overwrite it.
    if (funcion == nullptr && error_.empty()) error_ = UltimoError();
  }
  const std::string& error() const { return error_; }

 private:
  std::string error_;
};

comun::Resultado<const Libcurl*> CargarUnaVez() {
  static Libcurl l;
  Cargador c;
  void* curl = nullptr;
  void* ssl = nullptr;
  void* crypto = nullptr;
  // libcurl goes first because opening it brings in its own OpenSSL; the next two calls then get
  // handles to those same copies. The first failure skips the rest and all lookups.
  if (c.Abrir(curl, kCurl) && c.Abrir(ssl, kSsl) && c.Abrir(crypto, kCrypto)) {
    c.Tomar(curl, l.global_init, "curl_global_init");
    c.Tomar(curl, l.easy_init, "curl_easy_init");
    c.Tomar(curl, l.easy_cleanup, "curl_easy_cleanup");
    c.Tomar(curl, l.easy_reset, "curl_easy_reset");
    c.Tomar(curl, l.easy_setopt, "curl_easy_setopt");
    c.Tomar(curl, l.easy_perform, "curl_easy_perform");
    c.Tomar(curl, l.easy_getinfo, "curl_easy_getinfo");
    c.Tomar(curl, l.slist_append, "curl_slist_append");
    c.Tomar(curl, l.slist_free_all, "curl_slist_free_all");
    c.Tomar(crypto, l.CRYPTO_get_ex_new_index, "CRYPTO_get_ex_new_index");
    c.Tomar(crypto, l.X509_STORE_CTX_get_ex_data, "X509_STORE_CTX_get_ex_data");
    c.Tomar(crypto, l.X509_STORE_CTX_get_error, "X509_STORE_CTX_get_error");
    c.Tomar(ssl, l.SSL_get_ex_data_X509_STORE_CTX_idx, "SSL_get_ex_data_X509_STORE_CTX_idx");
    c.Tomar(ssl, l.SSL_get_SSL_CTX, "SSL_get_SSL_CTX");
    c.Tomar(ssl, l.SSL_CTX_get_ex_data, "SSL_CTX_get_ex_data");
    c.Tomar(ssl, l.SSL_CTX_set_ex_data, "SSL_CTX_set_ex_data");
    c.Tomar(ssl, l.SSL_CTX_set_verify, "SSL_CTX_set_verify");
  }
  if (!c.error().empty()) return comun::Falla("no puedo usar la red: " + c.error());
  if (l.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return comun::Falla("no puedo usar la red: curl_global_init");
  return &l;
}

}  // namespace

comun::Resultado<const Libcurl*> Cargar() {
  // The handles stay open for the process's life.
  static const comun::Resultado<const Libcurl*> cargada = CargarUnaVez();
  return cargada;
}

}  // namespace red
