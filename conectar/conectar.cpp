#include "conectar/conectar.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <set>

#include "comun/archivos.h"
#include "comun/descriptor.h"
#include "comun/rutas.h"
#include "conectar/cowork.h"
#include "conectar/textos.h"

namespace conectar {

using comun::Falla;
using comun::rutas::Unir;

namespace {

valorDelServidor valorDeClaudeCode(const Entorno& e) {
  valorDelServidor v;
  v.type = "stdio";
  v.command = e.Programa;
  v.args = std::vector<std::string>{"mcp"};
  v.env = true;
  return v;
}

valorDelServidor valorSencillo(const Entorno& e) {
  valorDelServidor v;
  v.command = e.Programa;
  v.args = std::vector<std::string>{"mcp"};
  return v;
}

std::vector<definicion> hacerTabla() {
  std::vector<definicion> t;
  t.push_back({"claude-code", "Claude Code", std::string(kReiniciarClaudeCode),
               [](const Entorno& e) { return existe(e.ClaudeDir) || e.EnElPath("claude"); },
               [](const Entorno& e) {
                 Piezas p;
                 servidorJSON json(e.ClaudeJSON, valorDeClaudeCode(e));
                 if (e.Claude) {
                   p.push_back(std::make_unique<ordenClaude>(e, std::move(json)));
                 } else {
                   p.push_back(std::make_unique<servidorJSON>(std::move(json)));
                 }
                 p.push_back(std::make_unique<archivoPropio>(Unir(e.ClaudeDir, "skills", "kobrel", "SKILL.md"),
                                                             [](std::string_view i) { return habilidad(i); }));
                 p.push_back(std::make_unique<listaJSON>(
                     Unir(e.ClaudeDir, "settings.json"), std::vector<std::string>{"permissions", "allow"},
                     std::vector<std::string>{"mcp__kobrel__perfil", "mcp__kobrel__recordar"}));
                 p.push_back(std::make_unique<ganchoClaude>(Unir(e.ClaudeDir, "settings.json"), e.Programa));
                 return p;
               }});
  t.push_back({"codex", "Codex", std::string(kReiniciarCodex),
               [](const Entorno& e) { return existe(e.CodexDir) || e.EnElPath("codex"); },
               [](const Entorno& e) {
                 Piezas p;
                 const std::string toml = tomlDeCodex(e);
                 p.push_back(std::make_unique<bloque>(Unir(e.CodexDir, "config.toml"), true,
                                                      [toml](std::string_view) { return toml; }));
                 p.push_back(std::make_unique<bloque>(Unir(e.CodexDir, "AGENTS.md"), false,
                                                      [](std::string_view i) { return agentesDeCodex(i); }));
                 return p;
               }});
  t.push_back({"cursor", "Cursor", std::string(kReiniciarCursor),
               [](const Entorno& e) {
                 return existe(Unir(e.Casa, ".cursor")) ||
                        (!e.LocalAppData.empty() && existe(Unir(e.LocalAppData, "Programs", "cursor"))) ||
                        (!e.Aplicaciones.empty() && existe(Unir(e.Aplicaciones, "Cursor.app")));
               },
               [](const Entorno& e) {
                 Piezas p;
                 p.push_back(std::make_unique<servidorJSON>(Unir(e.Casa, ".cursor", "mcp.json"), valorSencillo(e)));
                 p.push_back(std::make_unique<archivoPropio>(Unir(e.Casa, ".cursor", "skills", "kobrel", "SKILL.md"),
                                                             [](std::string_view i) { return habilidad(i); }));
                 return p;
               }});
  t.push_back({"claude-desktop", "Claude Desktop", std::string(kReiniciarClaudeDesktop),
               [](const Entorno& e) { return claudeDesktopInstalado(e); },
               [](const Entorno& e) {
                 Piezas p;
                 p.push_back(std::make_unique<servidorJSON>(
                     Unir(ajustesDeClaudeDesktop(e), "claude_desktop_config.json"), valorSencillo(e)));
                 return p;
               }});
  t.push_back({"cowork", "Cowork", std::string(kReiniciarClaudeDesktop) + std::string(kCoworkDePago),
               [](const Entorno& e) { return claudeDesktopInstalado(e); },
               [](const Entorno& e) {
                 Piezas p;
                 p.push_back(std::make_unique<pluginConOrden>(e));
                 return p;
               }});
  return t;
}

std::string dosCifras(int n) {
  char b[8];
  std::snprintf(b, sizeof b, "%02d", n);
  return b;
}

// The backups of one call: one folder per second of the clock, never one
// that an earlier call made.
class Copiador {
 public:
  Copiador(const Entorno& e, std::string_view clave) : e_(e), clave_(clave) {}

