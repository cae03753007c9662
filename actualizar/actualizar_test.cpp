// The updater against a download site on 127.0.0.1 that signs with a key
// made at the test's start.
#include "actualizar/actualizar.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <atomic>
#include <filesystem>
#include <map>

#include "comun/archivos.h"
#include "comun/base64.h"
#include "comun/hex.h"
#include "comun/resumen.h"
#include "pruebas/carpeta/carpeta_temporal.h"
#include "pruebas/actualizar/sitio.h"

namespace actualizar {
namespace {

namespace fs = std::filesystem;

// Unwraps the result unchecked, so it suits only well-formed hex such as the literals in this
// test.
std::string DeHex(std::string_view h) { return *comun::hex::Decodificar(h); }

// Known keys, messages and signatures, with messages of 0, 1 and 2 bytes. Each signature is turned
// from hex into base64 first, the form Firmado takes.
TEST(Firmado, VectoresDeEd25519) {
  struct Caso {
    const char* clave;
    const char* mensaje;
    const char* firma;
  };
  const Caso casos[] = {
      {"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
       "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe2"
       "4655141438e7a100b"},
      {"3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
       "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb"
       "00d291612bb0c00"},
      {"fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
       "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc"
       "027beceea1ec40a"},
  };
  for (const Caso& c : casos) {
    const std::string clave = DeHex(c.clave), mensaje = DeHex(c.mensaje);
    const std::string firma = comun::base64::Codificar(DeHex(c.firma));
    EXPECT_TRUE(Firmado(clave, mensaje, firma)) << c.clave;
    EXPECT_TRUE(Firmado(clave, mensaje, " " + firma + "\n")) << "blancos alrededor";
    EXPECT_FALSE(Firmado(clave, mensaje + "x", firma));
    // A 64-byte signature is 88 base64 characters ending in two padding signs. Dropping the last
    // leaves 87, which must be refused even though every signature bit is still present.
    EXPECT_FALSE(Firmado(clave, mensaje, firma.substr(0, firma.size() - 1))) << "sin relleno";
    EXPECT_FALSE(Firmado(clave, mensaje, firma.substr(0, 10) + " " + firma.substr(10))) << "un blanco dentro";
  }
}

TEST(Mayor, Versiones) {
  // Parts compare as numbers: 10 is above 9, although as text "1.10.0" would sort before "1.9.9".
  EXPECT_TRUE(Mayor("1.10.0", "1.9.9"));
  EXPECT_TRUE(Mayor("0.20.1", "0.20.0"));
  EXPECT_FALSE(Mayor("0.20.0", "0.20.0"));
  EXPECT_FALSE(Mayor("0.19.9", "0.20.0"));
  // A development version on either side makes the answer false, so a development build is never
  // offered a release and a release never moves to a development build.
  EXPECT_FALSE(Mayor("0.21.0-dev", "0.20.0"));
  EXPECT_FALSE(Mayor("0.21.0", "0.20.0-dev"));
  // A leading zero disqualifies the version, so 01.0.0 is not greater even than 0.0.0.
  EXPECT_FALSE(Mayor("01.0.0", "0.0.0"));
}

TEST(LeerClave, TreintaYDosBytes) {
  EXPECT_EQ(LeerClave(comun::base64::Codificar(std::string(32, 'k')))->size(), 32u);
  // The 31-byte key is valid base64 and fails on its length alone; all three inputs must give the
  // same sentence.
  for (const std::string& mala : {std::string(""), comun::base64::Codificar(std::string(31, 'k')), std::string("no")}) {
    EXPECT_EQ(LeerClave(mala).error().Texto(), "la app no lleva la clave con la que comprobar las versiones");
  }
}

TEST(Estado, ElArchivoEnSuOrden) {
  Estado e{.buscada = "2026-01-02T03:04:05.5+01:00", .publicada = "0.20.1", .error = "a<b", .registrada = "0.20.0"};
  EXPECT_EQ(Codificar(e),
            "{\n  \"buscada\": \"2026-01-02T03:04:05.5+01:00\",\n  \"publicada\": \"0.20.1\",\n  \"error\": "
            "\"a\\u003cb\",\n  \"registrada\": \"0.20.0\"\n}\n");
  EXPECT_EQ(Codificar(Estado{}), "{}\n");
  const Estado leido = Decodificar(Codificar(e));
  EXPECT_EQ(leido.error, "a<b");
  EXPECT_EQ(leido.registrada, "0.20.0");
}

// Sets up an installed 0.20.0 program in its own MacOS directory, with the state file outside it,
// and an updater pointed at the local site with the test key. No state file exists at first, so
// each test starts from an empty state. Ahora stays unset, so checks use the real clock.
class Buscar : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(Dir());
    ASSERT_TRUE(comun::archivos::Escribir(Programa(), "programa viejo", 0755));
    a_.Version = "0.20.0";
    a_.Programa = Programa();
    a_.Direccion = sitio_.Direccion();
    a_.Clave = firmante_.Publica();
    a_.Cliente = std::make_shared<red::Cliente>(red::Opciones{});  // no limit of its own: CTest's timeout ends a hang
    a_.Archivo = carpeta_.ruta() + "/actualizacion.json";
  }
  std::string Dir() const { return carpeta_.ruta() + "/MacOS"; }
  std::string Programa() const { return Dir() + "/kobrel"; }
  // A missing file reads as "<ninguno>", so a comparison fails with a readable message instead of
  // unwrapping an empty result.
  std::string Leer(const std::string& ruta) const { return comun::archivos::Leer(ruta).value_or("<ninguno>"); }

