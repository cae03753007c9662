/*
 * Finds what the assistant can offer, previews the chosen changes and connects programs. Buscar
 * fills an Encontrado: earlier memories, programs still to connect, Obsidian's vault list and
 * whether Claude Desktop runs. That result then answers Algo and Json, and Vista takes it with the
 * person's choices to compose a text. Conectar works from program keys alone. Memories are sought
 * only while sinMemoria finds nothing of the person's own in the Kobrel folder, and there a doubt
 * counts as something found.
 */
#include "listo/listo.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <set>

#include "comun/archivos.h"
#include "comun/formato.h"
#include "comun/json_escritor.h"
#include "comun/rutas.h"
#include "comun/unicode.h"
#include "conectar/textos.h"
#include "listo/obsidian.h"
#include "listo/recorrer.h"
#include "plantillas/plantillas.h"

namespace listo {

namespace {

// Drops a CR only when an LF follows: "a\r\nb\r" becomes "a\nb\r".
std::string SinCRLF(std::string_view s) {
  std::string d;
  d.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;
    d += s[i];
  }
  return d;
}

void EscribirMemoria(comun::json::Escritor& e, const Memoria& m) {
  e.Objeto()
      .Clave("ruta").Texto(m.Ruta)
      .Clave("archivos").Entero(m.Archivos)
      .Clave("bytes").Entero(m.Bytes)
      .Clave("git").Bool(m.Git)
      .Clave("grande").Bool(m.Grande)
      .FinObjeto();
}

}  // namespace

// Line ends do not count, so a template saved with CR LF is still a template. An empty template
// matches nothing, not even an empty file.
bool esPlantilla(std::string_view plantilla, std::string_view contenido) {
  if (plantilla.empty()) return false;
  return SinCRLF(plantilla) == SinCRLF(contenido);
}

// True when the folder is missing, or holds nothing but hidden entries and unchanged templates. A
// folder that cannot be opened or read to its end gives false, so it is treated as in use.
bool sinMemoria(const std::string& carpeta) {
  DIR* d = ::opendir(carpeta.c_str());
  if (d == nullptr) return errno == ENOENT;
  std::vector<std::pair<std::string, bool>> entradas;  // name, is a folder
  bool fallo = false;
  for (;;) {
    // readdir returns null both at the end and on failure, and only errno tells them apart, so it
    // is cleared before each call.
    errno = 0;
    const dirent* e = ::readdir(d);
    if (e == nullptr) {
      fallo = errno != 0;
      break;
    }
    const std::string nombre = e->d_name;
    if (nombre == "." || nombre == "..") continue;
    bool esCarpeta = e->d_type == DT_DIR;
    // Some file systems do not report the type. The link itself is examined, not its target, so a
    // link to a folder is no folder here, just as with d_type.
    if (e->d_type == DT_UNKNOWN) {
      struct stat st;
      esCarpeta = ::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    }
    entradas.emplace_back(nombre, esCarpeta);
  }
  ::closedir(d);
  if (fallo) return false;
  std::sort(entradas.begin(), entradas.end());
  const std::map<std::string, std::string> plantillas = plantillas::DeUnaCarpetaNueva();
  for (const auto& [nombre, esCarpeta] : entradas) {
    // Comes before the folder test, so that ".git" or ".obsidian" does not make the folder count
    // as used.
    if (nombre.starts_with(".")) continue;
    if (esCarpeta) return false;
    const auto p = plantillas.find(nombre);
    if (p == plantillas.end()) return false;  // no template of that name: the person's own file
    // A file with CR LF line ends is at most twice the template's size.
    auto contenido = comun::archivos::Leer(comun::rutas::Unir(carpeta, nombre), 2 * p->second.size());
    // A file that cannot be read counts as the person's own.
    if (!contenido || !esPlantilla(p->second, *contenido)) return false;
  }
  return true;
}

// True when any part of the path starts with a dot. For "a/.b/c" the parts begin at 0, 2 and 5,
// and the dot at 2 decides. Empty parts are passed over.
bool oculto(std::string_view relativa) {
  std::size_t i = 0;
  while (i <= relativa.size()) {
    std::size_t fin = relativa.find('/', i);
    if (fin == std::string_view::npos) fin = relativa.size();
    if (fin > i && relativa[i] == '.') return true;
    i = fin + 1;
  }
  return false;
}

// Ignores case and counts a folder as within itself. The added "/" keeps "/casa/KobrelViejo" out
// of "/casa/Kobrel".
bool dentro(std::string_view ruta, std::string_view carpeta) {
  const std::string r = comun::unicode::Minusculas(comun::rutas::Limpiar(ruta));
  const std::string c = comun::unicode::Minusculas(comun::rutas::Limpiar(carpeta));
  return r == c || r.starts_with(c + "/");
}

