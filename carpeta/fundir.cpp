// Three-way line merge. See fundir.h.
//
// The matching of two line lists is a longest common subsequence chosen by a
// fixed walk over the table L, where L[r][c] is the length of a longest common
// subsequence of x from r on and y from c on. Along a row, L[r][c] and
// L[r][c+1] differ by 0 or 1, so a row is stored as one bit per cell (the
// difference) and every value the walk compares is a count of set bits. The
// rows are filled 64 cells at a time with the bit-parallel recurrence
//   V' = (V + (V & M)) | (V & ~M)
// where V has a 0 where the difference is 1 and M marks the cells whose line
// of y equals the row's line of x. A row whose line of x does not occur in y
// equals the row below and is not stored again, so the table takes at most
// n·m/8 bytes. Above a cap of stored cells the middle is matched in linear
// space (Hirschberg's split), which also finds a longest common subsequence
// but may place ties elsewhere.
//
// Only the standard library is used here.
#include "carpeta/fundir.h"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace carpeta {
namespace {

// --- Names ----------------------------------------------------------------

// Lower case for matching against ASCII names: ASCII letters are lowered, and
// so are the two other letters whose simple lower case is ASCII (U+0130 "İ"
// gives "i", U+212A KELVIN SIGN gives "k"). Every other byte stays, and so
// never equals an ASCII name.
std::string minusculas(std::string_view s) {
  std::string r;
  r.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 'A' && c <= 'Z') {
      r.push_back(static_cast<char>(c - 'A' + 'a'));
    } else if (s.substr(i, 2) == "\xC4\xB0") {
      r.push_back('i');
      i += 1;
    } else if (s.substr(i, 3) == "\xE2\x84\xAA") {
      r.push_back('k');
      i += 2;
    } else {
      r.push_back(static_cast<char>(c));
    }
  }
  return r;
}

bool esBuzon(std::string_view nombre) {
  if (nombre == "aprendizajes.md") return true;
  constexpr std::string_view kPrefijo = "aprendizajes-";
  constexpr std::string_view kSufijo = ".md";
  return nombre.size() >= kPrefijo.size() + kSufijo.size() && nombre.starts_with(kPrefijo) &&
         nombre.ends_with(kSufijo);
}

// The components of the folder part of `ruta` (everything before its last
// component), lexically cleaned: empty and "." components dropped, ".."
// resolved against the one before it.
std::vector<std::string_view> componentesDeLaCarpeta(std::string_view ruta) {
  while (ruta.size() > 1 && ruta.back() == '/') ruta.remove_suffix(1);
  std::size_t barra = ruta.rfind('/');
  std::vector<std::string_view> partes;
  if (barra == std::string_view::npos) return partes;
  bool raiz = ruta.front() == '/';
  std::string_view carpeta = ruta.substr(0, barra);
  std::size_t i = 0;
  while (i <= carpeta.size()) {
    std::size_t fin = carpeta.find('/', i);
    if (fin == std::string_view::npos) fin = carpeta.size();
    std::string_view parte = carpeta.substr(i, fin - i);
    i = fin + 1;
    if (parte.empty() || parte == ".") continue;
    if (parte == "..") {
      if (!partes.empty() && partes.back() != "..") {
        partes.pop_back();
      } else if (!raiz) {
        partes.push_back(parte);
      }
      continue;
    }
    partes.push_back(parte);
  }
  return partes;
}

// --- Lines ------------------------------------------------------------------

// Empty, or only white space (Unicode White_Space, strictly valid UTF-8).
bool esBlanca(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) {
      i += 1;
      continue;
    }
    std::string_view dos = s.substr(i, 2);
    if (dos == "\xC2\x85" || dos == "\xC2\xA0") {
      i += 2;
      continue;
    }
    std::string_view tres = s.substr(i, 3);
    if (tres.size() < 3) return false;
    unsigned char b1 = static_cast<unsigned char>(tres[1]);
    unsigned char b2 = static_cast<unsigned char>(tres[2]);
    bool espacio = false;
    if (c == 0xE1) {
      espacio = b1 == 0x9A && b2 == 0x80;  // U+1680
    } else if (c == 0xE2 && b1 == 0x80) {
      // U+2000–U+200A, U+2028, U+2029, U+202F
      espacio = (b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF;
    } else if (c == 0xE2 && b1 == 0x81) {
      espacio = b2 == 0x9F;  // U+205F
    } else if (c == 0xE3) {
      espacio = b1 == 0x80 && b2 == 0x80;  // U+3000
    }
    if (!espacio) return false;
    i += 3;
  }
  return true;
}

