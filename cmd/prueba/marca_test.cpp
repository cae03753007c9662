// kobrel-prueba's look and QR subcommands, checked by outside programs:
// xmllint, zbarimg and python3-segno.
#include <gtest/gtest.h>

#include <sstream>

#include "comun/proceso.h"
#include "pruebas/carpeta/ayudas.h"
#include "pruebas/pares.h"
#include "pruebas/temporal.h"

namespace {

// Runs the built kobrel-prueba as a child process and judges its exit code, output and files. Some
// checks compare with values fixed here; others hand the result to an independent program, which
// must accept it, read the same text back or produce the same modules. Where such a program is not
// found, the test says so through KOBREL_FALTA_PAR. Tests that write files do so in a folder from
// CarpetaNueva.
comun::proceso::Hecho Prueba(std::vector<std::string> argumentos) {
  auto hecho = comun::proceso::Ejecutar(
      {.programa = KOBREL_BUILD "/kobrel-prueba", .argumentos = std::move(argumentos)});
  EXPECT_TRUE(hecho) << hecho.error().Texto();
  // A child that could not be run gives an empty Hecho, so the calling test goes on to its own
  // checks instead of reading a missing result.
  return hecho ? *hecho : comun::proceso::Hecho{};
}

std::string CarpetaNueva() { return pruebas::Carpeta("kobrel-prueba-aspecto"); }

TEST(KobrelPruebaAspecto, HojaPaletasYLogo) {
  auto css = Prueba({"css"});
  EXPECT_EQ(css.codigo, 0);
  // Pins the length in bytes, so an edit to the style sheet that changes its size needs a new
  // number here.
  EXPECT_EQ(css.salida.size(), 2898u);

  auto paletas = Prueba({"paletas"});
  EXPECT_EQ(paletas.codigo, 0);
  EXPECT_TRUE(paletas.salida.starts_with("{\n \"deSerie\": \"pizarra\",\n")) << paletas.salida;

  auto svg = Prueba({"svg"});
  EXPECT_EQ(svg.codigo, 0);
  // The first line feed is also the last character: the logo is a single line.
  EXPECT_EQ(svg.salida.find('\n'), svg.salida.size() - 1);
  for (const char* parte : {"viewBox=\"172 252 680 520\"", "#BC9E66", "stroke-width=\"170\""}) {
    EXPECT_NE(svg.salida.find(parte), std::string::npos) << parte;
  }
  const std::string xmllint = pruebas::Programa("xmllint");
  if (xmllint.empty()) KOBREL_FALTA_PAR("xmllint (apt libxml2-utils)");
  // The "-" makes xmllint read the logo from its standard input, and --noout leaves just the
  // verdict, given by the exit code.
  auto valido = comun::proceso::Ejecutar({.programa = xmllint, .argumentos = {"--noout", "-"}, .entrada = svg.salida});
  ASSERT_TRUE(valido);
  EXPECT_EQ(valido->codigo, 0) << valido->errores;

  EXPECT_EQ(Prueba({"css", "de más"}).codigo, 2);
}

TEST(KobrelPruebaAspecto, LineaDeLaVentana) {
  const std::string base = CarpetaNueva();
  // The "&" is there to see it escaped in the printed paths. The folder does not exist yet, so the
  // subcommand has to make it.
  const std::string dir = base + "/a&b";
  auto hecho = Prueba({"aspecto-ventana", dir, "laton"});
  ASSERT_EQ(hecho.codigo, 0) << hecho.errores;
  const std::string& linea = hecho.salida;
  EXPECT_TRUE(linea.starts_with("var ASPECTO = {\"colores\":{\"acento\":\"#BC9E66\"")) << linea;
  EXPECT_EQ(linea.find('\n'), linea.size() - 1);
  std::size_t rutas = 0;
  for (std::size_t i = linea.find("\"ruta\":\""); i != std::string::npos; i = linea.find("\"ruta\":\"", i + 1)) {
    ++rutas;
    EXPECT_EQ(linea.substr(i + 8, base.size() + 10), base + "/a\\u0026b/") << linea.substr(i, 80);
  }
  EXPECT_EQ(rutas, 5u);
  std::string grosores;
  for (std::size_t i = linea.find("\"grosor\":"); i != std::string::npos; i = linea.find("\"grosor\":", i + 1)) {
    // The key "grosor": has 9 characters, and each weight is read as three digits.
    grosores += linea.substr(i + 9, 3) + " ";
  }
  EXPECT_EQ(grosores, "400 400 500 400 500 ");

  // /proc/version is a file on Linux, so no folder can be made below it. The failure comes before
  // anything is printed, hence the empty output.
  auto malo = Prueba({"aspecto-ventana", "/proc/version/x", "laton"});
  EXPECT_EQ(malo.codigo, 1);
  EXPECT_EQ(malo.salida, "");
  EXPECT_NE(malo.errores, "");
}

TEST(KobrelPruebaAspecto, QrEnPNGLeidoPorZbar) {
  const std::string dir = CarpetaNueva();
  const std::string enlace = "kobrel://boveda?c=ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  // With no level, version or mask this takes the road through PNGDelQR; h.png below takes the one
  // through qr::hacer.
  auto hecho = Prueba({"qr", enlace, "--png", dir + "/q.png"});
  ASSERT_EQ(hecho.codigo, 0) << hecho.errores;
  const std::string png = pruebas::Leer(dir + "/q.png");
  // 33 bytes are the 8 of the PNG signature and the 25 of the whole IHDR chunk, so the substr
  // calls below stay inside the data.
  ASSERT_GT(png.size(), 33u);
  // IHDR: width and height 410, bit depth 8, colour type 0 (grey).
  EXPECT_EQ(png.substr(12, 4), "IHDR");
  // The length 10 is given because the text holds zero bytes, which would otherwise end it at
  // once. 0x019a is 256 + 154 = 410.
  EXPECT_EQ(png.substr(16, 10), std::string("\0\0\x01\x9a\0\0\x01\x9a\x08\x00", 10));

  // The error text is compared only for code 1, so the usage cases leave it empty. 2332 bytes is
  // one more than the largest symbol, version 40, holds at level M, the default.
  const struct {
    std::vector<std::string> argumentos;
    int codigo;
    std::string errores;
  } malos[] = {
      {{"qr", std::string(2332, 'x'), "--matriz"}, 1, "el texto no cabe en un QR\n"},
      {{"qr", "x", "--version", "41", "--matriz"}, 1, "la versión de un QR va de 1 a 40, y aquí es 41\n"},
      {{"qr", "x"}, 2, ""},
      {{"qr", "x", "--matriz", "--png", dir + "/y.png"}, 2, ""},
      {{"qr", "x", "--nivel", "Z", "--matriz"}, 2, ""},
      {{"qr", "x", "--mascara", "uno", "--matriz"}, 2, ""},
  };
  for (const auto& m : malos) {
    auto r = Prueba(m.argumentos);
    EXPECT_EQ(r.codigo, m.codigo) << m.argumentos[2];
    if (m.codigo == 1) {
      EXPECT_EQ(r.errores, m.errores);
    }
  }

  const std::string zbarimg = pruebas::Programa("zbarimg");
  if (zbarimg.empty()) KOBREL_FALTA_PAR("zbarimg (apt zbar-tools)");
  // A forced level, version and mask go into the picture too.
  ASSERT_EQ(Prueba({"qr", "ñandú", "--nivel", "H", "--version", "5", "--mascara", "6", "--png", dir + "/h.png"}).codigo, 0);
  // The second text is made a std::string so that both pairs have the same type, which the braced
  // list needs.
  for (const auto& [archivo, texto] : {std::pair{"q.png", enlace}, std::pair{"h.png", std::string("ñandú")}}) {
    // The order of the switches matters: first all kinds of code are turned off, then QR alone is
    // turned on. The output is compared byte for byte with the text.
    auto leido = comun::proceso::Ejecutar(
        {.programa = zbarimg, .argumentos = {"-q", "--raw", "-Sbinary", "-Sdisable", "-Sqrcode.enable", dir + "/" + archivo}});
    ASSERT_TRUE(leido);
    EXPECT_EQ(leido->salida, texto) << archivo;
  }
}

// --matriz, module for module, as python3-segno makes the same full symbol.
TEST(KobrelPruebaAspecto, MatrizComoSegno) {
  // Importing the module tells both cases apart from success: no Python to run, or a Python
  // without segno, which ends with a code other than 0.
  auto hay = comun::proceso::Ejecutar({.programa = "/usr/bin/python3", .argumentos = {"-c", "import segno"}});
  if (!hay || hay->codigo != 0) KOBREL_FALTA_PAR("python3-segno (apt)");
  // Full at version 7 for each level: 154, 122, 86 and 64 bytes.
  const struct {
    const char* nivel;
    int bytes, mascara;
  } casos[] = {{"L", 154, 0}, {"M", 122, 5}, {"Q", 86, 2}, {"H", 64, 7}};
  std::string entrada;
  std::vector<std::string> nuestras;
  for (const auto& c : casos) {
    std::string texto;
    // Stays between "!" (33) and "z" (33 + 89 = 122), so there are no spaces or control
    // characters. With mask 0 the text begins "!", "(", "/", as i * 7 gives 0, 7 and 14.
    for (int i = 0; i < c.bytes; ++i) texto.push_back(static_cast<char>('!' + (i * 7 + c.mascara) % 90));
    auto m = Prueba({"qr", texto, "--nivel", c.nivel, "--version", "7", "--mascara", std::to_string(c.mascara), "--matriz"});
    ASSERT_EQ(m.codigo, 0) << m.errores;
    std::string filas;
    // The line feeds are dropped because the script's answer is read as one line for each symbol.
    for (char ch : m.salida) {
      if (ch != '\n') filas.push_back(ch);
    }
    nuestras.push_back(filas);
    std::string hex;
    // unsigned char keeps ch >> 4 within 0 to 15 for any byte, as the index into the digits
    // requires; "(" is 0x28 and becomes "28".
    for (unsigned char ch : texto) {
      static const char* d = "0123456789abcdef";
      hex += d[ch >> 4];
      hex += d[ch & 15];
    }
    // One request a line: the text in hex, the level, the version and the mask. A single Python
    // run then answers all of them, in this order.
    entrada += hex + " " + c.nivel + " 7 " + std::to_string(c.mascara) + "\n";
  }
  auto suyas = comun::proceso::Ejecutar(
      {.programa = "/usr/bin/python3", .argumentos = {KOBREL_RAIZ "/pruebas/qr/segno_matriz.py"}, .entrada = entrada});
  ASSERT_TRUE(suyas);
  std::istringstream lineas(suyas->salida);
  for (std::size_t i = 0; i < nuestras.size(); ++i) {
    std::string suya;
    ASSERT_TRUE(std::getline(lineas, suya));
    // Version 7 has 17 + 4 * 7 = 45 modules a side.
    EXPECT_EQ(nuestras[i].size(), 45u * 45u);
    // A plain comparison, so that a failure names the level instead of printing two strings of
    // 2025 digits.
    EXPECT_TRUE(nuestras[i] == suya) << casos[i].nivel;
  }
}

}  // namespace