// Walks the folder once, adding up its files and looking for one of two marker names at any depth.
// The second value tells whether a marker was seen; without it the folder is not a memory,
// whatever its totals.
std::pair<Memoria, bool> mirarMemoria(const std::string& carpeta) {
  struct stat st;
  if (::stat(carpeta.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {Memoria{}, false};
  Memoria m;
  m.Ruta = carpeta;
  bool marca = false;
  (void)Recorrer(carpeta, [&](const Entrada& e, const comun::Error* fallo) -> comun::Resultado<Paso> {
    // An entry that fails is passed over and the walk goes on, so the totals cover what could be
    // read.
    if (fallo != nullptr || e.EsRaiz()) return Paso::Seguir;
    if (e.tipo == Tipo::Carpeta) {
      if (e.nombre != ".git") return Paso::Seguir;
      // Only a ".git" folder directly under the root sets Git, but none at any depth is entered or
      // counted.
      if (e.profundidad == 1) m.Git = true;
      return Paso::NoEntrar;
    }
    if (e.tipo != Tipo::Archivo) return Paso::Seguir;
    // A marker inside a hidden folder does not count, though the file still adds to the totals
    // below.
    if (!oculto(e.relativa)) {
      const std::string nombre = comun::unicode::Minusculas(e.nombre);
      if (nombre == "quien-soy.md" || nombre == "aprendizajes.md") marca = true;
    }
    ++m.Archivos;
    if (const auto t = e.Tamano()) m.Bytes += *t;
    // Past the limit the size no longer matters, only the marker. The walk stops as soon as both
    // are known, so Archivos and Bytes of a large memory may cover just a part of it.
    if (m.Bytes > kLimiteDeBytes) {
      m.Grande = true;
      if (marca) return Paso::Parar;
    }
    return Paso::Seguir;
  });
  return {m, marca};
}

// Candidates are Obsidian's vaults, then "Asistente" in Documents and in the home folder. An
// unreadable vault list only removes the first source.
std::vector<Memoria> buscarMemorias(const Entorno& entorno) {
  std::vector<std::string> candidatas;
  if (auto o = leerObsidian(entorno.Obsidian)) {
    for (const auto& [id, vault] : o->vaults) candidatas.push_back(obsidian::ruta(vault));
  }
  if (!entorno.Documentos.empty()) candidatas.push_back(comun::rutas::Unir(entorno.Documentos, "Asistente"));
  if (!entorno.Casa.empty()) candidatas.push_back(comun::rutas::Unir(entorno.Casa, "Asistente"));

  std::vector<Memoria> memorias;
  std::set<std::string> vistas;
  for (const std::string& c : candidatas) {
    const std::string ruta = comun::rutas::Limpiar(c);
    const std::string clave = comun::unicode::Minusculas(ruta);
    // Compared in lower case, so a folder reached by two spellings is listed once, under the
    // first.
    if (vistas.contains(clave)) continue;
    // Nested folders are left out both ways, since copying one into the other would take in its
    // own copy. With the Kobrel folder at "/casa/Kobrel", both "/casa" and "/casa/Kobrel/x" are
    // skipped.
    if (dentro(ruta, entorno.Carpeta) || dentro(entorno.Carpeta, ruta)) continue;
    vistas.insert(clave);
    auto [m, esMemoria] = mirarMemoria(ruta);
    if (esMemoria) memorias.push_back(std::move(m));
  }
  return memorias;
}

Encontrado Buscar(const Entorno& entorno) {
  Encontrado f;
  if (sinMemoria(entorno.Carpeta)) f.Memorias = buscarMemorias(entorno);
  for (conectar::Programa& p : conectar::Programas(entorno.Programas, entorno.Idioma)) {
    if (!p.Instalado) continue;
    // Read before the next line, which may move `p` away.
    if (p.Clave == "cowork" && p.Problema == conectar::SinOrdenDePlugins) f.Cowork = true;
    // A program that is connected but not up to date is offered again, and one with a Problema is
    // listed too; Algo sorts those out.
    if (!(p.Conectado && p.AlDia)) f.Programas.push_back(std::move(p));
  }
  struct stat st;
  // Without the list file Obsidian stays false and nothing is offered for it.
  if (::stat(entorno.Obsidian.c_str(), &st) == 0) {
    auto o = leerObsidian(entorno.Obsidian);
    if (!o) {
      // Offered together with its problem, so the reason reaches the person, while Algo does not
      // count it.
      f.Obsidian = true;
      f.ObsidianProblema = o.error().Texto();
    } else {
      f.Obsidian = !o->tiene(entorno.Carpeta);
    }
  }
  if (entorno.Sistema) f.ClaudeAbierto = entorno.Sistema->Abierto("claude-desktop");
  return f;
}

// Each key is tried whatever happened to those before it, and its entry holds the error or
// nothing. A key given twice is connected twice and keeps the last result.
std::map<std::string, std::optional<comun::Error>> Conectar(const Entorno& entorno,
                                                            const std::vector<std::string>& claves) {
  std::map<std::string, std::optional<comun::Error>> salida;
  for (const std::string& clave : claves) {
    conectar::Hecho hecho;
    auto r = conectar::Conectar(entorno.Programas, clave, entorno.Idioma, hecho);
    salida[clave] = r ? std::nullopt : std::optional<comun::Error>(r.error());
  }
  return salida;
}

// Sections come in a fixed order: memory, programs, Cowork, Obsidian. The programs follow the
// order in `encontrado`, not that of `programas`, and a key not found there is left out without a
// word.
std::string Vista(const Entorno& entorno, const Encontrado& encontrado, const std::string& memoria,
                  const std::vector<std::string>& programas, bool obsidian, bool cowork) {
  std::string t;
  if (!memoria.empty()) {
    t += comun::Formato(
        "%s\n  Se copia todo lo que hay en %s, menos .git. Lo que ya esté en tu carpeta de Kobrel con otra cosa no se toca. La carpeta de antes se queda como está.\n\n",
        entorno.Carpeta.c_str(), memoria.c_str());
  }
  const std::set<std::string> marcadas(programas.begin(), programas.end());
  for (const conectar::Programa& p : encontrado.Programas) {
    if (!marcadas.contains(p.Clave)) continue;
    t += comun::Formato("— %s —\n", p.Nombre.c_str());
    auto cambios = conectar::Vista(entorno.Programas, p.Clave, entorno.Idioma);
    // The failure becomes part of the text, so the other programs still get their preview.
    if (!cambios) {
      t += comun::Formato("  No se puede: %s\n\n", cambios.error().Texto().c_str());
      continue;
    }
    for (const conectar::Cambio& c : *cambios) {
      const std::string donde = c.Donde.empty() ? "" : ", " + c.Donde;
      t += comun::Formato("%s (%s%s)\n", c.Archivo.c_str(), c.Que.c_str(), donde.c_str());
      if (!c.Texto.empty()) {
        t += "    ";
        // Indents every line by four spaces: "a\nb" becomes "    a\n    b". A text that ends in a
        // line feed leaves a last line of spaces alone.
        for (char ch : c.Texto) {
          t += ch;
          if (ch == '\n') t += "    ";
        }
        t += '\n';
      }
    }
    t += "  Antes de cambiar un archivo que ya existe, se guarda una copia.\n\n";
  }
  if (cowork) {
    t += comun::Formato(
        "— Cowork —\n%s (Se apunta)\n    Que Cowork queda pendiente. Claude Desktop todavía no tiene la orden con la que se instalan los plugins; en cuanto la tenga, la app instala con ella el plugin de Kobrel para Cowork, con el servidor MCP de Kobrel de este ordenador, %s, y la habilidad que dice que se lea el perfil al empezar. Lo que escribe entonces es lo de «Cowork» en «Tus IAs».\n\n",
        entorno.Estado.c_str(), entorno.Programas.Programa.c_str());
  }
  if (obsidian) {
    t += comun::Formato(
        "— Obsidian —\n%s (Se añade, en vaults)\n    Tu carpeta de Kobrel, %s, como bóveda, la que se abre la próxima vez. Antes, una copia del archivo.\n",
        entorno.Obsidian.c_str(), entorno.Carpeta.c_str());
  }
  while (!t.empty() && t.back() == '\n') t.pop_back();
  return t;
}

// Whether something can be done right now. Large memories, programs with a problem and an
// unreadable vault list do not count, so a result holding only those gives false although Json
// still shows them.
bool Encontrado::Algo() const {
  for (const Memoria& m : Memorias) {
    if (!m.Grande) return true;
  }
  for (const conectar::Programa& p : Programas) {
    if (p.Problema.empty()) return true;
  }
  return Obsidian && ObsidianProblema.empty();
}

// An empty list is written as null, not as [], and readers must accept both forms.
// "obsidianProblema" appears only when there is one; the other members are always present.
std::string Encontrado::Json() const {
  comun::json::Escritor e(comun::json::Formato{.sangria = "  "});
  e.Objeto().Clave("memorias");
  if (Memorias.empty()) {
    e.Nulo();
  } else {
    e.Lista();
    for (const Memoria& m : Memorias) EscribirMemoria(e, m);
    e.FinLista();
  }
  e.Clave("programas");
  if (Programas.empty()) {
    e.Nulo();
  } else {
    e.Lista();
    for (const conectar::Programa& p : Programas) conectar::Json(e, p);
    e.FinLista();
  }
  e.Clave("obsidian").Bool(Obsidian);
  if (!ObsidianProblema.empty()) e.Clave("obsidianProblema").Texto(ObsidianProblema);
  e.Clave("claudeAbierto").Bool(ClaudeAbierto).Clave("cowork").Bool(Cowork).FinObjeto();
  return e.Tomar();
}

}  // namespace listo
