#include "red/cliente.h"

#include <openssl/x509_vfy.h>

#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "red/explicado.h"
#include "red/libcurl.h"

namespace red {
namespace {

constexpr std::size_t kMaximoCabeceras = std::size_t{1} << 20;

// The loaded library; only reached once a request has loaded it.
const Libcurl& L() { return **Cargar(); }

// What one transfer gathers through libcurl's callbacks.
struct Transferencia {
  const comun::Contexto* ctx = nullptr;
  std::size_t maximo = 0;
  Respuesta respuesta;
  bool cabecerasCompletas = false;
  std::size_t bytesDeCabeceras = 0;
  bool cabecerasDemasiado = false;
  // Certificate verification errors seen in the peer's chain.
  std::vector<int> erroresDeCertificado;
};

char Baja(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool IgualesSinCaso(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return Baja(x) == Baja(y);
         });
}

std::string_view Recortar(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

size_t AlEscribir(char* datos, size_t tam, size_t n, void* usuario) {
  auto* t = static_cast<Transferencia*>(usuario);
  const size_t llegan = tam * n;
  std::string& cuerpo = t->respuesta.cuerpo;
  const size_t caben = t->maximo - cuerpo.size();
  if (llegan > caben) {
    cuerpo.append(datos, caben);
    t->respuesta.excede = true;
    return 0;  // ends the transfer; not a failure (see Enviar)
  }
  cuerpo.append(datos, llegan);
  return llegan;
}

size_t AlRecibirCabecera(char* datos, size_t tam, size_t n, void* usuario) {
  auto* t = static_cast<Transferencia*>(usuario);
  const size_t largo = tam * n;
  t->bytesDeCabeceras += largo;
  if (t->bytesDeCabeceras > kMaximoCabeceras) {
    t->cabecerasDemasiado = true;
    return 0;
  }
  std::string_view linea(datos, largo);
  if (linea.starts_with("HTTP/")) {
    // A new status line (after a 1xx reply too) starts the headers again.
    t->respuesta.cabeceras.clear();
    t->respuesta.razon.clear();
    t->cabecerasCompletas = false;
    const auto espacio = linea.find(' ');
    if (espacio != std::string_view::npos) {
      std::string_view resto = linea.substr(espacio + 1);
      const auto otro = resto.find(' ');
      if (otro != std::string_view::npos) t->respuesta.razon = std::string(Recortar(resto.substr(otro + 1)));
    }
    return largo;
  }
  const std::string_view limpia = Recortar(linea);
  if (limpia.empty()) {
    t->cabecerasCompletas = true;
    // A body announced within the bound gets its room at once: a large
    // download is then never copied while it grows.
    const std::string largoAnunciado = t->respuesta.Cabecera("Content-Length");
    if (!largoAnunciado.empty() && largoAnunciado.size() < 20 &&
        largoAnunciado.find_first_not_of("0123456789") == std::string::npos) {
      const unsigned long long anunciado = std::stoull(largoAnunciado);
      if (anunciado <= t->maximo) t->respuesta.cuerpo.reserve(static_cast<std::size_t>(anunciado));
    }
    return largo;
  }
  const auto dos = limpia.find(':');
  if (dos != std::string_view::npos) {
    t->respuesta.cabeceras.emplace_back(std::string(Recortar(limpia.substr(0, dos))),
                                        std::string(Recortar(limpia.substr(dos + 1))));
  }
  return largo;
}

int AlProgresar(void* usuario, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transferencia*>(usuario);
  return t->ctx->Vigente().has_value() ? 0 : 1;
}

// Index of the SSL_CTX slot that points to the transfer gathering errors.
int IndiceDeTransferencia() {
  static const int indice = L().CRYPTO_get_ex_new_index(CRYPTO_EX_INDEX_SSL_CTX, 0, nullptr, nullptr, nullptr, nullptr);
  return indice;
}

// Records every verification error and lets OpenSSL go on, so that an
// expiry is seen even after a chain or host error. libcurl still fails the
// handshake afterwards: it checks the verification result itself.
int AlVerificar(int bien, X509_STORE_CTX* almacen) {
  if (!bien) {
    auto* ssl = static_cast<SSL*>(L().X509_STORE_CTX_get_ex_data(almacen, L().SSL_get_ex_data_X509_STORE_CTX_idx()));
    if (ssl != nullptr) {
      auto* t = static_cast<Transferencia*>(L().SSL_CTX_get_ex_data(L().SSL_get_SSL_CTX(ssl), IndiceDeTransferencia()));
      if (t != nullptr) t->erroresDeCertificado.push_back(L().X509_STORE_CTX_get_error(almacen));
    }
  }
  return 1;
}

CURLcode AlPrepararTLS(CURL*, void* ssl_ctx, void* usuario) {
  auto* ctx = static_cast<SSL_CTX*>(ssl_ctx);
  L().SSL_CTX_set_ex_data(ctx, IndiceDeTransferencia(), usuario);
  L().SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, AlVerificar);
  return CURLE_OK;
}

bool FueraDePlazo(const std::vector<int>& errores) {
  return std::any_of(errores.begin(), errores.end(), [](int e) {
    return e == X509_V_ERR_CERT_HAS_EXPIRED || e == X509_V_ERR_CERT_NOT_YET_VALID;
  });
}

// A transport failure in Spanish words: libcurl's own English text never
// reaches a person.
std::string CausaDeCurl(CURLcode codigo) {
  switch (codigo) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return "no encuentro el servidor";
    case CURLE_COULDNT_CONNECT: return "el servidor no contesta";
    case CURLE_OPERATION_TIMEDOUT: return "tarda demasiado";
    case CURLE_SSL_CONNECT_ERROR: return "no se ha podido hacer la conexión segura";
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR: return "la conexión se ha cortado";
    case CURLE_PARTIAL_FILE: return "la respuesta ha llegado a medias";
    case CURLE_GOT_NOTHING: return "el servidor no ha contestado nada";
    case CURLE_WEIRD_SERVER_REPLY: return "el servidor contesta algo que no se entiende";
    case CURLE_BAD_CONTENT_ENCODING: return "la respuesta viene comprimida de una forma que no se entiende";
    case CURLE_TOO_MANY_REDIRECTS: return "hay demasiadas redirecciones";
    case CURLE_UNSUPPORTED_PROTOCOL: return "el protocolo de la dirección no vale";
    case CURLE_URL_MALFORMAT: return "la dirección no vale";
    case CURLE_OUT_OF_MEMORY: return "no queda memoria";
    default: return "la conexión ha fallado (error " + std::to_string(static_cast<int>(codigo)) + " de libcurl)";
  }
}

