// Own files (a whole file recognised by the marker inside it) and marked
// blocks (the program's lines between a start and an end line inside someone
// else's TOML or Markdown file).
#include <re2/re2.h>
#include <unistd.h>

#include <cerrno>

#include "comun/rutas.h"
#include "comun/unicode.h"
#include "conectar/piezas.h"
#include "conectar/textos.h"

namespace conectar {

using comun::Falla;

namespace {

// Drops a '\r' only where '\n' follows it, so "a\r\nb\rc" becomes "a\nb\rc". A file saved with
// CRLF line ends thus still compares equal to the program's texts.
std::string sinCRLF(std::string_view t) {
  std::string r;
  r.reserve(t.size());
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '\r' && i + 1 < t.size() && t[i + 1] == '\n') continue;
    r += t[i];
  }
  return r;
}

// Expects plain '\n' line ends: a "\r\n" passed in would come out as "\r\r\n". leer() has already
// normalised what poner() and quitar() pass here.
std::string conCRLF(std::string_view t) {
  std::string r;
  r.reserve(t.size() + t.size() / 16);
  for (char c : t) {
    if (c == '\n') r += '\r';
    r += c;
  }
  return r;
}

bool blanco(std::string_view t) { return comun::unicode::Recortar(t).empty(); }

// The pieces are views into t, which must outlive them. What follows the last '\n' is a line too,
// even when empty: "a\n" gives "a" and "", and empty text gives one empty line. Joining the pieces
// with '\n' therefore restores the text, which sinBloque() relies on.
std::vector<std::string_view> lineas(std::string_view t) {
  std::vector<std::string_view> r;
  std::size_t i = 0;
  for (;;) {
    const std::size_t f = t.find('\n', i);
    if (f == std::string_view::npos) {
      r.push_back(t.substr(i));
      return r;
    }
    r.push_back(t.substr(i, f - i));
    i = f + 1;
  }
}

// A file that is already gone is an error here too, since unlink then fails with ENOENT.
comun::Resultado<void> borrar(const std::string& ruta) {
  if (unlink(ruta.c_str()) != 0) return std::unexpected(comun::ErrorDeRuta("remove", ruta, errno));
  return {};
}

re2::StringPiece pieza_(std::string_view s) { return re2::StringPiece(s.data(), s.size()); }

}  // namespace

// --- Own files ---------------------------------------------------------------------

comun::Resultado<bool> archivoPropio::puesta() const {
  bool existe = false;
  auto bytes = leerArchivo(ruta_, &existe);
  if (!bytes) return std::unexpected(bytes.error());
  if (!existe) return false;
  // The marker may stand anywhere in the file. False is kept for a missing file; a file without
  // the marker is an error, so that it is not mistaken for a free path.
  if (bytes->find(marcaPropia) != std::string::npos) return true;
  return Falla(formato(kArchivoAjeno, {ruta_}));
}

bool archivoPropio::alDia(std::string_view idioma) const {
  bool existe = false;
  auto bytes = leerArchivo(ruta_, &existe);
  return bytes && existe && sinCRLF(*bytes) == texto_(idioma);
}

// Folds the outcomes of puesta() into two: an unreadable file and someone else's file both read as
// not there.
bool archivoPropio::hay() const {
  auto p = puesta();
  return p && *p;
}

comun::Resultado<void> archivoPropio::poner(std::string_view idioma) const { return escribir(ruta_, texto_(idioma)); }

comun::Resultado<Cambio> archivoPropio::quitar() const {
  Cambio c{ruta_, "Se borra", "", ""};
  if (auto r = borrar(ruta_); !r) return std::unexpected(r.error());
  // Its folder and that folder's parent go too, only when empty.
  const std::string carpeta = comun::rutas::Dir(ruta_);
  // rmdir refuses a folder that still holds something, so its failure serves as the emptiness test
  // and is not reported. The parent is tried only once the inner folder has gone.
  if (rmdir(carpeta.c_str()) == 0) rmdir(comun::rutas::Dir(carpeta).c_str());
  return c;
}

