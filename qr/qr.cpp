#include "qr/qr.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>

#include "qr/penalizacion.h"

namespace qr {

const comun::Clase ErrNoCabe{"qr.ErrNoCabe"};

namespace {

constexpr int kVersionMinima = 1;
constexpr int kVersionMaxima = 40;

// The standard's error-correction characteristics, by level (L, M, Q, H) and
// version (index 0 unused): codewords of error correction per block, and blocks.
constexpr std::array<std::array<int, 41>, 4> kCorreccionPorBloque{{
    {0,  7,  10, 15, 20, 26, 18, 20, 24, 30, 18, 20, 24, 26, 30, 22, 24, 28, 30, 28, 28,
     28, 28, 30, 30, 26, 28, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30},
    {0,  10, 16, 26, 18, 24, 16, 18, 22, 22, 26, 30, 22, 22, 24, 24, 28, 28, 26, 26, 26,
     26, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28},
    {0,  13, 22, 18, 26, 18, 24, 18, 22, 20, 24, 28, 26, 24, 20, 30, 24, 28, 28, 26, 30,
     28, 30, 30, 30, 30, 28, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30},
    {0,  17, 28, 22, 16, 22, 28, 26, 26, 24, 28, 24, 28, 22, 24, 24, 30, 28, 28, 26, 28,
     30, 24, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30},
}};
constexpr std::array<std::array<int, 41>, 4> kBloques{{
    {0,  1,  1,  1,  1,  1,  2,  2,  2,  2,  4,  4,  4,  4,  4,  6,  6,  6,  6,  7,  8,
     8,  9,  9,  10, 12, 12, 12, 13, 14, 15, 16, 17, 18, 19, 19, 20, 21, 22, 24, 25},
    {0,  1,  1,  1,  2,  2,  4,  4,  4,  5,  5,  5,  8,  9,  9,  10, 10, 11, 13, 14, 16,
     17, 17, 18, 20, 21, 23, 25, 26, 28, 29, 31, 33, 35, 37, 38, 40, 43, 45, 47, 49},
    {0,  1,  1,  2,  2,  4,  4,  6,  6,  8,  8,  8,  10, 12, 16, 12, 17, 16, 18, 21, 20,
     23, 23, 25, 27, 29, 34, 34, 35, 38, 40, 43, 45, 48, 51, 53, 56, 59, 62, 65, 68},
    {0,  1,  1,  2,  4,  4,  4,  5,  6,  8,  8,  11, 11, 16, 16, 18, 16, 19, 21, 25, 25,
     25, 34, 30, 32, 35, 37, 40, 42, 45, 48, 51, 54, 57, 60, 63, 66, 70, 74, 77, 81},
}};

// The format bits of each level: L 01, M 00, Q 11, H 10.
constexpr std::array<int, 4> kBitsDeNivel{1, 0, 3, 2};

// Width of the character count field.
int bitsDeLongitud(int version) { return version <= 9 ? 8 : 16; }

// Bits the mode indicator, the count and `n` bytes take.
long long bitsNecesarios(std::size_t n, int version) {
  return 4 + bitsDeLongitud(version) + 8 * static_cast<long long>(n);
}

// Modules left for codewords once the function patterns are drawn.
int modulosDeDatos(int v) {
  int total = (16 * v + 128) * v + 64;
  if (v >= 2) {
    int n = v / 7 + 2;
    total -= (25 * n - 10) * n - 55;
    if (v >= 7) total -= 36;
  }
  return total;
}

int codigosDeDatos(int version, int nivel) {
  return modulosDeDatos(version) / 8 - kCorreccionPorBloque[nivel][version] * kBloques[nivel][version];
}

bool cabe(std::size_t n, int version, int nivel) {
  return bitsNecesarios(n, version) <= 8LL * codigosDeDatos(version, nivel);
}

std::vector<int> posicionesDeAlineacion(int version) {
  if (version == 1) return {};
  const int n = version / 7 + 2;
  const int paso = (8 * version + 3 * n + 5) / (4 * n - 4) * 2;
  std::vector<int> posiciones(static_cast<std::size_t>(n));
  posiciones[0] = 6;
  int p = 4 * version + 17 - 7;
  for (int i = n - 1; i >= 1; --i, p -= paso) posiciones[static_cast<std::size_t>(i)] = p;
  return posiciones;
}

std::uint8_t multiplicarGF(std::uint8_t x, std::uint8_t y) {
  int z = 0;
  for (int i = 7; i >= 0; --i) {
    z = (z << 1) ^ ((z >> 7) * 0x11D);
    z ^= ((y >> i) & 1) * x;
  }
  return static_cast<std::uint8_t>(z);
}

// The generator polynomial of degree `grado`, product of (x − 2^i) for i from
// 0 to grado − 1; the leading coefficient (1) is left out.
std::vector<std::uint8_t> divisorRS(int grado) {
  std::vector<std::uint8_t> resultado(static_cast<std::size_t>(grado), 0);
  resultado.back() = 1;
  std::uint8_t raiz = 1;
  for (int i = 0; i < grado; ++i) {
    for (std::size_t j = 0; j < resultado.size(); ++j) {
      resultado[j] = multiplicarGF(resultado[j], raiz);
      if (j + 1 < resultado.size()) resultado[j] ^= resultado[j + 1];
    }
    raiz = multiplicarGF(raiz, 0x02);
  }
  return resultado;
}

std::vector<std::uint8_t> restoRS(const std::uint8_t* datos, std::size_t n, const std::vector<std::uint8_t>& divisor) {
  std::vector<std::uint8_t> resto(divisor.size(), 0);
  for (std::size_t k = 0; k < n; ++k) {
    std::uint8_t factor = datos[k] ^ resto.front();
    resto.erase(resto.begin());
    resto.push_back(0);
    for (std::size_t i = 0; i < resto.size(); ++i) resto[i] ^= multiplicarGF(divisor[i], factor);
  }
  return resto;
}

// The data codewords split into blocks, each with its error correction, then
// interleaved: short blocks first, data before correction.
std::vector<std::uint8_t> conCorreccion(const std::vector<std::uint8_t>& datos, int version, int nivel) {
  const int bloques = kBloques[nivel][version];
  const int correccion = kCorreccionPorBloque[nivel][version];
  const int total = modulosDeDatos(version) / 8;
  const int cortos = bloques - total % bloques;
  const int largoCorto = total / bloques;
  const std::vector<std::uint8_t> divisor = divisorRS(correccion);

  std::vector<std::vector<std::uint8_t>> partes;
  partes.reserve(static_cast<std::size_t>(bloques));
  std::size_t k = 0;
  for (int i = 0; i < bloques; ++i) {
    std::size_t n = static_cast<std::size_t>(largoCorto - correccion + (i < cortos ? 0 : 1));
    std::vector<std::uint8_t> bloque(datos.begin() + static_cast<std::ptrdiff_t>(k),
                                     datos.begin() + static_cast<std::ptrdiff_t>(k + n));
    k += n;
    std::vector<std::uint8_t> resto = restoRS(bloque.data(), bloque.size(), divisor);
    // A short block keeps an empty place where the long ones have their last
    // data codeword, so that every block lines up by position.
    if (i < cortos) bloque.push_back(0);
    bloque.insert(bloque.end(), resto.begin(), resto.end());
    partes.push_back(std::move(bloque));
  }
  std::vector<std::uint8_t> salida;
  salida.reserve(static_cast<std::size_t>(total));
  for (int i = 0; i <= largoCorto; ++i) {
    for (int j = 0; j < bloques; ++j) {
      if (i == largoCorto - correccion && j < cortos) continue;
      salida.push_back(partes[static_cast<std::size_t>(j)][static_cast<std::size_t>(i)]);
    }
  }
  return salida;
}

}  // namespace

std::vector<std::uint8_t> flujo(std::string_view bytes, int version, int nivel) {
  const std::size_t capacidad = static_cast<std::size_t>(codigosDeDatos(version, nivel)) * 8;
  std::vector<std::uint8_t> salida(capacidad / 8, 0);
  std::size_t bit = 0;
  auto poner = [&](unsigned valor, int ancho) {
    for (int i = ancho - 1; i >= 0; --i, ++bit) {
      if ((valor >> i) & 1) salida[bit / 8] |= static_cast<std::uint8_t>(0x80 >> (bit % 8));
    }
  };
  poner(0x4, 4);
  poner(static_cast<unsigned>(bytes.size()), bitsDeLongitud(version));
  for (char c : bytes) poner(static_cast<unsigned char>(c), 8);
  // The terminator: up to 4 zero bits, then zeros to a byte's end (all of
  // them already zero), then the pad codewords.
  bit += std::min<std::size_t>(4, capacidad - bit);
  bit = (bit + 7) / 8 * 8;
  for (std::uint8_t relleno = 0xEC; bit < capacidad; relleno ^= 0xEC ^ 0x11) poner(relleno, 8);
  return salida;
}

// Draws a symbol: the function patterns, the codewords and the masks.
class Dibujo {
 public:
  Dibujo(Codigo& c, int version) : c_(c), version_(version) {
    c_.tamano_ = 4 * version + 17;
    c_.modulos_.assign(static_cast<std::size_t>(c_.tamano_) * c_.tamano_, 0);
    c_.funcion_.assign(c_.modulos_.size(), 0);
  }