  comun::Resultado<std::string> Copiar(const std::string& ruta) {
    bool existe = false;
    auto bytes = leerArchivo(ruta, &existe);
    if (!bytes) return std::unexpected(bytes.error());
    if (!existe) return std::string();
    const auto f = comun::tiempo::Partes(e_.ahora());
    const std::string hora = std::to_string(f.anio) + "-" + dosCifras(f.mes) + "-" + dosCifras(f.dia) + "-" +
                             dosCifras(f.hora) + dosCifras(f.minuto) + dosCifras(f.segundo);
    if (auto r = comun::archivos::CrearCarpetas(e_.Copias, 0700); !r) return std::unexpected(r.error());
    std::string& carpeta = carpetas_[hora];
    const std::string base = comun::rutas::Base(ruta);
    for (int n = 1;; ++n) {
      if (carpeta.empty()) {
        const std::string nombre = clave_ + "-" + hora + (n > 1 ? "-" + std::to_string(n) : "");
        const std::string candidata = Unir(e_.Copias, nombre);
        if (mkdir(candidata.c_str(), 0700) != 0) {
          if (errno == EEXIST) continue;
          return std::unexpected(comun::ErrorDeRuta("mkdir", candidata, errno));
        }
        carpeta = candidata;
      }
      const std::string destino = Unir(carpeta, base);
      const int fd = open(destino.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
      if (fd < 0) {
        if (errno == EEXIST) {  // this call met a second file of that name: a new folder
          carpeta.clear();
          continue;
        }
        return std::unexpected(comun::ErrorDeRuta("open", destino, errno));
      }
      comun::Descriptor d(fd);
      if (auto r = comun::archivos::EscribirTodo(fd, *bytes, destino); !r) return std::unexpected(r.error());
      if (close(d.Soltar()) != 0) return std::unexpected(comun::ErrorDeRuta("close", destino, errno));
      return destino;
    }
  }

 private:
  const Entorno& e_;
  std::string clave_;
  std::map<std::string, std::string> carpetas_;  // second -> folder of this call
};

// A failure in `archivo`, which names it once: the system's errors already
// do, and a whole sentence for the person (one that ends with its period,
// such as how to install the Cowork plugin by hand) needs no path before it.
comun::Error enArchivo(const std::string& archivo, const comun::Error& causa) {
  if (causa.Texto().find(archivo) != std::string::npos || causa.Texto().ends_with('.')) return causa;
  return comun::Error::Envolver(archivo + ": " + causa.Texto(), causa);
}

// What the files of one run held before it changed them, to be put back
// when a later step fails: a run changes all of a program's files, or none.
class Deshacer {
 public:
  // Keeps what `ruta` holds now, once per file; an error when it cannot be
  // read, and then nothing is to be changed in it.
  comun::Resultado<void> Antes(const std::string& ruta) {
    for (const auto& a : antes_) {
      if (a.ruta == ruta) return {};
    }
    Guardado g{.ruta = ruta};
    auto bytes = leerArchivo(ruta, &g.existia);
    if (!bytes) return std::unexpected(bytes.error());
    g.bytes = std::move(*bytes);
    // The folders a write would make on the way, deepest first.
    for (std::string dir = comun::rutas::Dir(ruta); !g.existia && !dir.empty() && dir != "/" && !existe(dir);
         dir = comun::rutas::Dir(dir)) {
      g.carpetasNuevas.push_back(dir);
    }
    antes_.push_back(std::move(g));
    return {};
  }