Cambio archivoPropio::vista(std::string_view idioma) const {
  auto p = puesta();
  return Cambio{ruta_, queSeHace(ruta_, p && *p), "", texto_(idioma)};
}

// --- Marked blocks -------------------------------------------------------------------

std::pair<std::string_view, std::string_view> bloque::marcas() const {
  if (toml_) return {kInicioToml, kFinToml};
  return {kInicioMarkdown, kFinMarkdown};
}

// There is no newline after the end marker: alDia() compares up to the marker's last byte, and
// poner() adds the newline itself.
std::string bloque::completo(std::string_view idioma) const {
  const auto [inicio, fin] = marcas();
  return std::string(inicio) + "\n" + texto_(idioma) + "\n" + std::string(fin);
}

comun::Resultado<bloque::Leido> bloque::leer() const {
  auto bytes = leerArchivo(ruta_);
  if (!bytes) return std::unexpected(bytes.error());
  // One "\r\n" is enough to mark the file as CRLF for writing back; the text itself goes on with
  // plain '\n'.
  return Leido{sinCRLF(*bytes), bytes->find("\r\n") != std::string::npos};
}

comun::Resultado<bloque::Sin> bloque::sinBloque(const std::string& texto) const {
  const auto [inicio, fin] = marcas();
  const auto ls = lineas(texto);
  // For both indexes ls.size() means not found. An end line counts only after a start line.
  std::size_t desde = ls.size(), hasta = ls.size();
  for (std::size_t i = 0; i < ls.size(); ++i) {
    const std::string_view recortada = comun::unicode::Recortar(ls[i]);
    if (desde == ls.size()) {
      if (recortada == inicio) desde = i;
    } else if (recortada == fin) {
      hasta = i;
      break;
    }
  }
  if (desde == ls.size()) return Sin{texto, false};
  if (hasta == ls.size()) return Falla(formato(kSinLineaDeFin, {ruta_, fin}));
  // The blank line that poner() puts before the block goes with it. For the lines a, blank, start,
  // x, end, blank, desde drops from 2 to 1 and hasta is 4, which leaves "a\n".
  if (desde > 0 && blanco(ls[desde - 1])) --desde;
  std::string resto;
  bool primera = true;
  for (std::size_t i = 0; i < ls.size(); ++i) {
    if (i >= desde && i <= hasta) continue;
    // A flag and not resto.empty(): after an empty first line resto is still empty, and that
    // line's newline would be lost.
    if (!primera) resto += '\n';
    resto += ls[i];
    primera = false;
  }
  return Sin{resto, true};
}

// Expects the text without the program's own block, whose header would otherwise be taken for a
// foreign server.
comun::Resultado<void> bloque::ajeno(const std::string& resto) const {
  if (!toml_) return {};
  static const RE2 cabecera("^\\s*\\[\\[?\\s*([^\\]]+?)\\s*\\]\\]?\\s*(#.*)?$");
  static const RE2 claveKobrel("^\\s*\"?kobrel\"?\\s*=");
  static const RE2 mcpServers("^\\s*mcp_servers\\s*=");
  // Forms that also define the server but that a plain line test misses: a
  // dotted key under the server's own name, at the top level or inside the
  // "mcp_servers" table. Appending the block beside them would make the
  // file define the server twice.
  static const RE2 punteadaArriba("^\\s*[\"']?mcp_servers[\"']?\\s*\\.\\s*[\"']?kobrel[\"']?\\s*[.=]");
  static const RE2 punteadaDentro("^\\s*[\"']?kobrel[\"']?\\s*\\.");
  std::string tabla;
  bool arriba = true;
  for (std::string_view linea : lineas(resto)) {
    re2::StringPiece nombre;
    if (RE2::FullMatch(pieza_(linea), cabecera, &nombre)) {
      std::string n;
      // Spaces and quotes go, so that [ "mcp_servers" . kobrel ] is compared as
      // mcp_servers.kobrel. The final dot in the prefix test below lets mcp_servers.kobrel2
      // through.
      for (char c : std::string_view(nombre.data(), nombre.size())) {
        if (c != ' ' && c != '"' && c != '\'' && c != '\t') n += c;
      }
      if (n == "mcp_servers.kobrel" || n.starts_with("mcp_servers.kobrel.")) {
        return Falla(formato(kServidorAjeno, {ruta_}));
      }
      tabla = n;
      arriba = false;
      continue;
    }
    // Keys before the first header belong to the top level. The same key under an unrelated table
    // is a different one and passes.
    if (arriba) {
      // TOML does not let a later header extend a table written as an inline value, so the block
      // could not be appended.
      if (RE2::PartialMatch(pieza_(linea), mcpServers)) return Falla(formato(kMcpServersAjeno, {ruta_}));
      if (RE2::PartialMatch(pieza_(linea), punteadaArriba)) return Falla(formato(kServidorAjeno, {ruta_}));
    } else if (tabla == "mcp_servers") {
      if (RE2::PartialMatch(pieza_(linea), claveKobrel)) return Falla(formato(kMcpServersAjeno, {ruta_}));
      if (RE2::PartialMatch(pieza_(linea), punteadaDentro)) return Falla(formato(kServidorAjeno, {ruta_}));
    }
  }
  return {};
}

