#include "carpeta/buscar.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>

#include "carpeta/archivo.h"
#include "carpeta/lista.h"
#include "carpeta/perfiles.h"
#include "comun/rutas.h"
#include "comun/unicode.h"

namespace carpeta {

namespace {

constexpr std::size_t kMaximoDeResultados = 20;
// At most this many threads search at once.
constexpr std::size_t kHilosMaximos = 8;

bool EsDigito(char c) { return c >= '0' && c <= '9'; }

// Whether s[i, i+10) is four digits, "-", two digits, "-", two digits.
bool FechaEn(std::string_view s, std::size_t i) {
  if (i + 10 > s.size()) return false;
  for (std::size_t k = 0; k < 10; ++k) {
    char c = s[i + k];
    if (k == 4 || k == 7) {
      if (c != '-') return false;
    } else if (!EsDigito(c)) {
      return false;
    }
  }
  return true;
}

// The first text shaped like YYYY-MM-DD in s, or "".
std::string_view PrimeraFecha(std::string_view s) {
  for (std::size_t i = s.find('-'); i != std::string_view::npos; i = s.find('-', i + 1)) {
    if (i >= 4 && FechaEn(s, i - 4)) return s.substr(i - 4, 10);
  }
  return {};
}

// The normal form computed from scratch: decomposition, marks dropped,
// composition, lower case.
std::string NormalizarDespacio(std::string_view texto) {
  std::string descompuesto = comun::unicode::NFD(texto);
  std::string sinMarcas;
  sinMarcas.reserve(descompuesto.size());
  for (std::size_t i = 0; i < descompuesto.size();) {
    std::size_t desde = i;
    char32_t c = comun::unicode::Decodificar(descompuesto, i);
    if (c >= 0x300 && c <= 0x36F && c != 0x303) continue;
    sinMarcas.append(descompuesto, desde, i - desde);
  }
  return comun::unicode::Minusculas(comun::unicode::NFC(sinMarcas));
}

// Code points whose normal form does not depend on their neighbours: no
// combining class, and no part in a composition with the character before or
// after once their own marks are gone. Latin up to U+02FF, general
// punctuation and symbols (less the combining marks for symbols), variation
// selectors. A text made only of them normalises character by character.
bool Aislado(char32_t c) {
  return c < 0x300 || (c >= 0x2000 && c < 0x2C00 && !(c >= 0x20D0 && c <= 0x20FF)) ||
         (c >= 0xFE00 && c <= 0xFE0F);
}

// The normal form of each isolated code point above ASCII, computed once.
class TablaAislados {
 public:
  // A normal form, at most as long as the character's own UTF-8 bytes.
  struct Forma {
    char bytes[4];
    unsigned char largo;
  };

  TablaAislados() {
    for (char32_t c = 0x80; c < 0x300; ++c) Poner(c);
    for (char32_t c = 0x2000; c < 0x2C00; ++c) Poner(c);
    for (char32_t c = 0xFE00; c <= 0xFE0F; ++c) Poner(c);
  }
  const Forma* De(char32_t c) const {
    const Forma& f = c < 0x300 ? latinos_[c] : c < 0x2C00 ? simbolos_[c - 0x2000] : selectores_[c - 0xFE00];
    return f.largo == kNoCabe ? nullptr : &f;
  }

