// The folder check: which file makes which piece, each piece's text rule, the
// two known folders, and "el resto".
#include <re2/re2.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <set>

#include "carpeta/archivo.h"
#include "carpeta/carpeta.h"
#include "carpeta/clientes.h"
#include "carpeta/lista.h"
#include "carpeta/texto.h"
#include "comun/formato.h"
#include "comun/palabras.h"
#include "comun/rutas.h"
#include "comun/unicode.h"

namespace carpeta {

namespace {

using Lista = std::vector<std::string>;
// Reads a file of the examined folder by its relative path.
using Lector = std::function<comun::Resultado<std::string>(const std::string&)>;
using Regla = Revision (*)(std::string_view);
// The files some piece has taken; the others fall to "el resto".
using Contadas = std::set<std::string>;

const char kHayOtro[] = "Hay otro en %s; Kobrel usa el de la raíz.";
const char kSeLlama[] = "Se llama %s; el nombre es %s, en minúsculas.";
const char kAmbiguo[] = "Hay %d (%s) y ninguno en la raíz: Kobrel no sabe cuál usar. Deja uno, o pon el bueno en la raíz.";
const char kFaltaPerfil[] = "Es lo que Kobrel pone al empezar cada chat: quién eres cuando trabajas. Va en la raíz.";
const char kFaltaQuienSoy[] = "Es quién eres, lo de dentro. Sin él, Kobrel no tiene memoria que guardar.";
const char kFaltaBuzon[] = "Es el buzón donde Kobrel guarda lo que la IA aprende de ti.";
const char kSinCliente[] = "No hay perfil-%s.md: no es el buzón de ningún cliente. Kobrel no lo usa, ni busca en él.";
const char kNombreSinLetras[] = "Para que sea un cliente, el nombre va en letras sin tildes, números y guiones. Así, Kobrel no lo usa.";
const char kNombreConSignos[] = "Para que sea un cliente, el nombre va sin espacios, tildes ni signos: perfil-%s.md. Así, Kobrel no lo usa.";
const char kDentroIlegible[] = "%s no se puede leer: %s.";
const char kDentroNoUTF8[] = "%s no está en UTF-8: se leería con letras rotas.";
const char kNoEsMes[] = "%s no se llama AAAA-MM.md: la bitácora va un archivo por mes.";
const char kIlegible[] = "No se puede leer: %s.";
const char kCarpetaIlegible[] = "%s no se puede leer.";
const char kNoExiste[] = "%s no existe";
const char kNoEsCarpeta[] = "%s no es una carpeta";

const RE2& reNombreDePerfil() {
  static const RE2 re(R"(^perfil-[^/]+\.md$)");
  return re;
}
const RE2& reBuzonDeCliente() {
  static const RE2 re(R"(^aprendizajes-([a-z0-9][a-z0-9-]*)\.md$)");
  return re;
}
const RE2& reMes() {
  static const RE2 re(R"(^\d{4}-(0[1-9]|1[0-2])\.md$)");
  return re;
}

std::string Unidas(const std::vector<const std::string*>& rutas) {
  std::string s;
  for (const std::string* r : rutas) {
    if (!s.empty()) s += ", ";
    s += *r;
  }
  return s;
}

void Anadir(std::vector<std::string>& a, const std::vector<std::string>& b) { a.insert(a.end(), b.begin(), b.end()); }

// The piece called `nombre`, searched in `lista` without regard to case; the
// copy at the root wins.
Pieza pieza(const Lista& lista, const std::string& nombre, bool obligatoria) {
  Pieza p;
  p.Nombre = nombre;
  p.Obligatoria = obligatoria;
  std::vector<const std::string*> halladas;
  for (const std::string& r : lista) {
    if (comun::unicode::IgualesSinCaso(nombreDe(r), nombre)) halladas.push_back(&r);
  }
  std::sort(halladas.begin(), halladas.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
  const std::string* raiz = nullptr;
  for (const std::string* r : halladas) {
    if (r->find('/') == std::string::npos) raiz = r;
  }
  if (raiz != nullptr) {
    p.Ruta = *raiz;
    for (const std::string* r : halladas) {
      if (r != raiz) p.Avisos.push_back(comun::Formato(kHayOtro, r->c_str()));
    }
  } else if (halladas.size() == 1) {
    p.Ruta = *halladas.front();
  } else if (halladas.size() > 1) {
    std::string texto = comun::Formato(kAmbiguo, static_cast<int>(halladas.size()), Unidas(halladas).c_str());
    (obligatoria ? p.Errores : p.Avisos).push_back(std::move(texto));
    return p;
  }
  if (p.Esta() && nombreDe(p.Ruta) != nombre) {
    p.Avisos.push_back(comun::Formato(kSeLlama, std::string(nombreDe(p.Ruta)).c_str(), nombre.c_str()));
  }
  return p;
}

// The base names in `lista`, lower-cased, that match `patron`, once each, in
// byte order.
Lista nombresQue(const Lista& lista, const RE2& patron) {
  Lista nombres;
  for (const std::string& r : lista) {
    std::string nombre = comun::unicode::Minusculas(nombreDe(r));
    if (RE2::PartialMatch(nombre, patron)) nombres.push_back(std::move(nombre));
  }
  std::sort(nombres.begin(), nombres.end());
  nombres.erase(std::unique(nombres.begin(), nombres.end()), nombres.end());
  return nombres;
}

// The warning for a profile file name that is no valid client name.
std::string avisoDeNombre(std::string_view nombre) {
  if (nombre.starts_with("perfil-")) nombre.remove_prefix(7);
  if (nombre.ends_with(".md")) nombre.remove_suffix(3);
  const std::string slug = NombreDeCliente(nombre);
  if (slug.empty()) return kNombreSinLetras;
  return comun::Formato(kNombreConSignos, slug.c_str());
}

// The paths of `lista` at any depth below `carpeta` whose extension is `ext`,
// letter case ignored, in list order.
Lista debajo(const Lista& lista, const std::string& carpeta, std::string_view ext) {
  Lista dentro;
  const std::string prefijo = carpeta + "/";
  for (const std::string& r : lista) {
    if (r.starts_with(prefijo) && comun::unicode::IgualesSinCaso(comun::rutas::Ext(nombreDe(r)), ext)) {
      dentro.push_back(r);
    }
  }
  return dentro;
}

// The summary with the piece's location in front when it is not at the root.
std::string conDonde(const std::string& ruta, const std::string& resumen) {
  const auto barra = ruta.rfind('/');
  if (barra == std::string::npos) return resumen;
  const std::string d = ruta.substr(0, barra);
  if (resumen.empty()) return "en " + d + "/";
  return "en " + d + "/ · " + resumen;
}

// Reads the piece's file and applies its rule.
void revisarArchivo(Pieza& p, const Lector& leer, Regla regla, Contadas& contadas) {
  auto datos = leer(p.Ruta);
  if (!datos) {
    p.Errores.push_back(comun::Formato(kIlegible, comun::Causa(datos.error()).c_str()));
  } else {
    Revision r = regla(*datos);
    p.Resumen = conDonde(p.Ruta, r.resumen);
    Anadir(p.Errores, r.errores);
    Anadir(p.Avisos, r.avisos);
  }
  contadas.insert(p.Ruta);
}

// The check of a file piece after its search: its rule when found, else
// "falta" (with `falta` as its error) for a required piece or "no está".
void revisar(Pieza& p, const Lector& leer, Regla regla, Contadas& contadas, const char* falta = nullptr) {
  if (p.Esta()) return revisarArchivo(p, leer, regla, contadas);
  if (!p.Errores.empty()) return;
  if (p.Obligatoria) {
    p.Resumen = "falta";
    p.Errores.push_back(falta);
  } else {
    p.Resumen = "no está";
  }
}

// Every Markdown file below a known folder is read: warnings for one that
// cannot be read or is not UTF-8.
void revisarDentro(Pieza& p, const Lista& archivos, const Lector& leer, Contadas& contadas) {
  for (const std::string& r : debajo(archivos, p.Ruta, ".md")) {
    contadas.insert(r);
    auto datos = leer(r);
    if (!datos) {
      p.Avisos.push_back(comun::Formato(kDentroIlegible, r.c_str(), comun::Causa(datos.error()).c_str()));
    } else if (!enUTF8(*datos).ok) {
      p.Avisos.push_back(comun::Formato(kDentroNoUTF8, r.c_str()));
    }
  }
}

// Counts the month files directly in the log folder.
void revisarBitacora(Pieza& p, const Lista& archivos) {
  int meses = 0;
  for (const std::string& r : debajo(archivos, p.Ruta, ".md")) {
    if (comun::rutas::Dir(r) != p.Ruta) continue;
    if (RE2::PartialMatch(nombreDe(r), reMes())) {
      ++meses;
    } else {
      p.Avisos.push_back(comun::Formato(kNoEsMes, r.c_str()));
    }
  }
  std::string resumen;
  if (meses == 0 && p.Avisos.empty()) {
    resumen = "vacía";
  } else {
    resumen = meses == 1 ? std::string("1 mes") : comun::Formato("%d meses", meses);
  }
  p.Resumen = conDonde(p.Ruta, resumen);
}

// Everything no other piece took.
Pieza resto(const inventario& inv, const Contadas& contadas, const Lector& leer) {
  Pieza p;
  p.Nombre = "el resto";
  p.Ruta = ".";
  int markdown = 0, otros = 0;
  for (const std::string& r : inv.archivos) {
    if (contadas.contains(r)) continue;
    if (!comun::unicode::IgualesSinCaso(comun::rutas::Ext(nombreDe(r)), ".md")) {
      ++otros;
      continue;
    }
    ++markdown;
    auto datos = leer(r);
    if (!datos) {
      p.Avisos.push_back(comun::Formato(kDentroIlegible, r.c_str(), comun::Causa(datos.error()).c_str()));
    } else if (!enUTF8(*datos).ok) {
      p.Avisos.push_back(comun::Formato(kDentroNoUTF8, r.c_str()));
    }
  }
  for (const std::string& r : inv.ilegibles) p.Avisos.push_back(comun::Formato(kCarpetaIlegible, r.c_str()));
  for (const std::string& r : inv.hondas) {
    p.Avisos.push_back("Kobrel no lee lo que hay dentro de " + r + ": " + std::string(kDemasiadoHonda) + " y lo lee.");
  }
  Lista partes;
  if (markdown == 1) partes.push_back("1 archivo markdown más");
  if (markdown > 1) partes.push_back(comun::Formato("%d archivos markdown más", markdown));
  if (otros == 1) partes.push_back("1 que no es markdown: Kobrel no lo lee");
  if (otros > 1) partes.push_back(comun::Formato("%d que no son markdown: Kobrel no los lee", otros));
  if (partes.empty()) {
    p.Resumen = "nada más";
  } else {
    p.Resumen = partes.size() == 1 ? partes[0] : partes[0] + ", y " + partes[1];
  }
  return p;
}

}  // namespace

int Informe::Errores() const {
  int n = 0;
  for (const Pieza& p : Piezas) n += static_cast<int>(p.Errores.size());
  return n;
}

int Informe::Avisos() const {
  int n = 0;
  for (const Pieza& p : Piezas) n += static_cast<int>(p.Avisos.size());
  return n;
}

comun::Resultado<Informe> Comprobar(const std::string& carpeta) {
  auto abs = comun::rutas::Abs(carpeta);
  if (!abs) return std::unexpected(abs.error());
  struct stat st;
  if (::stat(abs->c_str(), &st) != 0) {
    if (errno == ENOENT) return comun::Falla(comun::Formato(kNoExiste, abs->c_str()));
    return std::unexpected(comun::ErrorDeRuta("stat", *abs, errno));
  }
  if (!S_ISDIR(st.st_mode)) return comun::Falla(comun::Formato(kNoEsCarpeta, abs->c_str()));
  auto inv = inventariar(*abs);
  if (!inv) return std::unexpected(inv.error());

  const std::string raiz = *abs;
  const Lector leer = [&raiz](const std::string& relativa) {
    return LeerDentro(raiz, relativa);
  };
  const Lista& archivos = inv->archivos;
  Contadas contadas;
  Informe informe;
  informe.Ruta = raiz;
  auto& piezas = informe.Piezas;

  const struct {
    const char* nombre;
    Regla regla;
    const char* falta;
  } obligatorias[] = {
      {"perfil.md", revisarPerfil, kFaltaPerfil},
      {"quien-soy.md", revisarQuienSoy, kFaltaQuienSoy},
      {"aprendizajes.md", revisarAprendizajes, kFaltaBuzon},
  };
  for (const auto& o : obligatorias) {
    Pieza p = pieza(archivos, o.nombre, true);
    revisar(p, leer, o.regla, contadas, o.falta);
    piezas.push_back(std::move(p));
  }

  std::set<std::string> clientes;
  for (Cliente& c : clientesEntre(archivos)) clientes.insert(std::move(c.Nombre));
  for (const std::string& nombre : nombresQue(archivos, reNombreDePerfil())) {
    Pieza perfil = pieza(archivos, nombre, false);
    revisar(perfil, leer, revisarPerfil, contadas);
    std::string slug;
    const bool valido = RE2::PartialMatch(nombre, rePerfilDeCliente(), &slug);
    if (perfil.Esta() && !valido) {
      // A name that is no client's gets one suggestion, the client name; the
      // lower-case one would be no client's either.
      const std::string minusculas =
          comun::Formato(kSeLlama, std::string(nombreDe(perfil.Ruta)).c_str(), nombre.c_str());
      std::erase(perfil.Avisos, minusculas);
      perfil.Avisos.push_back(avisoDeNombre(nombre));
    }
    piezas.push_back(std::move(perfil));
    if (valido && clientes.contains(slug)) {
      Pieza buzon = pieza(archivos, "aprendizajes-" + slug + ".md", false);
      if (buzon.Esta() || !buzon.Avisos.empty()) {
        revisar(buzon, leer, revisarAprendizajes, contadas);
        piezas.push_back(std::move(buzon));
      }
    }
  }

  for (const std::string& nombre : nombresQue(archivos, reBuzonDeCliente())) {
    std::string slug;
    RE2::PartialMatch(nombre, reBuzonDeCliente(), &slug);
    if (clientes.contains(slug)) continue;
    Pieza buzon = pieza(archivos, nombre, false);
    revisar(buzon, leer, revisarOpcional, contadas);
    if (buzon.Esta()) buzon.Avisos.push_back(comun::Formato(kSinCliente, slug.c_str()));
    piezas.push_back(std::move(buzon));
  }

  Pieza bitacora = pieza(inv->carpetas, "bitacora", false);
  bitacora.Nombre += "/";
  if (bitacora.Esta()) {
    revisarBitacora(bitacora, archivos);
    revisarDentro(bitacora, archivos, leer, contadas);
  } else {
    bitacora.Resumen = "no está";
  }
  piezas.push_back(std::move(bitacora));

  Pieza instrucciones = pieza(archivos, "instrucciones.md", false);
  revisar(instrucciones, leer, revisarOpcional, contadas);
  piezas.push_back(std::move(instrucciones));

  Pieza rutinas = pieza(inv->carpetas, "rutinas", false);
  rutinas.Nombre += "/";
  if (rutinas.Esta()) {
    const int n = static_cast<int>(debajo(archivos, rutinas.Ruta, ".md").size());
    rutinas.Resumen = conDonde(rutinas.Ruta, n == 1 ? std::string("1 rutina") : comun::Formato("%d rutinas", n));
    revisarDentro(rutinas, archivos, leer, contadas);
  } else {
    rutinas.Resumen = "no está";
  }
  piezas.push_back(std::move(rutinas));

  piezas.push_back(resto(*inv, contadas, leer));
  return informe;
}

}  // namespace carpeta
