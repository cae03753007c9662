// Certificates made at test time with OpenSSL: an authority, and server
// certificates signed by it (or by themselves) for a chosen name and
// validity window, written as PEM files into a folder.
#ifndef KOBREL_PRUEBAS_RED_CERTIFICADOS_H_
#define KOBREL_PRUEBAS_RED_CERTIFICADOS_H_

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <string>

namespace pruebas {

struct ParDeCertificado {
  std::string certificado;  // PEM file
  std::string llave;        // PEM file
};

class Certificados {
 public:
  explicit Certificados(std::string carpeta) : carpeta_(std::move(carpeta)) {
    autoridad_llave_ = EVP_EC_gen("P-256");
    autoridad_ = Hacer("Autoridad de prueba", "", -3600, 86400 * 30, autoridad_llave_, nullptr, nullptr, true);
    Guardar(autoridad_, autoridad_llave_, "autoridad");
  }
  ~Certificados() {
    X509_free(autoridad_);
    EVP_PKEY_free(autoridad_llave_);
  }

  // The authority's certificate file, to be trusted by the client.
  std::string Autoridad() const { return carpeta_ + "/autoridad.pem"; }

  // A server certificate for `nombre` ("IP:127.0.0.1" or "DNS:x"), valid
  // from `desde` to `hasta` seconds from now, signed by the authority or,
  // when `propio`, by itself.
  ParDeCertificado Servidor(const std::string& archivo, const std::string& nombre, long desde, long hasta,
                            bool propio = false) {
    EVP_PKEY* llave = EVP_EC_gen("P-256");
    X509* c = propio ? Hacer("servidor", nombre, desde, hasta, llave, nullptr, nullptr, false)
                     : Hacer("servidor", nombre, desde, hasta, llave, autoridad_, autoridad_llave_, false);
    Guardar(c, llave, archivo);
    X509_free(c);
    EVP_PKEY_free(llave);
    return {carpeta_ + "/" + archivo + ".pem", carpeta_ + "/" + archivo + ".llave"};
  }

 private:
  static X509* Hacer(const std::string& cn, const std::string& san, long desde, long hasta, EVP_PKEY* llave,
                     X509* emisor, EVP_PKEY* llaveEmisor, bool esAutoridad) {
    static long serie = 1;
    X509* c = X509_new();
    X509_set_version(c, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(c), ++serie);
    X509_gmtime_adj(X509_getm_notBefore(c), desde);
    X509_gmtime_adj(X509_getm_notAfter(c), hasta);
    X509_set_pubkey(c, llave);
    X509_NAME* nombre = X509_get_subject_name(c);
    X509_NAME_add_entry_by_txt(nombre, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn.c_str()), -1,
                               -1, 0);
    X509_set_issuer_name(c, emisor ? X509_get_subject_name(emisor) : nombre);
    X509V3_CTX v3;
    X509V3_set_ctx(&v3, emisor ? emisor : c, c, nullptr, nullptr, 0);
    auto extension = [&](int nid, const char* valor) {
      X509_EXTENSION* e = X509V3_EXT_conf_nid(nullptr, &v3, nid, valor);
      X509_add_ext(c, e, -1);
      X509_EXTENSION_free(e);
    };
    extension(NID_basic_constraints, esAutoridad ? "critical,CA:TRUE" : "CA:FALSE");
    if (esAutoridad) extension(NID_key_usage, "critical,keyCertSign,cRLSign");
    if (!san.empty()) extension(NID_subject_alt_name, san.c_str());
    X509_sign(c, llaveEmisor ? llaveEmisor : llave, EVP_sha256());
    return c;
  }

  void Guardar(X509* c, EVP_PKEY* llave, const std::string& archivo) const {
    FILE* f = std::fopen((carpeta_ + "/" + archivo + ".pem").c_str(), "w");
    PEM_write_X509(f, c);
    std::fclose(f);
    f = std::fopen((carpeta_ + "/" + archivo + ".llave").c_str(), "w");
    PEM_write_PrivateKey(f, llave, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(f);
  }

  std::string carpeta_;
  EVP_PKEY* autoridad_llave_ = nullptr;
  X509* autoridad_ = nullptr;
};

}  // namespace pruebas

#endif  // KOBREL_PRUEBAS_RED_CERTIFICADOS_H_