 private:
  static constexpr unsigned char kNoCabe = 0xFF;
  void Poner(char32_t c) {
    std::string uno;
    comun::unicode::Codificar(c, uno);
    const std::string normal = NormalizarDespacio(uno);
    Forma f{{}, kNoCabe};
    // A form longer than its character is left to the whole way.
    if (normal.size() <= uno.size()) {
      f.largo = static_cast<unsigned char>(normal.size());
      std::copy(normal.begin(), normal.end(), f.bytes);
    }
    if (c < 0x300) latinos_[c] = f;
    else if (c < 0x2C00) simbolos_[c - 0x2000] = f;
    else selectores_[c - 0xFE00] = f;
  }
  Forma latinos_[0x300];
  Forma simbolos_[0xC00];
  Forma selectores_[0x10];
};

// Eight ASCII bytes in lower case.
std::uint64_t MinusculasASCII(std::uint64_t x) {
  constexpr std::uint64_t kUnos = 0x0101010101010101ULL;
  const std::uint64_t mayorQueZ = x + kUnos * (0x7F - 'Z');   // high bit set above 'Z'
  const std::uint64_t desdeA = x + kUnos * (0x80 - 'A');      // high bit set from 'A'
  const std::uint64_t mayuscula = desdeA & ~mayorQueZ & (kUnos * 0x80);
  return x | (mayuscula >> 2);
}

// Normalizar into `destino`, reusing its storage. ASCII needs only lower case
// (decomposition and composition leave it as it is); a text of isolated code
// points goes character by character through a table, never growing; anything
// else, the whole way.
void NormalizarEn(std::string_view texto, std::string& destino) {
  static const TablaAislados tabla;
  bool entero = true;
  destino.resize_and_overwrite(texto.size(), [&](char* d, std::size_t) {
    const auto* p = reinterpret_cast<const unsigned char*>(texto.data());
    const auto* const fin = p + texto.size();
    char* o = d;
    while (p < fin) {
      if (fin - p >= 8) {
        std::uint64_t ocho;
        std::memcpy(&ocho, p, 8);
        if ((ocho & 0x8080808080808080ULL) == 0) {
          ocho = MinusculasASCII(ocho);
          std::memcpy(o, &ocho, 8);
          p += 8;
          o += 8;
          continue;
        }
      }
      const unsigned char b = *p;
      if (b < 0x80) {
        *o++ = static_cast<char>((b >= 'A' && b <= 'Z') ? b - 'A' + 'a' : b);
        ++p;
        continue;
      }
      char32_t c;
      if (b >= 0xC2 && b <= 0xDF && fin - p >= 2 && (p[1] & 0xC0) == 0x80) {
        // Two bytes, U+0080 to U+07FF: always well formed.
        c = (static_cast<char32_t>(b & 0x1F) << 6) | (p[1] & 0x3F);
        p += 2;
      } else {
        std::size_t i = static_cast<std::size_t>(p - reinterpret_cast<const unsigned char*>(texto.data()));
        c = comun::unicode::Decodificar(texto, i);
        p = reinterpret_cast<const unsigned char*>(texto.data()) + i;
      }
      const TablaAislados::Forma* f = c == comun::unicode::kReemplazo || !Aislado(c) ? nullptr : tabla.De(c);
      if (f == nullptr) {
        entero = false;
        return std::size_t{0};
      }
      for (unsigned char k = 0; k < f->largo; ++k) *o++ = f->bytes[k];
    }
    return static_cast<std::size_t>(o - d);
  });
  if (!entero) destino = NormalizarDespacio(texto);
}

// Every "<!--" up to the first "-->" after it, or to the end, removed, into
// `salida` (its storage reused).
void SinComentarios(std::string_view texto, std::string& salida) {
  salida.clear();
  while (true) {
    std::size_t abre = texto.find("<!--");
    if (abre == std::string_view::npos) break;
    salida += texto.substr(0, abre);
    std::size_t cierra = texto.find("-->", abre + 4);
    if (cierra == std::string_view::npos) return;
    texto.remove_prefix(cierra + 3);
  }
  salida += texto;
}

bool TerminaEn(std::string_view s, std::string_view fin) { return s.ends_with(fin); }

// `nombre` matches "^<prefijo>.+\.md$": something between the two, no LF.
bool EsPrefijoAlgoMd(std::string_view nombre, std::string_view prefijo) {
  return nombre.size() > prefijo.size() + 3 && nombre.starts_with(prefijo) &&
         nombre.ends_with(".md") &&
         nombre.substr(prefijo.size(), nombre.size() - prefijo.size() - 3).find('\n') ==
             std::string_view::npos;
}

// A result while the search runs: where it is, and the line and date as
// views of the file's text until it is kept.
struct Candidata {
  int cuantas = 0;
  std::size_t archivo = 0;  // index in the list of searched files
  std::size_t linea = 0;    // index of the result in its file
};

// Whether `a` comes before `b` in the answer: more words, then a later date,
// then discovery order (files in list order, lines in file order).
bool Antes(int cuantasA, std::string_view fechaA, std::size_t archivoA, std::size_t lineaA, const hallada& b,
           std::size_t archivoB, std::size_t lineaB) {
  if (cuantasA != b.cuantas) return cuantasA > b.cuantas;
  if (fechaA != b.fecha) return fechaA > b.fecha;
  if (archivoA != archivoB) return archivoA < archivoB;
  return lineaA < lineaB;
}

// The best results seen by one searcher, at most as many as the answer shows.
class Mejores {
 public:
  struct Una {
    hallada h;
    std::size_t archivo = 0, linea = 0;
  };

