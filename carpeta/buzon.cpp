#include "carpeta/buzon.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <optional>

#include "carpeta/archivo.h"
#include "carpeta/candado.h"
#include "carpeta/carpeta.h"
#include "carpeta/lista.h"
#include "carpeta/perfiles.h"
#include "comun/archivos.h"
#include "comun/descriptor.h"
#include "comun/rutas.h"
#include "comun/temporal.h"
#include "comun/unicode.h"
#include "plantillas/plantillas.h"

namespace carpeta {

namespace {

constexpr std::string_view kBOM = "\xEF\xBB\xBF";
// At most as many pieces as LeerPorLineasEnPartes reads a file in.
constexpr std::size_t kPartesDeBuzon = 4;
constexpr std::string_view kPunto = "\xC2\xB7";           // U+00B7 MIDDLE DOT
constexpr std::string_view kAviso = "\xE2\x9A\xA0";       // U+26A0 WARNING SIGN
constexpr std::string_view kVariante = "\xEF\xB8\x8F";    // U+FE0F VARIATION SELECTOR-16
constexpr std::string_view kRaya = " \xE2\x80\x94 *";     // " — *"

EscrituraDeApunte& Escritura() {
  static EscrituraDeApunte escritura = comun::archivos::EscribirTodo;
  return escritura;
}

// The ASCII white space of the patterns (\s): space, tab, LF, FF, CR.
bool EsBlanco(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
bool EsDigito(char c) { return c >= '0' && c <= '9'; }
bool EsVineta(char c) { return c == '-' || c == '*' || c == '+'; }

std::size_t SaltarBlancos(std::string_view s, std::size_t i) {
  while (i < s.size() && EsBlanco(s[i])) ++i;
  return i;
}

// Consumes "^[-*+]\s+"; npos when it is not there.
std::size_t TrasVineta(std::string_view s) {
  if (s.empty() || !EsVineta(s[0]) || s.size() < 2 || !EsBlanco(s[1])) return std::string_view::npos;
  return SaltarBlancos(s, 1);
}

// Removes "^\x{26A0}\x{FE0F}?\s*".
std::string_view SinAviso(std::string_view s) {
  if (!s.starts_with(kAviso)) return s;
  s.remove_prefix(kAviso.size());
  if (s.starts_with(kVariante)) s.remove_prefix(kVariante.size());
  return s.substr(SaltarBlancos(s, 0));
}

// Consumes "^\*\*\d{4}-\d{2}-\d{2}\*\*\s+·\s+"; npos when it is not there.
std::size_t TrasFecha(std::string_view s) {
  if (s.size() < 14 || !s.starts_with("**")) return std::string_view::npos;
  for (std::size_t k = 0; k < 10; ++k) {
    char c = s[2 + k];
    if ((k == 4 || k == 7) ? c != '-' : !EsDigito(c)) return std::string_view::npos;
  }
  if (s.substr(12, 2) != "**") return std::string_view::npos;
  std::size_t i = SaltarBlancos(s, 14);
  if (i == 14 || s.substr(i, kPunto.size()) != kPunto) return std::string_view::npos;
  std::size_t j = SaltarBlancos(s, i + kPunto.size());
  if (j == i + kPunto.size()) return std::string_view::npos;
  return j;
}

// An inbox is read in blocks of whole lines (LeerPorLineas), so that a large
// one is never held whole. A block's lines are cut after each LF; the final
// piece, after the file's last LF, is one line without its LF (empty when the
// file ends with one). A line is given without the CR of a CR LF.

// The line of block `b` that holds the byte at `i`.
std::string_view LineaEn(std::string_view b, std::size_t i) {
  std::size_t desde = 0;
  if (i > 0) {
    const std::size_t lf = b.rfind('\n', i - 1);
    if (lf != std::string_view::npos) desde = lf + 1;
  }
  const std::size_t lf = b.find('\n', desde);
  std::string_view l = b.substr(desde, lf == std::string_view::npos ? std::string_view::npos : lf - desde);
  if (lf != std::string_view::npos && l.ends_with('\r')) l.remove_suffix(1);
  return l;
}

// The last LF of block `b` before `hasta`; npos when there is none.
std::size_t LFAntes(std::string_view b, std::size_t hasta) {
  // memrchr, not rfind: the walk back over a block's last lines is byte by
  // byte in rfind.
  const void* lf = ::memrchr(b.data(), '\n', hasta);
  return lf == nullptr ? std::string_view::npos : static_cast<std::size_t>(static_cast<const char*>(lf) - b.data());
}

// Calls `cada(linea, desde)` for the lines of block `b`, from the last one
// back, while it returns true.
template <typename F>
void DesdeElFinal(std::string_view b, bool fin, F&& cada) {
  std::size_t hasta = b.size();  // end of the line's piece, its LF included
  if (fin) {
    const std::size_t lf = LFAntes(b, b.size());
    const std::size_t desde = lf == std::string_view::npos ? 0 : lf + 1;
    if (!cada(b.substr(desde), desde) || desde == 0) return;
    hasta = desde;
  }
  while (hasta > 0) {
    const std::size_t lf = hasta < 2 ? std::string_view::npos : LFAntes(b, hasta - 1);
    const std::size_t desde = lf == std::string_view::npos ? 0 : lf + 1;
    std::string_view l = b.substr(desde, hasta - 1 - desde);
    if (l.ends_with('\r')) l.remove_suffix(1);
    if (!cada(l, desde)) return;
    hasta = desde;
  }
}

// The starts of the lines of block `b` that open or close a fenced block
// (they match "^\s*(```|~~~)"), in order. Only the places where a fence's
// three characters stand are looked at.
std::vector<std::size_t> Cercas(std::string_view b) {
  std::vector<std::size_t> cercas;
  for (std::string_view marca : {std::string_view("```"), std::string_view("~~~")}) {
    for (std::size_t p = b.find(marca); p != std::string_view::npos; p = b.find(marca, p + 1)) {
      std::size_t q = p;
      while (q > 0 && b[q - 1] != '\n' && EsBlanco(b[q - 1])) --q;
      if (q == 0 || b[q - 1] == '\n') cercas.push_back(q);
    }
  }
  std::sort(cercas.begin(), cercas.end());
  cercas.erase(std::unique(cercas.begin(), cercas.end()), cercas.end());
  return cercas;
}

// Whether some line of block `b` has `nuevo` as its body. A line's body is a
// piece of it, so only the lines where `nuevo` stands are looked at.
bool TieneElCuerpo(std::string_view b, bool fin, std::string_view nuevo) {
  if (nuevo.empty()) {
    bool hay = false;
    DesdeElFinal(b, fin, [&](std::string_view l, std::size_t) { return !(hay = cuerpo(l).empty()); });
    return hay;
  }
  const std::boyer_moore_horspool_searcher buscador(nuevo.begin(), nuevo.end());
  for (auto p = b.begin();; ++p) {
    p = std::search(p, b.end(), buscador);
    if (p == b.end()) return false;
    if (cuerpo(LineaEn(b, static_cast<std::size_t>(p - b.begin()))) == nuevo) return true;
  }
}

// Reads the inbox `relativa` in pieces at once, block by block (see above,
// and LeerPorLineasEnPartes), as leerTexto checks it: a text that is not
// UTF-8 gives leerTexto's error once the whole file was read, whatever
// `cada` saw. Returns how many pieces there were.
comun::Resultado<std::size_t> RecorrerBuzon(const std::string& carpeta, const std::string& relativa,
                                            const BloqueDeParte& cada) {
  std::atomic<bool> utf8 = true;
  auto leido = LeerPorLineasEnPartes(carpeta, relativa, [&](std::size_t parte, std::string_view b, bool fin) {
    if (!utf8.load(std::memory_order_relaxed)) return;
    if (!comun::unicode::EsValido(b)) {
      utf8.store(false, std::memory_order_relaxed);
      return;
    }
    cada(parte, b, fin);
  });
  if (!leido) return leido;
  if (!utf8) return comun::Falla(relativa + " no está en UTF-8: ábrelo y guárdalo como UTF-8.");
  return leido;
}

std::string ConLF(std::string_view texto) {
  std::string salida;
  salida.reserve(texto.size() + 1);
  for (std::size_t i = 0; i < texto.size(); ++i) {
    if (texto[i] == '\r' && i + 1 < texto.size() && texto[i + 1] == '\n') continue;
    salida += texto[i];
  }
  if (salida.empty() || salida.back() != '\n') salida += '\n';
  return salida;
}

comun::Resultado<Apunte> Crear(const std::string& carpeta, const Buzon& buzon,
                               std::string_view linea) {
  auto sitio = Situar(carpeta, buzon.ruta);
  if (!sitio) return std::unexpected(sitio.error());
  const std::string& ruta = sitio->absoluta;
  auto abierto = AbrirDentro(*sitio, O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (!abierto) {
    // Something that is not a file (a folder, a pipe) holds the inbox's
    // name: "it exists already" would not say what to do.
    struct stat st {};
    if (abierto.error().Numero() == EEXIST && ::lstat(ruta.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
      return comun::Falla(buzon.ruta + " está en tu carpeta, pero no es un archivo: quítalo o cámbiale el nombre, y "
                          "la nota irá a uno nuevo.");
    }
    return std::unexpected(abierto.error());
  }
  comun::Descriptor fd = std::move(*abierto);
  std::string datos = buzon.cliente.empty() ? PlantillaDelBuzon() : CabeceraDelBuzonDe(buzon.cliente);
  datos += linea;
  datos += '\n';
  // On a failed write the new file stays with what was written.
  auto escrito = Escritura()(fd.get(), datos, ruta);
  if (!escrito) return std::unexpected(escrito.error());
  if (::close(fd.Soltar()) != 0) return std::unexpected(comun::ErrorDeRuta("close", ruta, errno));
  return Apunte{buzon.ruta, std::string(linea), false};
}

comun::Resultado<Apunte> Anadir(const std::string& carpeta, const Buzon& buzon,
                                std::string_view linea) {
  // One pass over the file, in pieces at once, for the duplicate test, its
  // line ending and how it ends; each piece's findings apart, then joined.
  const std::string_view nuevo = cuerpo(linea);
  struct Parte {
    bool repetida = false, crlf = false, vacio = true;
    char ultimo = '\0';
  };
  Parte partes[kPartesDeBuzon];
  auto leido = RecorrerBuzon(carpeta, buzon.ruta, [&](std::size_t k, std::string_view b, bool fin) {
    Parte& p = partes[k];
    p.repetida = p.repetida || TieneElCuerpo(b, fin, nuevo);
    if (b.empty()) return;
    p.vacio = false;
    p.ultimo = b.back();
    p.crlf = p.crlf || b.find("\r\n") != std::string_view::npos;
  });
  if (!leido) return std::unexpected(leido.error());
  bool repetida = false, crlf = false, vacio = true;
  char ultimo = '\0';
  for (std::size_t k = 0; k < *leido; ++k) {
    repetida = repetida || partes[k].repetida;
    crlf = crlf || partes[k].crlf;
    if (!partes[k].vacio) {
      vacio = false;
      ultimo = partes[k].ultimo;
    }
  }
  if (repetida) return Apunte{buzon.ruta, "", true};
  std::string_view fin = crlf ? "\r\n" : "\n";
  std::string adicion;
  if (!vacio && ultimo != '\n') adicion += fin;
  adicion += linea;
  adicion += fin;

  // Walked from the folder without following a link: the inbox, or a folder
  // on its way, may have been swapped for one since it was listed.
  auto sitio = Situar(carpeta, buzon.ruta);
  if (!sitio) return std::unexpected(NoSeGuarda(buzon.ruta, sitio.error()));
  const std::string& ruta = sitio->absoluta;
  auto abierto = AbrirDentro(*sitio, O_WRONLY | O_APPEND);
  if (!abierto) return std::unexpected(NoSeGuarda(buzon.ruta, abierto.error()));
  comun::Descriptor fd = std::move(*abierto);
  struct stat st;
  bool conTamano = ::fstat(fd.get(), &st) == 0;
  auto escrito = Escritura()(fd.get(), adicion, ruta);
  if (!escrito) {
    // No partial line may stay behind.
    if (conTamano) (void)!::ftruncate(fd.get(), st.st_size);
    return std::unexpected(NoSeGuarda(buzon.ruta, escrito.error()));
  }
  if (::close(fd.Soltar()) != 0) return std::unexpected(comun::ErrorDeRuta("close", ruta, errno));
  return Apunte{buzon.ruta, std::string(linea), false};
}

// The pieces of an undo: a file cut after every LF into pieces that keep
// their LF, what follows the last LF a piece too. The piece to remove is the
// last one that, less a trailing LF or CR LF, equals the line.

// Undo in place. The usual undo takes back the note just appended, the
// file's last piece: cutting the file at that piece's start leaves exactly
// the bytes the whole-file replace would write, without reading, copying,
// writing and forcing to the disk the whole inbox. A cut (ftruncate) changes
// only the length over bytes that stay as they were, so after a crash the
// file has its old or its new length, that is the old or the new content,
// as with the replace. It is taken only where it ends as the replace does:
// a plain file with one name (a second name would see the change; the
// replace leaves it the old file), owned by this user, valid UTF-8, its last
// piece the line, reached without a link for reading and again for writing,
// both opens the same file; the file is left with the replace's mode, 0600.
// Anything else, or a failure before the cut, leaves the file untouched and
// gives false: the caller then replaces the file whole, as before, which
// also gives every error in its own words. After the cut, the forcing to the
// disk failing puts the piece back and gives the error.
comun::Resultado<bool> QuitarLaUltima(const std::string& carpeta, const std::string& relativa,
                                      std::string_view linea) {
  constexpr mode_t kModo = 0600;  // the mode of a file written by the replace
  auto sitio = Situar(carpeta, relativa);
  if (!sitio) return false;
  auto leer = AbrirDentro(*sitio, O_RDONLY | O_NONBLOCK);
  if (!leer) return false;
  struct stat st;
  if (::fstat(leer->get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_uid != ::geteuid() ||
      static_cast<std::uint64_t>(st.st_size) > (std::uint64_t{1} << 30)) {
    return false;
  }
  const auto tamano = static_cast<std::size_t>(st.st_size);

  // The file's end, long enough to hold the line as its last piece with a
  // CR LF and the LF before it.
  const std::size_t ventana = std::min(tamano, linea.size() + 3);
  const std::size_t base = tamano - ventana;
  std::string v(ventana, '\0');
  for (std::size_t leido = 0; leido < ventana;) {
    const ssize_t n = ::pread(leer->get(), v.data() + leido, ventana - leido, static_cast<off_t>(base + leido));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    leido += static_cast<std::size_t>(n);
  }
  // Where the last piece starts when it is the line, seen from the end: the
  // piece after the last LF, then, when that one is empty, the one ending
  // with the last LF. A piece's start must be in sight (an LF before it, or
  // the file's start).
  std::size_t corte = std::string_view::npos;
  const std::size_t lf = v.rfind('\n');
  if (lf == std::string::npos) {
    if (base == 0 && v == linea) corte = 0;
  } else if (std::string_view(v).substr(lf + 1) == linea) {
    corte = base + lf + 1;
  } else if (lf + 1 == v.size()) {
    const std::size_t antes = lf == 0 ? std::string::npos : v.rfind('\n', lf - 1);
    if (antes != std::string::npos || base == 0) {
      const std::size_t desde = antes == std::string::npos ? 0 : antes + 1;
      std::string_view p = std::string_view(v).substr(desde, lf - desde);
      if (p.ends_with('\r')) p.remove_suffix(1);
      if (p == linea) corte = base + desde;
    }
  }
  if (corte == std::string_view::npos) return false;

  // The whole file must be UTF-8, as leerTexto requires.
  bool utf8 = true;
  auto leido = LeerPorLineasDe(leer->get(), sitio->absoluta, [&](std::string_view b, bool) {
    utf8 = utf8 && comun::unicode::EsValido(b);
  });
  if (!leido || !utf8) return false;

  // Opened again to write, without following a link: it must still be the
  // file just read.
  auto escribir = AbrirDentro(*sitio, O_WRONLY | O_NONBLOCK);
  if (!escribir) return false;
  const int fd = escribir->get();
  struct stat ahora;
  if (::fstat(fd, &ahora) != 0 || ahora.st_dev != st.st_dev || ahora.st_ino != st.st_ino ||
      static_cast<std::size_t>(ahora.st_size) != tamano) {
    return false;
  }
  if ((ahora.st_mode & 07777) != kModo && ::fchmod(fd, kModo) != 0) return false;
  if (::ftruncate(fd, static_cast<off_t>(corte)) != 0) return false;
  if (auto disco = comun::temporal::AlDisco(fd, sitio->absoluta); !disco) {
    const std::string_view pieza = std::string_view(v).substr(corte - base);
    if (::lseek(fd, static_cast<off_t>(corte), SEEK_SET) >= 0) (void)comun::archivos::EscribirTodo(fd, pieza, "");
    return std::unexpected(disco.error());
  }
  return true;
}

// The refusal of a line too long for the inbox, or nothing when it fits.
std::optional<comun::Error> NoCabe(std::string_view linea) {
  if (linea.size() <= kLineaDelBuzonMaxima) return std::nullopt;
  return comun::Error("la nota ocupa " + std::to_string(linea.size()) + " bytes, y en el buzón una nota cabe en " +
                      std::to_string(kLineaDelBuzonMaxima) + ": resúmela en una frase");
}

}  // namespace

void CambiarEscrituraDeApunte(EscrituraDeApunte escritura) {
  Escritura() = escritura ? std::move(escritura) : EscrituraDeApunte(comun::archivos::EscribirTodo);
}

comun::Resultado<std::string> LineaDelBuzon(std::string_view aprendido, std::string_view palabras,
                                            bool deduccion, std::string_view fecha) {
  bool forma = fecha.size() == 10;
  for (std::size_t k = 0; forma && k < 10; ++k) {
    forma = (k == 4 || k == 7) ? fecha[k] == '-' : EsDigito(fecha[k]);
  }
  if (!forma) {
    std::string texto = "la fecha va como AAAA-MM-DD, no «";
    texto += fecha;
    texto += "»";
    return comun::Falla(std::move(texto));
  }
  std::string linea = "- **";
  linea += fecha;
  linea += "** ";
  linea += kPunto;
  linea += ' ';
  if (deduccion) {
    linea += kAviso;
    linea += kVariante;
    linea += ' ';
  }
  linea += aprendido;
  if (!palabras.empty()) {
    bool comillas = palabras.find('"') != std::string_view::npos;
    linea += kRaya;
    linea += comillas ? "\xC2\xAB" : "\"";
    linea += palabras;
    linea += comillas ? "\xC2\xBB" : "\"";
    linea += '*';
  }
  if (auto no = NoCabe(linea)) return std::unexpected(std::move(*no));
  return linea;
}

std::string PlantillaDelBuzon() {
  auto tabla = plantillas::DeUnaCarpetaNueva();
  auto p = tabla.find("aprendizajes.md");
  return ConLF(p == tabla.end() ? std::string_view() : std::string_view(p->second));
}

std::string CabeceraDelBuzonDe(std::string_view slug) {
  std::string s(slug);
  return "# Aprendizajes \xC2\xB7 " + s +
         "\n\n<!--\nEl buzón de lo que se aprende en los chats de este cliente. Va solo a esos "
         "chats, detrás de su perfil, perfil-" +
         s +
         ".md. Kobrel añade cada entrada al final, con su fecha y tu frase, como en "
         "aprendizajes.md.\n-->\n\n";
}

comun::Resultado<Buzon> elBuzon(const std::string& carpeta, std::string_view cliente) {
  if (cliente.empty()) {
    auto ruta = encontrar(carpeta, "aprendizajes.md");
    if (!ruta) return std::unexpected(ruta.error());
    if (ruta->empty()) return Buzon{"aprendizajes.md", true};
    return Buzon{*ruta, false};
  }
  auto elegido = ElCliente(carpeta, cliente);
  if (!elegido) return std::unexpected(elegido.error());
  std::string nombre = "aprendizajes-" + elegido->Nombre + ".md";
  auto ruta = encontrar(carpeta, nombre);
  if (!ruta) return std::unexpected(ruta.error());
  if (!ruta->empty()) return Buzon{*ruta, false, elegido->Nombre};
  return Buzon{comun::rutas::Unir(comun::rutas::Dir(elegido->Ruta), nombre), true, elegido->Nombre};
}

bool esEntrada(std::string_view linea) {
  std::size_t i = SaltarBlancos(linea, 0);
  std::size_t resto = TrasVineta(linea.substr(i));
  if (resto == std::string_view::npos) return false;
  std::string_view r = linea.substr(i + resto);
  if (r.find('\n') != std::string_view::npos) return false;
  r = SinAviso(comun::unicode::Recortar(r));
  std::size_t texto = TrasFecha(r);
  // At least one character that is not white space.
  return texto != std::string_view::npos && texto < r.size();
}

std::string_view cuerpo(std::string_view linea) {
  std::string_view c = comun::unicode::Recortar(linea);
  std::size_t i = TrasVineta(c);
  if (i != std::string_view::npos) c.remove_prefix(i);
  c = SinAviso(c);
  i = TrasFecha(c);
  if (i != std::string_view::npos) c.remove_prefix(i);
  return c;
}

std::string EntradaMostrada(std::string_view entrada) {
  if (entrada.size() <= kLineaDelBuzonMaxima) return std::string(entrada);
  std::size_t corte = kEntradaLargaMostrada;
  while (corte > 0 && (static_cast<unsigned char>(entrada[corte]) & 0xC0) == 0x80) --corte;
  return std::string(entrada.substr(0, corte)) + "…";
}

comun::Resultado<std::vector<std::string>> Apuntado(const std::string& carpeta, std::size_t n,
                                                    std::string_view cliente) {
  auto buzon = elBuzon(carpeta, cliente);
  if (!buzon) return std::unexpected(buzon.error());
  std::vector<std::string> entradas;
  if (buzon->nuevo) return entradas;
  // Block by block, each block's last entries from its end: how many fence
  // lines came before a line tells whether it lies inside a fenced block.
  // The file is read in pieces at once; a piece does not know how many fence
  // lines came before it, so it keeps its last entries for either count
  // (even or odd), and the pieces are joined from the last one back.
  struct Parte {
    std::size_t cercas = 0;             // the piece's fence lines
    std::deque<std::string> ultimas[2];  // last entries by the parity of the fence lines before them in the piece
  };
  Parte partes[kPartesDeBuzon];
  auto leido = RecorrerBuzon(carpeta, buzon->ruta, [&](std::size_t k, std::string_view b, bool fin) {
    Parte& parte = partes[k];
    const std::vector<std::size_t> cercas = Cercas(b);
    std::size_t antes = cercas.size();  // the block's fence lines that start before the line
    std::vector<std::string_view> nuevas[2];
    DesdeElFinal(b, fin, [&](std::string_view l, std::size_t desde) {
      while (antes > 0 && cercas[antes - 1] >= desde) --antes;
      const std::size_t par = (parte.cercas + antes) % 2;
      // Above a block's first fence every line has this line's count; the
      // walk ends once no count still to be seen above wants entries.
      if (nuevas[par].size() >= n && (antes == 0 || nuevas[1 - par].size() >= n)) return false;
      const bool cerca = antes < cercas.size() && cercas[antes] == desde;
      std::vector<std::string_view>& suyas = nuevas[par];
      if (!cerca && suyas.size() < n && esEntrada(l)) suyas.push_back(comun::unicode::Recortar(l));
      return true;
    });
    parte.cercas += cercas.size();
    for (int par = 0; par < 2; ++par) {
      for (auto l = nuevas[par].rbegin(); l != nuevas[par].rend(); ++l) {
        parte.ultimas[par].emplace_back(EntradaMostrada(*l));
        if (parte.ultimas[par].size() > n) parte.ultimas[par].pop_front();
      }
    }
  });
  if (!leido) return std::unexpected(leido.error());
  std::size_t cercasAntes[kPartesDeBuzon + 1] = {0};
  for (std::size_t k = 0; k < *leido; ++k) cercasAntes[k + 1] = cercasAntes[k] + partes[k].cercas;
  // From the last piece back, each piece's entries outside fenced blocks.
  std::deque<std::string> ultimas;
  for (std::size_t k = *leido; k-- > 0 && ultimas.size() < n;) {
    std::deque<std::string>& suyas = partes[k].ultimas[cercasAntes[k] % 2];
    while (!suyas.empty() && ultimas.size() < n) {
      ultimas.push_front(std::move(suyas.back()));
      suyas.pop_back();
    }
  }
  entradas.assign(std::make_move_iterator(ultimas.begin()), std::make_move_iterator(ultimas.end()));
  return entradas;
}

comun::Resultado<Apunte> Apuntar(const std::string& carpeta, std::string_view linea,
                                 std::string_view cliente) {
  if (auto no = NoCabe(linea)) return std::unexpected(std::move(*no));
  if (linea.find_first_of("\r\n") != std::string_view::npos) {
    return comun::Falla("una nota va en una sola línea, y esta trae saltos de línea");
  }
  Soltar soltar = Candado(carpeta);
  auto buzon = elBuzon(carpeta, cliente);
  if (!buzon) return std::unexpected(buzon.error());
  if (!buzon->nuevo) return Anadir(carpeta, *buzon, linea);
  return Crear(carpeta, *buzon, linea);
}

comun::Resultado<void> DeshacerApunte(const std::string& carpeta, std::string_view ruta,
                                      std::string_view linea) {
  Soltar soltar = Candado(carpeta);
  auto listado = estaEnLaLista(carpeta, ruta);
  if (!listado) return std::unexpected(listado.error());
  if (!*listado) return comun::Falla(std::string(ruta) + " ya no está en tu carpeta.");
  std::string relativa(ruta);
  auto enSuSitio = QuitarLaUltima(carpeta, relativa, linea);
  if (!enSuSitio) return std::unexpected(enSuSitio.error());
  if (*enSuSitio) return {};
  auto texto = leerTexto(carpeta, relativa);
  if (!texto) return std::unexpected(texto.error());
  // Pieces that keep their LF, what follows the last LF a piece too; from
  // the last one backwards, the first that less its line ending is the line.
  const std::string_view t = *texto;
  std::size_t fin = t.size();  // end of the piece, its LF included
  std::size_t quitar = std::string_view::npos;
  for (bool ultima = true;; ultima = false) {
    const std::size_t lf = (ultima ? fin : fin - 1) == 0 ? std::string_view::npos
                                                         : t.rfind('\n', (ultima ? fin : fin - 1) - 1);
    const std::size_t desde = lf == std::string_view::npos ? 0 : lf + 1;
    std::string_view p = t.substr(desde, fin - desde);
    if (p.ends_with('\n')) {
      p.remove_suffix(1);
      if (p.ends_with('\r')) p.remove_suffix(1);
    }
    if (p == linea) {
      quitar = desde;
      break;
    }
    if (desde == 0) break;
    fin = desde;
  }
  if (quitar == std::string_view::npos) return comun::Falla("La entrada ya no está en " + relativa + ".");
  const std::size_t lf = t.find('\n', quitar);
  const std::size_t tras = lf == std::string_view::npos ? t.size() : lf + 1;
  std::string nuevo;
  nuevo.reserve(t.size() - (tras - quitar));
  nuevo.append(t.substr(0, quitar));
  nuevo.append(t.substr(tras));
  auto sitio = Situar(carpeta, relativa);
  if (!sitio) return std::unexpected(sitio.error());
  auto r = ReemplazarDentro(*sitio, nuevo, 0600);
  if (!r && r.error().Es(comun::temporal::ErrAlRenombrar)) {
    return std::unexpected(
        comun::Error::Envolver("no he podido guardar " + sitio->nombre + ": " + r.error().Texto(), r.error()));
  }
  return r;
}

}  // namespace carpeta