  // `fallo` with every kept file as it was; a file that cannot be put back
  // is named after it.
  comun::Error Volver(comun::Error fallo) {
    std::string texto = fallo.Texto();
    for (auto a = antes_.rbegin(); a != antes_.rend(); ++a) {
      comun::Resultado<void> r;
      if (a->existia) {
        bool existe = false;
        auto ahora = leerArchivo(a->ruta, &existe);
        if (!ahora || !existe || *ahora != a->bytes) r = escribir(a->ruta, a->bytes);
      } else {
        if (::unlink(a->ruta.c_str()) != 0 && errno != ENOENT && errno != EISDIR) {
          r = std::unexpected(comun::ErrorDeRuta("remove", a->ruta, errno));
        }
        for (const std::string& dir : a->carpetasNuevas) ::rmdir(dir.c_str());
      }
      if (!r) texto += "\n" + formato(kSinVolver, {a->ruta, r.error().Texto()});
    }
    return comun::Error::Envolver(texto, fallo);
  }

 private:
  struct Guardado {
    std::string ruta;
    bool existia = false;
    std::string bytes;
    std::vector<std::string> carpetasNuevas;
  };
  std::vector<Guardado> antes_;
};

}  // namespace

const std::vector<definicion>& tabla() {
  static const std::vector<definicion> t = hacerTabla();
  return t;
}

namespace {

// The row of `clave`, or `plantilla` filled with it.
comun::Resultado<const definicion*> laDefinicion(std::string_view clave, std::string_view plantilla) {
  for (const auto& d : tabla()) {
    if (d.clave == clave) return &d;
  }
  return Falla(formato(plantilla, {clave}));
}

// A piece that is in place and equal to what would be written now: neither
// connecting nor its preview touches it, so its file is not backed up for it.
bool yaAlDia(const pieza& pz, std::string_view idioma) {
  auto p = pz.puesta();
  return p && *p && pz.alDia(idioma);
}

}  // namespace

comun::Resultado<const definicion*> buscarDefinicion(std::string_view clave) {
  return laDefinicion(clave, kNoSabeConectar);
}

std::vector<Programa> Programas(const Entorno& e, std::string_view idioma) {
  std::vector<Programa> lista;
  for (const auto& d : tabla()) {
    Programa p;
    p.Clave = d.clave;
    p.Nombre = d.nombre;
    p.Instalado = d.instalado(e);
    p.Reiniciar = d.reiniciar;
    bool conectado = true, alDia = true;
    for (const auto& pz : d.piezas(e)) {
      const std::string archivo = pz->archivo();
      if (std::find(p.Archivos.begin(), p.Archivos.end(), archivo) == p.Archivos.end()) p.Archivos.push_back(archivo);
      auto puesta = pz->puesta();
      if (!puesta && p.Problema.empty()) p.Problema = puesta.error().Texto();
      const bool enSuSitio = puesta && *puesta;
      if (!pz->nueva()) conectado = conectado && enSuSitio;
      if (alDia) alDia = enSuSitio && pz->alDia(idioma);
    }
    p.Conectado = conectado && p.Problema.empty();
    p.AlDia = alDia && p.Conectado;
    lista.push_back(std::move(p));
  }
  return lista;
}

comun::Resultado<std::vector<Cambio>> Vista(const Entorno& e, std::string_view clave, std::string_view idioma) {
  auto d = buscarDefinicion(clave);
  if (!d) return std::unexpected(d.error());
  std::vector<Cambio> cambios;
  const Piezas piezas = (*d)->piezas(e);
  for (const auto& pz : piezas) {
    if (auto p = pz->puesta(); !p) return std::unexpected(p.error());
  }
  // A file that connecting makes for one piece is there for the pieces
  // after it: they are added to it, as the run will say.
  std::set<std::string> creados;
  for (const auto& pz : piezas) {
    if (yaAlDia(*pz, idioma)) continue;
    Cambio c = pz->vista(idioma);
    if (c.Que == "Se crea" && !creados.insert(c.Archivo).second) c.Que = "Se añade";
    cambios.push_back(std::move(c));
  }
  return cambios;
}

// The changes of one connect or disconnect, all or none: before a file's
// first change its backup copy is made and what it holds is kept, and a step
// that fails puts back what the steps before it changed.
class Cambiando {
 public:
  Cambiando(const Entorno& e, std::string_view clave, Hecho& hecho) : copiador_(e, clave), hecho_(hecho) {}

