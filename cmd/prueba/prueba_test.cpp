// Runs the built kobrel-prueba as the later tests of the sync will.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <thread>
#include <fstream>
#include <iterator>

#include "pruebas/pares.h"
#include "comun/proceso.h"
#include "pruebas/carpeta/carpeta_temporal.h"

namespace {

using comun::proceso::Hecho;

// Each test starts the built program as a child process through Correr and checks the exit code,
// standard output and standard error that come back. Cases that need files make them in a
// temporary folder, and several chain runs, so that the output or files of one feed the next and
// their order matters. Code 1 stands for an operation that was refused or failed, and 2 for wrong
// usage. The devices table test also steers its children through environment variables, which it
// has to switch before each device's runs.
const std::string kCero(32, '0');
// The code that the twelve English words of the "codigo" cases stand for; the sealing and pass
// tests use it as a vault code too.
const std::string kOtro = "9e885d952ad362caeb4efe34a8e91bd2";

// Runs the program once. If it can't be started, the test is marked as failed and an empty Hecho
// comes back, so callers go on to their own checks without reading a result that isn't there.
Hecho Correr(std::vector<std::string> argumentos, std::optional<std::string> entrada = std::nullopt) {
  comun::proceso::Orden orden;
  // KOBREL_BUILD has to be a string literal, since it is joined to the program's name at compile
  // time.
  orden.programa = KOBREL_BUILD "/kobrel-prueba";
  orden.argumentos = std::move(argumentos);
  // No input and an empty input stay distinct here: sealing nothing passes "", while most runs
  // pass no value at all.
  orden.entrada = std::move(entrada);
  auto hecho = comun::proceso::Ejecutar(orden);
  // The text after the macro is evaluated only when the expectation fails, so error() is not
  // called on a result that holds a value.
  EXPECT_TRUE(hecho) << hecho.error().Texto();
  return hecho ? *hecho : Hecho{};
}

// Pins the exact output of the small subcommands. Twelve words give the same code as one argument
// or as twelve, and Spanish words may come in capitals, without accents or cut to four letters
// ("abac" for "ábaco"). In a link, an empty address leaves out the "a" parameter, and any other is
// percent-encoded, ":" as %3A and "/" as %2F.
TEST(KobrelPrueba, UnaLineaPorOrden) {
  const struct {
    std::vector<std::string> argumentos;
    std::string salida;
  } casos[] = {
      {{"palabras", kCero}, "ábaco ábaco ábaco ábaco ábaco ábaco ábaco ábaco ábaco ábaco ábaco abierto\n"},
      {{"palabras", kCero, "en"},
       "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about\n"},
      {{"palabras", "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", "en"}, "zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo wrong\n"},
      {{"codigo", "ozone drill grab fiber curtain grace pudding thank cruise elder eight picnic"}, kOtro + "\n"},
      {{"codigo", "ozone", "drill", "grab", "fiber", "curtain", "grace", "pudding", "thank", "cruise", "elder",
        "eight", "picnic"},
       kOtro + "\n"},
      {{"codigo", "ABACO abac abac abac abac abac abac abac abac abac abac abierto"}, kCero + "\n"},
      {{"enlace", kCero, ""}, "kobrel://boveda?c=AAAAAAAAAAAAAAAAAAAAAAAAAA\n"},
      {{"enlace", kCero, "carpeta:/Volumes/Copia"},
       "kobrel://boveda?a=carpeta%3A%2FVolumes%2FCopia&c=AAAAAAAAAAAAAAAAAAAAAAAAAA\n"},
      {{"huella", "abc"}, "xj4bnp4pahh6u\n"},
      {{"huella", ""}, "4oymiquy7qobi\n"},
  };
  for (const auto& c : casos) {
    Hecho h = Correr(c.argumentos);
    EXPECT_EQ(h.codigo, 0) << c.argumentos[0] << ": " << h.errores;
    EXPECT_EQ(h.salida, c.salida);
    EXPECT_EQ(h.errores, "");
  }
}

// A refused operation leaves standard output empty and explains itself on standard error. The two
// words in one argument are counted as 2, not as one argument.
TEST(KobrelPrueba, ErroresEnSuFraseYCodigo1) {
  Hecho h = Correr({"codigo", "ábaco ábaco"});
  EXPECT_EQ(h.codigo, 1);
  EXPECT_EQ(h.salida, "");
  EXPECT_EQ(h.errores, "El código tiene 12 palabras, y aquí hay 2.\n");

  // A malformed code is refused without repeating it.
  const std::string casi = "9e885d952ad362caeb4efe34a8e91bdz";
  // The length is right, 32 characters, and only the final "z" is no hex digit, so this reaches
  // the check on digits and not just one on length.
  h = Correr({"palabras", casi});
  EXPECT_EQ(h.codigo, 1);
  EXPECT_NE(h.errores, "");
  EXPECT_EQ(h.errores.find(casi), std::string::npos);

  // An unknown subcommand and a known one that lacks its argument both count as wrong usage, hence
  // 2 and not 1.
  EXPECT_EQ(Correr({"no-existe"}).codigo, 2);
  EXPECT_EQ(Correr({"huella"}).codigo, 2);
}

// Sealed bytes open only with the same code and the same object name they were sealed under.
TEST(KobrelPrueba, SellarYAbrirPorLaEntrada) {
  std::string datos;
  // 7 and 256 share no factor, so each run of 256 bytes holds every byte value once, zeros and
  // line feeds among them: i = 38 gives 266 % 256 = 10, a line feed. Any text handling of the
  // input or output on the way would show.
  for (int i = 0; i < 300000; ++i) datos.push_back(static_cast<char>(i * 7 % 256));
  Hecho sellado = Correr({"sellar", kOtro, "cambios/d/000000000001"}, datos);
  // The rest of the test opens this output, so a failure has to stop it here.
  ASSERT_EQ(sellado.codigo, 0) << sellado.errores;
  // Sealing adds a fixed 36 bytes: 300000 become 300036, and the empty input below becomes 36.
  EXPECT_EQ(sellado.salida.size(), datos.size() + 36);

  Hecho abierto = Correr({"abrir", kOtro, "cambios/d/000000000001"}, sellado.salida);
  EXPECT_EQ(abierto.codigo, 0) << abierto.errores;
  // Compared inside EXPECT_TRUE, so a mismatch doesn't print two strings of 300000 bytes.
  EXPECT_TRUE(abierto.salida == datos);

  const std::string frase =
      "este objeto no se abre con la llave de esta bóveda: no es suyo, no está en su sitio o lo han cambiado\n";
  // First the right code with another object name, then the right name with another code. Both
  // must give the same phrase and not one byte of content.
  for (const auto& argumentos : std::vector<std::vector<std::string>>{
           {"abrir", kOtro, "cambios/d/000000000002"}, {"abrir", kCero, "cambios/d/000000000001"}}) {
    Hecho mal = Correr(argumentos, sellado.salida);
    EXPECT_EQ(mal.codigo, 1);
    EXPECT_EQ(mal.salida, "");
    EXPECT_EQ(mal.errores, frase);
  }
  // Empty content is valid: it still yields a sealed object, which opens to nothing again.
  Hecho vacio = Correr({"sellar", kCero, "x"}, "");
  EXPECT_EQ(vacio.salida.size(), 36u);
  EXPECT_EQ(Correr({"abrir", kCero, "x"}, vacio.salida).salida, "");
}

TEST(KobrelPrueba, FundirTresArchivos) {
  // Both sides appended to an inbox: each keeps its line, the earlier text first.
  pruebas::CarpetaTemporal t;
  t.Escribir("base", "# H\n- 2025-02-10 N1\n");
  t.Escribir("a", "# H\n- 2025-02-10 N1\n- 2025-03-02 N3\n");
  t.Escribir("b", "# H\n- 2025-02-10 N1\n- 2025-03-01 N4\n");
  Hecho h = Correr({"fundir", t.ruta() + "/base", t.ruta() + "/a", t.ruta() + "/b"});
  EXPECT_EQ(h.codigo, 0) << h.errores;
  // N4 comes from the second side but goes before N3, because its text, dated 2025-03-01, sorts
  // before 2025-03-02. The N1 line that all three files share appears once.
  EXPECT_EQ(h.salida, "# H\n- 2025-02-10 N1\n- 2025-03-01 N4\n- 2025-03-02 N3\n");

  // A file that can't be read fails with 1 and its name in the message; too few arguments are
  // wrong usage, 2.
  Hecho falta = Correr({"fundir", t.ruta() + "/base", t.ruta() + "/a", t.ruta() + "/no-esta"});
  EXPECT_EQ(falta.codigo, 1);
  EXPECT_EQ(falta.salida, "");
  EXPECT_NE(falta.errores.find("no-esta"), std::string::npos) << falta.errores;
  EXPECT_EQ(Correr({"fundir", "a"}).codigo, 2);
}

TEST(KobrelPrueba, VentanasLineaYSucesos) {
  Hecho h = Correr({"ventanas", "linea"}, "{\"tipo\":\"copiar\",\"texto\":\"é · 😀 <\"}\n"
                                          "{\"tipo\":\"pagina\",\"elementos\":[{\"tipo\":\"botones\",\"botones\":[{}]}]}\n");
  EXPECT_EQ(h.codigo, 0) << h.errores;
  EXPECT_EQ(h.salida,
            "{\"tipo\":\"copiar\",\"texto\":\"\\u00e9 \\u00b7 \\ud83d\\ude00 \\u003c\"}\n"
            "{\"tipo\":\"pagina\",\"elementos\":[{\"tipo\":\"botones\",\"botones\":[{\"id\":\"\",\"texto\":\"\"}]}]}\n");
  // Valid JSON whose "tipo" is a number is still refused, with 1; a limit that is no number is
  // wrong usage, 2.
  EXPECT_EQ(Correr({"ventanas", "linea"}, "{\"tipo\":3}\n").codigo, 1);
  EXPECT_EQ(Correr({"ventanas", "sucesos", "--max", "x"}).codigo, 2);

  // Only the valid events of the fixture: keys in any case, a CRLF line and
  // a last line without its line feed; a number in "cajas", a text in
  // "casillas" and a line that is not JSON skipped.
  std::ifstream f(KOBREL_RAIZ "/pruebas/ventanas/sucesos.txt", std::ios::binary);
  // Read whole and in binary, so that the carriage return and the absent last line feed reach the
  // program as they are in the fixture.
  const std::string lineas((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  h = Correr({"ventanas", "sucesos"}, lineas);
  EXPECT_EQ(h.salida,
            "{\"tipo\":\"lista\"}\n"
            "{\"tipo\":\"boton\",\"id\":\"seguir\",\"cajas\":{\"palabras\":\"\\u00e1baco\"},\"casillas\":{\"otro\":true}}\n"
            "{\"tipo\":\"copiado\"}\n"
            "{\"tipo\":\"cerrada\"}\n"
            "fin: final de la entrada\n");

  // One byte over a page window's megabyte ends the reading; the app
  // window's limit takes it.
  const std::string larga = "{\"tipo\":\"boton\",\"id\":\"" + std::string((1 << 20) - 23, 'x') + "\"}";
  // The text around the x's takes 24 bytes, 22 before and 2 after: 24 + 1048576 - 23 = 1048577,
  // one more than the limit.
  ASSERT_EQ(larga.size(), (1u << 20) + 1);
  const std::string entrada = "{\"tipo\":\"lista\"}\n" + larga + "\n{\"tipo\":\"cerrada\"}\n";
  h = Correr({"ventanas", "sucesos"}, entrada);
  // The long line is not skipped: "cerrada", which follows it, no longer appears, and the last
  // line gives the reason for the end.
  EXPECT_EQ(h.salida, "{\"tipo\":\"lista\"}\nfin: la ventana ha mandado una línea de más de 1048576 bytes\n");
  // 67108864 is 64 times 1048576, so now the same input passes whole.
  h = Correr({"ventanas", "sucesos", "--max", "67108864"}, entrada);
  EXPECT_TRUE(h.salida == "{\"tipo\":\"lista\"}\n" + larga + "\n{\"tipo\":\"cerrada\"}\nfin: final de la entrada\n");
}

// Files dated an hour back, so that they count as finished.
void Antiguo(const pruebas::CarpetaTemporal& t, const std::string& rel, const std::string& datos) {
  t.Escribir(rel, datos);
  // The dates have to be set after the write, which would otherwise leave the file dated now.
  const timespec hace{::time(nullptr) - 3600, 0};
  // utimensat takes the access time first and the modification time second.
  const timespec dos[2] = {hace, hace};
  ::utimensat(AT_FDCWD, (t.ruta() + "/" + rel).c_str(), dos, 0);
}

TEST(KobrelPrueba, EstadoYEscaneo) {
  pruebas::CarpetaTemporal t;
  // Neither "d" nor "mem" exists yet: preparing the state makes the folder it goes in.
  Hecho h = Correr({"estado", "preparar", t.ruta() + "/d/estado.json", kCero, t.ruta() + "/mem"});
  ASSERT_EQ(h.codigo, 0) << h.errores;
  const std::string id = h.salida.substr(0, 13);
  // Only the first 33 characters are compared, up to the end of the vault's line, which depends on
  // nothing but the code.
  EXPECT_EQ(t.Leer("d/estado.json").substr(0, 33), "{\n \"boveda\": \"hxxslj2t2lyi3tgk\",\n");
  // Decoding the state and encoding it again must give the file byte for byte; the extra line feed
  // is the command's own.
  EXPECT_EQ(Correr({"estado", "ver", t.ruta() + "/d/estado.json"}).salida, t.Leer("d/estado.json") + "\n");

  Antiguo(t, "mem/b.md", "b");
  Antiguo(t, "mem/a/x.md", "x");
  Antiguo(t, "mem/.oculta/y.md", "y");
  // The files come out ordered by path, and .oculta/y.md is neither listed nor counted as read.
  h = Correr({"escanear", t.ruta() + "/d/estado.json", t.ruta() + "/mem"});
  EXPECT_EQ(h.salida,
            "a/x.md 2d711642b726b04401627ca9fbac32f5c8530fb1903cc4db02258717921a4881 estable\n"
            "b.md 3e23e8160039594a33894f6564e1b1348bbd7a0088d42c4acb73eeaed59c009d estable\n"
            "grandes:\nleídos: 2\n");
  std::string otra = h.salida;
  // The first scan saved what it learned in the state, so the second gives the same lines without
  // reading either file. The length is taken from a string because "í" takes two bytes.
  otra.replace(otra.find("leídos: 2"), std::string("leídos: 2").size(), "leídos: 0");
  EXPECT_EQ(Correr({"escanear", t.ruta() + "/d/estado.json", t.ruta() + "/mem"}).salida, otra);
  h = Correr({"estado", "ver", t.ruta() + "/no.json"});
  EXPECT_EQ(h.codigo, 1);
  EXPECT_EQ(h.errores, "este dispositivo todavía no sincroniza\n");
}

TEST(KobrelPrueba, DosDispositivosPorUnaCarpeta) {
  pruebas::CarpetaTemporal t;
  const std::string v = "carpeta:" + t.ruta() + "/v";
  Antiguo(t, "a/perfil.md", "# Perfil\n");
  Antiguo(t, "a/aprendizajes.md", "- uno\n");
  Antiguo(t, "a/notas/lunes.md", "lunes\n");
  std::filesystem::create_directories(t.ruta() + "/b");
  // ea.json doesn't exist, so this first pass also prepares the state and makes the vault's
  // folder; B's pass then finds the vault already there.
  Hecho h = Correr({"pasada", kOtro, v, t.ruta() + "/ea.json", t.ruta() + "/a", "A"});
  EXPECT_EQ(h.salida, "subidos 3, bajados 0, conflictos 0, pendientes 0\n") << h.errores;
  h = Correr({"pasada", kOtro, v, t.ruta() + "/eb.json", t.ruta() + "/b", "B"});
  EXPECT_EQ(h.salida, "subidos 0, bajados 3, conflictos 0, pendientes 0\n") << h.errores;
  for (const char* r : {"perfil.md", "aprendizajes.md", "notas/lunes.md"}) {
    EXPECT_EQ(t.Leer(std::string("b/") + r), t.Leer(std::string("a/") + r));
  }

  // The change objects open with an implementation of their own.
  auto python = comun::proceso::Buscar("python3", std::getenv("PATH") ? std::getenv("PATH") : "");
  // The lines below dereference python, so this macro must leave the test.
  if (!python) KOBREL_FALTA_PAR("python3 (apt python3)");
  std::string objeto;
  for (const auto& f : std::filesystem::recursive_directory_iterator(t.ruta() + "/v")) {
    // Only A has uploaded changes, so one object bears this number. It is expected to carry
    // perfil.md, the last of the three paths in alphabetical order.
    if (f.path().string().find("/cambios/") != std::string::npos && f.path().filename() == "000000000003") {
      objeto = f.path();
    }
  }
  comun::proceso::Orden o;
  o.programa = *python;
  o.argumentos = {std::string(KOBREL_RAIZ) + "/pruebas/sincronizar/abrir.py", kOtro, objeto};
  auto abierto = comun::proceso::Ejecutar(o);
  ASSERT_TRUE(abierto);
  // A Python without the module is a gap in the computer, told apart here from an object that
  // doesn't open.
  if (abierto->errores.find("No module named 'cryptography'") != std::string::npos) {
    KOBREL_FALTA_PAR("python3-cryptography (apt python3-cryptography)");
  }
  EXPECT_EQ(abierto->codigo, 0) << abierto->errores;
  const std::string salida = abierto->salida;
  ASSERT_NE(salida.find("\nruta: \"perfil.md\"\nhora: \""), std::string::npos) << salida;
  // The time changes from run to run, so the order of the fields is checked by position and not
  // against a fixed text.
  EXPECT_LT(salida.find("\nhora: "), salida.find("\ndispositivo: "));
  EXPECT_LT(salida.find("\ndispositivo: "), salida.find("\nnombre: \"A\"\ndatos: \"IyBQZXJmaWwK\"\n# Perfil\n"));
}

}  // namespace

namespace {

// The devices table as the pages call it: activating and joining, with
// their counts, and the background process each starts.
TEST(KobrelPrueba, TablaActivarYUnirse) {
  pruebas::CarpetaTemporal t;
  // Child processes inherit these two variables, so every run after a call acts as that device,
  // with its own settings and key file, until the next call.
  const auto dispositivo = [&](const std::string& d) {
    ::setenv("KOBREL_AJUSTES", (t.ruta() + "/" + d + "/ajustes.json").c_str(), 1);
    ::setenv("KOBREL_LLAVERO", (t.ruta() + "/" + d + "/llave.txt").c_str(), 1);
  };
  const std::string v = "carpeta:" + t.ruta() + "/v";
  for (const std::string d : {"d1", "d2"}) {
    t.Escribir(d + "/ajustes.json", "{\"carpeta\":\"" + t.ruta() + "/" + d + "/mem\"}");
  }
  for (const std::string f : {"a.md", "b.md", "c.md"}) t.Escribir("d1/mem/" + f, f + "\n");
  // The same name as one of d1's files with other text: this is the clash that joining must
  // report.
  t.Escribir("d2/mem/a.md", "otra\n");
  // The files were written just now and would count as still changing, so their dates go back an
  // hour before any device syncs.
  for (const auto& e : std::filesystem::recursive_directory_iterator(t.ruta())) {
    if (e.is_regular_file() && e.path().extension() == ".md") {
      std::filesystem::last_write_time(e.path(), std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    }
  }
  // No memory folder, named or where named: where it is chosen on this
  // computer, one without the window. Nothing of the vault is made.
  ::setenv("KOBREL_HERRAMIENTAS", (t.ruta() + "/sin-herramientas").c_str(), 1);
  // d0 has no settings file at first, which gives the first message; settings that name a folder
  // not on disk give the second.
  dispositivo("d0");
  Hecho h = Correr({"tabla", "Activar", v});
  EXPECT_EQ(h.errores,
            "Antes hace falta la carpeta de tu memoria: «kobrel instalar» la pone en Kobrel, dentro de tu carpeta de "
            "inicio.\n");
  t.Escribir("d0/ajustes.json", "{\"carpeta\":\"" + t.ruta() + "/d0/mem\"}");
  h = Correr({"tabla", "Activar", v});
  EXPECT_EQ(h.errores, "Antes hace falta la carpeta de tu memoria, y no está en " + t.ruta() +
                           "/d0/mem: si se ha movido, pon su ruta nueva en «carpeta», en " + t.ruta() +
                           "/d0/ajustes.json.\n");
  EXPECT_FALSE(std::filesystem::exists(t.ruta() + "/v"));
  ::unsetenv("KOBREL_HERRAMIENTAS");
  dispositivo("d1");
  h = Correr({"tabla", "Activar", v});
  EXPECT_EQ(h.salida, "Activada: se han subido 3 archivos, cifrados.\n") << h.errores;
  const std::string palabras = Correr({"tabla", "Palabras"}).salida;
  ASSERT_FALSE(palabras.empty());
  dispositivo("d2");
  // The words were printed with a line feed at the end, which is cut off here before they go back
  // in as one argument.
  h = Correr({"tabla", "Unirse", palabras.substr(0, palabras.size() - 1), v});
  // d1's three files arrive. The one file of d2, its own a.md, is at once the single upload and
  // the single clash, and its text is kept under conflictos.
  EXPECT_EQ(h.salida,
            "Este dispositivo ya está en tu memoria: han llegado 3 archivos, y se han subido 1 archivo de aquí. 1 "
            "archivo chocaban con lo que ya había, y lo de aquí está en la carpeta conflictos.\n")
      << h.errores;
  h = Correr({"tabla", "Estado"});
  EXPECT_NE(h.salida.find("\"Activa\": true"), std::string::npos) << h.salida;
  EXPECT_NE(h.salida.find("En la carpeta conflictos hay 1 archivo"), std::string::npos) << h.salida;
  // Each device started its background process, which logs its start.
  for (const std::string d : {"d1", "d2"}) {
    bool empezado = false;
    // The process runs on its own, so the log is polled: up to 600 tries 100 ms apart, about a
    // minute for each device.
    for (int i = 0; i < 600 && !empezado; ++i) {
      std::ifstream f(t.ruta() + "/" + d + "/sincronizacion/registro.txt");
      std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
      empezado = s.find("empieza la sincronización") != std::string::npos;
      if (!empezado) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(empezado) << d;
    std::filesystem::remove(t.ruta() + "/" + d + "/ajustes.json");  // the process ends at its next cycle
  }
  ::unsetenv("KOBREL_AJUSTES");
  ::unsetenv("KOBREL_LLAVERO");
}

}  // namespace

namespace {

// Another program's entries go into the vault's folder, which only a folder
// store has: with any other address the simulation refuses them before it
// touches the store (the port below answers nothing).
TEST(KobrelPrueba, LaSimulacionConEntradasAjenasPideUnaCarpeta) {
  Hecho h = Correr({"simular", "--semilla", "1", "--dispositivos", "2", "--rondas", "1", "--ajenos",
                    "http://127.0.0.1:9"});
  // The words themselves are good usage; the 2 comes from the check on the address that simular
  // makes after reading its options.
  EXPECT_EQ(h.codigo, 2);
  EXPECT_EQ(h.salida, "");
  EXPECT_EQ(h.errores,
            "La opción --ajenos deja entradas en la carpeta de la bóveda y solo vale con una dirección que empieza "
            "por «carpeta:».\n");
}

}  // namespace
