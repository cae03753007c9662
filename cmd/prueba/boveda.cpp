// Subcommands over the vault code and its keys.
#include <istream>
#include <iterator>
#include <memory>
#include <ostream>

#include "boveda/codigo.h"
#include "boveda/llaves.h"
#include "cmd/prueba/argumentos.h"
#include "cmd/prueba/ordenes.h"
#include "comun/hex.h"

namespace prueba {

namespace {

// The largest input sealed or opened: the store's object limit and more.
constexpr std::size_t kMaximoEntrada = std::size_t{256} << 20;

bool LeerEntrada(std::istream& entrada, std::string& datos, std::ostream& errores) {
  char trozo[1 << 16];
  while (entrada.read(trozo, sizeof trozo) || entrada.gcount() > 0) {
    datos.append(trozo, static_cast<std::size_t>(entrada.gcount()));
    if (datos.size() > kMaximoEntrada) {
      errores << "la entrada pasa de 256 MiB\n";
      return false;
    }
  }
  if (entrada.bad()) {
    errores << "no he podido leer la entrada\n";
    return false;
  }
  return true;
}

}  // namespace

int palabras(Argumentos args, std::istream&, std::ostream& salida, std::ostream& errores) {
  if (args.empty() || args.size() > 2) return MalUso(errores, "palabras", "<32 cifras hex> [es|en]");
  auto c = CodigoHex(args[0], errores);
  if (!c) return 1;
  std::string idioma = args.size() > 1 ? args[1] : "es";
  std::string linea;
  for (const std::string& p : c->Palabras(idioma)) {
    if (!linea.empty()) linea.push_back(' ');
    linea += p;
  }
  salida << linea << "\n";
  return 0;
}

int codigo(Argumentos args, std::istream&, std::ostream& salida, std::ostream& errores) {
  // Several arguments are the words typed apart: they read as one text.
  std::string texto;
  for (const std::string& a : args) {
    if (!texto.empty()) texto.push_back(' ');
    texto += a;
  }
  auto c = boveda::DesdePalabras(texto);
  if (!c) return Fallo(errores, c.error().Texto());
  salida << comun::hex::Codificar(c->Vista()) << "\n";
  return 0;
}

int enlace(Argumentos args, std::istream&, std::ostream& salida, std::ostream& errores) {
  if (args.size() != 2) return MalUso(errores, "enlace", "<32 cifras hex> <dirección del almacén o \"\">");
  auto c = CodigoHex(args[0], errores);
  if (!c) return 1;
  salida << c->Enlace(args[1]) << "\n";
  return 0;
}

int huella(Argumentos args, std::istream&, std::ostream& salida, std::ostream& errores) {
  if (args.size() != 1) return MalUso(errores, "huella", "<texto>");
  salida << boveda::Huella(args[0]) << "\n";
  return 0;
}

int sellar(Argumentos args, std::istream& entrada, std::ostream& salida, std::ostream& errores) {
  if (args.size() != 2) return MalUso(errores, "sellar", "<32 cifras hex> <nombre del objeto>");
  auto c = CodigoHex(args[0], errores);
  if (!c) return 1;
  // Through one fixed buffer, never the whole input or object in memory:
  // the input read piece by piece, each piece sealed in place and written as
  // it is made, the tag last. One buffer of 128 KiB: few pages first touched,
  // few calls to the system.
  boveda::Llaves::Sello sello = c->Llaves().Sellar(args[1]);
  salida.write(sello.cabecera().data(), static_cast<std::streamsize>(sello.cabecera().size()));
  constexpr std::size_t kPieza = 1 << 17;
  std::unique_ptr<char[]> pieza(new char[kPieza]);
  std::size_t total = 0;
  while (entrada.read(pieza.get(), kPieza) || entrada.gcount() > 0) {
    const auto n = static_cast<std::size_t>(entrada.gcount());
    total += n;
    if (total > kMaximoEntrada) {
      errores << "la entrada pasa de 256 MiB\n";
      return 1;
    }
    sello.Pasar(std::string_view(pieza.get(), n), pieza.get());
    salida.write(pieza.get(), static_cast<std::streamsize>(n));
  }
  if (entrada.bad()) {
    errores << "no he podido leer la entrada\n";
    return 1;
  }
  const std::string etiqueta = sello.Cerrar();
  salida.write(etiqueta.data(), static_cast<std::streamsize>(etiqueta.size()));
  salida.flush();
  return salida ? 0 : Fallo(errores, "no he podido escribir la salida");
}

int abrir(Argumentos args, std::istream& entrada, std::ostream& salida, std::ostream& errores) {
  if (args.size() != 2) return MalUso(errores, "abrir", "<32 cifras hex> <nombre del objeto>");
  auto c = CodigoHex(args[0], errores);
  if (!c) return 1;
  std::string datos;
  if (!LeerEntrada(entrada, datos, errores)) return 1;
  auto claro = c->Llaves().Descifrar(args[1], datos);
  if (!claro) return Fallo(errores, claro.error().Texto());
  salida.write(claro->data(), static_cast<std::streamsize>(claro->size()));
  salida.flush();
  return salida ? 0 : Fallo(errores, "no he podido escribir la salida");
}

}  // namespace prueba
