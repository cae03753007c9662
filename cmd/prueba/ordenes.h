// The subcommands of kobrel-prueba. Each takes the arguments after its name
// and writes its result to `salida`; on failure it writes the error's
// sentence and a line feed to `errores` and returns 1; on wrong usage 2.
#ifndef KOBREL_CMD_PRUEBA_ORDENES_H_
#define KOBREL_CMD_PRUEBA_ORDENES_H_

#include <ostream>
#include <span>
#include <string>

namespace prueba {

using Argumentos = std::span<const std::string>;
using Hacer = int (*)(Argumentos, std::istream& entrada, std::ostream& salida, std::ostream& errores);

struct Orden {
  const char* nombre;
  const char* uso;  // the arguments, for the usage text
  Hacer hacer;
};

// The vault code, its words, link and keys (boveda.cpp).
int palabras(Argumentos, std::istream&, std::ostream&, std::ostream&);
int codigo(Argumentos, std::istream&, std::ostream&, std::ostream&);
int enlace(Argumentos, std::istream&, std::ostream&, std::ostream&);
int huella(Argumentos, std::istream&, std::ostream&, std::ostream&);
int sellar(Argumentos, std::istream&, std::ostream&, std::ostream&);
int abrir(Argumentos, std::istream&, std::ostream&, std::ostream&);

// The line merge of three files (fundir.cpp).
int fundir(Argumentos, std::istream&, std::ostream&, std::ostream&);

// One operation on an object store (almacen.cpp).
int almacen(Argumentos, std::istream&, std::ostream&, std::ostream&);

// Install paths, locks, detached starts, the launch agent (instalar.cpp).
int unico(Argumentos, std::istream&, std::ostream&, std::ostream&);
int enmarcha(Argumentos, std::istream&, std::ostream&, std::ostream&);
int agente(Argumentos, std::istream&, std::ostream&, std::ostream&);
int lanzar(Argumentos, std::istream&, std::ostream&, std::ostream&);
int programa(Argumentos, std::istream&, std::ostream&, std::ostream&);

// The sync engine's state, scan and pass (sincronizar.cpp).
int estado(Argumentos, std::istream&, std::ostream&, std::ostream&);
int escanear(Argumentos, std::istream&, std::ostream&, std::ostream&);
int pasada(Argumentos, std::istream&, std::ostream&, std::ostream&);
int copiar(Argumentos, std::istream&, std::ostream&, std::ostream&);

// One operation of the devices table; the background process (tabla.cpp).
int tabla(Argumentos, std::istream&, std::ostream&, std::ostream&);
int sincronizar(Argumentos, std::istream&, std::ostream&, std::ostream&);

// The seeded multi-device simulation (simular.cpp).
int simular(Argumentos, std::istream&, std::ostream&, std::ostream&);

// Window records: a message's ASCII line and reading events (ventanas.cpp).
int ventanas(Argumentos, std::istream&, std::ostream&, std::ostream&);
// A canvas window driven by an echo controller (lienzo.cpp).
int lienzo(Argumentos, std::istream&, std::ostream&, std::ostream&);
// The devices window over a table kept in memory (tus_dispositivos.cpp).
int tusDispositivos(Argumentos, std::istream&, std::ostream&, std::ostream&);
// An app window with a host that echoes the page, and closing one from
// another process (web.cpp).
int web(Argumentos, std::istream&, std::ostream&, std::ostream&);
int cerrar(Argumentos, std::istream&, std::ostream&, std::ostream&);

// The devices front end on this process's settings and keychain (dispositivos.cpp).
int dispositivos(Argumentos, std::istream&, std::ostream&, std::ostream&);

// Browsers (navegador.cpp). `abrir` with one argument, an address, opens it
// through abrirPagina.
int navegador(Argumentos, std::istream&, std::ostream&, std::ostream&);
int abrirPagina(Argumentos, std::istream&, std::ostream&, std::ostream&);

// The look and the QR code (aspecto.cpp).
int css(Argumentos, std::istream&, std::ostream&, std::ostream&);
int paletas(Argumentos, std::istream&, std::ostream&, std::ostream&);
int svg(Argumentos, std::istream&, std::ostream&, std::ostream&);
int aspectoVentana(Argumentos, std::istream&, std::ostream&, std::ostream&);
int qr(Argumentos, std::istream&, std::ostream&, std::ostream&);

// The app window's page folder (pagina.cpp).
int pagina(Argumentos, std::istream&, std::ostream&, std::ostream&);

}  // namespace prueba

#endif  // KOBREL_CMD_PRUEBA_ORDENES_H_
