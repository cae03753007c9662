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
#include "carpeta/criba.h"
#include "carpeta/lista.h"
#include "carpeta/normal.h"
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

// Every "<!--" up to the first "-->" after it, or to the end, removed, into
// `salida` (its storage reused). Whether a comment was left open at the end.
bool SinComentarios(std::string_view texto, std::string& salida) {
  salida.clear();
  while (true) {
    std::size_t abre = texto.find("<!--");
    if (abre == std::string_view::npos) break;
    salida += texto.substr(0, abre);
    std::size_t cierra = texto.find("-->", abre + 4);
    if (cierra == std::string_view::npos) return true;
    texto.remove_prefix(cierra + 3);
  }
  salida += texto;
  return false;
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
// (reached from the memory folder, part by part, never through a link), the
// block buffer, the text of a block without comments, the candidate lines and
// a normal line.
//
// A file is read in blocks of whole lines through one buffer, so that no
// file is ever held whole: a block ends after an LF that lies outside any
// comment (a comment runs on into the next block only when the block is
// read further). The byte-level pass (Criba) gives the lines of a block where
// a word may stand, and those that may be headings; only they are trimmed,
// put into normal form and tested as the rules say.
class Buscador {
 public:
  Buscador(const std::string& carpeta, const std::vector<std::string>& palabras, const Criba& criba)
      : carpeta_(carpeta), palabras_(palabras), criba_(criba) {}

  // Searches the file `ruta`, number `indice` among the searched files. A
  // file that cannot be read or is not UTF-8 is left out, as leerTexto's
  // failure would leave it.
  std::size_t Buscar(const std::string& ruta, std::size_t indice) {
    delArchivo_ = Mejores();
    const int fd = Abrir(ruta);
    if (fd < 0) return 0;
    const comun::Descriptor abierto(fd);
    const std::size_t n = BuscarEn(fd, ruta, indice);
    if (n == 0) return 0;
    for (Mejores::Una& u : delArchivo_.unas()) {
      if (mejores_.Entra(u.h.cuantas, u.h.fecha, u.archivo, u.linea)) mejores_.Poner(std::move(u));
    }
    return n;
  }

  Mejores& mejores() { return mejores_; }

 private:
  // The file opened to read (a regular file within leerTexto's limit), or -1.
  int Abrir(const std::string& ruta) {
    const std::size_t barra = ruta.rfind('/');
    const std::string_view dir = barra == std::string::npos ? std::string_view() : std::string_view(ruta).substr(0, barra);
    const std::string nombre = barra == std::string::npos ? ruta : ruta.substr(barra + 1);
    if (!dirAbierta_ || dir != dir_) {
      dirAbierta_ = false;
      auto sitio = Situar(carpeta_, ruta);
      if (!sitio) return -1;
      dirFd_ = std::move(sitio->carpeta);
      dir_.assign(dir);
      dirAbierta_ = true;
    }
    const int fd = ::openat(dirFd_.get(), nombre.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > kMaximoDeArchivo) {
      ::close(fd);
      return -1;
    }
    return fd;
  }

  // read(2) into buf_[lleno, ...), growing the buffer when it is full: the
  // bytes read, 0 at the end, -1 on a failure.
  ssize_t LeerMas(int fd, std::size_t lleno) {
    if (lleno == buf_.size()) buf_.resize(std::max(kBloque, 2 * buf_.size()));
    for (;;) {
      const ssize_t n = ::read(fd, buf_.data() + lleno, buf_.size() - lleno);
      if (n >= 0 || errno != EINTR) return n;
    }
  }

  // Whether the file's bytes [validado_, hasta) are UTF-8, read again from
  // the file where they were already searched (only when a file's first
  // result comes after its first block).
  bool ValidoHasta(int fd, std::size_t hasta) {
    while (validado_ < hasta) {
      const std::size_t pide = std::min(kBloque, hasta - validado_);
      repaso_.resize(pide + 4);
      ssize_t n;
      do {
        n = ::pread(fd, repaso_.data(), pide, static_cast<off_t>(validado_));
      } while (n < 0 && errno == EINTR);
      if (n <= 0) return false;
      // A piece ends at a code point's end: up to three bytes more are taken
      // when it would end inside one.
      std::size_t largo = static_cast<std::size_t>(n);
      std::size_t corte = largo;
      while (corte > 0 && largo - corte < 3 && (static_cast<unsigned char>(repaso_[corte - 1]) & 0xC0) == 0x80) --corte;
      if (corte > 0 && static_cast<unsigned char>(repaso_[corte - 1]) >= 0xC0) --corte;
      if (corte == 0 || validado_ + largo >= hasta) corte = largo;
      if (!comun::unicode::EsValido(std::string_view(repaso_.data(), corte))) return false;
      validado_ += corte;
    }
    return true;
  }

  // The number of results of the open file, 0 when it cannot be read or has
  // results and is not UTF-8.
  std::size_t BuscarEn(int fd, const std::string& ruta, std::size_t indice) {
    fechaDeTitulo_.clear();
    validado_ = 0;
    std::size_t numero = 0;  // results of this file so far
    std::size_t lleno = 0;   // bytes in buf_
    std::size_t inicio = 0;  // the file offset of buf_[0]
    std::size_t leidos = 0;
    bool fin = false;
    while (!fin) {
      const ssize_t n = LeerMas(fd, lleno);
      if (n < 0) return 0;
      fin = n == 0;
      lleno += static_cast<std::size_t>(n);
      leidos += static_cast<std::size_t>(n);
      if (leidos > kMaximoDeArchivo) return 0;
      // The block: up to the last LF, or everything at the end.
      std::size_t corte = lleno;
      if (!fin) {
        const void* lf = ::memrchr(buf_.data(), '\n', lleno);
        if (lf == nullptr) continue;
        corte = static_cast<std::size_t>(static_cast<const char*>(lf) - buf_.data()) + 1;
      }
      std::string_view bloque(buf_.data(), corte);
      std::size_t bom = 0;
      if (inicio == 0 && bloque.starts_with("\xEF\xBB\xBF")) bom = 3;
      std::string_view texto = bloque.substr(bom);
      if (texto.find("<!--") != std::string_view::npos) {
        // A comment still open at the block's end goes on in what follows.
        if (SinComentarios(texto, limpio_) && !fin) continue;
        texto = limpio_;
      }
      const std::size_t antes = numero;
      BuscarEnBloque(ruta, indice, texto, numero);
      // A file with results must be UTF-8 throughout: the bytes before this
      // block when its first result is here, then every block.
      if (numero > 0) {
        if (antes == 0 && !ValidoHasta(fd, inicio)) return 0;
        if (!comun::unicode::EsValido(bloque)) return 0;
        validado_ = inicio + corte;
      }
      std::memmove(buf_.data(), buf_.data() + corte, lleno - corte);
      lleno -= corte;
      inicio += corte;
    }
    return numero;
  }

  // The lines of a block of whole lines (comments removed), going on from
  // the heading date and the count of results before it.
  void BuscarEnBloque(const std::string& ruta, std::size_t indice, std::string_view texto, std::size_t& numero) {
    lineas_.clear();
    criba_.Lineas(texto, lineas_);
    for (const std::size_t desde : lineas_) {
      const void* lf = std::memchr(texto.data() + desde, '\n', texto.size() - desde);
      const std::size_t hasta =
          lf == nullptr ? texto.size() : static_cast<std::size_t>(static_cast<const char*>(lf) - texto.data());
      std::string_view linea = texto.substr(desde, hasta - desde);
      // CR LF is read as LF.
      if (linea.ends_with('\r') && lf != nullptr) linea.remove_suffix(1);
      linea = comun::unicode::Recortar(linea);
      if (linea.empty() || linea.starts_with("```") || linea.starts_with("~~~")) continue;
      if (linea.starts_with('#')) {
        const std::string_view fecha = PrimeraFecha(linea);
        if (!fecha.empty()) fechaDeTitulo_.assign(fecha);
        continue;
      }
      normal::En(linea, normal_);
      int cuantas = 0;
      for (const std::string& p : palabras_) {
        if (normal_.find(p) != std::string::npos) ++cuantas;
      }
      if (cuantas == 0) continue;
      std::string_view fecha = PrimeraFecha(linea);
      if (fecha.empty()) fecha = fechaDeTitulo_;
      const std::size_t n = numero++;
      if (!delArchivo_.Entra(cuantas, fecha, indice, n) || !mejores_.Entra(cuantas, fecha, indice, n)) continue;
      hallada h;
      h.archivo = ruta;
      h.linea.assign(linea);
      h.fecha.assign(fecha);
      h.cuantas = cuantas;
      delArchivo_.Poner({std::move(h), indice, n});
    }
  }

  // The size of the blocks a file is read in.
  static constexpr std::size_t kBloque = 256 * 1024;
  // leerTexto's limit.
  static constexpr std::size_t kMaximoDeArchivo = std::size_t{1} << 30;

  const std::string& carpeta_;
  const std::vector<std::string>& palabras_;
  const Criba& criba_;
  comun::Descriptor dirFd_;
  std::string dir_;
  bool dirAbierta_ = false;
  std::vector<char> buf_, repaso_;
  std::string limpio_, normal_, fechaDeTitulo_;
  std::vector<std::size_t> lineas_;  // the starts of a block's candidate lines
  std::size_t validado_ = 0;         // the file's bytes known to be UTF-8
  Mejores mejores_, delArchivo_;
};

// Files handed to a searcher at a time: neighbours in the list share a folder.
constexpr std::size_t kTanda = 32;

}  // namespace

std::string Normalizar(std::string_view texto) {
  std::string salida;
  normal::En(texto, salida);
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
  const Criba criba(palabras);
  std::vector<std::unique_ptr<Buscador>> buscadores;
  for (std::size_t k = 0; k < std::max<std::size_t>(hilos, 1); ++k) {
    buscadores.push_back(std::make_unique<Buscador>(carpeta, palabras, criba));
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
