// The keychain form against the stand-in tool pruebas/herramientas/security,
// which keeps its items and its argument log in $KOBREL_FALSO.
#include "llavero/llavero_darwin.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>

#include "comun/hex.h"
#include "red/tapar.h"
#include "pruebas/carpeta/carpeta_temporal.h"

namespace {

using namespace std::string_literals;

// The length is given because the second byte is zero; without it the text would end after the
// first byte.
const std::string kCodigo("\x9a\x00\x10\xfe\x33\x44\x55\x66\x77\x88\x99\xaa\xbb\xcc\xdd\xee", 16);

class Llavero : public ::testing::Test {
 protected:
  // The last argument, 1, overwrites the folder left by the test before.
  void SetUp() override { ::setenv("KOBREL_FALSO", falso_.ruta().c_str(), 1); }

  llavero::sistema Sistema() const { return llavero::sistema(std::string(KOBREL_RAIZ) + "/pruebas/herramientas/security"); }
  void Poner(const std::string& interruptor, const std::string& contenido = "") const {
    falso_.Escribir(interruptor, contenido);
  }
  std::string Registro() const { return falso_.Leer("registro"); }
  std::string Items() const { return falso_.Leer("llavero"); }
  // How many runs of the tool the log holds.
  int Llamadas() const {
    // A missing log reads as "<no existe>", which means no run at all; otherwise each run ends its
    // entry with one newline.
    const std::string r = Registro();
    return r == "<no existe>" ? 0 : static_cast<int>(std::count(r.begin(), r.end(), '\n'));
  }

  // The code, in either letter case, never reaches the arguments of a child.
  void TearDown() override {
    const std::string registro = Registro();
    const std::string hex = comun::hex::Codificar(kCodigo);
    // `Tapar` replaces the code where it finds it, so a log that comes back unchanged does not
    // hold it.
    EXPECT_EQ(red::Tapar(registro, hex), registro) << registro;
  }

 private:
  pruebas::CarpetaTemporal falso_;
};

TEST_F(Llavero, SinElementoEsNoHayYGuardarloDejaElCodigoConSuComentario) {
  auto s = Sistema();
  auto vacio = s.Leer();
  ASSERT_FALSE(vacio);
  EXPECT_TRUE(vacio.error().Es(llavero::ErrNoHay)) << vacio.error().Texto();

  ASSERT_TRUE(s.Guardar(kCodigo));
  EXPECT_EQ(Items(), "Kobrel/boveda\tKobrel\t" + comun::hex::Codificar(kCodigo) + "\t" +
                         std::string(llavero::kComentario) + "\n");
  auto leido = s.Leer();
  ASSERT_TRUE(leido) << leido.error().Texto();
  EXPECT_EQ(*leido, kCodigo);
  // find, then the write and its read-back: the write's only argument is "-i".
  const std::string buscar = "security\0find-generic-password\0-s\0Kobrel/boveda\0-a\0Kobrel\0-w\0\n"s;
  // Four runs: the read that found nothing, the write, its read-back inside `Guardar`, and the
  // read made by the test. Each argument ends in a zero byte, which the `s` suffix keeps; a plain
  // literal would be cut at the first one.
  EXPECT_EQ(Registro(), buscar + "security\0-i\0\n"s + buscar + buscar);
}

TEST_F(Llavero, UnComentarioRechazadoSeGuardaSinElAlSegundoIntento) {
  Poner("rechaza-j");
  auto s = Sistema();
  ASSERT_TRUE(s.Guardar(kCodigo));
  // The last column is empty because the try that worked sent no comment.
  EXPECT_EQ(Items(), "Kobrel/boveda\tKobrel\t" + comun::hex::Codificar(kCodigo) + "\t\n");
  EXPECT_EQ(Llamadas(), 4);  // two writes, each read back
}

TEST_F(Llavero, LoQueNoSeLeeIgualNoCuentaComoGuardado) {
  // The stored item is ignored on reading and other valid hexadecimal comes back, so both tries
  // fail in the comparison and not in the run.
  Poner("lee-otro", "00112233445566778899aabbccddeeff\n");
  auto s = Sistema();
  auto r = s.Guardar(kCodigo);
  ASSERT_FALSE(r);
  // Nothing follows the colon because the tool printed nothing.
  EXPECT_EQ(r.error().Texto(), "no puedo guardar el código en el Llavero: ");
  EXPECT_EQ(Llamadas(), 4);
}

TEST_F(Llavero, LaSalidaDeLaHerramientaLlegaAlErrorSinElCodigo) {
  // Makes the tool refuse the command and print it back. The expected text has no "-j", since the
  // message comes from the second try.
  Poner("repite");
  auto r = Sistema().Guardar(kCodigo);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Texto().starts_with(
      "no puedo guardar el código en el Llavero: security: no entiendo la orden «add-generic-password -U -s "
      "Kobrel/boveda -a Kobrel -l Kobrel/boveda -w [oculto]»"))
      << r.error().Texto();
  EXPECT_EQ(red::Tapar(r.error().Texto(), comun::hex::Codificar(kCodigo)), r.error().Texto());
}

TEST_F(Llavero, FallosAlLeer) {
  const struct {
    std::string interruptor, contenido, programa, texto;
  } casos[] = {
      {"lee-falla", "  acceso denegado\n", "", "no puedo leer el código en el Llavero: acceso denegado\n ha terminado con el código 1"},
      {"lee-otro", "no es hex\n", "", "el código del Llavero no se entiende"},
      {"", "", "/no/existe/security",
       "no puedo leer el código en el Llavero: este ordenador no tiene security, la orden del Llavero de macOS"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.texto);
    // A fresh folder per case, so that the switch of one case does not act on the next.
    pruebas::CarpetaTemporal falso;
    ::setenv("KOBREL_FALSO", falso.ruta().c_str(), 1);
    // A readable item is in place, so the failure must come from the switch or the missing tool
    // and not from an empty store.
    falso.Escribir("llavero", "Kobrel/boveda\tKobrel\t00\t\n");
    if (!c.interruptor.empty()) falso.Escribir(c.interruptor, c.contenido);
    auto s = c.programa.empty() ? Sistema() : llavero::sistema(c.programa);
    auto r = s.Leer();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Texto(), c.texto);
    // A failure taken for "nothing stored" would mislead a caller that tests for `ErrNoHay`.
    EXPECT_FALSE(r.error().Es(llavero::ErrNoHay));
  }
}

TEST_F(Llavero, UnCodigoVacioNoSeGuardaNiSeLlamaALaHerramienta) {
  auto r = Sistema().Guardar("");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Texto(), "no se guarda un código vacío");
  // The refusal comes before the tool is started, so there is not even a read-back.
  EXPECT_EQ(Llamadas(), 0);
}

TEST_F(Llavero, BorrarQuitaElElementoYNoFallaSinEl) {
  auto s = Sistema();
  ASSERT_TRUE(s.Guardar(kCodigo));
  EXPECT_TRUE(s.Borrar());
  EXPECT_TRUE(s.Leer().error().Es(llavero::ErrNoHay));
  // The item is already gone here, so the tool's "no such item" status has to count as success.
  EXPECT_TRUE(s.Borrar());
}

}  // namespace
