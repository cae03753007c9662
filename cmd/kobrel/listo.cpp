// `kobrel listo` and the assistant's window after an install, the set-up
// assistant's environment and the background retry of a pending Cowork
// plugin.
#include "cmd/kobrel/listo.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <ostream>
#include <thread>

#include "ajustes/ajustes.h"
#include "cmd/kobrel/aqui.h"
#include "cmd/kobrel/comprobar.h"
#include "cmd/kobrel/kobrel.h"
#include "cmd/kobrel/programas.h"
#include "comun/archivos.h"
#include "comun/casa.h"
#include "comun/palabras.h"
#include "comun/rutas.h"
#include "comun/json_escritor.h"
#include "comun/tiempo.h"
#include "listo/copiar.h"
#include "listo/cowork.h"
#include "listo/estado.h"
#include "listo/obsidian.h"
#include "listo/listo.h"
#include "listo/sistema_darwin.h"
#include "listo/ventana.h"
#include "ventanas/anfitrion.h"
#include "ventanas/dialogos.h"
#include "ventanas/guion.h"

namespace kobrel {

namespace {

// Unset and empty give the same "", and the callers take both as "not given". Building the string
// straight from a null pointer would be undefined.
std::string Variable(const char* nombre) {
  const char* v = ::getenv(nombre);
  return v == nullptr ? "" : v;
}

}  // namespace

// The list is walked piece by piece without copying. With "cursor,obsidian" the first piece runs
// from 0 to 6, the next starts at 7 and ends at 15, and then i becomes 16, past the length, and
// the loop ends. Spaces are not trimmed, so "a, b" does not contain "b".
bool sistemaDePrueba::Abierto(std::string_view programa) {
  const std::string abiertos = Variable("KOBREL_ABIERTOS");
  // Without this, an empty list would be cut into one empty piece, equal to an empty program name.
  if (abiertos.empty()) return false;
  std::size_t i = 0;
  while (i <= abiertos.size()) {
    std::size_t fin = abiertos.find(',', i);
    // The last piece has no comma after it and ends with the text.
    if (fin == std::string::npos) fin = abiertos.size();
    if (std::string_view(abiertos).substr(i, fin - i) == programa) return true;
    i = fin + 1;
  }
  return false;
}

comun::Resultado<void> sistemaDePrueba::MostrarEnClaude() {
  return comun::archivos::Escribir(comun::rutas::Unir(casa_, "claude-mostrado.txt"),
                                   std::string(listo::kEnlaceDePlugins) + "\n", 0644);
}

// The last part of the path is kept as the name inside the trash folder. The move is a plain
// rename, so it works within one file system and fails when a folder with content already has that
// name there.
comun::Resultado<void> sistemaDePrueba::Papelera(const std::string& ruta) {
  const std::string papelera = comun::rutas::Unir(casa_, "Papelera");
  // The folder has to exist first, since rename does not create the parent of its destination.
  if (auto r = comun::archivos::CrearCarpetas(papelera, 0755); !r) return r;
  const std::string destino = comun::rutas::Unir(papelera, comun::rutas::Base(ruta));
  if (std::rename(ruta.c_str(), destino.c_str()) != 0) {
    // errno is read straight after the failed rename, before another call can change it.
    return std::unexpected(comun::ErrorAlMover(ruta, destino, errno));
  }
  return {};
}

comun::Resultado<void> sistemaDePrueba::ReiniciarClaude(const listo::Entorno&) { return {}; }

// What can fail is asked for first, so no half-filled environment is returned. The common fields
// follow, and then the home decides the rest: KOBREL_CASA gives sandbox paths and the desktop
// double, otherwise the person's home goes with the real system.
comun::Resultado<listo::Entorno> entornoDeListo(const std::string& carpeta) {
  auto programas = entornoReal();
  if (!programas) return std::unexpected(programas.error());
  auto ruta = ajustes::Ruta();
  if (!ruta) return std::unexpected(ruta.error());
  auto copias = ajustes::Copias();
  if (!copias) return std::unexpected(copias.error());
  // Unreadable settings are not an error here, they just leave the language at "es". enseñarCowork
  // counts on this to work with damaged settings.
  auto leidos = ajustes::Leer();

  listo::Entorno e;
  e.Programas = std::move(*programas);
  // The comparison is exact: "en" gives English, and anything else, "EN" included, gives "es".
  e.Idioma = leidos && leidos->Idioma == "en" ? "en" : "es";
  // The assistant's state lives beside the settings file, so moving the settings with a variable
  // moves it too.
  e.Estado = comun::rutas::Unir(comun::rutas::Dir(*ruta), "listo.json");
  e.Carpeta = carpeta;
  e.Copias = *copias;
  e.Version = std::string(version);

  // The two homes keep Obsidian's list in different places: under AppData/Roaming in the sandbox,
  // under Library/Application Support in the real one. A test that writes it must match the branch
  // it runs in.
  if (const std::string h = Variable("KOBREL_CASA"); !h.empty()) {
    e.Casa = h;
    e.Documentos = comun::rutas::Unir(h, "Documents");
    e.Obsidian = comun::rutas::Unir(h, "AppData", "Roaming", "obsidian", "obsidian.json");
    e.Descargas = comun::rutas::Unir(h, "Downloads");
    e.Sistema = std::make_shared<sistemaDePrueba>(h);
    return e;
  }
  // Reached without a sandbox home, so the real home is looked up only when it is needed.
  auto inicio = comun::Casa();
  if (!inicio) return std::unexpected(inicio.error());
  const std::string& casa = *inicio;
  e.Casa = casa;
  e.Documentos = comun::rutas::Unir(casa, "Documents");
  e.Obsidian = comun::rutas::Unir(casa, "Library", "Application Support", "obsidian", "obsidian.json");
  e.Descargas = comun::rutas::Unir(casa, "Downloads");
  e.Sistema = std::make_shared<listo::SistemaReal>();
  return e;
}

namespace {

// The assistant's canvas window in the settings' palette, driven until it
// closes (at once when another canvas window of the program is open).
comun::Resultado<void> abrirListo(const std::shared_ptr<listo::Ventana>& v) {
  auto a = ajustes::Leer();
  // Without readable settings the look is passed as "" and the window is still tried. The window
  // object is lent by reference, and the caller's pointer keeps it alive until the call returns.
  return ventanas::AbrirLienzo("Dejarlo todo listo", a ? a->Aspecto : "", *v);
}

// Where the window cannot open, what does its work here: the command that
// connects each program it would connect. Empty where the window could open,
// or when it had no program to offer.
std::string sinLaVentana(const listo::Encontrado& f) {
  if (hayVentana()) return "";
  std::vector<std::string> ordenes;
  for (const conectar::Programa& p : f.Programas) {
    // A program with a problem noted is left out, because the window would not connect it either.
    if (p.Problema.empty()) ordenes.push_back("«kobrel conectar " + p.Clave + "»");
  }
  if (ordenes.empty()) return "";
  // The text begins with a space because it is added to a finished sentence. The verb follows the
  // count: one command "hace", two or more "hacen".
  return " Aquí, " + comun::Enumerar(ordenes) + (ordenes.size() == 1 ? " hace" : " hacen") +
         " lo mismo con tus programas de IA, sin ventana.";
}

// Where the programs are connected when this window does not open: the
// app window's «Tus IAs» where it can be drawn, else the commands.
std::string dondeSeConectan(const listo::Encontrado& f) {
  if (!hayVentana()) return sinLaVentana(f);
  return " Puedes conectar tus programas " + enLaVentana("Tus IAs") + ".";
}

// With nothing for the assistant to do, all is ready only when the memory
// folder passes its check; else what is lacking, on the error stream.
int nadaQueHacer(const std::string& carpeta, std::ostream& salida, std::ostream& errores) {
  auto informe = carpeta::Comprobar(carpeta);
  if (informe && informe->Vale()) {
    salida << "No hay nada que dejar listo: está todo.\n";
    return 0;
  }
  // The closing comma belongs here because the path sits in the middle of the sentences built
  // below.
  const std::string tuya = "tu carpeta de la memoria, " + carpeta + ",";
  if (!informe) {
    errores << comun::Oracion("No está todo listo: no puedo comprobar " + tuya + " porque " + informe.error().Texto())
            << '\n';
    return 1;
  }
  const std::vector<std::string> faltan = lasQueFaltan(*informe);
  // For a folder not started, the missing files and the way to begin are spelled out. For other
  // faults the person is sent to «kobrel comprobar».
  if (sinEmpezar(*informe)) {
    errores << "No está todo listo: " << tuya << " está sin empezar (le faltan " << comun::Enumerar(faltan)
            << "), y " << comoSeEmpieza(carpeta) << ".\n";
  } else {
    errores << "No está todo listo: " << tuya << " no vale todavía para Kobrel, y «kobrel comprobar " << carpeta
            << "» dice qué le falta.\n";
  }
  return 1;
}

}  // namespace

// The checks go from the outermost cause inwards: home, readable settings, a chosen folder, the
// environment. The first one missing is the one reported, so the message names what has to be
// mended first.
int listoDesdeConsola(const Argumentos& args, std::ostream& salida, std::ostream& errores) {
  // Without a home there are no settings to read: that is the cause, not
  // a missing installation.
  if (auto falta = sinCasa()) {
    errores << comun::Oracion(falta->Texto()) << '\n';
    return 1;
  }
  auto a = ajustes::Leer();
  if (!a) {
    errores << ajustesQueNoSeLeen(a.error()) << '\n';
    return 1;
  }
  if (a->Carpeta.empty()) {
    errores << "Kobrel no tiene carpeta todavía: instálalo antes.\n";
    return 1;
  }
  auto e = entornoDeListo(a->Carpeta);
  if (!e) {
    errores << comun::Oracion(e.error().Texto()) << '\n';
    return 1;
  }
  const listo::Encontrado f = listo::Buscar(*e);
  // The size is tested first, so args[1] exists when it is read. With further arguments, "--ver"
  // does not count and the command goes on to the window.
  if (args.size() == 2 && args[1] == "--ver") {
    salida << f.Json() << '\n';
    return 0;
  }
  if (!f.Algo()) return nadaQueHacer(a->Carpeta, salida, errores);
  // The window gets its own copy of what was found, because f is used again for the message if
  // opening fails.
  if (auto r = abrirListo(listo::NuevaVentana(*e, f)); !r) {
    errores << ventanas::NoHePodidoAbrir(kVentanaDeListo, r.error()) << sinLaVentana(f) << '\n';
    return 1;
  }
  return 0;
}

// False is returned before `terminar` is handed to anyone, so the installer can still run it
// itself. Once the window object exists, the result is true even when the window fails to open.
bool dejarListo(const std::string& carpeta, const std::function<comun::Resultado<void>()>& terminar) {
  auto e = entornoDeListo(carpeta);
  if (!e) return false;
  listo::Encontrado f = listo::Buscar(*e);
  if (!f.Algo()) return false;
  // This text has to be made now: the next statement moves f away.
  const std::string sinElla = dondeSeConectan(f);
  const auto v = listo::NuevaVentana(*e, std::move(f), terminar);
  if (auto r = abrirListo(v); !r) {
    ventanas::Aviso("Kobrel", ventanas::NoHePodidoAbrir(kVentanaDeListo, r.error()) + sinElla, true);
  }
  // It stands outside the failure branch, so it runs whether the window closed normally or did not
  // open.
  v->AbrirTienda();
  return true;
}

bool mismaCarpetaQue(std::string_view a, std::string_view b) { return listo::mismaCarpeta(a, b); }

namespace {

// The bridge's view of a recorded import.
std::string MemoriaDelPuente(const listo::Traida& t) {
  struct stat st;
  puente::Objeto m;
  m["origen"] = puente::Texto(t.Origen);
  m["nombre"] = puente::Texto(comun::rutas::Base(t.Origen));
  m["cuando"] = puente::Texto(comun::tiempo::RFC3339Nano(t.Cuando));
  // The bridge is told whether the memory went to the Trash, not the recorded detail.
  m["papelera"] = puente::Bool(t.Papelera.has_value());
  m["git"] = puente::Bool(t.Git);
  if (t.NoCopiados.empty()) {
    // An empty list travels as null, not as [], so a reader has to accept both null and a list.
    m["noCopiados"] = "null";
  } else {
    comun::json::Escritor w;
    w.Lista();
    for (const std::string& n : t.NoCopiados) w.Texto(n);
    w.FinLista();
    m["noCopiados"] = w.Tomar();
  }
  // The disk is asked at the moment of the call, so a folder that has been moved since the import
  // gives false although the record remains.
  m["existe"] = puente::Bool(::stat(t.Origen.c_str(), &st) == 0);
  return puente::Codificar(m);
}

}  // namespace

// Settings and environment are loaded before the operation is looked at, so with damaged settings
// even an unknown operation answers with the settings' error.
comun::Resultado<puente::Objeto> listoDelPuente(const std::string& op) {
  auto a = ajustes::Leer();
  if (!a) return std::unexpected(a.error());
  auto e = entornoDeListo(a->Carpeta);
  if (!e) return std::unexpected(e.error());
  puente::Objeto r;
  if (op == "listo") {
    auto estado = listo::LeerEstado(e->Estado);
    if (!estado) return std::unexpected(estado.error());
    // An import recorded for another memory folder is left out without error. The tolerant
    // comparison matters: a destination recorded with a trailing "/" still belongs to the same
    // folder.
    if (estado->Memoria && mismaCarpetaQue(estado->Memoria->Destino, a->Carpeta)) {
      r["memoria"] = MemoriaDelPuente(*estado->Memoria);
    }
    r["obsidian"] = listo::EstadoDeObsidian(*e).Json();
    return r;
  }
  if (op == "cowork") {
    // The pair brings a path and an optional fault, and the fault has to be looked at first.
    auto [ruta, fallo] = listo::PluginEnDescargas(*e);
    if (fallo) return std::unexpected(*fallo);
    r["ruta"] = puente::Texto(ruta);
    return r;
  }
  if (op == "papelera") {
    auto texto = listo::AlaPapelera(*e);
    if (!texto) return std::unexpected(texto.error());
    r["texto"] = puente::Texto(*texto);
    return r;
  }
  return comun::Falla("el puente no sabe hacer «" + op + "»");
}

std::string enseñarCowork(std::chrono::milliseconds pausa) {
  auto a = ajustes::LeerOVacios();
  // An empty folder is passed on when the settings give none, since this explanation is wanted
  // even then.
  auto e = entornoDeListo(a ? a->Carpeta : "");
  if (!e) return "";
  return listo::EnseñarCowork(*e, pausa);
}

void conectarCoworkPendiente() {
  auto a = ajustes::Leer();
  // Without a memory folder the attempt is dropped and the pending mark stays for a later start.
  if (!a || a->Carpeta.empty()) return;
  auto e = entornoDeListo(a->Carpeta);
  if (!e) return;
  (void)listo::ConectarCoworkPendiente(*e);
}

// The detached thread borrows nothing from its caller, since the function reads the settings
// itself. Nobody waits for it, so it ends with the process if that finishes first.
void coworkPendiente() { std::thread(conectarCoworkPendiente).detach(); }

}  // namespace kobrel