  // Whether a result with these keys would be kept.
  bool Entra(int cuantas, std::string_view fecha, std::size_t archivo, std::size_t linea) const {
    if (unas_.size() < kMaximoDeResultados) return true;
    const Una& p = unas_[peor_];
    return Antes(cuantas, fecha, archivo, linea, p.h, p.archivo, p.linea);
  }

  void Poner(Una u) {
    if (unas_.size() < kMaximoDeResultados) {
      unas_.push_back(std::move(u));
    } else {
      unas_[peor_] = std::move(u);
    }
    if (unas_.size() == kMaximoDeResultados) {
      peor_ = 0;
      for (std::size_t k = 1; k < unas_.size(); ++k) {
        const Una& a = unas_[k];
        if (Antes(unas_[peor_].h.cuantas, unas_[peor_].h.fecha, unas_[peor_].archivo, unas_[peor_].linea, a.h,
                  a.archivo, a.linea)) {
          peor_ = k;
        }
      }
    }
  }

  std::vector<Una>& unas() { return unas_; }

 private:
  std::vector<Una> unas_;
  std::size_t peor_ = 0;
};

// What one searcher reuses from file to file: the folder of the last file
// (reached from the memory folder, part by part, never through a link) and
// the buffers of the text, the text without comments and a normal line.
class Buscador {
 public:
  Buscador(const std::string& carpeta, const std::vector<std::string>& palabras)
      : carpeta_(carpeta), palabras_(palabras) {}

  // Searches the file `ruta`, number `indice` among the searched files. A
  // file that cannot be read or is not UTF-8 is left out, as leerTexto's
  // failure would leave it.
  std::size_t Buscar(const std::string& ruta, std::size_t indice) {
    if (!Leer(ruta)) return 0;
    std::string_view texto = texto_;
    if (texto.starts_with("\xEF\xBB\xBF")) texto.remove_prefix(3);
    const std::string_view leido = texto;
    if (texto.find("<!--") != std::string_view::npos) {
      SinComentarios(texto, limpio_);
      texto = limpio_;
    }
    // A file that is not UTF-8 is left out; whether it is matters only when
    // it has results, so only then is it checked.
    delArchivo_ = Mejores();
    bool valido = false;
    const std::size_t n = BuscarEnTexto(ruta, indice, texto, valido);
    // Without comments the text searched is the file's, already checked.
    if (n == 0 || !(texto.data() == leido.data() ? valido : comun::unicode::EsValido(leido))) return 0;
    for (Mejores::Una& u : delArchivo_.unas()) {
      if (mejores_.Entra(u.h.cuantas, u.h.fecha, u.archivo, u.linea)) mejores_.Poner(std::move(u));
    }
    return n;
  }

  Mejores& mejores() { return mejores_; }