  pruebas::CarpetaTemporal carpeta_;
  pruebas::Firmante firmante_;
  pruebas::Sitio sitio_;
  Actualizador a_;
};

TEST_F(Buscar, PoneLaVersionNuevaYLaSiguienteNoBajaNada) {
  const std::string nuevo(300000, 'n');
  sitio_.Publicar(firmante_, "0.20.1", nuevo);
  EXPECT_TRUE(a_.Toca());
  Estado e = a_.Buscar();
  EXPECT_EQ(e.error, "");
  EXPECT_EQ(e.publicada, "0.20.1");
  EXPECT_EQ(e.lista, "0.20.1");
  EXPECT_FALSE(e.buscada.empty());
  // The check just recorded its own start time in buscada, so far less than 24 hours have passed.
  EXPECT_FALSE(a_.Toca());
  EXPECT_EQ(Leer(Programa()), nuevo);
  EXPECT_EQ(Leer(Dir() + "/kobrel.viejo"), "programa viejo");
  EXPECT_EQ(fs::status(Programa()).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  EXPECT_FALSE(fs::exists(Programa() + ".nuevo"));
  EXPECT_FALSE(fs::exists(a_.Archivo + ".buscando"));
  EXPECT_EQ(Decodificar(Leer(a_.Archivo)).lista, "0.20.1");

  // Already in place: nothing is downloaded again.
  e = a_.Buscar();
  EXPECT_EQ(e.lista, "0.20.1");
  // The second check fetches the document and signature again, but stops before the program
  // because lista already names that version and the file is in place. The count therefore stays
  // at 1 from the first check; %20 is the encoded space of the file name.
  EXPECT_EQ(sitio_.Pedidas("/kobrel/kobrel%201"), 1);

  // The new program's start: "lista" is its own version, dropped; the old
  // copy goes.
  Actualizador siguiente;
  // Ver needs just these two fields. As 0.20.1 is not above itself, lista is cleared on loading,
  // while publicada is kept as read.
  siguiente.Version = "0.20.1";
  siguiente.Archivo = a_.Archivo;
  EXPECT_EQ(siguiente.Ver().lista, "");
  EXPECT_EQ(siguiente.Ver().publicada, "0.20.1");
  Limpiar(Programa());
  EXPECT_FALSE(fs::exists(Dir() + "/kobrel.viejo"));
}

TEST_F(Buscar, LoQueNoSeInstala) {
  const std::string nuevo = "programa nuevo";
  struct Caso {
    // The cases run in order against one updater and one site, so publicada carries over from case
    // to case. It stays empty while no version has been verified, becomes 0.20.1 at the wrong
    // size, survives the missing signature and the bad version, then moves to 0.20.3 when a newer
    // release lacks a usable Mac entry. Reordering the cases changes the expected values.
    const char* nombre;
    std::function<void()> preparar;
    std::string error;
    std::string publicada;
  };
  const std::string sha = comun::hex::Codificar(comun::resumen::Sha256(nuevo));
  const std::vector<Caso> casos = {
      {"un byte cambiado",
       [&] {
         sitio_.Publicar(firmante_, "0.20.1", nuevo);
         // The signature comes from the right key but covers different text, so it does not verify
         // the published document.
         sitio_.Poner("/kobrel/ultima.json.firma", firmante_.Firmar("{\"version\":\"0.20.2\"}"));
       },
       "lo publicado no lleva la firma de Torvanek: no lo instalo", ""},
      {"tamano equivocado", [&] { sitio_.Publicar(firmante_, "0.20.1", nuevo, "15"); },
       "el programa bajado no es el publicado: no lo instalo", "0.20.1"},
      {"sha256 equivocado", [&] { sitio_.Publicar(firmante_, "0.20.1", nuevo, "", std::string(64, '0')); },
       "el programa bajado no es el publicado: no lo instalo", "0.20.1"},
      {"sin firma", [&] { sitio_.Poner("/kobrel/ultima.json.firma", "->/nada"); },
       "el sitio de descargas de Kobrel no contesta bien ahora mismo (error 404)", "0.20.1"},
      {"no es una versión",
       [&] {
         // Correctly signed, so the check gets as far as the version itself. The suffix makes it
         // no release, and it is refused before publicada can take it.
         const std::string u = R"({"version":"0.20.1-beta"})";
         sitio_.Poner("/kobrel/ultima.json", u);
         sitio_.Poner("/kobrel/ultima.json.firma", firmante_.Firmar(u));
       },
       "«0.20.1-beta» no es una versión", "0.20.1"},
      {"sin programa para el Mac",
       [&] {
         // The colon in "a:b" makes the file name unacceptable, so the check ends before any
         // program download, yet after the version is known.
         const std::string u = R"({"version":"0.20.3","darwin-universal":{"archivo":"a:b","sha256":"","tamano":1}})";
         sitio_.Poner("/kobrel/ultima.json", u);
         sitio_.Poner("/kobrel/ultima.json.firma", firmante_.Firmar(u));
       },
       "la versión nueva no trae programa para el Mac", "0.20.3"},
      {"no se entiende",
       [&] {
         // The version is a number instead of a string, so parsing fails and the previous
         // publicada remains.
         const std::string u = R"({"version":3})";
         sitio_.Poner("/kobrel/ultima.json", u);
         sitio_.Poner("/kobrel/ultima.json.firma", firmante_.Firmar(u));
       },
       "ultima.json no se entiende: ", "0.20.3"},
  };
  for (const Caso& c : casos) {
    c.preparar();
    const Estado e = a_.Buscar();
    // Only the beginning is compared, because the parse failure continues with a detail after the
    // colon.
    EXPECT_TRUE(e.error.starts_with(c.error)) << c.nombre << ": " << e.error;
    EXPECT_EQ(e.publicada, c.publicada) << c.nombre;
    EXPECT_EQ(e.lista, "") << c.nombre;
    EXPECT_EQ(Leer(Programa()), "programa viejo") << c.nombre;
    EXPECT_FALSE(fs::exists(Programa() + ".nuevo")) << c.nombre;
  }
}

TEST_F(Buscar, MayusculasRedireccionYLimites) {
  const std::string nuevo = "programa nuevo";
  sitio_.Publicar(firmante_, "0.20.1", nuevo, "", comun::hex::Codificar(comun::resumen::Sha256(nuevo)));
  // Upper-case hex, through a redirect.
  {
    // The same digest in capitals must still match, since the updater lowers the published hash
    // before comparing. The size 14 is the length of "programa nuevo".
    const std::string u = "{\"version\":\"0.20.1\",\"darwin-universal\":{\"archivo\":\"kobrel 1\",\"sha256\":\"" +
                          [&] {
                            std::string h = comun::hex::Codificar(comun::resumen::Sha256(nuevo));
                            for (char& c : h) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                            return h;
                          }() +
                          "\",\"tamano\":14}}";
    // The document lives at another path and is reached through the redirect, while the signature
    // is served directly. Verification depends on the bytes received, not on the address they came
    // from.
    sitio_.Poner("/otra/ultima.json", u);
    sitio_.Poner("/kobrel/ultima.json", "->/otra/ultima.json");
    sitio_.Poner("/kobrel/ultima.json.firma", firmante_.Firmar(u));
  }
  Estado e = a_.Buscar();
  EXPECT_EQ(e.error, "");
  EXPECT_EQ(Leer(Programa()), nuevo);

  // 65,536 bytes are read, 65,537 are too many.
  for (const std::size_t n : {kMaximoUltima, kMaximoUltima + 1}) {
    std::string u = R"({"version":"0.20.0"})";
    // Trailing spaces are valid JSON white space, so both documents are well formed and signed,
    // and only their length differs. The version equals the running one, so the accepted size ends
    // with no error and no download.
    u += std::string(n - u.size(), ' ');
    sitio_.Poner("/kobrel/ultima.json", u);
    sitio_.Poner("/kobrel/ultima.json.firma", firmante_.Firmar(u));
    e = a_.Buscar();
    EXPECT_EQ(e.error, n == kMaximoUltima ? "" : "ultima.json es demasiado grande") << n;
  }
}

TEST_F(Buscar, LaGuardiaDeOtraBusqueda) {
  sitio_.Publicar(firmante_, "0.20.0", "igual");
  const std::string guardia = a_.Archivo + ".buscando";
  // Writes a guard file and moves its times back by the given minutes, because staleness is judged
  // by the file's modification time.
  const auto conEdad = [&](int minutos) {
    ASSERT_TRUE(comun::archivos::Escribir(guardia, "", 0644));
    struct timeval t[2] = {};
    gettimeofday(&t[0], nullptr);
    t[0].tv_sec -= minutos * 60;
    t[1] = t[0];
    ASSERT_EQ(utimes(guardia.c_str(), t), 0);
  };
  // 5 minutes are 300 seconds, not over the limit of 600: the guard counts as live, stays in
  // place, and the check returns the untouched state.
  conEdad(5);
  EXPECT_EQ(a_.Buscar().buscada, "");
  EXPECT_TRUE(fs::exists(guardia));
  // 11 minutes are 660 seconds, so the guard is removed. This call still does no check, which is
  // why buscada remains empty.
  conEdad(11);
  EXPECT_EQ(a_.Buscar().buscada, "");
  EXPECT_FALSE(fs::exists(guardia));
  // Neither call reached the network: the guard is tried before anything is requested.
  EXPECT_EQ(sitio_.Todas(), 0);
  // With the old guard gone, this call creates its own and completes. The published 0.20.0 equals
  // the running version, so it is recorded in publicada but not in lista.
  const Estado e = a_.Buscar();
  EXPECT_NE(e.buscada, "");
  EXPECT_EQ(e.publicada, "0.20.0");
  EXPECT_EQ(e.lista, "");
}

}  // namespace
}  // namespace actualizar