  comun::Resultado<void> Antes(const std::string& archivo) {
    if (!vistos_.insert(archivo).second) return {};
    auto copia = copiador_.Copiar(archivo);
    if (!copia) return std::unexpected(comun::Error::Envolver(formato(kSinCopia, {archivo, copia.error().Texto()}), copia.error()));
    if (!copia->empty()) hecho_.Copias.push_back(*copia);
    if (auto r = deshacer_.Antes(archivo); !r) {
      return std::unexpected(comun::Error::Envolver(formato(kSinCopia, {archivo, r.error().Texto()}), r.error()));
    }
    return {};
  }

  std::unexpected<comun::Error> Fallar(comun::Error fallo) {
    hecho_.Cambios.clear();
    return std::unexpected(deshacer_.Volver(std::move(fallo)));
  }

 private:
  Copiador copiador_;
  Deshacer deshacer_;
  Hecho& hecho_;
  std::set<std::string> vistos_;
};

comun::Resultado<void> Conectar(const Entorno& e, std::string_view clave, std::string_view idioma, Hecho& hecho) {
  hecho = Hecho{};
  auto d = buscarDefinicion(clave);
  if (!d) return std::unexpected(d.error());
  hecho.Programa = (*d)->nombre;
  hecho.Reiniciar = (*d)->reiniciar;
  const Piezas piezas = (*d)->piezas(e);
  for (const auto& pz : piezas) {
    if (auto p = pz->puesta(); !p) return std::unexpected(p.error());
  }
  Cambiando cambiando(e, clave, hecho);
  for (const auto& pz : piezas) {
    if (yaAlDia(*pz, idioma)) continue;
    const std::string archivo = pz->archivo();
    if (auto r = cambiando.Antes(archivo); !r) return cambiando.Fallar(r.error());
    // The change shows what is now in place, and says what was done as the
    // file stood before: a file made now "Se crea", not "Se pone al día".
    std::string que = pz->vista(idioma).Que;
    if (auto r = pz->poner(idioma); !r) return cambiando.Fallar(enArchivo(archivo, r.error()));
    hecho.Cambios.push_back(pz->vista(idioma));
    hecho.Cambios.back().Que = std::move(que);
  }
  return {};
}

comun::Resultado<void> Desconectar(const Entorno& e, std::string_view clave, Hecho& hecho) {
  hecho = Hecho{};
  auto d = laDefinicion(clave, kNoSabeDesconectar);
  if (!d) return std::unexpected(d.error());
  hecho.Programa = (*d)->nombre;
  hecho.Reiniciar = (*d)->reiniciar;
  const Piezas piezas = (*d)->piezas(e);
  // Everything is looked at before anything changes: a file that cannot be
  // read, or read but not understood, may still hold the program's entry,
  // and then nothing is touched and nothing is said to be gone.
  std::vector<comun::Error> fallos;
  std::set<std::string> sinLeer;
  for (const auto& pz : piezas) {
    if (pz->hay()) continue;
    const std::string archivo = pz->archivo();
    if (sinLeer.contains(archivo)) continue;
    std::optional<comun::Error> fallo;
    if (auto p = pz->puesta(); !p && p.error().Es(ErrNoSeEntiende) && p.error().Causa() != nullptr) {
      fallo = comun::Error::Envolver(formato(kNoSeLee, {p.error().Causa()->Texto()}), p.error());
    } else if (auto leido = leerArchivo(archivo); !leido && leido.error().Numero() != ENOTDIR) {
      fallo = comun::Error::Envolver(formato(kNoSeLee, {leido.error().Texto()}), leido.error());
    }
    if (fallo) {
      sinLeer.insert(archivo);
      fallos.push_back(std::move(*fallo));
    }
  }
  if (!fallos.empty()) {
    std::string texto;
    for (const auto& f : fallos) {
      if (!texto.empty()) texto += '\n';
      texto += f.Texto();
    }
    return std::unexpected(comun::Error::Envolver(texto, fallos.front()));
  }
  Cambiando cambiando(e, clave, hecho);
  for (const auto& pz : piezas) {
    if (!pz->hay()) continue;
    const std::string archivo = pz->archivo();
    if (auto r = cambiando.Antes(archivo); !r) return cambiando.Fallar(r.error());
    auto c = pz->quitar();
    if (!c) return cambiando.Fallar(enArchivo(archivo, c.error()));
    hecho.Cambios.push_back(*c);
  }
  return {};
}

comun::Resultado<void> DesconectarTodos(const Entorno& e, std::vector<std::string>* desconectados) {
  std::string texto;
  std::optional<comun::Error> primero;
  for (const auto& d : tabla()) {
    bool algo = false;
    for (const auto& pz : d.piezas(e)) {
      if (pz->hay()) {
        algo = true;
        break;
      }
    }
    if (!algo) continue;
    Hecho h;
    if (auto r = Desconectar(e, d.clave, h); !r) {
      if (!texto.empty()) texto += '\n';
      texto += r.error().Texto();
      if (!primero) primero = r.error();
    } else if (desconectados != nullptr) {
      desconectados->push_back(d.nombre);
    }
  }
  if (!primero) return {};
  return std::unexpected(comun::Error::Envolver(texto, *primero));
}

comun::Resultado<std::string> copiar(const Entorno& e, std::string_view clave, const std::string& ruta) {
  Copiador c(e, clave);
  return c.Copiar(ruta);
}

// --- JSON forms -------------------------------------------------------------------

void Json(comun::json::Escritor& w, const Cambio& c) {
  w.Objeto();
  w.Clave("archivo").Texto(c.Archivo);
  w.Clave("que").Texto(c.Que);
  w.Clave("donde").Texto(c.Donde);
  w.Clave("texto").Texto(c.Texto);
  w.FinObjeto();
}

void Json(comun::json::Escritor& w, const Programa& p) {
  w.Objeto();
  w.Clave("clave").Texto(p.Clave);
  w.Clave("nombre").Texto(p.Nombre);
  w.Clave("instalado").Bool(p.Instalado);
  w.Clave("conectado").Bool(p.Conectado);
  w.Clave("alDia").Bool(p.AlDia);
  w.Clave("reiniciar").Texto(p.Reiniciar);
  w.Clave("archivos").Lista();
  for (const auto& a : p.Archivos) w.Texto(a);
  w.FinLista();
  if (!p.Problema.empty()) w.Clave("problema").Texto(p.Problema);
  w.FinObjeto();
}

void Json(comun::json::Escritor& w, const Hecho& h) {
  w.Objeto();
  w.Clave("programa").Texto(h.Programa);
  w.Clave("cambios");
  if (h.listasNulas) {
    w.Nulo();
  } else {
    w.Lista();
    for (const auto& c : h.Cambios) Json(w, c);
    w.FinLista();
  }
  w.Clave("copias");
  if (h.listasNulas) {
    w.Nulo();
  } else {
    w.Lista();
    for (const auto& c : h.Copias) w.Texto(c);
    w.FinLista();
  }
  w.Clave("reiniciar").Texto(h.Reiniciar);
  w.FinObjeto();
}

}  // namespace conectar