 private:
  bool Leer(const std::string& ruta) {
    const std::size_t barra = ruta.rfind('/');
    const std::string_view dir = barra == std::string::npos ? std::string_view() : std::string_view(ruta).substr(0, barra);
    const std::string nombre = barra == std::string::npos ? ruta : ruta.substr(barra + 1);
    if (!dirAbierta_ || dir != dir_) {
      dirAbierta_ = false;
      auto sitio = Situar(carpeta_, ruta);
      if (!sitio) return false;
      dirFd_ = std::move(sitio->carpeta);
      dir_.assign(dir);
      dirAbierta_ = true;
    }
    const int fd = ::openat(dirFd_.get(), nombre.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    const comun::Descriptor abierto(fd);
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (static_cast<std::uint64_t>(st.st_size) > kMaximoDeArchivo) return false;
    // Straight into the reused buffer; a file that grows meanwhile is read to its end.
    std::size_t lleno = 0;
    const auto crecer = [&](std::size_t n) {
      if (texto_.size() < n) texto_.resize_and_overwrite(n, [n](char*, std::size_t) { return n; });
    };
    crecer(static_cast<std::size_t>(st.st_size) + 1);
    for (;;) {
      if (lleno == texto_.size()) crecer(2 * lleno);
      const ssize_t n = ::read(fd, texto_.data() + lleno, texto_.size() - lleno);
      if (n < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      if (n == 0) break;
      lleno += static_cast<std::size_t>(n);
      if (lleno > kMaximoDeArchivo) return false;
    }
    texto_.resize(lleno);
    return true;
  }

  // The number of results of the file. The whole text is put into normal
  // form at once and the words are looked for in it; only the lines where
  // one stands are then taken one by one, as the rules say. (A line's normal
  // form is its piece of the whole text's: lines are normalised on their own
  // either way, and what trimming takes is white space, which normalises to
  // white space and which no word holds.) `valido` says whether the text is
  // UTF-8.
  std::size_t BuscarEnTexto(const std::string& ruta, std::size_t indice, std::string_view texto, bool& valido) {
    // In pieces of whole lines, so that the normal form of a large file is
    // never held whole.
    valido = true;
    std::string_view fechaDeTitulo;
    std::size_t numero = 0;  // results of this file so far
    for (std::size_t inicio = 0; inicio < texto.size();) {
      std::size_t fin = std::min(texto.size(), inicio + kTrozoNormal);
      if (fin < texto.size()) {
        const std::size_t lf = texto.find('\n', fin - 1);
        fin = lf == std::string_view::npos ? texto.size() : lf + 1;
      }
      valido = BuscarEnTrozo(ruta, indice, texto.substr(inicio, fin - inicio), fechaDeTitulo, numero) && valido;
      inicio = fin;
    }
    return numero;
  }

  // BuscarEnTexto on a piece of whole lines, going on from the heading date
  // and the count of results before it. Whether the piece is UTF-8.
  bool BuscarEnTrozo(const std::string& ruta, std::size_t indice, std::string_view texto,
                     std::string_view& fechaDeTitulo, std::size_t& numero) {
    const bool valido = NormalizarTodo(texto);
    std::string_view normal(todo_.data(), largoTodo_);
    // Where each word stands next, from the current line on.
    donde_.clear();
    for (const std::string& p : palabras_) donde_.push_back(normal.find(p));
    std::size_t desde = 0, desdeNormal = 0;
    while (desde < texto.size()) {
      const std::size_t lf = texto.find('\n', desde);
      const std::size_t hasta = lf == std::string_view::npos ? texto.size() : lf;
      const std::size_t lfNormal = normal.find('\n', desdeNormal);
      const std::size_t hastaNormal = lfNormal == std::string_view::npos ? normal.size() : lfNormal;
      std::string_view linea = texto.substr(desde, hasta - desde);
      const std::string_view lineaNormal = normal.substr(desdeNormal, hastaNormal - desdeNormal);
      desde = hasta + 1;
      desdeNormal = hastaNormal + 1;
      bool tiene = false;
      for (std::size_t w = 0; w < donde_.size(); ++w) {
        if (donde_[w] >= hastaNormal) continue;
        tiene = true;
        donde_[w] = normal.find(palabras_[w], desdeNormal);
      }
      if (!tiene && !PuedeSerTitulo(linea)) continue;
      // CR LF is read as LF.
      if (linea.ends_with('\r') && lf != std::string_view::npos) linea.remove_suffix(1);
      linea = comun::unicode::Recortar(linea);
      if (linea.empty() || linea.starts_with("```") || linea.starts_with("~~~")) continue;
      if (linea.starts_with('#')) {
        std::string_view fecha = PrimeraFecha(linea);
        if (!fecha.empty()) fechaDeTitulo = fecha;
        continue;
      }
      if (!tiene) continue;
      // The line's normal form is its piece of the whole one (what trimming
      // took is white space, where no word stands).
      int cuantas = 0;
      for (const std::string& p : palabras_) {
        if (lineaNormal.find(p) != std::string_view::npos) ++cuantas;
      }
      if (cuantas == 0) continue;
      std::string_view fecha = PrimeraFecha(linea);
      if (fecha.empty()) fecha = fechaDeTitulo;
      const std::size_t n = numero++;
      if (!delArchivo_.Entra(cuantas, fecha, indice, n) || !mejores_.Entra(cuantas, fecha, indice, n)) continue;
      hallada h;
      h.archivo = ruta;
      h.linea.assign(linea);
      h.fecha.assign(fecha);
      h.cuantas = cuantas;
      delArchivo_.Poner({std::move(h), indice, n});
    }
    return valido;
  }

  // Whether the line, trimmed, may start with "#": it does, or it starts
  // with a byte of Unicode white space.
  static bool PuedeSerTitulo(std::string_view linea) {
    if (linea.empty()) return false;
    switch (static_cast<unsigned char>(linea[0])) {
      case '#': case ' ': case '\t': case '\v': case '\f': case '\r':
      case 0xC2: case 0xE1: case 0xE2: case 0xE3:
        return true;
      default:
        return false;
    }
  }

  // The normal form of the whole text into todo_ (largoTodo_ bytes): its
  // lines one after the other, each as NormalizarEn gives it, LF between
  // them. Whether the text is UTF-8.
  bool NormalizarTodo(std::string_view texto) {
    static const TablaAislados tabla;
    bool valido = true;
    if (todo_.size() < texto.size() + 8) todo_.resize(texto.size() + 8);
    const auto* const base = reinterpret_cast<const unsigned char*>(texto.data());
    const auto* p = base;
    const auto* const fin = base + texto.size();
    std::size_t o = 0;
    while (p < fin) {
      if (fin - p >= 8) {
        std::uint64_t ocho;
        std::memcpy(&ocho, p, 8);
        const std::uint64_t altos = ocho & 0x8080808080808080ULL;
        if (altos == 0 || std::endian::native == std::endian::little) {
          // The ASCII bytes up to the first one that is not, all eight
          // written (there is room), only those counted.
          const std::size_t k = altos == 0 ? 8 : static_cast<std::size_t>(std::countr_zero(altos)) / 8;
          ocho = MinusculasASCII(ocho & ~(altos | (altos >> 1) | (altos >> 2) | (altos >> 3) | (altos >> 4) |
                                          (altos >> 5) | (altos >> 6) | (altos >> 7)));
          std::memcpy(todo_.data() + o, &ocho, 8);
          p += k;
          o += k;
          if (k == 8) continue;
        }
      }
      const unsigned char b = *p;
      if (b < 0x80) {
        todo_[o++] = static_cast<char>((b >= 'A' && b <= 'Z') ? b - 'A' + 'a' : b);
        ++p;
        continue;
      }
      const unsigned char* antes = p;
      char32_t c;
      if (b >= 0xC2 && b <= 0xDF && fin - p >= 2 && (p[1] & 0xC0) == 0x80) {
        c = (static_cast<char32_t>(b & 0x1F) << 6) | (p[1] & 0x3F);
        p += 2;
      } else {
        std::size_t i = static_cast<std::size_t>(p - base);
        c = comun::unicode::Decodificar(texto, i);
        p = base + i;
      }
      const TablaAislados::Forma* f = c == comun::unicode::kReemplazo || !Aislado(c) ? nullptr : tabla.De(c);
      if (f != nullptr) {
        for (unsigned char k = 0; k < f->largo; ++k) todo_[o++] = f->bytes[k];
        continue;
      }
      // This line the whole way, from its start to its end.
      const std::size_t i = static_cast<std::size_t>(antes - base);
      const std::size_t lfAntes = i == 0 ? std::string_view::npos : texto.rfind('\n', i - 1);
      const std::size_t inicio = lfAntes == std::string_view::npos ? 0 : lfAntes + 1;
      const std::size_t lf = texto.find('\n', i);
      const std::size_t final = lf == std::string_view::npos ? texto.size() : lf;
      const std::string_view linea = texto.substr(inicio, final - inicio);
      valido = valido && comun::unicode::EsValido(linea);
      const std::size_t lfHecho = o == 0 ? std::string::npos : std::string_view(todo_.data(), o).rfind('\n');
      o = lfHecho == std::string::npos ? 0 : lfHecho + 1;
      const std::string lento = NormalizarDespacio(linea);
      const std::size_t falta = o + lento.size() + (texto.size() - final) + 8;
      if (todo_.size() < falta) todo_.resize(falta);
      std::memcpy(todo_.data() + o, lento.data(), lento.size());
      o += lento.size();
      p = base + final;
    }
    largoTodo_ = o;
    return valido;
  }

  // The size of the pieces put into normal form at once.
  static constexpr std::size_t kTrozoNormal = 256 * 1024;
  // leerTexto's limit.
  static constexpr std::size_t kMaximoDeArchivo = std::size_t{1} << 30;

  const std::string& carpeta_;
  const std::vector<std::string>& palabras_;
  comun::Descriptor dirFd_;
  std::string dir_;
  bool dirAbierta_ = false;
  std::string texto_, limpio_, todo_;
  std::size_t largoTodo_ = 0;
  std::vector<std::size_t> donde_;  // where each word stands next in todo_
  Mejores mejores_, delArchivo_;
};

// Files handed to a searcher at a time: neighbours in the list share a folder.
constexpr std::size_t kTanda = 32;

}  // namespace

std::string Normalizar(std::string_view texto) {
  std::string salida;
  NormalizarEn(texto, salida);
  return salida;
}

std::vector<std::string> PalabrasDe(std::string_view consulta) {
  std::vector<std::string> palabras;
  auto tomar = [&](std::string_view pieza) {
    if (pieza.empty()) return;
    std::string p = Normalizar(pieza);
    if (p.empty() || std::find(palabras.begin(), palabras.end(), p) != palabras.end()) return;
    palabras.push_back(std::move(p));
  };
  std::size_t inicio = 0;
  for (std::size_t i = 0; i < consulta.size();) {
    std::size_t antes = i;
    char32_t c = comun::unicode::Decodificar(consulta, i);
    if (c == U',' || comun::unicode::EsEspacio(c)) {
      tomar(consulta.substr(inicio, antes - inicio));
      inicio = i;
    }
  }
  tomar(consulta.substr(inicio));
  return palabras;
}

bool seBusca(std::string_view ruta, std::string_view slug) {
  std::string minusculas = comun::unicode::Minusculas(ruta);
  std::string_view resto = minusculas;
  std::string_view nombre;
  while (true) {
    std::size_t barra = resto.find('/');
    if (barra == std::string_view::npos) {
      nombre = resto;
      break;
    }
    if (resto.substr(0, barra) == "rutinas") return false;
    resto.remove_prefix(barra + 1);
  }
  if (EsPrefijoAlgoMd(nombre, "aprendizajes-")) {
    if (slug.empty()) return false;
    std::string suyo = "aprendizajes-";
    suyo += slug;
    suyo += ".md";
    if (nombre != suyo) return false;
  }
  if (!TerminaEn(nombre, ".md")) return false;
  return nombre != "perfil.md" && !EsPrefijoAlgoMd(nombre, "perfil-") &&
         nombre != "instrucciones.md";
}

comun::Resultado<std::vector<Hallados>> Buscar(const std::string& carpeta, std::string_view consulta,
                                               std::string_view cliente) {
  std::vector<std::string> palabras = PalabrasDe(consulta);
  auto lista = archivosOrdenados(carpeta);
  if (!lista) return std::unexpected(lista.error());
  std::string slug;
  if (!cliente.empty()) {
    auto elegido = ElCliente(carpeta, cliente);
    if (!elegido) return std::unexpected(elegido.error());
    slug = elegido->Nombre;
  }
  std::vector<const std::string*> buscados;
  if (!palabras.empty()) {
    for (const std::string& ruta : *lista) {
      if (seBusca(ruta, slug)) buscados.push_back(&ruta);
    }
  }
  // Searchers on several threads take runs of neighbouring files; each
  // keeps only its best results, and their union ranked again is the
  // answer, since the order is total (files in list order, lines in file
  // order break every tie).
  const std::size_t tandas = (buscados.size() + kTanda - 1) / kTanda;
  const std::size_t hilos =
      std::min<std::size_t>({tandas, std::max(1u, std::thread::hardware_concurrency()), kHilosMaximos});
  std::vector<std::unique_ptr<Buscador>> buscadores;
  for (std::size_t k = 0; k < std::max<std::size_t>(hilos, 1); ++k) {
    buscadores.push_back(std::make_unique<Buscador>(carpeta, palabras));
  }
  std::vector<std::size_t> cuantos(buscados.size());  // results per file, each written by one thread
  std::atomic<std::size_t> siguiente{0};
  const auto trabajar = [&](Buscador& b) {
    for (;;) {
      const std::size_t t = siguiente.fetch_add(1, std::memory_order_relaxed);
      if (t >= tandas) return;
      for (std::size_t i = t * kTanda; i < std::min(buscados.size(), (t + 1) * kTanda); ++i) {
        cuantos[i] = b.Buscar(*buscados[i], i);
      }
    }
  };
  {
    std::vector<std::jthread> otros;
    for (std::size_t k = 1; k < buscadores.size(); ++k) otros.emplace_back([&, k] { trabajar(*buscadores[k]); });
    trabajar(*buscadores[0]);
  }
  std::vector<Mejores::Una> todas;
  for (auto& b : buscadores) {
    for (Mejores::Una& u : b->mejores().unas()) todas.push_back(std::move(u));
  }
  std::sort(todas.begin(), todas.end(), [](const Mejores::Una& a, const Mejores::Una& b) {
    return Antes(a.h.cuantas, a.h.fecha, a.archivo, a.linea, b.h, b.archivo, b.linea);
  });
  if (todas.size() > kMaximoDeResultados) todas.resize(kMaximoDeResultados);
  // Discovery order: the results of the files before, then the line's own.
  std::vector<std::size_t> antes(buscados.size() + 1, 0);
  for (std::size_t i = 0; i < buscados.size(); ++i) antes[i + 1] = antes[i] + cuantos[i];
  std::vector<hallada> hallazgos;
  for (Mejores::Una& u : todas) {
    u.h.orden = static_cast<int>(antes[u.archivo] + u.linea);
    hallazgos.push_back(std::move(u.h));
  }
  std::vector<Hallados> grupos;
  for (hallada& h : hallazgos) {
    auto grupo = std::find_if(grupos.begin(), grupos.end(),
                              [&](const Hallados& g) { return g.Archivo == h.archivo; });
    if (grupo == grupos.end()) {
      grupos.push_back(Hallados{h.archivo, {}});
      grupo = grupos.end() - 1;
    }
    grupo->Lineas.push_back(std::move(h.linea));
  }
  return grupos;
}

std::string JuntarResultados(const std::vector<Hallados>& grupos) {
  std::string texto;
  for (const Hallados& g : grupos) {
    if (g.Lineas.empty()) continue;
    if (!texto.empty()) texto += "\n\n";
    texto += g.Archivo;
    texto += ":\n";
    for (std::size_t i = 0; i < g.Lineas.size(); ++i) {
      if (i > 0) texto += '\n';
      texto += g.Lineas[i];
    }
  }
  return texto;
}

}  // namespace carpeta
