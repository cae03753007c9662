// The AI-program operations of the bridge ("programas", "conectar",
// "desconectar", "vista"), the language they speak and remember, and the
// Cowork plugin left pending while Claude Desktop cannot install plugins.
#include "ajustes/ajustes.h"
#include "cmd/kobrel/listo.h"
#include "cmd/kobrel/programas.h"
#include "comun/json_escritor.h"
#include "conectar/textos.h"
#include "listo/estado.h"

namespace kobrel {
namespace {

// Travels in Hecho's Reiniciar, the place where a finished connection carries its restart hint.
constexpr char kCoworkPendiente[] =
    "Pendiente: Claude Desktop todavía no puede instalar plugins. En cuanto pueda, Kobrel le instala el suyo solo, "
    "sin que hagas nada. Cowork es de los planes de pago de Claude, Pro o Max.";

// The program "cowork" among the statuses, or none.
const conectar::Programa* cowork(const std::vector<conectar::Programa>& programas) {
  // The pointer returned points into the caller's vector, so the callers keep that vector in a
  // named local for as long as they use it.
  for (const auto& p : programas) {
    if (p.Clave == "cowork") return &p;
  }
  return nullptr;
}

// Works for each type that has a conectar::Json overload taking the writer and the value.
template <typename T>
std::string json(const T& valor) {
  comun::json::Escritor w;
  conectar::Json(w, valor);
  return w.Tomar();
}

template <typename T>
std::string jsonDeLista(const std::vector<T>& valores) {
  comun::json::Escritor w;
  w.Lista();
  for (const auto& v : valores) conectar::Json(w, v);
  w.FinLista();
  return w.Tomar();
}

}  // namespace

// The comparison is exact: "EN" or "" falls back to the settings, which are read only in that
// case.
std::string idiomaDe(const std::string& pedido) {
  if (pedido == "en" || pedido == "es") return pedido;
  return idioma();
}

comun::Resultado<void> guardarIdioma(const std::string& lengua) {
  // This is a success, not an error: programasDelPuente passes the request as it came, and a call
  // that names no language must neither fail nor touch the settings.
  if (lengua != "en" && lengua != "es") return {};
  auto a = ajustes::Cambiar([&](ajustes::Ajustes& n) -> comun::Resultado<void> {
    n.Idioma = lengua;
    return {};
  });
  if (!a) return std::unexpected(a.error());
  return {};
}

bool sinOrdenDeClaude(const conectar::Entorno& e, const std::string& lengua) {
  const auto programas = conectar::Programas(e, lengua);
  const conectar::Programa* p = cowork(programas);
  // Another problem, or no "cowork" among the statuses, gives false, and the connection then takes
  // the ordinary path and reports its own failure.
  return p != nullptr && p->Problema == conectar::SinOrdenDePlugins && !p->Conectado;
}

comun::Resultado<bool> coworkApuntado(bool apuntar) {
  auto a = ajustes::LeerOVacios();
  if (!a) return std::unexpected(a.error());
  auto entorno = entornoDeListo(a->Carpeta);
  if (!entorno) return std::unexpected(entorno.error());
  if (apuntar) {
    // Answers true once the mark is written, without reading the state back.
    if (auto r = listo::ApuntarCoworkPendiente(*entorno); !r) return std::unexpected(r.error());
    return true;
  }
  auto estado = listo::LeerEstado(entorno->Estado);
  if (!estado) return std::unexpected(estado.error());
  return estado->CoworkPendiente;
}

comun::Resultado<void> conectarYEnseñar(const conectar::Entorno& e, const std::string& clave,
                                       const std::string& lengua, conectar::Hecho& hecho,
                                       const std::function<comun::Resultado<void>()>& trasConectar) {
  // Has to be worked out before Conectar runs, since afterwards the program would count as
  // connected. A missing status counts as a first time.
  bool primeraDeCowork = false;
  if (clave == "cowork") {
    const auto programas = conectar::Programas(e, lengua);
    const conectar::Programa* p = cowork(programas);
    primeraDeCowork = p == nullptr || !p->Conectado;
  }
  // `hecho` belongs to the caller and is filled through the reference, so what it holds at a
  // failure can still be shown; programasDesdeConsola prints it before the error.
  if (auto r = conectar::Conectar(e, clave, lengua, hecho); !r) return r;
  if (trasConectar) {
    // Runs ahead of the Cowork explanation, so a failure here returns without showing it.
    if (auto r = trasConectar(); !r) return r;
  }
  if (primeraDeCowork) {
    // An empty text keeps the restart hint already in `hecho`.
    if (std::string t = enseñarCowork(); !t.empty()) hecho.Reiniciar = std::move(t);
  }
  return {};
}

comun::Resultado<puente::Objeto> programasDelPuente(const std::string& op, const std::string& programa,
                                                    const std::string& pedido) {
  auto e = entornoReal();
  if (!e) return std::unexpected(e.error());
  const std::string lengua = idiomaDe(pedido);
  if (op == "vista") {
    auto cambios = conectar::Vista(*e, programa, lengua);
    if (!cambios) return std::unexpected(cambios.error());
    return puente::Objeto{{"cambios", jsonDeLista(*cambios)}};
  }
  if (op == "programas") {
    // A failure to read the pending mark is not passed on: it is answered as not pending, so the
    // list of programs still arrives.
    auto pendiente = coworkApuntado(false);
    return puente::Objeto{{"programas", jsonDeLista(conectar::Programas(*e, lengua))},
                          {"cowork", puente::Texto(conectar::Cowork(lengua))},
                          {"preferencias", puente::Texto(conectar::Preferencias(lengua))},
                          {"coworkPendiente", puente::Bool(pendiente && *pendiente)}};
  }
  if (op == "conectar") {
    // Conectar is not called here. The plugin is marked as pending and the answer is still a
    // "hecho", with the explanation as its text, so the caller handles it like a connection.
    if (programa == "cowork" && sinOrdenDeClaude(*e, lengua)) {
      if (auto r = coworkApuntado(true); !r) return std::unexpected(r.error());
      conectar::Hecho pendiente{.Reiniciar = kCoworkPendiente, .listasNulas = true};
      return puente::Objeto{{"hecho", json(pendiente)}};
    }
    conectar::Hecho hecho;
    // Saves `pedido`, not `lengua`: with an empty request `lengua` comes from the settings, and
    // there is nothing new to remember.
    auto r = conectarYEnseñar(*e, programa, lengua, hecho, [&] { return guardarIdioma(pedido); });
    if (!r) return std::unexpected(r.error());
    return puente::Objeto{{"hecho", json(hecho)}};
  }
  if (op == "desconectar") {
    conectar::Hecho hecho;
    // On failure only the error is answered; the partial `hecho` is dropped.
    if (auto r = conectar::Desconectar(*e, programa, hecho); !r) return std::unexpected(r.error());
    return puente::Objeto{{"hecho", json(hecho)}};
  }
  return comun::Falla("el puente no sabe hacer «" + op + "»");
}

}  // namespace kobrel