struct Manija {
  CURL* curl = nullptr;
  Manija() : curl(L().easy_init()) {}
  ~Manija() {
    if (curl != nullptr) L().easy_cleanup(curl);
  }
};

// One handle per thread, kept so that its connections are reused.
CURL* ManijaDelHilo() {
  thread_local Manija manija;
  if (manija.curl != nullptr) L().easy_reset(manija.curl);
  return manija.curl;
}

struct ListaDeCabeceras {
  curl_slist* lista = nullptr;
  void Anadir(const std::string& linea) { lista = L().slist_append(lista, linea.c_str()); }
  ~ListaDeCabeceras() { L().slist_free_all(lista); }
};

// Proxies from the environment never serve the loopback addresses.
std::string SinProxy() {
  std::string lista = "localhost,127.0.0.1,::1";
  for (const char* nombre : {"no_proxy", "NO_PROXY"}) {
    if (const char* v = std::getenv(nombre); v != nullptr && *v != '\0') {
      lista = std::string(v) + "," + lista;
      break;
    }
  }
  return lista;
}

}  // namespace

void Iniciar() {
  static std::once_flag una;
  std::call_once(una, [] {
    // A peer that closes mid-write must give EPIPE, not end the process: the
    // TLS layer writes to the socket without MSG_NOSIGNAL.
    struct sigaction actual {};
    if (::sigaction(SIGPIPE, nullptr, &actual) == 0 && actual.sa_handler == SIG_DFL) ::signal(SIGPIPE, SIG_IGN);
  });
}

Cliente::Cliente(Opciones opciones) : opciones_(std::move(opciones)) { Iniciar(); }