  void fijo(int x, int y, bool oscuro) {
    std::size_t i = static_cast<std::size_t>(y) * c_.tamano_ + x;
    c_.modulos_[i] = oscuro;
    c_.funcion_[i] = 1;
  }

  void dibujarFijos(int nivel) {
    const int n = c_.tamano_;
    for (int i = 0; i < n; ++i) {
      fijo(6, i, i % 2 == 0);
      fijo(i, 6, i % 2 == 0);
    }
    const int centros[3][2] = {{3, 3}, {n - 4, 3}, {3, n - 4}};
    for (const auto& centro : centros) {
      for (int dy = -4; dy <= 4; ++dy) {
        for (int dx = -4; dx <= 4; ++dx) {
          int x = centro[0] + dx, y = centro[1] + dy;
          if (x < 0 || y < 0 || x >= n || y >= n) continue;
          int d = std::max(std::abs(dx), std::abs(dy));
          fijo(x, y, d != 2 && d != 4);
        }
      }
    }
    const std::vector<int> posiciones = posicionesDeAlineacion(version_);
    const std::size_t m = posiciones.size();
    for (std::size_t i = 0; i < m; ++i) {
      for (std::size_t j = 0; j < m; ++j) {
        if ((i == 0 && j == 0) || (i == 0 && j == m - 1) || (i == m - 1 && j == 0)) continue;
        for (int dy = -2; dy <= 2; ++dy) {
          for (int dx = -2; dx <= 2; ++dx) {
            fijo(posiciones[i] + dx, posiciones[j] + dy, std::max(std::abs(dx), std::abs(dy)) != 1);
          }
        }
      }
    }
    dibujarFormato(nivel, 0);
    if (version_ >= 7) {
      int resto = version_;
      for (int i = 0; i < 12; ++i) resto = (resto << 1) ^ ((resto >> 11) * 0x1F25);
      const long bits = static_cast<long>(version_) << 12 | resto;
      for (int i = 0; i < 18; ++i) {
        bool oscuro = (bits >> i) & 1;
        fijo(n - 11 + i % 3, i / 3, oscuro);
        fijo(i / 3, n - 11 + i % 3, oscuro);
      }
    }
  }

