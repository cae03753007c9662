// Subcommands over the look (palettes, style sheet, logo, a window's look
// line) and the QR code.
#include <charconv>
#include <ostream>

#include "cmd/prueba/argumentos.h"
#include "cmd/prueba/ordenes.h"
#include "comun/archivos.h"
#include "comun/base64.h"
#include "marca/marca.h"
#include "qr/qr.h"
#include "ventanas/paginas.h"

namespace prueba {

namespace {

// Prints the look of the program and makes QR codes, so that both can be checked from a command
// line. The look subcommands read their data through marca::Leer or ventanas::AspectoDeLaVentana
// and print it whole; qr first reads its options, then prints a matrix or writes a PNG file. Wrong
// arguments end in MalUso and failed calls in Fallo, and results are printed only once the calls
// that can fail have succeeded.
bool Numero(const std::string& texto, int& valor) {
  auto [fin, ec] = std::from_chars(texto.data(), texto.data() + texto.size(), valor);
  // Both checks are needed: from_chars stops at the first character that is no digit, so "5x"
  // reads 5 without an error but leaves fin short of the end. Empty text and numbers too large for
  // an int fail through ec.
  return ec == std::errc() && fin == texto.data() + texto.size();
}

// The same text stands in the "qr" row of the table in main.cpp; a new option has to be added in
// both.
constexpr const char* kUsoQr = "<texto> [--nivel L|M|Q|H] [--version N] [--mascara N] (--png <archivo> | --matriz)";

}  // namespace

int css(Argumentos args, std::istream&, std::ostream& salida, std::ostream& errores) {
  if (!args.empty()) return MalUso(errores, "css", "");
  salida << marca::Leer().CSS();
  return 0;
}

int paletas(Argumentos args, std::istream&, std::ostream& salida, std::ostream& errores) {
  if (!args.empty()) return MalUso(errores, "paletas", "");
  salida << marca::Leer().PaletasJSON();
  return 0;
}

int svg(Argumentos args, std::istream&, std::ostream& salida, std::ostream& errores) {
  if (!args.empty()) return MalUso(errores, "svg", "");
  auto logo = marca::Leer().SVGDeLaK(marca::Icono());
  if (!logo) return Fallo(errores, logo.error());
  salida << *logo;
  return 0;
}

int aspectoVentana(Argumentos args, std::istream&, std::ostream& salida, std::ostream& errores) {
  if (args.size() != 2) return MalUso(errores, "aspecto-ventana", "<carpeta> <paleta>");
  // As a window does, the folder of its script is made first.
  if (auto hecha = comun::archivos::CrearCarpetas(args[0], 0700); !hecha) return Fallo(errores, hecha.error());
  auto linea = ventanas::AspectoDeLaVentana(args[0], args[1]);
  if (!linea) return Fallo(errores, linea.error());
  salida << *linea;
  return 0;
}

int qr(Argumentos args, std::istream&, std::ostream& salida, std::ostream& errores) {
  if (args.empty()) return MalUso(errores, "qr", kUsoQr);
  const std::string& texto = args[0];
  int nivel = qr::kM, version = qr::kAutomatico, mascara = qr::kAutomatico;
  // elegido notes that an option was given, not that it changed anything: "--nivel M" sets it
  // although M is already the starting level.
  bool elegido = false, matriz = false;
  std::string png;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--matriz") {
      matriz = true;
      continue;
    }
    // Past --matriz, every option takes a value. For "qr x --png" i is 1 and there are 2
    // arguments, so there is no value to read.
    if (i + 1 >= args.size()) return MalUso(errores, "qr", kUsoQr);
    const std::string& valor = args[++i];
    if (a == "--png") {
      png = valor;
    } else if (a == "--nivel") {
      const std::string niveles = "LMQH";
      if (valor.size() != 1 || niveles.find(valor[0]) == std::string::npos) return MalUso(errores, "qr", kUsoQr);
      // The place in "LMQH" is the level's number: L 0, M 1, Q 2, H 3. The order of the letters
      // must therefore match the numbering qr::hacer takes.
      nivel = static_cast<int>(niveles.find(valor[0]));
      // Set for level, version and mask alike; it decides below which way the picture is made.
      elegido = true;
    } else if (a == "--version" && Numero(valor, version)) {
      // Only the form of the number is checked here. "--version uno" falls through to the usage
      // error, code 2, while "--version 41" is refused later by qr::hacer, code 1.
      elegido = true;
    } else if (a == "--mascara" && Numero(valor, mascara)) {
      elegido = true;
    } else {
      return MalUso(errores, "qr", kUsoQr);
    }
  }
  // Exactly one output must be asked for: with neither, both sides are false, and with both, both
  // are true. An empty name after --png counts as no file.
  if (matriz == !png.empty()) return MalUso(errores, "qr", kUsoQr);

  // PNGDelQR takes nothing but the text, so a chosen level, version or mask has to go through
  // qr::hacer further down.
  if (!png.empty() && !elegido) {
    // The devices pages' own road: the picture as base64.
    auto base64 = ventanas::PNGDelQR(texto);
    if (!base64) return Fallo(errores, base64.error());
    auto bytes = comun::base64::Decodificar(*base64);
    if (!bytes) return Fallo(errores, bytes.error());
    auto escrito = comun::archivos::Escribir(png, *bytes, 0644);
    return escrito ? 0 : Fallo(errores, escrito.error());
  }
  auto codigo = qr::hacer(texto, nivel, version, mascara);
  if (!codigo) return Fallo(errores, codigo.error());
  if (matriz) {
    const int n = codigo->Tamano();
    std::string filas;
    for (int y = 0; y < n; ++y) {
      // Row by row from the top, x running fastest, with 1 for a dark module: a symbol of size 45
      // gives 45 lines of 45 digits.
      for (int x = 0; x < n; ++x) filas.push_back(codigo->Oscuro(x, y) ? '1' : '0');
      filas.push_back('\n');
    }
    salida << filas;
    return 0;
  }
  auto bytes = ventanas::pngDelCodigo(*codigo);
  if (!bytes) return Fallo(errores, bytes.error());
  auto escrito = comun::archivos::Escribir(png, *bytes, 0644);
  return escrito ? 0 : Fallo(errores, escrito.error());
}

}  // namespace prueba