namespace {

// How long a transfer may take: the nearer of the client's limit (0: none)
// and the context's deadline, and whether the deadline was the nearer.
struct Plazo {
  long ms = 0;
  bool delContexto = false;
};

Plazo PlazoDeLaTransferencia(std::chrono::milliseconds limite, const comun::Contexto& ctx) {
  Plazo r{static_cast<long>(limite.count()), false};
  if (auto plazo = ctx.Plazo()) {
    const auto queda =
        std::chrono::duration_cast<std::chrono::milliseconds>(*plazo - comun::Contexto::Reloj::now()).count();
    const long resto = std::max<long>(1, static_cast<long>(queda));
    if (r.ms == 0 || resto < r.ms) r = {resto, true};
  }
  return r;
}

// The request's headers, with libcurl's own Expect, Accept and (unless the
// request sets it) Content-Type taken out.
void PonerCabeceras(const Peticion& p, ListaDeCabeceras& cabeceras) {
  bool conTipo = false;
  for (const auto& [nombre, valor] : p.cabeceras) {
    if (IgualesSinCaso(nombre, "Content-Type")) conTipo = true;
    cabeceras.Anadir(valor.empty() ? nombre + ";" : nombre + ": " + valor);
  }
  cabeceras.Anadir("Expect:");
  cabeceras.Anadir("Accept:");
  if (!conTipo) cabeceras.Anadir("Content-Type:");
}

// What every transfer sets: the address, HTTP/1.1 without redirections or
// signals, proxies never for the loopback, the time limit, the callbacks
// that gather into `t`, and the peer verified (with `autoridades` when set).
void PrepararTransferencia(CURL* curl, const Peticion& p, Transferencia& t, const ListaDeCabeceras& cabeceras,
                           const std::string& sinProxy, long limite, const std::string& autoridades) {
  L().easy_setopt(curl, CURLOPT_URL, p.url.c_str());
  L().easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  L().easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  L().easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  L().easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  L().easy_setopt(curl, CURLOPT_NOPROXY, sinProxy.c_str());
  L().easy_setopt(curl, CURLOPT_TIMEOUT_MS, limite);
  L().easy_setopt(curl, CURLOPT_HTTPHEADER, cabeceras.lista);
  L().easy_setopt(curl, CURLOPT_WRITEFUNCTION, AlEscribir);
  L().easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  L().easy_setopt(curl, CURLOPT_HEADERFUNCTION, AlRecibirCabecera);
  L().easy_setopt(curl, CURLOPT_HEADERDATA, &t);
  L().easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  L().easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, AlProgresar);
  L().easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
  L().easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  L().easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  L().easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, AlPrepararTLS);
  L().easy_setopt(curl, CURLOPT_SSL_CTX_DATA, &t);
  if (!autoridades.empty()) L().easy_setopt(curl, CURLOPT_CAINFO, autoridades.c_str());
}

// The method, and the body when there is one.
void PonerMetodo(CURL* curl, const Peticion& p) {
  if (p.cuerpo) {
    L().easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(p.cuerpo->size()));
    L().easy_setopt(curl, CURLOPT_POSTFIELDS, p.cuerpo->data());
    L().easy_setopt(curl, CURLOPT_CUSTOMREQUEST, p.metodo.c_str());
  } else if (p.metodo == "HEAD") {
    L().easy_setopt(curl, CURLOPT_NOBODY, 1L);
  } else {
    L().easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    if (p.metodo != "GET") L().easy_setopt(curl, CURLOPT_CUSTOMREQUEST, p.metodo.c_str());
  }
}

// The status of the reply gathered in `t`, with its reason (the usual one
// when the peer gave none).
void PonerEstado(CURL* curl, Transferencia& t) {
  long estado = 0;
  L().easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &estado);
  t.respuesta.estado = static_cast<int>(estado);
  if (t.respuesta.razon.empty()) t.respuesta.razon = std::string(TextoDeEstado(t.respuesta.estado));
}