using Vista = std::span<const std::string_view>;

// --- Bit-parallel rows -------------------------------------------------------

constexpr std::uint32_t kNinguna = UINT32_MAX;

// The match vectors of a list of line ids: for every id, the bits of the
// positions where it stands. Bit k stands for y[k], or for y[m-1-k] when
// built backwards. Ids that occur often get a whole vector; the others a list
// of positions, spread into a scratch vector when needed.
class Patrones {
 public:
  Patrones(std::span<const std::uint32_t> y, std::uint32_t ids, bool alReves)
      : m_(y.size()), W_((y.size() + 63) / 64), inicio_(std::size_t{ids} + 2, 0), M_(W_, 0) {
    for (std::uint32_t id : y) {
      if (id < ids) ++inicio_[id + 1];
    }
    for (std::size_t i = 1; i < inicio_.size(); ++i) inicio_[i] += inicio_[i - 1];
    pos_.resize(inicio_.back());
    std::vector<std::uint32_t> lleno(inicio_.begin(), inicio_.end() - 1);
    for (std::size_t k = 0; k < m_; ++k) {
      std::uint32_t id = y[alReves ? m_ - 1 - k : k];
      if (id < ids) pos_[lleno[id]++] = static_cast<std::uint32_t>(k);
    }
    denso_.assign(ids, kNinguna);
    for (std::uint32_t id = 0; id < ids; ++id) {
      if (inicio_[id + 1] - inicio_[id] <= W_) continue;
      denso_[id] = static_cast<std::uint32_t>(densos_.size() / W_);
      densos_.resize(densos_.size() + W_, 0);
      std::uint64_t* v = densos_.data() + std::size_t{denso_[id]} * W_;
      for (std::uint32_t i = inicio_[id]; i < inicio_[id + 1]; ++i) v[pos_[i] / 64] |= std::uint64_t{1} << (pos_[i] % 64);
    }
  }

  std::size_t palabras() const { return W_; }
  bool aparece(std::uint32_t id) const { return id < denso_.size() && inicio_[id] != inicio_[id + 1]; }

  // One row step for a line of x with the given id.
  void avanzar(std::uint64_t* V, std::uint32_t id) {
    if (!aparece(id)) return;
    if (denso_[id] != kNinguna) {
      paso(V, densos_.data() + std::size_t{denso_[id]} * W_);
      return;
    }
    for (std::uint32_t i = inicio_[id]; i < inicio_[id + 1]; ++i) M_[pos_[i] / 64] |= std::uint64_t{1} << (pos_[i] % 64);
    paso(V, M_.data());
    for (std::uint32_t i = inicio_[id]; i < inicio_[id + 1]; ++i) M_[pos_[i] / 64] = 0;
  }

 private:
  void paso(std::uint64_t* V, const std::uint64_t* M) const {
    std::uint64_t acarreo = 0;
    for (std::size_t w = 0; w < W_; ++w) {
      std::uint64_t v = V[w];
      std::uint64_t u = v & M[w];
      std::uint64_t s = v + u;
      std::uint64_t c1 = s < v;
      std::uint64_t t = s + acarreo;
      std::uint64_t c2 = t < s;
      V[w] = t | (v & ~M[w]);
      acarreo = c1 | c2;
    }
  }

  std::size_t m_;
  std::size_t W_;
  std::vector<std::uint32_t> inicio_;
  std::vector<std::uint32_t> pos_;
  std::vector<std::uint32_t> denso_;
  std::vector<std::uint64_t> densos_;
  std::vector<std::uint64_t> M_;
};

