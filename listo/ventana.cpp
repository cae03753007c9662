/*
 * Turns the survey's findings into check-box steps, draws the window's pages and carries out the
 * ticked steps. `NuevaVentana` builds the steps; `Empezar` stores the surface and draws the first
 * page; `Atender` turns a button press into a page change, a run or the end. A run goes from
 * `hacer` to a detached thread in `correr`, which does the slow work through `hacerUno` and queues
 * each result back to the surface's thread, where `irA` redraws the whole page from the steps'
 * states. `finDeLaCorrida`, queued last, picks the final page or closes the window unless
 * something failed or is pending.
 */
#include "listo/ventana.h"

#include <algorithm>
#include <thread>
#include <utility>

#include "carpeta/recorrido.h"
#include "comun/formato.h"
#include "comun/rutas.h"
#include "comun/unicode.h"
#include "conectar/textos.h"
#include "listo/copiar.h"
#include "listo/estado.h"
#include "listo/obsidian.h"

namespace listo {

namespace {

using ventanas::Boton;
using ventanas::Elemento;

constexpr char kTitulo[] = "Dejarlo todo listo";
// Shared by the button and the message for an open Obsidian, so the message names the button
// exactly.
constexpr char kReintentar[] = "Volver a intentar lo que falta";

// The first string of each button is the id that `Atender` compares with literals of its own;
// change both together.
const Boton kHacer{"hacer", "Dejarlo todo listo"};
const Boton kVer{"ver", "Ver lo que escribe"};
const Boton kAhoraNo{"ahora-no", "Ahora no"};
const Boton kVolver{"volver", "Volver"};
const Boton kBotonReintentar{"reintentar", kReintentar};
const Boton kSeguir{"seguir", "Seguir"};

Elemento Texto(std::string t) { return {.Tipo = "texto", .Texto = std::move(t)}; }
Elemento Botones(std::vector<Boton> b) { return {.Tipo = "botones", .Botones = std::move(b)}; }

std::string ConPrimera(std::string_view s, char32_t (*cambiar)(char32_t)) {
  if (s.empty()) return "";
  std::size_t i = 0;
  // Decoding moves `i` past the first code point, so the bytes after it are appended untouched: in
  // "única" the first letter takes two bytes and the copy starts at 2.
  const char32_t c = comun::unicode::Decodificar(s, i);
  std::string r;
  comun::unicode::Codificar(cambiar(c), r);
  r.append(s.substr(i));
  return r;
}

// The label of a program's step.
std::string EtiquetaDePrograma(const conectar::Programa& p, bool claudeAbierto) {
  const std::string verbo = p.Conectado ? "lo pongo al día con esta versión de Kobrel" : "lo conecto con Kobrel";
  if (p.Clave == "cowork") {
    std::string t = p.Conectado
                        ? "Cowork: pongo al día el plugin de Kobrel"
                        : "Cowork, solo con Claude Pro o Max: le instalo el plugin de Kobrel, con la orden de Claude";
    if (claudeAbierto) t += ", y Claude Desktop se cierra y se vuelve a abrir para verlo";
    return t + ". Al acabar te enseño Kobrel en sus plugins.";
  }
  if (p.Clave == "claude-desktop" && claudeAbierto) {
    return p.Nombre + ": " + verbo + ", y " +
           "le pido que se cierre y lo vuelvo a abrir: si tiene algo a medias, como una tarea de Cowork, termínalo antes" +
           ".";
  }
  return p.Nombre + ": " + verbo + ".";
}

// The first three of `v`, joined with ", ", and how many more there are.
std::string Primeros(const std::vector<std::string>& v) {
  std::string lista;
  for (std::size_t i = 0; i < v.size() && i < 3; ++i) {
    if (i > 0) lista += ", ";
    lista += v[i];
  }
  if (v.size() > 3) lista += comun::Formato(", y %zu más", v.size() - 3);
  return lista;
}

}  // namespace

// --- Words -------------------------------------------------------------------

std::string mayuscula(std::string_view s) { return ConPrimera(s, comun::unicode::Mayuscula); }
std::string minuscula(std::string_view s) { return ConPrimera(s, comun::unicode::Minuscula); }

// Downloads is matched as the folder itself, Documents and home as the parent. With home /u and
// documents /u/Documents, the path /u/Documents/Notas reads "la carpeta Notas, en Documentos",
// while /u/Documents itself reads "la carpeta Documents, en tu carpeta de inicio". A known folder
// left empty is skipped, and any other place shows just its parent's name after the ellipsis.
std::string paraLeer(const Entorno& e, std::string_view ruta) {
  if (!e.Descargas.empty() && mismaCarpeta(ruta, e.Descargas)) return "Descargas";
  const std::string nombre = comun::rutas::Base(ruta);
  const std::string padre = comun::rutas::Dir(ruta);
  if (!e.Documentos.empty() && mismaCarpeta(padre, e.Documentos)) return "la carpeta " + nombre + ", en Documentos";
  if (!e.Casa.empty() && mismaCarpeta(padre, e.Casa)) return "la carpeta " + nombre + ", en tu carpeta de inicio";
  return "la carpeta " + nombre + ", en …" + "/" + comun::rutas::Base(padre);
}

std::string tamano(const Memoria& m) {
  const std::string cuenta =
      m.Archivos == 1 ? std::string("1 archivo") : comun::Formato("%lld archivos", static_cast<long long>(m.Archivos));
  constexpr std::int64_t kMiB = 1048576;
  if (m.Bytes < kMiB) {
    // Whole kilobytes are rounded down but never shown as 0: 500 bytes read "1 KB", 1048575 bytes
    // "1023 KB". From 1048576 on the size is in megabytes with one decimal, so 1572864 gives "1.5
    // MB".
    return comun::Formato("%s, %lld KB", cuenta.c_str(), static_cast<long long>(std::max<std::int64_t>(1, m.Bytes / 1024)));
  }
  return comun::Formato("%s, %.1f MB", cuenta.c_str(), static_cast<double>(m.Bytes) / static_cast<double>(kMiB));
}

std::string sinPunto(std::string_view s) {
  s = comun::unicode::Recortar(s);
  while (!s.empty() && s.back() == '.') s.remove_suffix(1);
  return std::string(s);
}

// --- Building the window -----------------------------------------------------

Ventana::Ventana(Entorno e, Encontrado f, AlAcabar alAcabar, Esperar esperar)
    : e_(std::move(e)), f_(std::move(f)), alAcabar_(std::move(alAcabar)), esperar_(std::move(esperar)) {}

std::shared_ptr<Ventana> NuevaVentana(Entorno e, Encontrado f, AlAcabar alAcabar, Esperar esperar) {
  // `make_shared` cannot reach the private constructor. The window must be owned by a `shared_ptr`
  // from the start, because `acabar`, `hacer` and `correr` call `shared_from_this`.
  std::shared_ptr<Ventana> v(new Ventana(std::move(e), std::move(f), std::move(alAcabar), std::move(esperar)));
  // The parameters have been moved from; from here on the members must be read instead.
  const Entorno& en = v->e_;
  const Encontrado& f_ = v->f_;
  auto nuevo = [&](std::string id, std::string texto, bool marcado) {
    v->pasos_.push_back(std::make_shared<paso>(paso{.id = std::move(id), .texto = std::move(texto), .marcado = marcado}));
  };

  const std::string kobrel = paraLeer(en, en.Carpeta);
  std::size_t memorias = 0;
  for (const Memoria& m : f_.Memorias) {
    if (m.Grande) {
      v->avisos_.push_back(comun::Formato(
          "%s ocupa más de 1 GB, y no la copio: si es tu memoria, copia tú lo que quieras a tu carpeta de Kobrel, %s.",
          mayuscula(paraLeer(en, m.Ruta)).c_str(), kobrel.c_str()));
      continue;
    }
    std::string texto =
        comun::Formato("Tu memoria anterior, %s (%s): la copio en tu carpeta de Kobrel, %s. La de antes no se toca.",
                       paraLeer(en, m.Ruta).c_str(), tamano(m).c_str(), kobrel.c_str());
    if (m.Git) texto += " Su historial de git no se copia.";
    nuevo("memoria:" + m.Ruta, std::move(texto), false);
    ++memorias;
  }
  // A lone memory starts ticked; with two or more none does, since `Atender` refuses to join them.
  // This must stay before the program steps are added, because `back()` is then still the memory.
  if (memorias == 1) v->pasos_.back()->marcado = true;

  for (const conectar::Programa& p : f_.Programas) {
    if (p.Problema == conectar::SinOrdenDePlugins) continue;
    if (!p.Problema.empty()) {
      v->avisos_.push_back(p.Nombre + ": no lo conecto, porque " + minuscula(p.Problema));
      continue;
    }
    // Cowork starts unticked unless already connected; every other program that gets a step starts
    // ticked.
    nuevo("programa:" + p.Clave, EtiquetaDePrograma(p, f_.ClaudeAbierto), !(p.Clave == "cowork" && !p.Conectado));
  }

  if (f_.Cowork) {
    nuevo("cowork",
          "Cowork, solo con Claude Pro o Max: Claude Desktop todavía no puede instalar plugins. En cuanto pueda, le "
          "instalo el de Kobrel yo solo, sin que hagas nada.",
          false);
  }
  if (f_.Obsidian) {
    if (!f_.ObsidianProblema.empty()) {
      v->avisos_.push_back("Obsidian: " + f_.ObsidianProblema +
                           ". Para abrir tu carpeta de Kobrel en Obsidian, elige «Abrir carpeta como bóveda» en Obsidian.");
    } else {
      nuevo("obsidian", "Obsidian: abrirá tu carpeta de Kobrel la próxima vez. Tus otras bóvedas siguen ahí.", true);
    }
  }
  return v;
}

// --- Pages -------------------------------------------------------------------

Ventana::Pasos Ventana::marcados() const {
  Pasos r;
  for (const auto& p : pasos_) {
    if (p->marcado) r.push_back(p);
  }
  return r;
}

bool Ventana::hecho(std::string_view id) const {
  for (const auto& p : pasos_) {
    if (p->id == id) return p->marcado && p->estado == "hecho";
  }
  return false;
}

bool Ventana::pendiente() const {
  for (const auto& p : marcados()) {
    if (p->estado.empty() || p->estado == "haciendo") return true;
  }
  return false;
}

bool Ventana::fallido() const {
  for (const auto& p : marcados()) {
    if (p->estado == "mal") return true;
  }
  return false;
}

// Needs `l_` set and must run on the surface's thread. The title has to stay the first element,
// because two pages replace its text through `front()`; the notice therefore goes second.
void Ventana::irA(const std::string& pagina) {
  pagina_ = pagina;
  ventanas::Mensaje m{.Tipo = "pagina", .Titulo = kTitulo};
  m.Elementos.push_back({.Tipo = "titulo", .Texto = "Dejo Kobrel listo en tu ordenador"});
  if (!aviso_.empty()) {
    m.Elementos.push_back(Texto(std::move(aviso_)));
    // A moved-from string has no guaranteed content; clearing it makes the notice appear once.
    aviso_.clear();
  }
  auto& el = m.Elementos;
  if (pagina == "inicio") {
    el.push_back(Texto("He encontrado esto:"));
    for (const auto& p : pasos_) el.push_back({.Tipo = "casilla", .Texto = p->texto, .ID = p->id, .Marcado = p->marcado});
    for (const std::string& a : avisos_) el.push_back(Texto(a));
    el.push_back(Botones({kHacer, kVer, kAhoraNo}));
  } else if (pagina == "ver") {
    el.front().Texto = "Lo que escribe en cada sitio";
    std::string memoria;
    std::vector<std::string> programas;
    bool obsidian = false, cowork = false;
    for (const auto& p : marcados()) {
      if (p->id.starts_with("memoria:")) {
        // 8 is the length of "memoria:" and 9, below, that of "programa:"; `hacerUno` cuts the ids
        // the same way.
        memoria = p->id.substr(8);
      } else if (p->id.starts_with("programa:")) {
        programas.push_back(p->id.substr(9));
      } else if (p->id == "obsidian") {
        obsidian = true;
      } else if (p->id == "cowork") {
        cowork = true;
      }
    }
    std::string vista = Vista(e_, f_, memoria, programas, obsidian, cowork);
    if (vista.empty()) vista = "No has marcado nada.";
    el.push_back(Texto("Solo lo que has marcado. Nada se escribe hasta que pulses «Dejarlo todo listo»."));
    el.push_back({.Tipo = "caja", .Texto = std::move(vista), .ID = "vista", .Lineas = 16, .SoloLeer = true});
    el.push_back(Botones({kVolver}));
  } else if (pagina == "haciendo") {
    for (const auto& p : marcados()) {
      el.push_back({.Tipo = "paso", .Texto = p->cuenta.empty() ? p->texto : p->cuenta, .Estado = p->estado});
    }
    // Pending is tested before failed, so the retry button waits until no ticked step is left to
    // do. With all done and none failed there is neither closing text nor button: the end of the
    // run moves on by itself.
    if (pendiente()) {
      el.push_back(Texto("Un momento: lo estoy haciendo."));
      m.Ocupado = true;
    } else if (fallido()) {
      el.push_back(Texto("Lo demás está hecho. Lo que no ha podido, lo dice arriba."));
      el.push_back(Botones({kBotonReintentar, kSeguir}));
    }
  } else if (pagina == "final") {
    el.front().Texto = "Kobrel está listo en tu ordenador";
    for (const auto& p : marcados()) el.push_back({.Tipo = "paso", .Texto = p->cuenta, .Estado = p->estado});
    if (hecho("programa:claude-desktop")) {
      el.push_back(Texto("Claude Desktop ya tiene Kobrel en sus chats. La primera vez que Claude use Kobrel, te pedirá "
                         "permiso: pulsa «Permitir siempre»."));
    }
    if (hecho("programa:cowork")) {
      el.push_back(Texto("Cowork ya tiene el plugin de Kobrel, instalado y activado: te he abierto Claude Desktop en "
                         "Personalización › Plugins."));
    }
    if (hecho("cowork")) {
      el.push_back(Texto("Cowork, pendiente: Claude Desktop todavía no puede instalar plugins. En cuanto pueda, Kobrel "
                         "le instala el suyo solo, sin que hagas nada."));
    }
    el.push_back(Botones({kSeguir}));
  }
  l_->Enviar(m);
}

// --- Events --------------------------------------------------------------------

void Ventana::Empezar(std::shared_ptr<ventanas::Lienzo> lienzo) {
  l_ = std::move(lienzo);
  irA("inicio");
}

void Ventana::Atender(const ventanas::Suceso& s) {
  if (s.Tipo != "boton" || !l_) return;
  // Ticks are read before the button is handled, so both the preview and the run see what is on
  // screen. Reading them on this page alone keeps the set of ticked steps fixed while a run works.
  if (pagina_ == "inicio") {
    for (const auto& p : pasos_) {
      if (auto c = s.Casillas.find(p->id); c != s.Casillas.end()) p->marcado = c->second;
    }
  }
  const std::string& id = s.ID;
  const bool trasFallo = pagina_ == "haciendo" && !pendiente() && fallido();
  if (pagina_ == "inicio" && id == "hacer") {
    const Pasos m = marcados();
    if (m.empty()) {
      acabar();
      return;
    }
    if (std::count_if(m.begin(), m.end(), [](const auto& p) { return p->id.starts_with("memoria:"); }) >= 2) {
      aviso_ = "Marca solo una memoria: no las junto.";
      irA("inicio");
      return;
    }
    hacer();
  } else if (pagina_ == "inicio" && id == "ver") {
    irA("ver");
  } else if (pagina_ == "ver" && id == "volver") {
    irA("inicio");
  } else if ((pagina_ == "inicio" && id == "ahora-no") || ((trasFallo || pagina_ == "final") && id == "seguir")) {
    acabar();
  } else if (trasFallo && id == "reintentar") {
    // `hacer` picks steps with an empty state, so clearing the failed ones repeats those and
    // leaves the finished ones alone.
    for (const auto& p : marcados()) {
      if (p->estado == "mal") {
        p->estado.clear();
        p->cuenta.clear();
      }
    }
    hacer();
  }
}

void Ventana::acabar() {
  const auto self = shared_from_this();  // the surface may drop the last other holder
  AbrirTienda();
  l_->Cerrar();
}

void Ventana::AbrirTienda() {
  // Callers that arrive together wait until the first one finishes. If the action threw, the flag
  // would stay unset and a later call would run it again.
  std::call_once(acabado_, [this] {
    if (alAcabar_) (void)alAcabar_();
  });
}

// --- The run -------------------------------------------------------------------

void Ventana::hacer() {
  Pasos pasos;
  for (const auto& p : marcados()) {
    if (p->estado.empty()) pasos.push_back(p);
  }
  // Changing the page before the thread starts makes a second press find no button to match. The
  // surface is captured here, on its own thread, so `correr` does not read `l_` itself.
  irA("haciendo");
  std::thread([self = shared_from_this(), l = l_, pasos = std::move(pasos)] { self->correr(l, pasos); }).detach();
}

void Ventana::correr(const std::shared_ptr<ventanas::Lienzo>& l, const Pasos& pasos) {
  auto self = shared_from_this();
  std::vector<std::pair<std::string, std::string>> reiniciar;  // step id -> program name
  for (const auto& p : pasos) {
    l->EnHilo([self, p] {
      p->estado = "haciendo";
      self->irA("haciendo");
    });
    auto [texto, fallo] = hacerUno(p->id);
    // Both need Claude Desktop restarted; collecting them lets one restart after the last step
    // serve both.
    if (!fallo && p->id == "programa:claude-desktop") reiniciar.emplace_back(p->id, "Claude Desktop");
    if (!fallo && p->id == "programa:cowork") reiniciar.emplace_back(p->id, "Cowork");
    l->EnHilo([self, p, texto = std::move(texto), fallo = std::move(fallo)] {
      if (fallo) {
        p->estado = "mal";
        p->cuenta = sinPunto(p->texto) + ". No ha podido: " + sinPunto(fallo->Texto()) + ".";
      } else {
        p->estado = "hecho";
        p->cuenta = texto;
      }
      self->irA("haciendo");
    });
  }

  const bool cowork =
      std::any_of(reiniciar.begin(), reiniciar.end(), [](const auto& r) { return r.first == "programa:cowork"; });
  // Asked now rather than taken from the survey, since the person may have opened or closed it
  // meanwhile. If it is closed there is no restart and the accounts stay as they are.
  if (!reiniciar.empty() && e_.Sistema && e_.Sistema->Abierto("claude-desktop")) {
    auto r = e_.Sistema->ReiniciarClaude(e_);
    std::optional<comun::Error> fallo;
    if (!r) fallo = r.error();
    l->EnHilo([self, reiniciar, fallo] {
      for (const auto& [id, nombre] : reiniciar) {
        for (const auto& p : self->pasos_) {
          if (p->id != id) continue;
          if (fallo) {
            p->cuenta = nombre + ": conectado, pero no he podido reiniciar Claude Desktop: " + sinPunto(fallo->Texto()) + ".";
            // The connection itself worked, but marking the step failed brings up the retry
            // button; a retry connects again and then tries the restart once more if Claude
            // Desktop is open.
            p->estado = "mal";
          } else {
            p->cuenta = nombre + ": conectado, y Claude Desktop reiniciado.";
          }
        }
      }
      self->irA("haciendo");
    });
    // The pause comes between the restart and the request to show the plugins page, and blocks
    // this thread, not the window.
    if (cowork && !fallo) {
      if (esperar_) {
        esperar_(kPausaTrasReiniciar);
      } else {
        std::this_thread::sleep_for(kPausaTrasReiniciar);
      }
    }
  }
  // Also reached when Claude Desktop was closed or its restart failed; an error here is dropped
  // and changes no step.
  if (cowork && e_.Sistema) (void)e_.Sistema->MostrarEnClaude();
  // Relies on hand-overs running in the order they were queued, so that it sees the states left by
  // the earlier ones.
  l->EnHilo([self] { self->finDeLaCorrida(); });
}

void Ventana::finDeLaCorrida() {
  // A retry started while this run still restarted Claude Desktop does its
  // own end check.
  if (pendiente() || fallido()) return;
  // Runs of other steps alone, such as a memory or Obsidian, close the window without a final
  // page.
  if (hecho("programa:claude-desktop") || hecho("programa:cowork") || hecho("cowork")) {
    irA("final");
  } else {
    acabar();
  }
}

// Called on the run's thread, so it returns its account or error instead of touching the step. On
// failure the text is empty and the caller words the message.
std::pair<std::string, std::optional<comun::Error>> Ventana::hacerUno(const std::string& id) const {
  if (id.starts_with("memoria:")) {
    auto [t, fallo] = Traer(e_, id.substr(8));
    if (fallo) return {"", fallo};
    // Files left alone are also counted in `Archivos`: 10 listed with 2 in `NoCopiados` report 8.
    // The subtraction is unsigned, so it relies on that.
    std::string texto = comun::Formato("Tu memoria anterior, en tu carpeta de Kobrel: %lld archivos, comprobados uno a uno.",
                                       static_cast<long long>(t.Archivos.size() - t.NoCopiados.size()));
    if (!t.NoCopiados.empty()) {
      texto += comun::Formato(" No he tocado %zu que ya estaban en tu carpeta de Kobrel con otra cosa: %s.",
                              t.NoCopiados.size(), Primeros(t.NoCopiados).c_str());
    }
    if (!t.Hondas.empty()) {
      texto += " No he copiado lo que hay dentro de " + Primeros(t.Hondas) + ": " +
               std::string(carpeta::kDemasiadoHonda) + " y cópialo tú a tu carpeta de Kobrel.";
    }
    return {texto, std::nullopt};
  }
  if (id.starts_with("programa:")) {
    const std::string clave = id.substr(9);
    auto resultado = Conectar(e_, {clave});
    if (auto r = resultado.find(clave); r != resultado.end() && r->second) return {"", r->second};
    std::string nombre = clave;
    for (const conectar::Programa& p : f_.Programas) {
      if (p.Clave == clave) {
        nombre = p.Nombre;
        break;
      }
    }
    return {nombre + ": conectado con Kobrel.", std::nullopt};
  }
  if (id == "obsidian") {
    auto r = Obsidian(e_);
    if (!r) {
      // This error alone is reworded, to tell the person what to close and which button to press;
      // others pass through as they are.
      if (r.error().Es(ErrObsidianAbierto)) {
        return {"", comun::Error("Obsidian está abierto: ciérralo y pulsa «" + std::string(kReintentar) + "»")};
      }
      return {"", r.error()};
    }
    return {"Obsidian: abrirá tu carpeta de Kobrel la próxima vez.", std::nullopt};
  }
  if (id == "cowork") {
    if (auto r = ApuntarCoworkPendiente(e_); !r) return {"", r.error()};
    return {"Cowork: le instalo el plugin de Kobrel en cuanto Claude Desktop pueda, sin que hagas nada.", std::nullopt};
  }
  return {"", comun::Error("no sé hacer esto")};
}

}  // namespace listo