// A failed transfer as an error of its kind: the certificate, the secure
// connection, the time (the context's deadline as the context's own
// error), a cancellation, or the transport's cause in words.
comun::Error ErrorDeLaTransferencia(CURLcode codigo, const Transferencia& t, const comun::Contexto& ctx,
                                    const std::string& prefijo, bool limiteDelContexto) {
  const std::string texto = prefijo + CausaDeCurl(codigo);
  switch (codigo) {
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
      return comun::Error(texto, FueraDePlazo(t.erroresDeCertificado) ? &ErrCertificadoFueraDePlazo : &ErrCertificado);
    case CURLE_SSL_CONNECT_ERROR:
      return comun::Error(texto, &ErrSinSeguridad);
    case CURLE_OPERATION_TIMEDOUT:
      if (limiteDelContexto) {
        return comun::Error::Envolver(prefijo + comun::ErrorPlazoVencido().Texto(), comun::ErrorPlazoVencido());
      }
      return comun::Error(texto, &ErrTiempoAgotado);
    case CURLE_ABORTED_BY_CALLBACK: {
      auto vigente = ctx.Vigente();
      const comun::Error causa = vigente ? comun::ErrorCancelado() : vigente.error();
      return comun::Error::Envolver(prefijo + causa.Texto(), causa);
    }
    default:
      if (t.cabecerasDemasiado) return comun::Error(prefijo + "las cabeceras de la respuesta son demasiado largas");
      return comun::Error(texto);
  }
}

}  // namespace

comun::Resultado<Respuesta> Cliente::Enviar(const comun::Contexto& ctx, const Peticion& p) const {
  const std::string prefijo = UrlParaErrores(p.url) + ": ";
  if (auto vigente = ctx.Vigente(); !vigente) {
    return std::unexpected(comun::Error::Envolver(prefijo + vigente.error().Texto(), vigente.error()));
  }
  if (auto cargada = Cargar(); !cargada) return comun::Falla(prefijo + cargada.error().Texto());
  CURL* curl = ManijaDelHilo();
  if (curl == nullptr) return comun::Falla(prefijo + "no se puede preparar la conexión");

  Transferencia t;
  t.ctx = &ctx;
  t.maximo = p.maximoCuerpo;
  const Plazo plazo = PlazoDeLaTransferencia(opciones_.limite, ctx);
  ListaDeCabeceras cabeceras;
  PonerCabeceras(p, cabeceras);
  const std::string sinProxy = SinProxy();
  PrepararTransferencia(curl, p, t, cabeceras, sinProxy, plazo.ms, opciones_.autoridades);
  PonerMetodo(curl, p);

  const CURLcode codigo = L().easy_perform(curl);
  // The handle outlives this call: drop the pointers to this frame.
  L().easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);

  const bool cortadoAdrede = codigo == CURLE_WRITE_ERROR && t.respuesta.excede;
  if (codigo == CURLE_OK || cortadoAdrede) {
    if (!t.erroresDeCertificado.empty()) {
      // libcurl should have refused the peer already; never accept it here.
      const comun::Clase* clase = FueraDePlazo(t.erroresDeCertificado) ? &ErrCertificadoFueraDePlazo : &ErrCertificado;
      return comun::Falla(prefijo + "el certificado del servidor no se verifica", clase);
    }
    PonerEstado(curl, t);
    return std::move(t.respuesta);
  }

  comun::Error error = ErrorDeLaTransferencia(codigo, t, ctx, prefijo, plazo.delContexto);
  // Headers that came whole give the reply, cut short in its body.
  if (t.cabecerasCompletas && !t.cabecerasDemasiado) {
    PonerEstado(curl, t);
    t.respuesta.corte = std::move(error);
    return std::move(t.respuesta);
  }
  return std::unexpected(std::move(error));
}

std::string UrlParaErrores(std::string_view url) {
  const std::size_t esquema = url.find("://");
  const std::size_t inicio = esquema == std::string_view::npos ? 0 : esquema + 3;
  std::size_t arroba = url.rfind('@');
  if (esquema == std::string_view::npos || arroba == std::string_view::npos || arroba < inicio) arroba = 0;
  const std::size_t desde = arroba == 0 ? inicio : arroba + 1;
  url = url.substr(0, std::min(url.find_first_of("?#", desde), url.size()));
  if (arroba == 0) return std::string(url);
  return std::string(url.substr(0, inicio)) + std::string(url.substr(arroba + 1));
}

std::string Respuesta::Cabecera(std::string_view nombre) const {
  for (const auto& [n, v] : cabeceras) {
    if (IgualesSinCaso(n, nombre)) return v;
  }
  return "";
}

std::string Respuesta::LineaDeEstado() const {
  return razon.empty() ? std::to_string(estado) : std::to_string(estado) + " " + razon;
}

}  // namespace red
