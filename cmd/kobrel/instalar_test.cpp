// `kobrel instalar` and `kobrel desinstalar` as the person runs them, in a
// sandbox: HOME, KOBREL_CASA, KOBREL_AJUSTES and KOBREL_LLAVERO. The browser
// tests run the development build, which takes `open`, `plutil` and `ps` from
// the stand-ins in pruebas/herramientas.
#include "cmd/kobrel/instalar.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "comun/archivos.h"
#include "comun/base64.h"
#include "comun/hex.h"
#include "comun/proceso.h"
#include "comun/resumen.h"
#include "instalar/ayuda_test.h"
#include "pruebas/actualizar/sitio.h"
#include "pruebas/carpeta/carpeta_temporal.h"
#include "pruebas/red/certificados.h"
#include "pruebas/pares.h"

namespace kobrel {
namespace {

namespace fs = std::filesystem;

const char kTienda[] = "https://chromewebstore.google.com/detail/abcdefghijklmnopabcdefghijklmnop";
const char* const kNavegadores[] = {"Google/Chrome", "Microsoft Edge", "BraveSoftware/Brave-Browser", "Vivaldi",
                                    "com.operasoftware.Opera"};

class Instalar : public ::testing::Test {
 protected:
  std::string Casa() const { return raiz_.ruta() + "/h"; }
  std::string Dir() const { return Casa() + "/Applications/Kobrel.app/Contents/MacOS"; }
  std::string Kobrel() const { return Casa() + "/Kobrel"; }
  std::string Soporte(const std::string& resto) const { return Casa() + "/Library/Application Support/" + resto; }
  std::vector<std::string> Entorno() const {
    return {"HOME=" + Casa(),
            "KOBREL_CASA=" + Casa(),
            "KOBREL_AJUSTES=" + raiz_.ruta() + "/ajustes/ajustes.json",
            "KOBREL_LLAVERO=" + raiz_.ruta() + "/llavero",
            "KOBREL_FALSO=" + falso_.ruta(),
            "KOBREL_HERRAMIENTAS=" KOBREL_RAIZ "/pruebas/herramientas",
            "KOBREL_EXTENSION=abcdefghijklmnopabcdefghijklmnop",
            "PATH=/usr/bin:/bin"};
  }
  comun::proceso::Hecho Correr(const std::string& programa, const std::vector<std::string>& args) {
    comun::proceso::Orden o;
    o.programa = programa;
    o.argumentos = args;
    o.entorno = Entorno();
    auto r = comun::proceso::Ejecutar(o);
    EXPECT_TRUE(r);
    return r ? *r : comun::proceso::Hecho{};
  }
  comun::proceso::Hecho Kobrel(const std::vector<std::string>& args, const std::string& variante = "kobrel") {
    return Correr(std::string(KOBREL_BUILD) + "/" + variante, args);
  }
  // The install makes the memory folder, empty: it says the memory goes
  // there, not that it is there, and how it is started on this computer:
  // by the window where the scripting host draws it (the development build
  // with the stand-in), else as the README says.
  std::string Instalado(bool conVentana = false) const {
    return "Kobrel está instalado. Tu memoria irá en " + Kobrel() + ", que todavía está sin empezar: " +
           (conVentana ? "la empieza la ventana de Kobrel, en Aplicaciones."
                       : "se empieza copiando en ella las plantillas, desde la raíz del repositorio de Kobrel: cp "
                         "plantillas/perfil.md plantillas/quien-soy.md plantillas/aprendizajes.md " +
                             Kobrel() + "/.");
  }
  // The same over an installed copy, which is set aside.
  std::string Reinstalado(bool conVentana = false) const {
    return Instalado(conVentana) + " La versión anterior queda aparte, en " + Dir() + "/kobrel.viejo, hasta la próxima instalación.";
  }

  void SetUp() override { fs::create_directories(Casa()); }

