/*
 * Checks the look line and the QR picture against real files and decoded pixels. The look tests
 * run AspectoDeLaVentana on test folders, parse the returned line through Objeto and compare the
 * fonts on disk with those held in marca. The QR tests decode the base64 PNG, compare it with the
 * modules of qr::Hacer, and have zbarimg read further pictures back. A test's state lives in its
 * folder, so a second call there meets the files that the first one left.
 */
#include "ventanas/paginas.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <spng.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <random>

#include "comun/base64.h"
#include "comun/error.h"
#include "comun/hex.h"
#include "comun/json_lector.h"
#include "comun/proceso.h"
#include "marca/marca.h"
#include "pruebas/carpeta/ayudas.h"
#include "pruebas/pares.h"
#include "pruebas/temporal.h"

namespace ventanas {
namespace {

std::string CarpetaNueva() { return pruebas::Carpeta("kobrel-ventanas"); }

// The stream is a temporary that closes at the end of the statement, so the file is complete for
// the next reader. An existing file is cut first, and a link is followed to its target.
void EscribirArchivo(const std::string& ruta, const std::string& datos) { std::ofstream(ruta, std::ios::binary) << datos; }

// lstat gives the time of a link itself, not of its target. A missing path leaves the struct
// zeroed and yields second 0, so a new time alone does not prove that the file exists.
timespec Cambiado(const std::string& ruta) {
  struct stat st {};
  ::lstat(ruta.c_str(), &st);
  return st.st_mtim;
}

// The JSON object of a look line, after checking its frame.
comun::json::Valor Objeto(const std::string& linea) {
  const std::string inicio = "var ASPECTO = ";
  EXPECT_TRUE(linea.starts_with(inicio)) << linea;
  EXPECT_TRUE(linea.ends_with(";\n")) << linea;
  EXPECT_EQ(linea.find('\n'), linea.size() - 1);
  // Drops the opening and the closing ";\n": for "var ASPECTO = {};\n" that leaves 18 - 14 - 2 = 2
  // characters, "{}".
  auto v = comun::json::Leer(linea.substr(inicio.size(), linea.size() - inicio.size() - 2));
  EXPECT_TRUE(v) << linea;
  return v ? *v : comun::json::Valor();
}

TEST(AspectoDeLaVentana, LineaConLosColoresYLasLetras) {
  const std::string dir = CarpetaNueva() + "/a&b é";
  ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
  const struct {
    const char* paleta;
    const char* acento;
    const char* boton;
  } casos[] = {
      {"", "#6FA8A0", "#3B7770"}, {"azul", "#6FA8A0", "#3B7770"}, {"laton", "#BC9E66", "#E8E2D6"},
      {"noche", "#C9A766", "#E9E4D8"},
  };
  const marca::Aspecto aspecto = marca::Leer();
  for (const auto& c : casos) {
    SCOPED_TRACE(c.paleta);
    // The folder is given with a trailing "/": each path is the cleaned join.
    auto linea = AspectoDeLaVentana(dir + "//", c.paleta);
    ASSERT_TRUE(linea) << linea.error().Texto();
    EXPECT_TRUE(linea->starts_with(std::string("var ASPECTO = {\"colores\":{\"acento\":\"") + c.acento + "\""));
    // "&" escaped, the accented letter as UTF-8, no space outside texts.
    EXPECT_NE(linea->find("/a\\u0026b é/marcellus.ttf\""), std::string::npos) << *linea;
    EXPECT_EQ(linea->find(", "), std::string::npos);

    comun::json::Valor v = Objeto(*linea);
    std::vector<std::string> nombres;
    for (const auto& [nombre, color] : v["colores"].items()) nombres.push_back(nombre);
    EXPECT_EQ(nombres, (std::vector<std::string>{"acento", "acento_tenue", "borde", "boton", "boton_pulsado",
                                                 "linea", "mal", "maquina", "maquina_fondo", "noche", "papel",
                                                 "sobre_boton", "superficie", "tinta", "tinta_suave",
                                                 "tinta_tenue"}));
    EXPECT_EQ(v["colores"]["boton"], c.boton);
    ASSERT_EQ(v["letras"].size(), 5u);
    std::vector<int> grosores;
    for (std::size_t i = 0; i < 5; ++i) {
      const auto& l = v["letras"][i];
      std::vector<std::string> claves;
      for (const auto& [clave, valor] : l.items()) claves.push_back(clave);
      // These keys are not in alphabetical order, so the check needs both a writer that emits them
      // this way and a JSON value that keeps the order it read.
      EXPECT_EQ(claves, (std::vector<std::string>{"ruta", "familia", "grosor", "postscript"}));
      EXPECT_EQ(l["ruta"], dir + "/" + aspecto.Letras[i].Archivo);
      EXPECT_EQ(l["familia"], aspecto.Letras[i].Familia);
      EXPECT_EQ(l["postscript"], aspecto.Letras[i].PostScript);
      grosores.push_back(l["grosor"].get<int>());
      // The file is the held font, readable by everyone.
      EXPECT_TRUE(pruebas::Leer(l["ruta"].get<std::string>()) == *marca::ArchivoDeLetras(aspecto.Letras[i].Archivo));
      struct stat st {};
      ASSERT_EQ(::stat(l["ruta"].get<std::string>().c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0644u);
    }
    EXPECT_EQ(grosores, (std::vector<int>{400, 400, 500, 400, 500}));
  }
  // Nothing else is left in the folder (no licence, no temporary file).
  auto hecho = comun::proceso::Ejecutar({.programa = "/bin/ls", .argumentos = {"-A", dir}});
  ASSERT_TRUE(hecho);
  EXPECT_EQ(hecho->salida, "marcellus.ttf\nplex_mono.ttf\nplex_mono_medio.ttf\nplex_sans.ttf\nplex_sans_medio.ttf\n");
}

TEST(AspectoDeLaVentana, SoloReescribeLoQueFaltaOCambio) {
  const std::string dir = CarpetaNueva();
  ASSERT_TRUE(AspectoDeLaVentana(dir, "pizarra"));
  const std::string sans = dir + "/plex_sans.ttf", mono = dir + "/plex_mono.ttf", marcellus = dir + "/marcellus.ttf";
  const std::string medio = dir + "/plex_sans_medio.ttf", monoMedio = dir + "/plex_mono_medio.ttf";
  // Old times on every file: a rewrite shows as a new time, with no clock to race.
  const timespec viejo[2] = {{1000000000, 0}, {1000000000, 0}};
  for (const std::string& r : {sans, mono, marcellus, medio, monoMedio}) ASSERT_EQ(::utimensat(AT_FDCWD, r.c_str(), viejo, 0), 0);

  // Cut short, edited in place (same size), a link to another file: replaced.
  const std::string intacta(*marca::ArchivoDeLetras("plex_mono.ttf"));
  EscribirArchivo(sans, "corta");
  std::string editada = intacta;
  editada[1000] ^= 1;
  EscribirArchivo(mono, editada);
  // The edit gave the file a fresh time. With the old one put back, size and time look untouched,
  // and a new time after the call can come only from a rewrite.
  ASSERT_EQ(::utimensat(AT_FDCWD, mono.c_str(), viejo, 0), 0);
  const std::string ajeno = dir + "/ajeno";
  EscribirArchivo(ajeno, "de otro");
  // symlink fails when the name is taken, so the font goes first. The target's own content later
  // tells replacing the link from writing through it.
  ASSERT_EQ(::unlink(marcellus.c_str()), 0);
  ASSERT_EQ(::symlink(ajeno.c_str(), marcellus.c_str()), 0);
  ASSERT_EQ(::unlink(medio.c_str()), 0);

  ASSERT_TRUE(AspectoDeLaVentana(dir, "laton"));
  for (const std::string& r : {sans, mono, marcellus, medio}) {
    EXPECT_NE(Cambiado(r).tv_sec, viejo[0].tv_sec) << r;
    struct stat st {};
    ASSERT_EQ(::lstat(r.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << r;
  }
  EXPECT_TRUE(pruebas::Leer(mono) == intacta);
  EXPECT_EQ(pruebas::Leer(ajeno), "de otro");  // the link's target is untouched
  // The one font left alone keeps its old time while the other four change: the choice to write is
  // made file by file.
  EXPECT_EQ(Cambiado(monoMedio).tv_sec, viejo[0].tv_sec);

  // Unchanged: no write at all.
  for (const std::string& r : {sans, mono, marcellus, medio, monoMedio}) ASSERT_EQ(::utimensat(AT_FDCWD, r.c_str(), viejo, 0), 0);
  ASSERT_TRUE(AspectoDeLaVentana(dir, ""));
  for (const std::string& r : {sans, mono, marcellus, medio, monoMedio}) EXPECT_EQ(Cambiado(r).tv_sec, viejo[0].tv_sec) << r;
}

TEST(AspectoDeLaVentana, UnaLetraQueNoSePuedeEscribirLoPara) {
  const std::string base = CarpetaNueva();
  // A folder under a file cannot be written, even by root.
  EscribirArchivo(base + "/archivo", "");
  auto r = AspectoDeLaVentana(base + "/archivo/sub", "pizarra");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Texto(), "no he podido guardar " + base + "/archivo/sub/marcellus.ttf: una parte del camino no es una carpeta");

  // A folder standing where the third font goes: the first two stay written.
  const std::string dir = CarpetaNueva();
  ASSERT_EQ(::mkdir((dir + "/plex_sans_medio.ttf").c_str(), 0755), 0);
  r = AspectoDeLaVentana(dir, "pizarra");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Texto(), "no he podido guardar " + dir + "/plex_sans_medio.ttf: " + comun::TextoDeErrno(EISDIR));
  EXPECT_TRUE(pruebas::Leer(dir + "/marcellus.ttf") == *marca::ArchivoDeLetras("marcellus.ttf"));
  EXPECT_TRUE(pruebas::Leer(dir + "/plex_sans.ttf") == *marca::ArchivoDeLetras("plex_sans.ttf"));
  // The next font in the list is absent, so the call stopped at the first error instead of trying
  // the rest.
  EXPECT_NE(::access((dir + "/plex_mono.ttf").c_str(), F_OK), 0);
}

struct Imagen {
  std::uint32_t ancho = 0, alto = 0;
  std::uint8_t profundidad = 0, color = 0;
  std::string grises;
};

Imagen Decodificar(const std::string& png) {
  Imagen im;
  std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(0), spng_ctx_free);
  // spng reads from these bytes without copying them, so `png` must outlive the context.
  spng_set_png_buffer(ctx.get(), png.data(), png.size());
  spng_ihdr ihdr{};
  if (spng_get_ihdr(ctx.get(), &ihdr) != 0) return im;
  im.ancho = ihdr.width;
  im.alto = ihdr.height;
  im.profundidad = ihdr.bit_depth;
  im.color = ihdr.color_type;
  std::size_t largo = 0;
  spng_decoded_image_size(ctx.get(), SPNG_FMT_G8, &largo);
  im.grises.resize(largo);
  spng_decode_image(ctx.get(), im.grises.data(), largo, SPNG_FMT_G8, 0);
  return im;
}

TEST(PNGDelQR, DiezPixelesPorModuloYMargenBlanco) {
  const std::string enlace = "kobrel://boveda?c=ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  auto base64 = PNGDelQR(enlace);
  ASSERT_TRUE(base64) << base64.error().Texto();
  EXPECT_FALSE(base64->starts_with("data:"));
  EXPECT_EQ(base64->find('\n'), std::string::npos);
  auto png = comun::base64::Decodificar(*base64);
  ASSERT_TRUE(png);
  EXPECT_TRUE(png->starts_with("\x89PNG\r\n\x1a\n"));
  const Imagen im = Decodificar(*png);
  // The link's 44 bytes take a QR of 33 modules a side. Four light modules on each edge make 33 +
  // 8 = 41, and ten pixels for each make 410.
  EXPECT_EQ(im.ancho, 410u);
  EXPECT_EQ(im.alto, 410u);
  EXPECT_EQ(im.profundidad, 8);
  EXPECT_EQ(im.color, SPNG_COLOR_TYPE_GRAYSCALE);
  ASSERT_EQ(im.grises.size(), 410u * 410u);

  auto codigo = qr::Hacer(enlace, qr::kM);
  ASSERT_TRUE(codigo);
  ASSERT_EQ(codigo->Tamano(), 33);
  int malos = 0;
  for (std::size_t y = 0; y < 410; ++y) {
    for (std::size_t x = 0; x < 410; ++x) {
      // From pixel to module: x = 57 gives cell 5, less the margin of 4, module 1. In the margin
      // the result runs from -4 to -1 or from 33 to 36, and the check relies on Oscuro answering
      // false there.
      const bool oscuro = codigo->Oscuro(static_cast<int>(x / 10) - 4, static_cast<int>(y / 10) - 4);
      // char may be signed, and 255 would then compare as -1, hence the cast. Counting gives one
      // failure instead of up to 168100.
      malos += static_cast<std::uint8_t>(im.grises[y * 410 + x]) != (oscuro ? 0 : 255);
    }
  }
  EXPECT_EQ(malos, 0);
  // Both sides of the margin's edge: pixel 39 falls in module 3 - 4 = -1, still margin, and pixel
  // 40 in module 0, the dark corner of a finder pattern.
  EXPECT_EQ(static_cast<std::uint8_t>(im.grises[39 * 410 + 39]), 255);
  EXPECT_EQ(static_cast<std::uint8_t>(im.grises[40 * 410 + 40]), 0);

  // The largest QR, version 40, holds 2331 bytes at level M, so this is one byte too many.
  auto largo = PNGDelQR(std::string(2332, 'x'));
  ASSERT_FALSE(largo);
  EXPECT_EQ(largo.error().Texto(), "el texto no cabe en un QR");
}

// A decoder that is not ours reads back random bytes at every version:
// zbarimg (apt zbar-tools), raw bytes out, looking for QR codes only (random
// modules can look like a linear bar code to it).
class LeidoPorZbar : public ::testing::TestWithParam<int> {};

TEST_P(LeidoPorZbar, DevuelveLosMismosBytes) {
  const std::string zbarimg = pruebas::Programa("zbarimg");
  if (zbarimg.empty()) KOBREL_FALTA_PAR("zbarimg (apt zbar-tools)");
  const int version = GetParam();
  // The lengths that fit this version but not the one before, so that each version gets its turn.
  // At level M version 3 holds 42 bytes and version 4 holds 62, which makes the range for version
  // 4 run from 43 to 62.
  const int desde = version == 1 ? 0 : qr::Capacidad(version - 1, qr::kM) + 1;
  const int hasta = qr::Capacidad(version, qr::kM);
  // Seeded with the version, the generator gives the same bytes on each run, so a failure can be
  // repeated.
  std::mt19937 azar(static_cast<unsigned>(version));
  const std::string dir = CarpetaNueva();
  for (int i = 0; i < 6; ++i) {
    // The first round fills the version to its last byte, the edge a random length could miss.
    const int n = i == 0 ? hasta : desde + static_cast<int>(azar() % static_cast<unsigned>(hasta - desde + 1));
    std::string datos(static_cast<std::size_t>(n), '\0');
    for (char& c : datos) c = static_cast<char>(azar() % 255 + 1);  // no NUL: it ends zbar's text
    auto base64 = PNGDelQR(datos);
    ASSERT_TRUE(base64) << base64.error().Texto();
    const std::string ruta = dir + "/" + std::to_string(i) + ".png";
    EscribirArchivo(ruta, *comun::base64::Decodificar(*base64));
    // The order of the last two settings matters: all symbologies are turned off, then QR alone is
    // turned on again.
    auto hecho = comun::proceso::Ejecutar({.programa = zbarimg, .argumentos = {"-q", "--raw", "-Sbinary", "-Sdisable", "-Sqrcode.enable", ruta}});
    ASSERT_TRUE(hecho);
    EXPECT_EQ(hecho->codigo, 0) << n << " bytes: " << hecho->errores;
    std::size_t k = 0;
    while (k < datos.size() && k < hecho->salida.size() && datos[k] == hecho->salida[k]) ++k;
    // The hex shows 40 bytes from each side, starting 8 before the first difference: k = 20 prints
    // from byte 12. For k up to 8 it prints from the start.
    EXPECT_TRUE(hecho->salida == datos) << n << " bytes at version " << version << " read back as "
                                        << hecho->salida.size() << " bytes, first difference at " << k << ": "
                                        << comun::hex::Codificar(hecho->salida.substr(k > 8 ? k - 8 : 0, 40)) << " / "
                                        << comun::hex::Codificar(datos.substr(k > 8 ? k - 8 : 0, 40));
  }
}

INSTANTIATE_TEST_SUITE_P(Versiones, LeidoPorZbar, ::testing::Range(1, 41));

}  // namespace
}  // namespace ventanas