  void dibujarFormato(int nivel, int mascara) {
    const int n = c_.tamano_;
    const int datos = kBitsDeNivel[static_cast<std::size_t>(nivel)] << 3 | mascara;
    int resto = datos;
    for (int i = 0; i < 10; ++i) resto = (resto << 1) ^ ((resto >> 9) * 0x537);
    const int bits = (datos << 10 | resto) ^ 0x5412;
    auto bit = [&](int i) { return ((bits >> i) & 1) != 0; };
    for (int i = 0; i <= 5; ++i) fijo(8, i, bit(i));
    fijo(8, 7, bit(6));
    fijo(8, 8, bit(7));
    fijo(7, 8, bit(8));
    for (int i = 9; i < 15; ++i) fijo(14 - i, 8, bit(i));
    for (int i = 0; i < 8; ++i) fijo(n - 1 - i, 8, bit(i));
    for (int i = 8; i < 15; ++i) fijo(8, n - 15 + i, bit(i));
    fijo(8, n - 8, true);
  }

  void dibujarCodigos(const std::vector<std::uint8_t>& codigos) {
    const int n = c_.tamano_;
    std::size_t i = 0;
    const std::size_t bits = codigos.size() * 8;
    for (int derecha = n - 1; derecha >= 1; derecha -= 2) {
      if (derecha == 6) derecha = 5;
      const bool subiendo = ((derecha + 1) & 2) == 0;
      for (int paso = 0; paso < n; ++paso) {
        const int y = subiendo ? n - 1 - paso : paso;
        for (int j = 0; j < 2; ++j) {
          const int x = derecha - j;
          const std::size_t k = static_cast<std::size_t>(y) * n + x;
          if (c_.funcion_[k] || i >= bits) continue;
          c_.modulos_[k] = (codigos[i / 8] >> (7 - i % 8)) & 1;
          ++i;
        }
      }
    }
  }