  pruebas::CarpetaTemporal raiz_, falso_;
};

TEST_F(Instalar, SinTiendaYReinstalar) {
  auto h = Kobrel({"instalar", "--sin-tienda"});
  EXPECT_EQ(h.codigo, 0) << h.errores;
  EXPECT_EQ(h.salida, Instalado() + "\n");
  EXPECT_EQ(h.errores, "");
  EXPECT_TRUE(fs::is_directory(Kobrel()));
  EXPECT_EQ(raiz_.Leer("h/Applications/Kobrel.app/Contents/PkgInfo"), "APPL????");
  EXPECT_EQ(fs::file_size(Dir() + "/kobrel"), fs::file_size(std::string(KOBREL_BUILD) + "/kobrel"));
  for (const char* n : kNavegadores) {
    EXPECT_NE(raiz_.Leer(std::string("h/Library/Application Support/") + n +
                         "/NativeMessagingHosts/com.torvanek.kobrel.json")
                  .find("\"path\": \"" + Dir() + "/kobrel\""),
              std::string::npos)
        << n;
  }
  EXPECT_NE(raiz_.Leer("llavero"), "<no existe>") << "el código de la bóveda se hace al instalar";
  EXPECT_EQ(falso_.Leer("registro"), "<no existe>") << "sin tienda no se abre nada";

  // Reinstalled by the installed copy: nothing copied; by another copy: the
  // old one set aside, and the next install reuses its name.
  h = Correr(Dir() + "/kobrel", {"instalar", "--sin-tienda"});
  EXPECT_EQ(h.codigo, 0) << h.errores;
  EXPECT_FALSE(fs::exists(Dir() + "/kobrel.viejo"));
  for (int vez = 0; vez < 2; ++vez) {
    h = Kobrel({"instalar", "--sin-tienda"});
    EXPECT_EQ(h.codigo, 0) << h.errores;
    EXPECT_EQ(h.salida, Reinstalado() + "\n");
  }
  EXPECT_TRUE(fs::exists(Dir() + "/kobrel.viejo"));
  EXPECT_FALSE(fs::exists(Dir() + "/kobrel.viejo-2"));
  // Once the folder holds a profile, the memory is there.
  raiz_.Escribir("h/Kobrel/perfil.md", "# Perfil\n");
  h = Correr(Dir() + "/kobrel", {"instalar", "--sin-tienda"});
  EXPECT_EQ(h.salida, "Kobrel está instalado. Tu memoria está en " + Kobrel() + ".\n");
  // What is installed carries no debug information.
  EXPECT_LT(fs::file_size(Dir() + "/kobrel"), 20u << 20);

  // Outside readers of the bundle's files.
  KOBREL_PROGRAMA_PAR(plistutil, "plistutil", "libplist-utils");
  h = Correr(plistutil, {"-i", Dir() + "/../Info.plist", "-f", "xml"});
  EXPECT_EQ(h.codigo, 0) << h.errores;
  EXPECT_NE(h.salida.find("<key>CFBundleIdentifier</key>\n\t<string>com.torvanek.kobrel</string>"),
            std::string::npos)
      << h.salida;
}

TEST_F(Instalar, LaCarpetaQueYaNoEsta) {
  raiz_.Escribir("ajustes/ajustes.json", "{\"carpeta\": \"" + Casa() + "/se fue\"}\n");
  const auto h = Kobrel({"instalar", "--sin-tienda"});
  EXPECT_EQ(h.codigo, 0);
  EXPECT_EQ(h.salida, "Kobrel está instalado. Tu memoria estaba en " + Casa() +
                          "/se fue, y ya no está ahí: si se ha movido, pon su ruta nueva en «carpeta», en " + raiz_.ruta() +
                          "/ajustes/ajustes.json.\n");
  EXPECT_FALSE(fs::exists(Kobrel()));
}

TEST_F(Instalar, LaTiendaEnElNavegador) {
  // A build without the maker's extension id has no store page to open.
  fs::create_directories(Casa() + "/Applications/Google Chrome.app");
  auto sin = Kobrel({"instalar"});
  EXPECT_EQ(sin.codigo, 0) << sin.errores;
  EXPECT_EQ(sin.salida, Instalado() + " No hay una extensión de Kobrel publicada que añadir a tu navegador.\n");
  EXPECT_EQ(falso_.Leer("paginas"), "<no existe>");
  fs::remove_all(Casa() + "/Applications");

  // No browser.
  auto h = Kobrel({"instalar"}, "kobrel-dev");
  EXPECT_EQ(h.codigo, 1);
  EXPECT_EQ(h.salida, "");
  EXPECT_EQ(h.errores, Instalado(true) + " No encuentro Chrome ni Edge: abre " + kTienda +
                           " en tu navegador para añadir la extensión.\n");

  // Chrome in the user's own Applications folder.
  fs::create_directories(Casa() + "/Applications/Google Chrome.app");
  h = Kobrel({"instalar"}, "kobrel-dev");
  EXPECT_EQ(h.codigo, 0) << h.errores;
  EXPECT_EQ(h.salida, Reinstalado(true) + " Chrome se abre en la tienda: añade Kobrel desde ahí.\n");
  EXPECT_EQ(falso_.Leer("paginas"), "-a " + Casa() + "/Applications/Google Chrome.app " + kTienda + "\n");

  // Chrome cannot be opened.
  falso_.Escribir("open-falla", "LSOpenURLsWithRole() failed");
  h = Kobrel({"instalar"}, "kobrel-dev");
  EXPECT_EQ(h.codigo, 1);
  EXPECT_EQ(h.errores, Reinstalado(true) + " No he podido abrir Chrome: abre " + kTienda + " para añadir la extensión.\n");
}

// A start with no arguments whose parent is process 1, as from Finder: the
// program is started by a child whose parent has already ended. The
// program, and all it starts, inherit one end of a pipe; the launcher
// returns once every one of them has closed it (they have ended), so what
// they wrote is there to read.
TEST_F(Instalar, AbiertaDesdeElFinderSeInstala) {
  KOBREL_REQUIERE_PAR(!pruebas::Programa("python3").empty(), "python3 (apt python3)");
  fs::create_directories(Casa() + "/Applications/Google Chrome.app");
  const std::string huerfano =
      "import os,select,sys,time\n"
      "r,w=os.pipe()\n"
      "fr,fw=os.pipe()\n"
      "c=os.fork()\n"
      "if c:\n"
      "  os.close(w)\n"
      "  os.close(fw)\n"
      "  os.waitpid(c,0)\n"
      "  while select.select([fr],[],[],120)[0] and os.read(fr,1):\n"  // at most two minutes of silence
      "    pass\n"
      "  sys.exit(0)\n"
      "if os.fork():\n"
      "  os._exit(0)\n"
      "os.close(w)\n"
      "os.close(fr)\n"
      "p=os.getppid()\n"
      "os.read(r,1)\n"  // returns once its parent has closed its files, as it ends
      "t=time.monotonic()+60\n"
      "while os.getppid()==p and time.monotonic()<t:\n"  // and then it is adopted
      "  time.sleep(0.01)\n"
      "if os.getppid()!=1:\n"
      "  print('padre', os.getppid(), flush=True)\n"
      "  os._exit(0)\n"
      "os.set_inheritable(fw,True)\n"
      "os.execv(sys.argv[1], [sys.argv[1]])\n";
  const auto desdeElFinder = [&](const std::string& programa = std::string(KOBREL_BUILD) + "/kobrel-dev") {
    return Correr(*comun::proceso::Buscar("python3", "/usr/bin:/bin"), {"-c", huerfano, programa});
  };
  auto h = desdeElFinder();
  if (h.salida.starts_with("padre"))
    KOBREL_FALTA_PAR("un proceso huérfano que pase al proceso 1 (aquí lo adopta el " + h.salida.substr(0, h.salida.find('\n')) + ")");
  // From the app: nothing for the set-up assistant, the store page opened,
  // and nothing shown.
  EXPECT_EQ(h.salida, "");
  EXPECT_EQ(h.errores, "");
  EXPECT_TRUE(fs::exists(Dir() + "/kobrel"));
  const std::string pagina = "-a " + Casa() + "/Applications/Google Chrome.app " + kTienda + "\n";
  EXPECT_EQ(falso_.Leer("paginas"), pagina);

  EXPECT_FALSE(fs::exists(falso_.ruta() + "/dialogos.log"));

  // Cursor to connect: the assistant has something to offer, its window
  // cannot open here, the alert says so, and the store page opens once.
  fs::create_directories(Casa() + "/.cursor");
  falso_.Escribir("ventana-falla", "sin pantalla\n");
  h = desdeElFinder();
  EXPECT_EQ(h.errores, "");
  EXPECT_EQ(falso_.Leer("dialogos.log"),
            "{\"dialogo\":\"aviso\",\"argumentos\":[\"Kobrel\",\"No he podido abrir «Dejarlo todo listo»: ha terminado "
            "con el código 1 sin pantalla. Puedes conectar tus programas en «Tus IAs», en la ventana de Kobrel, en "
            "Aplicaciones.\",\"critical\"]}\n");
  fs::remove(falso_.ruta() + "/ventana-falla");
  EXPECT_EQ(falso_.Leer("paginas"), pagina + pagina);

  // The installed copy opened from Finder shows its own dialog; anything but
  // "Desinstalar" in the confirmation removes nothing.
  fs::remove(falso_.ruta() + "/dialogos.log");
  falso_.Escribir("respuesta", "Desinstalar…");
  h = desdeElFinder(Dir() + "/kobrel");
  EXPECT_EQ(h.codigo, 0) << h.errores;
  EXPECT_EQ(falso_.Leer("dialogos.log"),
            "{\"dialogo\":\"elegir\",\"argumentos\":[\"Kobrel\",\"Kobrel está instalado, y se usa desde tu navegador "
            "y tus programas de IA. Tu memoria está en " + Kobrel() + ".\",\"Desinstalar…\",\"Tus dispositivos\","
            "\"Aceptar\"]}\n"
            "{\"dialogo\":\"elegir\",\"argumentos\":[\"¿Desinstalar Kobrel?\",\"Kobrel dejará de ponerse en tus chats y "
            "en tus programas de IA. Tu carpeta se queda donde está, con todo lo que tiene.\",\"Cancelar\","
            "\"Desinstalar\"]}\n");
  EXPECT_TRUE(fs::exists(Dir() + "/kobrel"));
  EXPECT_EQ(falso_.Leer("paginas"), pagina + pagina);
}

TEST_F(Instalar, DesinstalarDejaLaMemoriaYElCodigo) {
  raiz_.Escribir("h/Library/Application Support/Google/Chrome/Local State", "{}");
  ASSERT_EQ(Kobrel({"instalar", "--sin-tienda"}).codigo, 0);
  const std::string codigo = raiz_.Leer("llavero");
  raiz_.Escribir("ajustes/copias/cursor/antes.json", "{}");
  for (const char* n : {"listo.json", "extension.json", "encargo.json", "ventana/panel.html",
                        "sincronizacion/estado.json"}) {
    raiz_.Escribir(std::string("ajustes/") + n, "{}");
  }
  // Two programs connected: the folder made for Codex goes with it, while
  // Cursor's holds a file of its own and stays; an empty Downloads stays too.
  raiz_.Escribir("h/.cursor/otro.json", "{}");
  fs::create_directories(Casa() + "/Downloads");
  ASSERT_EQ(Kobrel({"conectar", "codex"}).codigo, 0);
  ASSERT_EQ(Kobrel({"conectar", "cursor"}).codigo, 0);

  const auto h = Kobrel({"desinstalar"});
  EXPECT_EQ(h.codigo, 0) << h.errores;
  EXPECT_FALSE(fs::exists(Casa() + "/.codex"));
  EXPECT_FALSE(fs::exists(Casa() + "/.cursor/skills"));
  EXPECT_EQ(raiz_.Leer("h/.cursor/otro.json"), "{}");
  EXPECT_TRUE(fs::is_directory(Casa() + "/Downloads"));
  EXPECT_EQ(h.salida, "Kobrel se ha desinstalado. Lo he quitado de Codex y Cursor. Tu memoria sigue en " + Kobrel() +
                          ", y el código que la abre se queda en este ordenador: si vuelves a instalar Kobrel, sigue "
                          "donde estaba.\n");
  EXPECT_FALSE(fs::exists(Casa() + "/Applications/Kobrel.app"));
  EXPECT_FALSE(fs::exists(Soporte("Vivaldi")));
  EXPECT_TRUE(fs::exists(Soporte("Google/Chrome/Local State")));
  EXPECT_FALSE(fs::exists(Soporte("Google/Chrome/NativeMessagingHosts")));
  EXPECT_TRUE(fs::is_directory(Kobrel()));
  EXPECT_EQ(raiz_.Leer("llavero"), codigo);
  EXPECT_EQ(raiz_.Leer("ajustes/copias/cursor/antes.json"), "{}");
  std::vector<std::string> quedan;
  for (const auto& e : fs::directory_iterator(raiz_.ruta() + "/ajustes")) quedan.push_back(e.path().filename());
  EXPECT_EQ(quedan, std::vector<std::string>{"copias"});
  // The backups of what disconnecting touched stay, with the older ones.
  int deCodex = 0, deCursor = 0;
  for (const auto& e : fs::directory_iterator(raiz_.ruta() + "/ajustes/copias")) {
    const std::string n = e.path().filename();
    deCodex += n.starts_with("codex-");
    deCursor += n.starts_with("cursor-");
  }
  EXPECT_GE(deCodex, 1);
  EXPECT_GE(deCursor, 1);

  // The home's folders that held only the program's files go with them:
  // Applications with the ".localized" the install made, the lock folder's
  // Caches; Application Support keeps Chrome's own file, and so Library.
  EXPECT_FALSE(fs::exists(Casa() + "/Applications"));
  EXPECT_FALSE(fs::exists(Casa() + "/Library/Caches"));
  EXPECT_TRUE(fs::is_directory(Soporte("")));

  // Nothing installed any more: nothing is said to have been removed.
  const auto otra = Kobrel({"desinstalar"});
  EXPECT_EQ(otra.codigo, 0);
  EXPECT_EQ(otra.salida, "Kobrel no estaba instalado: no había nada que quitar.\n");
  EXPECT_EQ(otra.errores, "");
}

TEST_F(Instalar, UnProgramaQueNoSeDesconecta) {
  fs::create_directories(Casa() + "/.cursor");
  ASSERT_EQ(Kobrel({"instalar", "--sin-tienda"}).codigo, 0);
  ASSERT_EQ(Kobrel({"conectar", "cursor"}).codigo, 0);
  // The backups folder is a file: Cursor's files cannot be copied first, so
  // they are left alone and the failure is told.
  fs::remove_all(raiz_.ruta() + "/ajustes/copias");
  raiz_.Escribir("ajustes/copias", "");
  // No code stored on this computer: none is said to stay.
  fs::remove(raiz_.ruta() + "/llavero");
  const auto h = Kobrel({"desinstalar"});
  EXPECT_EQ(h.codigo, 1);
  EXPECT_EQ(h.salida, "");
  EXPECT_TRUE(h.errores.starts_with("Kobrel no se ha desinstalado del todo: no he podido guardar una copia de " +
                                    Casa() + "/.cursor/mcp.json"))
      << h.errores;
  EXPECT_TRUE(h.errores.ends_with(": una parte del camino no es una carpeta. Tu memoria sigue en " + Kobrel() +
                                 ": si vuelves a instalar Kobrel, sigue donde estaba.\n"))
      << h.errores;
  EXPECT_FALSE(fs::exists(Casa() + "/Applications/Kobrel.app"));
  EXPECT_NE(raiz_.Leer("h/.cursor/mcp.json").find("kobrel"), std::string::npos);
}

// The uninstall asks an open app window to close and waits, bounded, for
// its lock to be free before the lock folder goes.
// The shipped program carries no download site and no key: installed, it
// has no updater, and nothing leaves the machine.
TEST_F(Instalar, SinClaveNoSeActualiza) {
  ASSERT_EQ(Kobrel({"instalar", "--sin-tienda"}).codigo, 0);
  const char* path = getenv("PATH");
  auto node = comun::proceso::Buscar("node", path ? path : "");
  KOBREL_REQUIERE_PAR(node.has_value(), "node (apt nodejs)");
  comun::proceso::Orden o{.programa = *node,
                          .argumentos = {KOBREL_RAIZ "/pruebas/puente/cliente.mjs", Dir() + "/kobrel"},
                          .entrada = "{\"op\":\"hola\"}\n{\"op\":\"actualizar\"}\n{\"op\":\"webs\"}\n"};
  o.entorno = Entorno();
  auto h = comun::proceso::Ejecutar(o);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->salida.find("actualizacion"), std::string::npos) << h->salida;
  EXPECT_NE(h->salida.find("esta app no se actualiza sola"), std::string::npos) << h->salida;
  EXPECT_NE(h->salida.find("esta app no baja la configuración de las webs"), std::string::npos) << h->salida;
  EXPECT_FALSE(fs::exists(raiz_.ruta() + "/ajustes/actualizacion.json"));
}

// A release installed in the sandbox updates itself from a download site on
// 127.0.0.1 over HTTPS into the next release, which re-registers at its
// first start.
TEST_F(Instalar, SeActualizaALaSiguiente) {
  const char* path = getenv("PATH");
  auto node = comun::proceso::Buscar("node", path ? path : "");
  KOBREL_REQUIERE_PAR(node.has_value(), "node (apt nodejs)");
  pruebas::CarpetaTemporal certificados;
  pruebas::Certificados emisor(certificados.ruta());
  const auto par = emisor.Servidor("sitio", "IP:127.0.0.1", -86400, 86400);
  pruebas::Sitio sitio(par.certificado, par.llave);
  pruebas::Firmante firmante;
  const std::string nueva = *comun::archivos::Leer(std::string(KOBREL_BUILD) + "/kobrel-actualizable-nueva");
  sitio.Publicar(firmante, KOBREL_VERSION_SIGUIENTE, nueva);

  ASSERT_EQ(Kobrel({"instalar", "--sin-tienda"}, "kobrel-actualizable").codigo, 0);
  std::vector<std::string> entorno = Entorno();
  entorno.push_back("KOBREL_DIRECCION=" + sitio.Direccion());
  entorno.push_back("KOBREL_CLAVE_PUBLICA=" + comun::base64::Codificar(firmante.Publica()));
  entorno.push_back("KOBREL_AUTORIDADES=" + emisor.Autoridad());
  const auto hola = [&](const std::string& entrada) {
    comun::proceso::Orden o{.programa = *node,
                            .argumentos = {KOBREL_RAIZ "/pruebas/puente/cliente.mjs", Dir() + "/kobrel"},
                            .entrada = entrada};
    o.entorno = entorno;
    auto h = comun::proceso::Ejecutar(o);
    EXPECT_TRUE(h);
    return h ? h->salida : "";
  };
  const std::string siguiente = KOBREL_VERSION_SIGUIENTE;
  std::string r = hola("#hasta \"lista\":\"" + siguiente + "\"\n{\"op\":\"hola\"}\n");
  EXPECT_NE(r.find("\"publicada\":\"" + siguiente + "\""), std::string::npos) << r;
  EXPECT_NE(r.find("\"lista\":\"" + siguiente + "\""), std::string::npos) << r;
  EXPECT_NE(r.find("\"registrada\":\"" + std::string(KOBREL_VERSION) + "\""), std::string::npos) << r;
  EXPECT_TRUE(fs::exists(Dir() + "/kobrel.viejo"));
  EXPECT_FALSE(fs::exists(Dir() + "/kobrel.nuevo"));
  EXPECT_EQ(comun::hex::Codificar(comun::resumen::Sha256(*comun::archivos::Leer(Dir() + "/kobrel"))),
            comun::hex::Codificar(comun::resumen::Sha256(nueva)));
  EXPECT_EQ(sitio.Pedidas("/kobrel/kobrel%201"), 1);

  // The next start runs the new release: registered again, the old copy gone.
  r = hola("{\"op\":\"hola\"}\n");
  EXPECT_NE(r.find("\"version\":\"" + siguiente + "\""), std::string::npos) << r;
  EXPECT_NE(r.find("\"registrada\":\"" + siguiente + "\""), std::string::npos) << r;
  EXPECT_EQ(r.find("\"lista\""), std::string::npos) << r;
  EXPECT_FALSE(fs::exists(Dir() + "/kobrel.viejo"));
  const std::string plist = *comun::archivos::Leer(Dir() + "/../Info.plist");
  EXPECT_NE(plist.find("<string>" + siguiente + "</string>"), std::string::npos);
}

// The development build fetches the signed site configurations from the
// site it is given.
TEST_F(Instalar, LasWebsDelSitio) {
  const char* path = getenv("PATH");
  auto node = comun::proceso::Buscar("node", path ? path : "");
  KOBREL_REQUIERE_PAR(node.has_value(), "node (apt nodejs)");
  pruebas::Sitio sitio;
  pruebas::Firmante firmante;
  const auto publicar = [&](const std::string& doc, const std::string& firmado) {
    sitio.Poner("/kobrel/webs.json", doc);
    sitio.Poner("/kobrel/webs.json.firma", firmante.Firmar(firmado));
  };
  const std::string v4 = R"({"tipo":"kobrel-webs","version":4,"fecha":"2026-01-01"})";
  publicar(v4, v4);
  std::vector<std::string> entorno = Entorno();
  entorno.push_back("KOBREL_DIRECCION=" + sitio.Direccion());
  entorno.push_back("KOBREL_CLAVE_PUBLICA=" + comun::base64::Codificar(firmante.Publica()));
  const auto puente = [&](const std::string& entrada) {
    comun::proceso::Orden o{.programa = *node,
                            .argumentos = {KOBREL_RAIZ "/pruebas/puente/cliente.mjs",
                                           std::string(KOBREL_BUILD) + "/kobrel-dev"},
                            .entrada = entrada};
    o.entorno = entorno;
    auto h = comun::proceso::Ejecutar(o);
    EXPECT_TRUE(h);
    return h ? h->salida : "";
  };
  const std::string estado = raiz_.ruta() + "/ajustes/webs.json";

  // The start's own fetch is awaited before the process ends, and leaves no
  // guard.
  sitio.Retrasar("/kobrel/webs.json", std::chrono::milliseconds(3000));
  std::string r = puente("");
  EXPECT_NE(comun::archivos::Leer(estado).value_or("").find("\"version\": 4"), std::string::npos) << r;
  EXPECT_FALSE(fs::exists(estado + ".buscando"));
  sitio.Retrasar("/kobrel/webs.json", std::chrono::milliseconds(0));

  r = puente("{\"op\":\"webs\",\"ya\":true}\n");
  EXPECT_NE(r.find("\"version\":4"), std::string::npos) << r;

  // Re-indented without a new signature: refused, 4 kept.
  publicar("{\n  \"tipo\": \"kobrel-webs\",\n  \"version\": 5\n}", R"({"tipo":"kobrel-webs","version":5})");
  r = puente("{\"op\":\"webs\",\"ya\":true}\n");
  EXPECT_NE(r.find("la configuración de las webs no lleva la firma de Torvanek: no la uso"), std::string::npos) << r;
  EXPECT_NE(r.find("\"version\":4"), std::string::npos) << r;

  // Two urgent requests within five minutes, with no fetch before: one
  // download.
  fs::remove(estado);
  const int antes = sitio.Pedidas("/kobrel/webs.json");
  r = puente("{\"op\":\"webs\",\"prisa\":true}\n{\"op\":\"webs\",\"prisa\":true}\n");
  EXPECT_EQ(sitio.Pedidas("/kobrel/webs.json"), antes + 1) << r;
}

TEST(CerrarLaVentana, PideYEsperaAQueSeSuelte) {
  pruebas::CarpetaTemporal casa;
  instalar::prueba::Variables v;
  v.Poner("HOME", casa.ruta());
  v.Poner("KOBREL_AJUSTES", std::nullopt);
  EXPECT_EQ(claseDeLaVentana(), "KobrelVentana");
  v.Poner("KOBREL_AJUSTES", "/otra/ajustes.json");
  const std::string nombre = claseDeLaVentana();
  EXPECT_TRUE(nombre.starts_with("KobrelVentana-")) << nombre;
  EXPECT_EQ(nombre.size(), std::string("KobrelVentana-").size() + 13);

  // No window: nothing written, no wait.
  int esperas = 0;
  const EsperaDeLaVentana nunca{.dormir = [&](std::chrono::milliseconds) { ++esperas; }};
  cerrarLaVentana(nunca);
  EXPECT_EQ(esperas, 0);
  EXPECT_FALSE(fs::exists(instalar::CarpetaDeCerrojos()));

  // An open window (its lock held) that closes after three looks.
  fs::create_directories(instalar::CarpetaDeCerrojos());
  const int fd = ::open(instalar::rutaDelCerrojo(nombre).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  const EsperaDeLaVentana cierra{.dormir = [&](std::chrono::milliseconds) {
    if (++esperas == 3) ::flock(fd, LOCK_UN);
  }};
  cerrarLaVentana(cierra);
  EXPECT_EQ(esperas, 3);
  EXPECT_TRUE(fs::exists(instalar::CarpetaDeCerrojos() + "/" + nombre + "-cerrar"));

  // One that never closes: the wait ends at its bound.
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  esperas = 0;
  cerrarLaVentana({.maximo = std::chrono::milliseconds(1000), .dormir = nunca.dormir});
  EXPECT_EQ(esperas, 10);
  ::close(fd);
}

}  // namespace
}  // namespace kobrel