comun::Resultado<bool> bloque::puesta() const {
  auto l = leer();
  if (!l) return std::unexpected(l.error());
  auto s = sinBloque(l->texto);
  if (!s) return std::unexpected(s.error());
  if (auto r = ajeno(s->resto); !r) return std::unexpected(r.error());
  return s->hay;
}

// Compares byte for byte from the start marker to the end of the next end marker, so a block in
// another language or with an edited line counts as out of date.
bool bloque::alDia(std::string_view idioma) const {
  auto l = leer();
  if (!l) return false;
  const auto [inicio, fin] = marcas();
  const std::size_t a = l->texto.find(inicio);
  if (a == std::string::npos) return false;
  const std::size_t b = l->texto.find(fin, a + inicio.size());
  if (b == std::string::npos) return false;
  return std::string_view(l->texto).substr(a, b + fin.size() - a) == completo(idioma);
}

// Looks for the start line alone, so a block that has lost its end line still counts as there,
// while puesta() returns an error for it.
bool bloque::hay() const {
  auto l = leer();
  if (!l) return false;
  const auto [inicio, fin] = marcas();
  for (std::string_view linea : lineas(l->texto)) {
    if (comun::unicode::Recortar(linea) == inicio) return true;
  }
  return false;
}

Cambio bloque::vista(std::string_view idioma) const {
  auto p = puesta();
  std::string que = queSeHace(ruta_, p && *p);
  if (que == "Se añade") que = "Se añade al final";
  return Cambio{ruta_, que, "", completo(idioma)};
}

// Takes the old block out before appending the new one, so repeating it leaves one block, at the
// end of the file, wherever the old one stood.
comun::Resultado<void> bloque::poner(std::string_view idioma) const {
  auto l = leer();
  if (!l) return std::unexpected(l.error());
  auto s = sinBloque(l->texto);
  if (!s) return std::unexpected(s.error());
  std::string nuevo;
  // Leaves exactly one blank line after text that ends in one newline: "a\n" gains one '\n' and
  // "a" gains two, so both become "a\n\n". Blank text is dropped and the block opens the file.
  if (!blanco(s->resto)) nuevo = s->resto + (s->resto.ends_with('\n') ? "\n" : "\n\n");
  nuevo += completo(idioma);
  nuevo += '\n';
  return escribir(ruta_, l->crlf ? conCRLF(nuevo) : nuevo);
}

comun::Resultado<Cambio> bloque::quitar() const {
  Cambio c{ruta_, std::string(kSeQuitaLoAnadido), "", ""};
  auto l = leer();
  if (!l) return std::unexpected(l.error());
  auto s = sinBloque(l->texto);
  if (!s) return std::unexpected(s.error());
  // With nothing but blanks left, the file is deleted instead of being written back empty.
  if (blanco(s->resto)) {
    if (auto r = borrar(ruta_); !r) return std::unexpected(r.error());
    return c;
  }
  if (auto r = escribir(ruta_, l->crlf ? conCRLF(s->resto) : s->resto); !r) return std::unexpected(r.error());
  return c;
}

}  // namespace conectar