// The memory of a stored table, not cleared. A large one is asked of the
// system in whole huge pages where it gives them on request, so that it is
// not faulted in 4 KiB at a time: on a virtual machine each first touch of a
// page costs far more than the row it holds. Throws std::bad_alloc.
class Celdas {
 public:
  explicit Celdas(std::size_t n) : bytes_(n * sizeof(std::uint64_t)) {
    if (bytes_ < kGrande) {
      celdas_ = new std::uint64_t[n];
      return;
    }
    // Aligned to a huge page inside a mapping one huge page longer.
    mapeados_ = bytes_ + kGrande;
    void* m = ::mmap(nullptr, mapeados_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) throw std::bad_alloc();
    mapa_ = m;
    const auto dir = (reinterpret_cast<std::uintptr_t>(m) + kGrande - 1) & ~(std::uintptr_t{kGrande} - 1);
    celdas_ = reinterpret_cast<std::uint64_t*>(dir);
#ifdef MADV_HUGEPAGE
    (void)::madvise(celdas_, (bytes_ + kGrande - 1) & ~(kGrande - 1), MADV_HUGEPAGE);
#endif
  }
  ~Celdas() {
    if (mapa_ != nullptr) {
      ::munmap(mapa_, mapeados_);
    } else {
      delete[] celdas_;
    }
  }
  Celdas(const Celdas&) = delete;
  Celdas& operator=(const Celdas&) = delete;

  std::uint64_t* get() const { return celdas_; }

 private:
  static constexpr std::size_t kGrande = std::size_t{2} << 20;
  std::size_t bytes_;
  std::size_t mapeados_ = 0;
  void* mapa_ = nullptr;
  std::uint64_t* celdas_ = nullptr;
};

// Set bits of `fila` among bits [0, hasta).
std::uint64_t cuenta(const std::uint64_t* fila, std::size_t hasta) {
  std::uint64_t n = 0;
  std::size_t completas = hasta / 64;
  for (std::size_t w = 0; w < completas; ++w) n += static_cast<std::uint64_t>(std::popcount(fila[w]));
  if (hasta % 64 != 0) {
    n += static_cast<std::uint64_t>(std::popcount(fila[completas] & ((std::uint64_t{1} << (hasta % 64)) - 1)));
  }
  return n;
}

