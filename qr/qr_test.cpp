#include "qr/qr.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "comun/hex.h"
#include "pruebas/pares.h"
#include "qr/penalizacion.h"

namespace qr {
namespace {

std::string Bytes(std::size_t n, std::mt19937& azar) {
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(azar() & 0xFF);
  return s;
}

TEST(Qr, VersionQueCabeSegunLaLongitud) {
  const struct {
    std::size_t bytes;
    int nivel;
    int tamano;  // 0: does not fit
  } casos[] = {
      {0, kM, 21},     {14, kM, 21},   {15, kM, 25},   {42, kM, 29},   {43, kM, 33},  {44, kM, 33},
      {62, kM, 33},    {63, kM, 37},   {180, kM, 53},  {181, kM, 57},  {213, kM, 57}, {214, kM, 61},
      {2331, kM, 177}, {2332, kM, 0},  {17, kL, 21},   {18, kL, 25},   {7, kH, 21},   {8, kH, 25},
      {2953, kL, 177}, {2954, kL, 0},  {1273, kH, 177}, {1274, kH, 0}, {1663, kQ, 177}, {1664, kQ, 0},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(std::to_string(c.bytes) + " bytes, nivel " + std::to_string(c.nivel));
    auto codigo = Hacer(std::string(c.bytes, 'k'), c.nivel);
    if (c.tamano == 0) {
      ASSERT_FALSE(codigo);
      EXPECT_EQ(codigo.error().Texto(), "el texto no cabe en un QR");
      EXPECT_TRUE(codigo.error().Es(ErrNoCabe));
    } else {
      ASSERT_TRUE(codigo) << codigo.error().Texto();
      EXPECT_EQ(codigo->Tamano(), c.tamano);
    }
  }
  // The devices pages' link: 16 characters and a 26-character code.
  auto enlace = Hacer("kobrel://boveda?c=ABCDEFGHIJKLMNOPQRSTUVWXYZ", kM);
  ASSERT_TRUE(enlace);
  EXPECT_EQ(enlace->Tamano(), 33);
  EXPECT_EQ(Capacidad(9, kM), 180);
  EXPECT_EQ(Capacidad(10, kM), 213);
}

TEST(Qr, ValoresFueraDeRangoSeRechazan) {
  const struct {
    int nivel, version, mascara;
    std::string error;
  } casos[] = {
      {-1, 1, 0, "el nivel de corrección de un QR va de 0 a 3, y aquí es -1"},
      {4, 1, 0, "el nivel de corrección de un QR va de 0 a 3, y aquí es 4"},
      {kM, 0, 0, "la versión de un QR va de 1 a 40, y aquí es 0"},
      {kM, 41, 0, "la versión de un QR va de 1 a 40, y aquí es 41"},
      {kM, -2, 0, "la versión de un QR va de 1 a 40, y aquí es -2"},
      {kM, 1, 8, "la máscara de un QR va de 0 a 7, y aquí es 8"},
      {kM, 1, -2, "la máscara de un QR va de 0 a 7, y aquí es -2"},
      // A version too small for the text.
      {kM, 1, 0, "el texto no cabe en un QR"},
  };
  for (const auto& c : casos) {
    auto codigo = hacer(std::string(15, 'x'), c.nivel, c.version, c.mascara);
    ASSERT_FALSE(codigo);
    EXPECT_EQ(codigo.error().Texto(), c.error);
  }
}

TEST(Qr, OscuroEsFalsoFueraDelSimbolo) {
  auto c = Hacer("kobrel", kM);
  ASSERT_TRUE(c);
  const int n = c->Tamano();
  // The finder pattern's dark corner sits at (0, 0) and its mirrors.
  EXPECT_TRUE(c->Oscuro(0, 0));
  EXPECT_TRUE(c->Oscuro(n - 1, 0));
  EXPECT_TRUE(c->Oscuro(0, n - 1));
  for (auto [x, y] : std::vector<std::pair<int, int>>{{-1, 0}, {n, 0}, {0, -1}, {0, n}, {-40, -40}, {n + 40, 3}}) {
    EXPECT_FALSE(c->Oscuro(x, y)) << x << "," << y;
  }
}

// A square built row by row from strings of '#' (dark) and '.' (light).
std::vector<std::uint8_t> Cuadro(const std::vector<std::string>& filas) {
  std::vector<std::uint8_t> m;
  for (const std::string& f : filas) {
    for (char c : f) m.push_back(c == '#');
  }
  return m;
}

TEST(Penalizacion, CadaReglaComoSeCuenta) {
  const std::vector<std::string> vacio(11, std::string(11, '.'));
  auto con = [&](std::string fila5) {
    std::vector<std::string> f = vacio;
    f[5] = std::move(fila5);
    return f;
  };
  // 10 × 10, the first rows dark, row 5 dark up to `hasta`.
  auto mitad = [](int hasta) {
    std::vector<std::string> f(10, std::string(10, '.'));
    for (int i = 0; i < 5; ++i) f[static_cast<std::size_t>(i)] = std::string(10, '#');
    f[5] = std::string(static_cast<std::size_t>(hasta), '#') + std::string(static_cast<std::size_t>(10 - hasta), '.');
    return f;
  };
  std::vector<std::string> ajedrez;
  for (int f = 0; f < 10; ++f) {
    std::string s;
    for (int c = 0; c < 10; ++c) s.push_back((f + c) % 2 ? '#' : '.');
    ajedrez.push_back(s);
  }
  const struct {
    const char* nombre;
    std::vector<std::string> filas;
    int puntos;
  } casos[] = {
      // 22 runs of 11 (9 each), 100 squares (3 each), balance k = 9.
      {"vacio", vacio, 22 * 9 + 100 * 3 + 90},
      // The pattern with light on both sides adds 40 once. Row 5 has no
      // run; its 5 dark columns two runs of 5 (3 + 3); the other 6 columns
      // and 10 rows 9 each; 84 squares; 5 dark: k = 9.
      {"patron", con("..#.###.#.."), (10 + 6) * 9 + 5 * 6 + 40 + 84 * 3 + 90},
      // At the edge the outside counts as light; 86 squares.
      {"borde", con("#.###.#...."), (10 + 6) * 9 + 5 * 6 + 40 + 86 * 3 + 90},
      // Dark on both sides: no 40. 9 dark columns, 2 light; 80 squares; k = 8.
      {"sin_claro", con("###.###.###"), (10 + 2) * 9 + 9 * 6 + 80 * 3 + 80},
      // 55 % dark: k = 0, nothing for the balance (the runs and 71 squares).
      {"mitad55", mitad(5), 128 + 71 * 3},
      // 56 % dark: k = 1.
      {"mitad56", mitad(6), 124 + 71 * 3 + 10},
      {"ajedrez", ajedrez, 0},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(Penalizacion(Cuadro(c.filas), static_cast<int>(c.filas.size())), c.puntos) << c.nombre;
  }
}

// The automatic mask is the first of least penalty, by our own score.
TEST(Qr, MascaraAutomaticaLaDeMenorPenalizacion) {
  std::mt19937 azar(29);
  int empates = 0;
  for (int i = 0; i < 60; ++i) {
    const int nivel = i % 4;
    const std::string datos = Bytes(azar() % 120, azar);
    auto automatico = Hacer(datos, nivel);
    ASSERT_TRUE(automatico);
    std::vector<int> puntos;
    int elegida = -1;
    for (int m = 0; m < 8; ++m) {
      auto c = hacer(datos, nivel, kAutomatico, m);
      ASSERT_TRUE(c);
      puntos.push_back(Penalizacion(c->Modulos(), c->Tamano()));
      if (c->Modulos() == automatico->Modulos()) elegida = m;
    }
    ASSERT_NE(elegida, -1);
    const int menor = *std::min_element(puntos.begin(), puntos.end());
    EXPECT_EQ(puntos[static_cast<std::size_t>(elegida)], menor);
    for (int m = 0; m < elegida; ++m) EXPECT_GT(puntos[static_cast<std::size_t>(m)], menor);
    empates += std::count(puntos.begin(), puntos.end(), menor) > 1;
  }
  RecordProperty("empates", empates);
}

// The data codewords: mode, count, bytes, a 4-bit terminator and nothing
// more up to the byte's end, then 0xEC and 0x11 in turn.
TEST(Qr, FlujoDeBits) {
  const struct {
    std::string datos;
    int version, nivel;
    std::vector<std::uint8_t> codigos;
  } casos[] = {
      {"hello", 1, kM, {0x40, 0x56, 0x86, 0x56, 0xC6, 0xC6, 0xF0, 0xEC, 0x11, 0xEC, 0x11, 0xEC, 0x11, 0xEC, 0x11, 0xEC}},
      {"", 1, kM, {0x40, 0x00, 0xEC, 0x11, 0xEC, 0x11, 0xEC, 0x11, 0xEC, 0x11, 0xEC, 0x11, 0xEC, 0x11, 0xEC, 0x11}},
      // Full: the terminator ends the last codeword, no pad.
      {"ABCDEFGHIJKLMN", 1, kM,
       {0x40, 0xE4, 0x14, 0x24, 0x34, 0x44, 0x54, 0x64, 0x74, 0x84, 0x94, 0xA4, 0xB4, 0xC4, 0xD4, 0xE0}},
      // 16-bit count from version 10.
      {"a", 10, kH, {0x40, 0x00, 0x16, 0x10, 0xEC, 0x11}},
  };
  for (const auto& c : casos) {
    std::vector<std::uint8_t> codigos = flujo(c.datos, c.version, c.nivel);
    const std::size_t n = std::min(codigos.size(), c.codigos.size());
    EXPECT_EQ(std::vector<std::uint8_t>(codigos.begin(), codigos.begin() + static_cast<std::ptrdiff_t>(n)), c.codigos)
        << c.datos;
  }
  EXPECT_EQ(flujo("hello", 1, kM).size(), 16u);
  EXPECT_EQ(flujo("a", 10, kH).size(), 122u);
}

// Module for module, the matrices of python3-segno for the same bytes,
// level, version and mask (byte mode, no ECI, level not raised).
TEST(Qr, IgualQueSegno) {
  const std::string guion = KOBREL_RAIZ "/pruebas/qr/segno_matriz.py";
  comun::proceso::Orden prueba{.programa = "/usr/bin/python3", .argumentos = {"-c", "import segno"}};
  auto hay = comun::proceso::Ejecutar(prueba);
  if (!hay || hay->codigo != 0) KOBREL_FALTA_PAR("python3-segno (apt)");

  struct Caso {
    std::string datos;
    int nivel, version, mascara;
  };
  // Full symbols only: with room left after the terminator segno writes a
  // zero codeword before the pad codewords (0xEC, 0x11), where the standard
  // pads at once (see FlujoDeBits); both decode the same.
  std::vector<Caso> casos;
  std::mt19937 azar(106);
  // Every level at versions around the rules' edges (version information from
  // 7, 16-bit count from 10), every mask.
  int mascara = 0;
  for (int nivel = kL; nivel <= kH; ++nivel) {
    for (int version : {1, 6, 7, 10, 27, 40}) {
      casos.push_back({Bytes(static_cast<std::size_t>(Capacidad(version, nivel)), azar), nivel, version, mascara++ % 8});
    }
  }
  // Every version and level once, for the tables of blocks.
  for (int version = 1; version <= 40; ++version) {
    for (int nivel = kL; nivel <= kH; ++nivel) {
      casos.push_back({Bytes(static_cast<std::size_t>(Capacidad(version, nivel)), azar), nivel, version, mascara++ % 8});
    }
  }

  std::string entrada;
  for (const Caso& c : casos) {
    entrada += (c.datos.empty() ? "-" : comun::hex::Codificar(c.datos)) + " " + "LMQH"[c.nivel] + " " +
               std::to_string(c.version) + " " + std::to_string(c.mascara) + "\n";
  }
  comun::proceso::Orden orden{.programa = "/usr/bin/python3", .argumentos = {guion}, .entrada = entrada};
  auto hecho = comun::proceso::Ejecutar(orden);
  ASSERT_TRUE(hecho) << hecho.error().Texto();
  ASSERT_EQ(hecho->codigo, 0) << hecho->errores;
  std::istringstream lineas(hecho->salida);
  for (const Caso& c : casos) {
    SCOPED_TRACE(std::to_string(c.datos.size()) + " bytes, nivel " + "LMQH"[c.nivel] + ", versión " +
                 std::to_string(c.version) + ", máscara " + std::to_string(c.mascara));
    std::string suya;
    ASSERT_TRUE(std::getline(lineas, suya));
    auto nuestra = hacer(c.datos, c.nivel, c.version, c.mascara);
    ASSERT_TRUE(nuestra) << nuestra.error().Texto();
    std::string texto;
    for (std::uint8_t m : nuestra->Modulos()) texto.push_back(m ? '1' : '0');
    ASSERT_EQ(texto.size(), suya.size()) << suya.substr(0, 80);
    int distintos = 0, primero = -1;
    for (std::size_t i = 0; i < texto.size(); ++i) {
      if (texto[i] == suya[i]) continue;
      if (distintos++ == 0) primero = static_cast<int>(i);
    }
    EXPECT_EQ(distintos, 0) << "first at column " << primero % nuestra->Tamano() << ", row "
                            << primero / nuestra->Tamano();
  }
}

}  // namespace
}  // namespace qr
