/*
 * Checks the framing against streams held in memory: where the input may end, which lengths are
 * refused, how the body's room grows and what a written message looks like. Largo builds the
 * prefixes, EntradaFija serves the bytes and records how they were asked for, and SalidaEnTexto
 * collects what is written. An input keeps its position, so several reads in a row continue one
 * another.
 */
#include "puente/mensaje.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace puente {
namespace {

// An input of fixed bytes, then `relleno` bytes 'x', that counts what was
// read from it.
class EntradaFija : public FlujoDeEntrada {
 public:
  explicit EntradaFija(std::string datos, std::size_t relleno = 0) : datos_(std::move(datos)), relleno_(relleno) {}
  comun::Resultado<std::size_t> Leer(char* destino, std::size_t cuantos) override {
    // With 4 fixed bytes, 10 of filler and 12 already read, 2 remain; once nothing remains this is
    // 0, the end of input.
    const std::size_t n = std::min(cuantos, datos_.size() + relleno_ - leidos_);
    // The guard keeps the unsigned subtraction from wrapping once the fixed bytes are used up.
    const std::size_t fijos = leidos_ < datos_.size() ? std::min(n, datos_.size() - leidos_) : 0;
    if (fijos > 0) datos_.copy(destino, fijos, leidos_);
    std::memset(destino + fijos, 'x', n - fijos);
    leidos_ += n;
    // Keeps the room offered, not the bytes returned, which shows how far Leer let the body grow.
    mayor_ = std::max(mayor_, cuantos);
    return n;
  }
  std::size_t leidos() const { return leidos_; }
  // The largest room a read was given.
  std::size_t mayor() const { return mayor_; }

 private:
  std::string datos_;
  std::size_t relleno_;
  std::size_t leidos_ = 0;
  std::size_t mayor_ = 0;
};

class SalidaEnTexto : public FlujoDeSalida {
 public:
  comun::Resultado<void> Escribir(std::string_view datos) override {
    texto += datos;
    ++escrituras;
    return {};
  }
  std::string texto;
  int escrituras = 0;
};

std::string Largo(std::uint32_t n) {
  return std::string{static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF),
                     static_cast<char>((n >> 16) & 0xFF), static_cast<char>(n >> 24)};
}

TEST(Mensaje, LeeUnoTrasOtroYTerminaLimpio) {
  // The empty message in the middle must come back as a body; only the fourth read meets the end.
  EntradaFija e(Largo(2) + "{}" + Largo(0) + Largo(3) + "abc");
  EXPECT_EQ(Leer(e).value_or("?"), "{}");
  EXPECT_EQ(Leer(e).value_or("?"), "");
  EXPECT_EQ(Leer(e).value_or("?"), "abc");
  auto fin = Leer(e);
  ASSERT_FALSE(fin);
  EXPECT_TRUE(fin.error().Es(ErrFin));
}

TEST(Mensaje, FinDeLaEntradaSegunDondeLlega) {
  struct Caso {
    std::string bytes;
    const comun::Clase* clase;
  };
  const Caso casos[] = {
      {"", &ErrFin},
      {Largo(100).substr(0, 2), &ErrFin},
      {Largo(100).substr(0, 3), &ErrFin},
      {Largo(100), &ErrFin},
      {Largo(100) + std::string(10, 'x'), &ErrCortado},
  };
  for (const Caso& c : casos) {
    EntradaFija e(c.bytes);
    auto r = Leer(e);
    ASSERT_FALSE(r) << c.bytes.size();
    EXPECT_EQ(r.error().Tipo(), c.clase) << c.bytes.size() << ": " << r.error().Texto();
  }
}

TEST(Mensaje, UnLargoSobreElTopeNoLeeElCuerpo) {
  // Sixteen bytes follow the prefix, so a count of 4 read shows that the body was left alone.
  EntradaFija e(Largo(kMaximoPeticion + 1) + std::string(16, 'x'));
  auto r = Leer(e);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Texto(), "un mensaje de 67108865 bytes es demasiado largo");
  EXPECT_EQ(e.leidos(), 4u);
  EntradaFija maximo(Largo(0xFFFFFFFF));
  EXPECT_EQ(Leer(maximo).error().Texto(), "un mensaje de 4294967295 bytes es demasiado largo");
}

TEST(Mensaje, UnLargoQueNoLlegaNoSeReservaEntero) {
  // 64 MiB promised, 10 bytes sent: the body never had room for the promise.
  EntradaFija e(Largo(kMaximoPeticion) + std::string(10, 'x'));
  auto r = Leer(e);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Texto(), "la entrada se cortó a mitad de un mensaje: llegaron 10 de 67108864 bytes");
  // Ten bytes do not fill the first block of 65536, so Leer stops before it doubles the room.
  EXPECT_LE(e.mayor(), std::size_t{1} << 16);
}

TEST(Mensaje, ElTopeExactoSeLee) {
  // The filler serves as the body, so the input need not store 64 MiB.
  EntradaFija e(Largo(kMaximoPeticion), kMaximoPeticion);
  auto r = Leer(e);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->size(), kMaximoPeticion);
}

TEST(Mensaje, EscribeLargoYCuerpoHastaUnMegabyte) {
  SalidaEnTexto s;
  ASSERT_TRUE(Escribir(s, "{\"a\":1}"));
  EXPECT_EQ(s.texto, Largo(7) + "{\"a\":1}");
  EXPECT_EQ(s.escrituras, 2);

  // The limit counts the body alone: the prefix adds 4 bytes on top of it.
  SalidaEnTexto justo;
  ASSERT_TRUE(Escribir(justo, std::string(kMaximoRespuesta, 'x')));
  EXPECT_EQ(justo.texto.size(), kMaximoRespuesta + 4);

  SalidaEnTexto grande;
  auto r = Escribir(grande, std::string(kMaximoRespuesta + 1, 'x'));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Texto(), "un mensaje de 1048577 bytes no cabe: Chrome no acepta más de 1048576");
  EXPECT_EQ(grande.texto, "");
}

}  // namespace
}  // namespace puente