  // Which masks invert each module: bit m of the entry is set when mask m
  // inverts it; function modules are never inverted. Made once the function
  // patterns are drawn, so that each of the 17 passes of the mask choice is a
  // plain exclusive or.
  void prepararMascaras() {
    const int n = c_.tamano_;
    mascaras_.assign(c_.modulos_.size(), 0);
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) {
        const std::size_t k = static_cast<std::size_t>(i) * n + j;
        if (c_.funcion_[k]) continue;
        const int p = i * j;
        const bool condiciones[8] = {
            (i + j) % 2 == 0,       i % 2 == 0,  j % 3 == 0, (i + j) % 3 == 0, (i / 2 + j / 3) % 2 == 0,
            p % 2 + p % 3 == 0, (p % 2 + p % 3) % 2 == 0, ((i + j) % 2 + p % 3) % 2 == 0,
        };
        std::uint8_t bits = 0;
        for (int m = 0; m < 8; ++m) bits |= static_cast<std::uint8_t>(condiciones[m]) << m;
        mascaras_[k] = bits;
      }
    }
  }

  // Row i, column j: 0: (i + j) mod 2 = 0; 1: i mod 2 = 0; 2: j mod 3 = 0;
  // 3: (i + j) mod 3 = 0; 4: (i div 2 + j div 3) mod 2 = 0; 5: (i × j) mod 2
  // + (i × j) mod 3 = 0; 6: ((i × j) mod 2 + (i × j) mod 3) mod 2 = 0;
  // 7: ((i + j) mod 2 + (i × j) mod 3) mod 2 = 0. Applied twice, it is gone.
  void aplicarMascara(int mascara) {
    std::uint8_t* m = c_.modulos_.data();
    const std::uint8_t* t = mascaras_.data();
    const std::size_t total = c_.modulos_.size();
    for (std::size_t k = 0; k < total; ++k) m[k] ^= (t[k] >> mascara) & 1;
  }

  int penalizacion() const { return Penalizacion(c_.modulos_, c_.tamano_); }

 private:
  Codigo& c_;
  int version_;
  std::vector<std::uint8_t> mascaras_;
};

int Capacidad(int version, int nivel) {
  if (version < kVersionMinima || version > kVersionMaxima || nivel < kL || nivel > kH) return 0;
  int bits = 8 * codigosDeDatos(version, nivel) - 4 - bitsDeLongitud(version);
  return bits / 8;
}

comun::Resultado<Codigo> hacer(std::string_view bytes, int nivel, int version, int mascara) {
  if (nivel < kL || nivel > kH) {
    return comun::Falla("el nivel de corrección de un QR va de 0 a 3, y aquí es " + std::to_string(nivel));
  }
  if (version != kAutomatico && (version < kVersionMinima || version > kVersionMaxima)) {
    return comun::Falla("la versión de un QR va de 1 a 40, y aquí es " + std::to_string(version));
  }
  if (mascara != kAutomatico && (mascara < 0 || mascara > 7)) {
    return comun::Falla("la máscara de un QR va de 0 a 7, y aquí es " + std::to_string(mascara));
  }
  if (version == kAutomatico) {
    for (int v = kVersionMinima; v <= kVersionMaxima; ++v) {
      if (cabe(bytes.size(), v, nivel)) {
        version = v;
        break;
      }
    }
  }
  if (version == kAutomatico || !cabe(bytes.size(), version, nivel)) {
    return comun::Falla("el texto no cabe en un QR", &ErrNoCabe);
  }

  Codigo c;
  Dibujo d(c, version);
  d.dibujarFijos(nivel);
  d.dibujarCodigos(conCorreccion(flujo(bytes, version, nivel), version, nivel));
  d.prepararMascaras();
  if (mascara == kAutomatico) {
    // Each trial mask is applied, scored and applied again, which removes it.
    int mejor = 0, menor = 0;
    for (int m = 0; m < 8; ++m) {
      d.aplicarMascara(m);
      d.dibujarFormato(nivel, m);
      int puntos = d.penalizacion();
      if (m == 0 || puntos < menor) {
        mejor = m;
        menor = puntos;
      }
      d.aplicarMascara(m);
    }
    mascara = mejor;
  }
  d.aplicarMascara(mascara);
  d.dibujarFormato(nivel, mascara);
  return c;
}

comun::Resultado<Codigo> Hacer(std::string_view bytes, int nivel) {
  return hacer(bytes, nivel, kAutomatico, kAutomatico);
}

}  // namespace qr
