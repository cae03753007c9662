// `kobrel instalar` and `kobrel desinstalar`, the same flows opened from
// Finder (with dialogs in place of printed lines), and the installed app's
// dialog. Installing copies the program into the bundle, registers it, makes
// sure a memory folder and a vault code exist and leads the person to the
// extension's store page; uninstalling disconnects the AI programs, removes
// every trace of the program and, last, the bundle, and keeps the memory
// folder, the backups and the vault code.
#include "cmd/kobrel/instalar.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <thread>

#include "actualizar/numeros.h"
#include "ajustes/ajustes.h"
#include "boveda/codigo.h"
#include "cmd/kobrel/aqui.h"
#include "cmd/kobrel/comprobar.h"
#include "cmd/kobrel/kobrel.h"
#include "cmd/kobrel/listo.h"
#include "cmd/kobrel/programas.h"
#include "comun/casa.h"
#include "comun/palabras.h"
#include "comun/proceso.h"
#include "comun/rutas.h"
#include "conectar/conectar.h"
#include "dispositivos/dispositivos.h"
#include "instalar/navegadores.h"
#include "llavero/llavero.h"
#include "ventanas/abierta.h"
#include "ventanas/dialogos.h"

namespace kobrel {

namespace {

constexpr std::string_view kTitulo = "Kobrel";

// Where a flow's lines go: a dialog from the app, else one printed line, on
// the error stream when it tells of a failure.
struct Avisos {
  bool conDialogos;
  std::ostream& salida;
  std::ostream& errores;

