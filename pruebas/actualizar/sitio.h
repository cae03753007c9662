// The download site of the update tests: a server on 127.0.0.1 (HTTP or
// HTTPS) that answers files by path, follows "->" entries as redirects and
// counts the requests per path, and the key pair, made at run time, that
// signs what it publishes. No private key is ever stored.
#ifndef KOBREL_PRUEBAS_ACTUALIZAR_SITIO_H_
#define KOBREL_PRUEBAS_ACTUALIZAR_SITIO_H_

#include <openssl/evp.h>

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "comun/base64.h"
#include "comun/hex.h"
#include "comun/resumen.h"
#include "pruebas/red/servidor.h"

namespace pruebas {

// A key pair made now, and signatures with it.
class Firmante {
 public:
  Firmante() {
    EVP_PKEY_CTX* c = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY_keygen_init(c);
    EVP_PKEY_keygen(c, &llave_);
    EVP_PKEY_CTX_free(c);
  }
  ~Firmante() { EVP_PKEY_free(llave_); }
  std::string Publica() const {
    std::string p(32, '\0');
    size_t n = p.size();
    EVP_PKEY_get_raw_public_key(llave_, reinterpret_cast<unsigned char*>(p.data()), &n);
    return p;
  }
  std::string Firmar(std::string_view datos) const {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, llave_);
    std::string f(64, '\0');
    size_t n = f.size();
    EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(f.data()), &n,
                   reinterpret_cast<const unsigned char*>(datos.data()), datos.size());
    EVP_MD_CTX_free(ctx);
    return comun::base64::Codificar(f) + "\n";
  }

 private:
  EVP_PKEY* llave_ = nullptr;
};

// The download site: files by path under /kobrel/, requests counted by path.
class Sitio {
 public:
  // `certificado` and `llave`: PEM files for HTTPS; empty for plain HTTP.
  explicit Sitio(std::string certificado = "", std::string llave = "")
      : esquema_(certificado.empty() ? "http" : "https"), servidor_([this](const pruebas::PeticionRecibida& p) {
          const std::string ruta = p.cabeza.substr(4, p.cabeza.find(' ', 4) - 4);
          std::lock_guard l(m_);
          ++pedidas_[ruta];
          if (auto r = retrasos_.find(ruta); r != retrasos_.end()) {
            const auto espera = r->second;
            m_.unlock();
            std::this_thread::sleep_for(espera);
            m_.lock();
          }
          auto f = archivos_.find(ruta);
          if (f == archivos_.end()) return std::string("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
          if (f->second.starts_with("->")) {
            return "HTTP/1.1 302 Found\r\nLocation: " + f->second.substr(2) + "\r\nContent-Length: 0\r\n\r\n";
          }
          return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(f->second.size()) + "\r\n\r\n" + f->second;
        }, std::move(certificado), std::move(llave)) {}
  void Poner(const std::string& ruta, std::string contenido) {
    std::lock_guard l(m_);
    archivos_[ruta] = std::move(contenido);
  }
  // Answers `ruta` only after `espera`.
  void Retrasar(const std::string& ruta, std::chrono::milliseconds espera) {
    std::lock_guard l(m_);
    retrasos_[ruta] = espera;
  }
  int Pedidas(const std::string& ruta) {
    std::lock_guard l(m_);
    return pedidas_[ruta];
  }
  int Todas() {
    std::lock_guard l(m_);
    int n = 0;
    for (const auto& [r, c] : pedidas_) n += c;
    return n;
  }
  std::string Direccion() const { return servidor_.Base(esquema_) + "/kobrel/"; }

  // Publishes `version` with `programa` as "kobrel 1", its size and hash
  // (or the `tamano` and `sha256` given) in the signed document.
  void Publicar(const Firmante& f, const std::string& version, const std::string& programa,
                const std::string& tamano = "", const std::string& sha256 = "") {
    const std::string ultima = "{\"version\":\"" + version +
                               "\",\"darwin-universal\":{\"archivo\":\"kobrel 1\",\"sha256\":\"" +
                               (sha256.empty() ? comun::hex::Codificar(comun::resumen::Sha256(programa)) : sha256) +
                               "\",\"tamano\":" + (tamano.empty() ? std::to_string(programa.size()) : tamano) + "}}";
    Poner("/kobrel/ultima.json", ultima);
    Poner("/kobrel/ultima.json.firma", f.Firmar(ultima));
    Poner("/kobrel/kobrel%201", programa);
  }

 private:
  std::mutex m_;
  std::map<std::string, std::string> archivos_;
  std::map<std::string, int> pedidas_;
  std::map<std::string, std::chrono::milliseconds> retrasos_;
  std::string esquema_;
  Servidor servidor_;
};

}  // namespace pruebas

#endif  // KOBREL_PRUEBAS_ACTUALIZAR_SITIO_H_