// The exact walk over the table of x against y (both lists of ids), the rows
// stored one bit per cell. A line of x that does not occur in y leaves its
// row equal to the one below, so only the rows of lines that occur are
// stored. Pairs are appended with the offsets added. False, with nothing
// appended, when the stored cells would pass `tope` or cannot be allocated.
bool caminoExacto(std::span<const std::uint32_t> x, std::span<const std::uint32_t> y, std::uint32_t ids,
                  std::size_t dx, std::size_t dy, std::size_t tope, Pares& salida) {
  const std::size_t n = x.size();
  const std::size_t m = y.size();
  if (n == 0 || m == 0) return true;
  try {
    // Bit k of a row stands for column m-1-k, so that the carries of the
    // addition run from the end of y towards its start.
    Patrones patrones(y, ids, true);
    const std::size_t W = patrones.palabras();
    std::size_t guardadas = 1;  // the last row, all zeros
    for (std::uint32_t id : x) guardadas += patrones.aparece(id) ? 1 : 0;
    if (guardadas > tope / (m + 1)) return false;

    // filaDe[r] is the stored row that holds row r. Every stored row but the
    // zeros is written by the fill, so the table is not cleared first.
    std::vector<std::uint32_t> filaDe(n + 1);
    Celdas tabla(guardadas * W);
    std::fill_n(tabla.get(), W, std::uint64_t{0});
    filaDe[n] = 0;
    std::uint32_t siguiente = 1;
    std::vector<std::uint64_t> V(W, ~std::uint64_t{0});
    const std::uint64_t ultima = (m % 64 == 0) ? ~std::uint64_t{0} : (std::uint64_t{1} << (m % 64)) - 1;
    for (std::size_t r = n; r-- > 0;) {
      if (!patrones.aparece(x[r])) {
        filaDe[r] = filaDe[r + 1];
        continue;
      }
      patrones.avanzar(V.data(), x[r]);
      filaDe[r] = siguiente;
      std::uint64_t* fila = tabla.get() + std::size_t{siguiente++} * W;
      for (std::size_t w = 0; w < W; ++w) fila[w] = ~V[w];
      fila[W - 1] &= ultima;
    }
    auto fila = [&](std::size_t r) { return tabla.get() + std::size_t{filaDe[r]} * W; };
    auto L = [&](std::size_t r, std::size_t c) -> std::uint64_t { return cuenta(fila(r), m - c); };
    auto bit = [&](std::size_t r, std::size_t c) -> std::uint64_t {
      if (c >= m) return 0;
      std::size_t k = m - 1 - c;
      return (fila(r)[k / 64] >> (k % 64)) & 1;
    };
    // B = L[r+1][c] for a new row r whose A = L[r][c+1] is known: a count of
    // bits, unless rows r and r+1 are one.
    auto abajo = [&](std::size_t r, std::size_t c, std::uint64_t A) -> std::uint64_t {
      return filaDe[r + 1] == filaDe[r] ? A + bit(r, c) : L(r + 1, c);
    };
    // At (r, c): A = L[r][c+1], B = L[r+1][c].
    std::size_t r = 0, c = 0;
    std::uint64_t A = L(0, 1), B = L(1, 0);
    while (r < n && c < m) {
      if (x[r] == y[c]) {
        salida.emplace_back(dx + r, dy + c);
        std::uint64_t nuevaA = B - bit(r + 1, c) - bit(r + 1, c + 1);
        ++r;
        ++c;
        if (r < n && c < m) {
          A = nuevaA;
          B = abajo(r, c, A);
        }
      } else if (A > B) {
        std::uint64_t nuevaA = A - bit(r, c + 1);
        B -= bit(r + 1, c);
        A = nuevaA;
        ++c;
      } else {
        std::uint64_t nuevaA = B - bit(r + 1, c);
        ++r;
        if (r < n) {
          A = nuevaA;
          B = abajo(r, c, A);
        }
      }
    }
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// Lengths of a longest common subsequence of x against every prefix of y
// (hacia adelante: result[j] for y[0, j)) or, backwards, of x against every
// suffix of y (result[j] for y[j, m)).
std::vector<std::uint32_t> longitudes(std::span<const std::uint32_t> x, std::span<const std::uint32_t> y,
                                      std::uint32_t ids, bool haciaAdelante) {
  const std::size_t m = y.size();
  Patrones patrones(y, ids, !haciaAdelante);
  std::vector<std::uint64_t> V(patrones.palabras(), ~std::uint64_t{0});
  if (haciaAdelante) {
    for (std::uint32_t id : x) patrones.avanzar(V.data(), id);
  } else {
    for (std::size_t i = x.size(); i-- > 0;) patrones.avanzar(V.data(), x[i]);
  }
  std::vector<std::uint32_t> r(m + 1, 0);
  std::uint32_t acumulado = 0;
  for (std::size_t k = 0; k < m; ++k) {
    acumulado += ((V[k / 64] >> (k % 64)) & 1) ? 0 : 1;
    if (haciaAdelante) {
      r[k + 1] = acumulado;
    } else {
      r[m - 1 - k] = acumulado;
    }
  }
  return r;
}

// A longest common subsequence in linear space: x is halved, y split where
// the two halves keep the most in common, and each side solved on its own;
// pieces whose table fits under the cap take the exact walk.
void emparejarPartido(std::span<const std::uint32_t> x, std::span<const std::uint32_t> y, std::uint32_t ids,
                      std::size_t dx, std::size_t dy, std::size_t tope, Pares& salida) {
  const std::size_t n = x.size();
  const std::size_t m = y.size();
  if (n == 0 || m == 0) return;
  if (caminoExacto(x, y, ids, dx, dy, tope, salida)) return;
  if (n == 1) {
    auto donde = std::find(y.begin(), y.end(), x[0]);
    if (donde != y.end()) salida.emplace_back(dx, dy + static_cast<std::size_t>(donde - y.begin()));
    return;
  }
  const std::size_t mitad = n / 2;
  std::vector<std::uint32_t> antes = longitudes(x.subspan(0, mitad), y, ids, true);
  std::vector<std::uint32_t> despues = longitudes(x.subspan(mitad), y, ids, false);
  std::size_t corte = 0;
  std::uint32_t mejor = 0;
  for (std::size_t j = 0; j <= m; ++j) {
    std::uint32_t total = antes[j] + despues[j];
    if (j == 0 || total > mejor) {
      mejor = total;
      corte = j;
    }
  }
  antes = {};
  despues = {};
  emparejarPartido(x.subspan(0, mitad), y.subspan(0, corte), ids, dx, dy, tope, salida);
  emparejarPartido(x.subspan(mitad), y.subspan(corte), ids, dx + mitad, dy + corte, tope, salida);
}

// The matching of x and y, handed pair by pair to `par` in increasing order.
template <typename F>
void emparejar(Vista x, Vista y, std::size_t tope, F&& par) {
  std::size_t p = 0;
  while (p < x.size() && p < y.size() && x[p] == y[p]) {
    par(p, p);
    ++p;
  }
  std::size_t ex = x.size(), ey = y.size();
  while (ex > p && ey > p && x[ex - 1] == y[ey - 1]) {
    --ex;
    --ey;
  }
  const std::size_t n = ex - p;
  const std::size_t m = ey - p;
  if (n > 0 && m > 0) {
    // Lines become ids: those of y's middle numbered in order, a line of x
    // that y's middle lacks gets kNinguna.
    std::unordered_map<std::string_view, std::uint32_t> numero;
    numero.reserve(m);
    std::vector<std::uint32_t> ys(m), xs(n);
    for (std::size_t j = 0; j < m; ++j) {
      auto [it, nueva] = numero.try_emplace(y[p + j], static_cast<std::uint32_t>(numero.size()));
      ys[j] = it->second;
    }
    for (std::size_t i = 0; i < n; ++i) {
      auto it = numero.find(x[p + i]);
      xs[i] = it == numero.end() ? kNinguna : it->second;
    }
    const auto ids = static_cast<std::uint32_t>(numero.size());
    numero = {};
    Pares medio;
    emparejarPartido(xs, ys, ids, p, p, tope, medio);
    for (auto [i, j] : medio) par(i, j);
  }
  for (std::size_t k = 0; ex + k < x.size(); ++k) par(ex + k, ey + k);
}

// The three-way split, handed chunk by chunk to `f`.
template <typename F>
void trocear(Vista o, Vista a, Vista b, F&& f) {
  constexpr std::size_t kSin = SIZE_MAX;
  std::vector<std::size_t> MA(o.size(), kSin), MB(o.size(), kSin);
  emparejar(o, a, kTopeDeCeldas, [&](std::size_t i, std::size_t j) { MA[i] = j; });
  emparejar(o, b, kTopeDeCeldas, [&](std::size_t i, std::size_t j) { MB[i] = j; });

  std::size_t io = 0, ia = 0, ib = 0;
  // Each search for the next line common to all three starts at io and ends
  // where io goes next, so the whole split is linear.
  while (io < o.size() || ia < a.size() || ib < b.size()) {
    if (io < o.size() && MA[io] == ia && MB[io] == ib) {
      f(trozo{true, o.subspan(io, 1), a.subspan(ia, 1), b.subspan(ib, 1)});
      ++io;
      ++ia;
      ++ib;
      continue;
    }
    std::size_t j = io;
    while (j < o.size() && !(MA[j] != kSin && MB[j] != kSin && MA[j] >= ia && MB[j] >= ib)) ++j;
    if (j == o.size()) {
      f(trozo{false, o.subspan(io), a.subspan(ia), b.subspan(ib)});
      break;
    }
    f(trozo{false, o.subspan(io, j - io), a.subspan(ia, MA[j] - ia), b.subspan(ib, MB[j] - ib)});
    io = j;
    ia = MA[j];
    ib = MB[j];
  }
}

// --- Chunks -----------------------------------------------------------------

bool mismasLineas(Vista x, Vista y) { return std::equal(x.begin(), x.end(), y.begin(), y.end()); }

std::string unidas(Vista lineas) {
  std::size_t total = lineas.size();
  for (std::string_view l : lineas) total += l.size();
  std::string r;
  r.reserve(total);
  for (std::size_t i = 0; i < lineas.size(); ++i) {
    if (i > 0) r.push_back('\n');
    r.append(lineas[i]);
  }
  return r;
}

void unirEn(Vista primero, Vista segundo, std::vector<std::string_view>& salida) {
  Pares pares = comunes(primero, segundo);
  std::size_t i = 0, j = 0;
  for (auto [pi, pj] : pares) {
    salida.insert(salida.end(), primero.begin() + static_cast<std::ptrdiff_t>(i),
                  primero.begin() + static_cast<std::ptrdiff_t>(pi));
    salida.insert(salida.end(), segundo.begin() + static_cast<std::ptrdiff_t>(j),
                  segundo.begin() + static_cast<std::ptrdiff_t>(pj));
    salida.push_back(primero[pi]);
    i = pi + 1;
    j = pj + 1;
  }
  salida.insert(salida.end(), primero.begin() + static_cast<std::ptrdiff_t>(i), primero.end());
  salida.insert(salida.end(), segundo.begin() + static_cast<std::ptrdiff_t>(j), segundo.end());
}

void resolverEn(const trozo& t, std::vector<std::string_view>& salida) {
  if (t.estable) {
    salida.push_back(t.a.front());
    return;
  }
  if (mismasLineas(t.a, t.b) || mismasLineas(t.o, t.b)) {
    salida.insert(salida.end(), t.a.begin(), t.a.end());
    return;
  }
  if (mismasLineas(t.o, t.a)) {
    salida.insert(salida.end(), t.b.begin(), t.b.end());
    return;
  }
  // Both sides changed this stretch: the side whose text sorts first leads.
  bool bPrimero = unidas(t.b) < unidas(t.a);
  std::vector<std::string_view> union_;
  unirEn(bPrimero ? t.b : t.a, bPrimero ? t.a : t.b, union_);

  std::unordered_set<std::string_view> enA(t.a.begin(), t.a.end());
  std::unordered_set<std::string_view> enB(t.b.begin(), t.b.end());
  std::unordered_set<std::string_view> borradas;
  for (std::string_view l : t.o) {
    if (!esBlanca(l) && (!enA.contains(l) || !enB.contains(l))) borradas.insert(l);
  }
  for (std::string_view l : union_) {
    if (!borradas.contains(l)) salida.push_back(l);
  }
}

}  // namespace

bool EsBuzon(std::string_view ruta) {
  std::string_view ultimo = ruta;
  while (ultimo.size() > 1 && ultimo.back() == '/') ultimo.remove_suffix(1);
  if (ultimo.empty()) ultimo = ".";
  if (std::size_t barra = ultimo.rfind('/'); barra != std::string_view::npos && ultimo.size() > 1) {
    ultimo = ultimo.substr(barra + 1);
  }
  return esBuzon(minusculas(ultimo));
}

bool Crece(std::string_view ruta) {
  if (EsBuzon(ruta)) return true;
  for (std::string_view parte : componentesDeLaCarpeta(ruta)) {
    if (minusculas(parte) == "bitacora") return true;
  }
  return false;
}

Lineas lineasDe(std::string_view texto) {
  Lineas r;
  if (texto.empty()) return r;
  if (texto.back() == '\n') {
    r.saltoFinal = true;
    texto.remove_suffix(1);
  }
  std::size_t i = 0;
  while (true) {
    std::size_t fin = texto.find('\n', i);
    bool ultima = fin == std::string_view::npos;
    if (ultima) fin = texto.size();
    std::string_view linea = texto.substr(i, fin - i);
    // A CR just before a line feed is the first half of a CR LF pair.
    bool antesDeSalto = !ultima || r.saltoFinal;
    if (antesDeSalto && !linea.empty() && linea.back() == '\r') linea.remove_suffix(1);
    r.lineas.push_back(linea);
    if (ultima) break;
    i = fin + 1;
  }
  return r;
}

Pares comunesConTope(Vista x, Vista y, std::size_t tope) {
  Pares r;
  emparejar(x, y, tope, [&](std::size_t i, std::size_t j) { r.emplace_back(i, j); });
  return r;
}

Pares comunes(Vista x, Vista y) { return comunesConTope(x, y, kTopeDeCeldas); }

std::vector<trozo> diff3(Vista o, Vista a, Vista b) {
  std::vector<trozo> r;
  trocear(o, a, b, [&](const trozo& t) { r.push_back(t); });
  return r;
}

std::vector<std::string_view> resolver(const trozo& t) {
  std::vector<std::string_view> r;
  resolverEn(t, r);
  return r;
}

std::vector<std::string_view> unir(Vista primero, Vista segundo) {
  std::vector<std::string_view> r;
  unirEn(primero, segundo, r);
  return r;
}

std::string FundirLineas(std::string_view base, std::string_view a, std::string_view b) {
  Lineas lo = lineasDe(base);
  Lineas la = lineasDe(a);
  Lineas lb = lineasDe(b);
  const std::string_view salto =
      (a.find("\r\n") != std::string_view::npos || b.find("\r\n") != std::string_view::npos) ? "\r\n" : "\n";

  std::vector<std::string_view> lineas;
  lineas.reserve(std::max(la.lineas.size(), lb.lineas.size()));
  trocear(lo.lineas, la.lineas, lb.lineas, [&](const trozo& t) { resolverEn(t, lineas); });

  std::string r;
  if (lineas.empty()) return r;
  std::size_t total = 0;
  for (std::string_view l : lineas) total += l.size() + salto.size();
  r.reserve(total);
  for (std::size_t i = 0; i < lineas.size(); ++i) {
    if (i > 0) r.append(salto);
    r.append(lineas[i]);
  }
  if (la.saltoFinal || lb.saltoFinal) r.append(salto);
  return r;
}

namespace {

using Cuentas = std::unordered_map<std::string_view, std::size_t>;

Cuentas contar(Vista lineas) {
  Cuentas r;
  for (std::string_view l : lineas) {
    if (!esBlanca(l)) ++r[l];
  }
  return r;
}

std::size_t en(const Cuentas& c, std::string_view l) {
  const auto it = c.find(l);
  return it == c.end() ? 0 : it->second;
}

}  // namespace

bool ConLineasDeMas(std::string_view a, std::string_view b) {
  const Cuentas enB = contar(lineasDe(b).lineas);
  const Cuentas enA = contar(lineasDe(a).lineas);
  return std::any_of(enA.begin(), enA.end(), [&](const auto& l) { return l.second > en(enB, l.first); });
}

std::string FundirSinRepetir(std::string_view base, std::string_view propio, std::string_view entrante) {
  std::string fundido = FundirLineas(base, propio, entrante);
  const Lineas lo = lineasDe(base);
  const Lineas lp = lineasDe(propio);
  const Lineas le = lineasDe(entrante);
  const Lineas lf = lineasDe(fundido);
  // A line in the head or tail all four share adds as much to each count:
  // only the middles are counted.
  const std::array<Vista, 4> todas{lo.lineas, lp.lineas, le.lineas, lf.lineas};
  const std::size_t corta = std::min({lo.lineas.size(), lp.lineas.size(), le.lineas.size(), lf.lineas.size()});
  const auto igualDesde = [&](std::size_t i, bool delFinal) {
    const auto linea = [&](Vista v) { return delFinal ? v[v.size() - 1 - i] : v[i]; };
    return std::all_of(todas.begin(), todas.end(), [&](Vista v) { return linea(v) == linea(todas[0]); });
  };
  std::size_t cabeza = 0;
  while (cabeza < corta && igualDesde(cabeza, false)) ++cabeza;
  std::size_t cola = 0;
  while (cola < corta - cabeza && igualDesde(cola, true)) ++cola;
  const auto medio = [&](Vista v) { return contar(v.subspan(cabeza, v.size() - cabeza - cola)); };
  const Cuentas cp = medio(lp.lineas), ce = medio(le.lineas), cf = medio(lf.lineas);
  // Copies past what either side holds. Only a line both added past the
  // base, or one a side moved (taken out at one place and put at another,
  // which the merge keeps where each side put it), comes out more often
  // than both sides hold it; neither is a line added again.
  Cuentas sobran;
  for (const auto& [l, n] : cf) {
    const std::size_t mas = std::max(en(cp, l), en(ce, l));
    if (n > mas) sobran[l] = n - mas;
  }
  if (sobran.empty()) return fundido;
  // The file's own lines are those the merge matched to it.
  std::vector<bool> delArchivo(lf.lineas.size(), false);
  for (auto [i, j] : comunes(lp.lineas, lf.lineas)) delArchivo[j] = true;
  // A blank line the incoming side brought right before a copy left out, or
  // else right after it, goes with it: it parted that copy from its
  // neighbour.
  const auto blancaQueTrajo = [&](std::size_t j) { return !delArchivo[j] && esBlanca(lf.lineas[j]); };
  std::vector<std::string_view> lineas;
  lineas.reserve(lf.lineas.size());
  bool conLaSiguiente = false;
  for (std::size_t j = 0; j < lf.lineas.size(); ++j) {
    if (std::exchange(conLaSiguiente, false) && blancaQueTrajo(j)) continue;
    const auto s = sobran.find(lf.lineas[j]);
    if (!delArchivo[j] && s != sobran.end() && s->second > 0) {
      --s->second;
      if (j > 0 && blancaQueTrajo(j - 1) && !lineas.empty() && lineas.back().data() == lf.lineas[j - 1].data()) {
        lineas.pop_back();
      } else {
        conLaSiguiente = true;
      }
      continue;
    }
    lineas.push_back(lf.lineas[j]);
  }
  const std::string_view salto = fundido.find("\r\n") != std::string::npos ? "\r\n" : "\n";
  std::string r;
  for (std::size_t i = 0; i < lineas.size(); ++i) {
    if (i > 0) r.append(salto);
    r.append(lineas[i]);
  }
  if (lf.saltoFinal && !lineas.empty()) r.append(salto);
  return r;
}

}  // namespace carpeta