  void Mostrar(const std::string& texto, bool grave) const {
    if (conDialogos) {
      ventanas::Aviso(std::string(kTitulo), texto, grave);
      return;
    }
    (grave ? errores : salida) << texto << "\n";
  }
};

// The pressed button's label; "" when the dialog was cancelled or failed.
std::string Elegir(const std::string& titulo, const std::string& texto, const std::vector<std::string>& botones) {
  auto eleccion = ventanas::Elegir(titulo, texto, botones);
  return eleccion ? *eleccion : "";
}

bool EsCarpeta(const std::string& ruta) {
  struct stat st;
  return ::stat(ruta.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string Unidos(const std::vector<comun::Error>& fallos) {
  std::string t;
  for (const comun::Error& f : fallos) {
    if (!t.empty()) t += "\n";
    t += f.Texto();
  }
  return t;
}

// Removes `ruta`; a missing file is no failure.
void Quitar(const std::string& ruta, std::vector<comun::Error>& fallos) {
  if (::unlink(ruta.c_str()) != 0 && errno != ENOENT) fallos.push_back(comun::ErrorDeRuta("remove", ruta, errno));
}

// An id as the store gives them: 32 letters from "a" to "p".
bool EsId(std::string_view id) {
  return id.size() == 32 && id.find_first_not_of("abcdefghijklmnop") == std::string_view::npos;
}

// The folders the AI programs' pieces lived in, when disconnecting left them
// empty, and their empty parents: rmdir takes only an empty folder. The
// person's own folders at the top of the home (Downloads, Library, …) and
// Application Support stay, empty or not; hidden ones (".codex") are the
// programs'.
void QuitarSiVacias(const std::vector<std::string>& carpetas, const std::string& casa) {
  const std::string dentro = casa.ends_with('/') ? casa : casa + "/";
  const std::string soporte = dentro + "Library/Application Support";
  const auto sePuede = [&](const std::string& c) {
    if (!c.starts_with(dentro) || c.size() <= dentro.size() || c == soporte) return false;
    const std::string_view resto = std::string_view(c).substr(dentro.size());
    return resto.find('/') != std::string_view::npos || resto.starts_with('.');
  };
  for (std::string c : carpetas) {
    while (sePuede(c) && ::rmdir(c.c_str()) == 0) c = comun::rutas::Dir(c);
  }
}

// The side files the program keeps beside the settings.
constexpr const char* kLadoDeLosAjustes[] = {"listo.json", "extension.json", "encargo.json"};

bool Existe(const std::string& ruta) {
  struct stat st;
  return ::lstat(ruta.c_str(), &st) == 0;
}

// Whether anything of the program is on the computer: the bundle, the
// manifests or the launch agent, the settings and their side files, the
// device's sync folder.
bool hayAlgoInstalado(const instalar::Opciones& o) {
  if (Existe(o.Dir) || instalar::EnElSistema(o)) return true;
  const std::string paquete = instalar::raizDelPaquete(o.Dir);
  if (!paquete.empty() && Existe(paquete)) return true;
  if (auto ruta = ajustes::Ruta()) {
    const std::string dir = comun::rutas::Dir(*ruta);
    if (Existe(*ruta) || Existe(comun::rutas::Unir(dir, "ventana"))) return true;
    for (const char* nombre : kLadoDeLosAjustes) {
      if (Existe(comun::rutas::Unir(dir, nombre))) return true;
    }
  }
  auto sincronizacion = dispositivos::Dir();
  return sincronizacion && Existe(*sincronizacion);
}

// True when `carpeta` holds nothing but the empty ".localized" the install
// leaves in an Applications folder for Finder.
bool SoloSuLocalized(const std::string& carpeta) {
  DIR* d = ::opendir(carpeta.c_str());
  if (d == nullptr) return false;
  bool solo = true, visto = false;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view nombre = e->d_name;
    if (nombre == "." || nombre == "..") continue;
    if (nombre != ".localized") solo = false;
    visto = true;
  }
  ::closedir(d);
  struct stat st;
  const std::string localized = comun::rutas::Unir(carpeta, ".localized");
  return solo && visto && ::lstat(localized.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0;
}

// The home's folders that held the program's own files, once the uninstall
// has emptied them: Applications (with the install's ".localized"), then
// Caches and Application Support in Library, then Library. rmdir takes only
// an empty folder, so on a Mac, where they hold the system's own files, they
// stay.
void QuitarLasDeKobrel(const std::string& casa) {
  const std::string aplicaciones = comun::rutas::Unir(casa, "Applications");
  if (SoloSuLocalized(aplicaciones) && ::unlink(comun::rutas::Unir(aplicaciones, ".localized").c_str()) == 0) {
    ::rmdir(aplicaciones.c_str());
  }
  const std::string biblioteca = comun::rutas::Unir(casa, "Library");
  for (const char* carpeta : {"Caches", "Application Support"}) {
    ::rmdir(comun::rutas::Unir(biblioteca, carpeta).c_str());
  }
  ::rmdir(biblioteca.c_str());
}

// Where the install says the memory is: in a folder that holds it, in one
// that is still to be started, or no longer where the settings name it.
std::string dondeEstaLaMemoria(const std::string& carpeta) {
  if (!EsCarpeta(carpeta)) {
    return "Tu memoria estaba en " + carpeta + ", y ya no está ahí: si se ha movido, " + comoSeVuelveALaCarpeta() + ".";
  }
  if (sinEmpezar(carpeta)) {
    return "Tu memoria irá en " + carpeta + ", que todavía está sin empezar: " + comoSeEmpieza(carpeta) + ".";
  }
  return "Tu memoria está en " + carpeta + ".";
}

}  // namespace

std::string idDeLaExtension() {
  if (!actualizar::numeros(version).publicada) {
    if (const char* v = std::getenv("KOBREL_EXTENSION"); v != nullptr) return EsId(v) ? v : "";
  }
  return EsId(KOBREL_EXTENSION) ? KOBREL_EXTENSION : "";
}

std::string paginaDeLaTienda() {
  const std::string id = idDeLaExtension();
  return id.empty() ? "" : "https://chromewebstore.google.com/detail/" + id;
}

comun::Resultado<instalar::Opciones> opciones() {
  static instalar::HKCU registro;
  instalar::Opciones o;
  auto dir = instalar::Dir();
  if (!dir) return std::unexpected(dir.error());
  o.Dir = *dir;
  auto programa = comun::proceso::EsteEjecutable();
  if (!programa) return std::unexpected(programa.error());
  o.Programa = *programa;
  o.Version = std::string(version);
  // Installing makes folders inside the home, never the home itself.
  auto casa = comun::CasaQueHay();
  if (!casa) return std::unexpected(casa.error());
  o.Casa = std::move(*casa);
  o.Registro = &registro;
  o.Origenes = {"chrome-extension://abcdefghijklmnopabcdefghijklmnop/",
                "chrome-extension://ponmlkjihgfedcbaponmlkjihgfedcba/"};
  return o;
}

std::string claseDeLaVentana() {
  const char* ajustes = std::getenv("KOBREL_AJUSTES");
  if (!ajustes || !*ajustes) return "KobrelVentana";
  return "KobrelVentana-" + boveda::Huella(ajustes);
}

void cerrarLaVentana(const EsperaDeLaVentana& espera) {
  const std::string nombre = claseDeLaVentana();
  ventanas::CerrarAbierta(nombre);
  constexpr std::chrono::milliseconds kPaso{100};
  for (auto esperado = std::chrono::milliseconds(0); esperado < espera.maximo; esperado += kPaso) {
    if (!ventanas::abierta(nombre).abierta) return;
    espera.dormir(kPaso);
  }
}

int instalarApp(bool sinTienda, bool conDialogos, std::ostream& salida, std::ostream& errores) {
  const Avisos avisos{conDialogos, salida, errores};
  const auto fallo = [&](const comun::Error& e) {
    avisos.Mostrar(comun::Oracion("No he podido instalar Kobrel: " + e.Texto()), true);
    return 1;
  };
  auto o = opciones();
  if (!o) return fallo(o.error());
  // A copy already there is set aside as the one earlier copy the install
  // keeps (a program still running it goes on); the person is told where.
  const std::string instalada = comun::rutas::Unir(o->Dir, "kobrel");
  const bool apartara = !instalar::mismaRuta(o->Programa, instalada) && ::access(instalada.c_str(), F_OK) == 0;
  auto carpeta = instalar::Instalar(*o);
  if (!carpeta) return fallo(carpeta.error());
  const std::string apartada = comun::rutas::Unir(o->Dir, "kobrel.viejo");
  const std::string anterior = apartara && ::access(apartada.c_str(), F_OK) == 0
                                   ? " La versión anterior queda aparte, en " + apartada +
                                         ", hasta la próxima instalación."
                                   : "";

  // A vault code for this computer, made now when there is none; whether it
  // worked is not the install's concern.
  dispositivos::App app;
  app.Llavero = llavero::DelSistema();
  (void)app.Codigo();

  const std::string instalado = "Kobrel está instalado. " + dondeEstaLaMemoria(*carpeta) + anterior;
  if (sinTienda) {
    avisos.Mostrar(instalado, false);
    return 0;
  }

  int codigo = 0;
  const std::string tienda = paginaDeLaTienda();
  const auto terminar = [&]() -> comun::Resultado<void> {
    if (tienda.empty()) {
      avisos.Mostrar(instalado + " " + std::string(kSinExtension), false);
      return {};
    }
    const auto [nombre, navegador] = instalar::ElegirNavegador(
        instalar::Predeterminado(), instalar::aplicacion("Google Chrome.app"), instalar::aplicacion("Microsoft Edge.app"));
    if (navegador.empty()) {
      avisos.Mostrar(instalado + " No encuentro Chrome ni Edge: abre " + tienda +
                         " en tu navegador para añadir la extensión.",
                     true);
      codigo = 1;
      return {};
    }
    if (auto r = instalar::Abrir(navegador, tienda); !r) {
      avisos.Mostrar(instalado + " No he podido abrir " + nombre + ": abre " + tienda + " para añadir la extensión.",
                     true);
      codigo = 1;
      return {};
    }
    // From the app the browser itself shows the store page.
    if (!conDialogos) salida << instalado << " " << nombre << " se abre en la tienda: añade Kobrel desde ahí.\n";
    return {};
  };
  if (conDialogos && dejarListo(*carpeta, terminar)) return codigo;
  (void)terminar();
  return codigo;
}

int desinstalarApp(bool conDialogos, std::ostream& salida, std::ostream& errores) {
  const Avisos avisos{conDialogos, salida, errores};
  auto o = opciones();
  if (!o) {
    avisos.Mostrar(comun::Oracion("Kobrel no se ha podido desinstalar: " + o.error().Texto()), true);
    return 1;
  }
  // Looked at before anything goes: an uninstall that finds nothing of the
  // program says so, not that it removed it.
  const bool habia = hayAlgoInstalado(*o);
  // Said at the end only where it holds: a vault code stored on this
  // computer, an extension this build could have put in a browser.
  const bool conCodigo = llavero::DelSistema()->Leer().has_value();
  const bool conExtension = !idDeLaExtension().empty();
  std::vector<comun::Error> fallos;

  std::vector<std::string> desconectados;
  if (auto e = entornoReal(); !e) {
    fallos.push_back(e.error());
  } else {
    std::vector<std::string> carpetas;
    for (const auto& d : conectar::tabla()) {
      for (const auto& pz : d.piezas(*e)) carpetas.push_back(comun::rutas::Dir(pz->archivo()));
    }
    if (auto r = conectar::DesconectarTodos(*e, &desconectados); !r) fallos.push_back(r.error());
    QuitarSiVacias(carpetas, o->Casa);
  }

  // The close request lives in the lock folder, which the next step removes.
  cerrarLaVentana({.dormir = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }});

  instalar::Desinstalado d = instalar::Desinstalar(*o);
  fallos.insert(fallos.end(), d.fallos.begin(), d.fallos.end());

  if (auto ruta = ajustes::Ruta()) {
    const std::string dir = comun::rutas::Dir(*ruta);
    for (const char* nombre : kLadoDeLosAjustes) Quitar(comun::rutas::Unir(dir, nombre), fallos);
    std::error_code ec;
    std::filesystem::remove_all(comun::rutas::Unir(dir, "ventana"), ec);
  }
  if (auto sincronizacion = dispositivos::Dir()) {
    std::error_code ec;
    std::filesystem::remove_all(*sincronizacion, ec);
    if (ec) {
      fallos.push_back(comun::ErrorDeRuta("remove", *sincronizacion, ec.value()));
    }
    ::rmdir(comun::rutas::Dir(*sincronizacion).c_str());
  }
  // Only the bundle around the install folder: never anything else.
  if (!instalar::raizDelPaquete(o->Dir).empty()) (void)instalar::BorrarAlSalir(o->Dir);
  QuitarLasDeKobrel(o->Casa);

  if (!habia && fallos.empty() && desconectados.empty()) {
    avisos.Mostrar("Kobrel no estaba instalado: no había nada que quitar.", false);
    return 0;
  }
  std::string texto = fallos.empty() ? "Kobrel se ha desinstalado."
                                     : "Kobrel no se ha desinstalado del todo: " + Unidos(fallos) + ".";
  if (!desconectados.empty()) texto += " Lo he quitado de " + comun::Enumerar(desconectados) + ".";
  texto += d.carpeta.empty() ? " Tu memoria sigue en su carpeta" : " Tu memoria sigue en " + d.carpeta;
  texto += conCodigo ? ", y el código que la abre se queda en este ordenador: si vuelves a instalar Kobrel, sigue "
                       "donde estaba."
                     : ": si vuelves a instalar Kobrel, sigue donde estaba.";
  if (conExtension) texto += " Si ya no quieres la extensión, quítala en tu navegador.";
  avisos.Mostrar(texto, !fallos.empty());
  return fallos.empty() ? 0 : 1;
}

std::pair<int, bool> abiertaYaInstalada() {
  auto programa = comun::proceso::EsteEjecutable();
  if (!programa || !instalar::Instalada(*programa)) return {0, false};

  std::string texto = "Kobrel está instalado, y se usa desde tu navegador y tus programas de IA.";
  if (auto a = ajustes::Leer(); a && !a->Carpeta.empty()) texto += " Tu memoria está en " + a->Carpeta + ".";
  const std::string eleccion = Elegir(std::string(kTitulo), texto, {"Desinstalar…", "Tus dispositivos", "Aceptar"});
  if (eleccion == "Desinstalar…") {
    const std::string confirmado = Elegir("¿Desinstalar Kobrel?",
                                          "Kobrel dejará de ponerse en tus chats y en tus programas de IA. Tu carpeta "
                                          "se queda donde está, con todo lo que tiene.",
                                          {"Cancelar", "Desinstalar"});
    if (confirmado == "Desinstalar") return {desinstalarApp(true, std::cout, std::cerr), true};
    return {0, true};
  }
  if (eleccion == "Tus dispositivos") return {abrirDispositivos(""), true};
  return {0, true};
}

}  // namespace kobrel
