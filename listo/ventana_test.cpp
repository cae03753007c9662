/*
 * Drives the setup window through a fake surface and checks the pages it draws, the work its runs
 * carry out and how often its end action runs. Pagina flattens a page into text lines, so expected
 * screens can be compared as plain lists. The word and first-page tests use tables with hand-made
 * input, while the fixture adds a throwaway home folder, a fake desktop and a wait that is
 * recorded instead of slept. A test presses a button with Atender, then pumps the background's
 * hand-overs through HastaElBoton or HastaElCierre before it looks at the result. The last tests
 * hold runs at a Compuerta, or release threads together, to fix the order of events between
 * threads.
 */
#include "listo/ventana.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <latch>
#include <thread>

#include "carpeta/recorrido.h"
#include "comun/formato.h"
#include "conectar/textos.h"
#include "listo/ayuda_test.h"
#include "listo/estado.h"
#include "listo/superficie_test.h"
#include "pruebas/carpeta/cadena.h"
#include "ventanas/linea.h"

namespace listo {
namespace {

namespace fs = std::filesystem;
using prueba::Leer;
using prueba::Poner;
using Lineas = std::vector<std::string>;

// A page as lines: "# heading", plain paragraphs, "[x] label" check boxes,
// "<state>: text" step lines ("·" while not run), "caja: text", the button
// ids, and "(ocupado)" for a busy page.
Lineas Pagina(const ventanas::Mensaje& m) {
  // An element whose type has no branch below leaves no line, so a new kind of element stays
  // invisible to these comparisons until it gets one.
  Lineas r;
  for (const ventanas::Elemento& e : m.Elementos) {
    if (e.Tipo == "titulo") {
      r.push_back("# " + e.Texto);
    } else if (e.Tipo == "texto") {
      r.push_back(e.Texto);
    } else if (e.Tipo == "casilla") {
      r.push_back((e.Marcado ? "[x] " : "[ ] ") + e.Texto);
    } else if (e.Tipo == "paso") {
      // An empty state means the step has not run yet. The dot makes that visible in an expected
      // page, where an empty prefix would be easy to miss.
      r.push_back((e.Estado.empty() ? std::string("·") : e.Estado) + ": " + e.Texto);
    } else if (e.Tipo == "caja") {
      r.push_back("caja: " + e.Texto);
    } else if (e.Tipo == "botones") {
      // The ids are joined in page order, as in "botones: hacer ver ahora-no", so a comparison
      // also pins the order of the buttons and not just their presence.
      std::string b = "botones:";
      for (const ventanas::Boton& x : e.Botones) b += " " + x.ID;
      r.push_back(b);
    }
  }
  if (m.Ocupado) r.push_back("(ocupado)");
  return r;
}

// The ids of the check boxes in page order. They are the same keys a press sends back in its
// Casillas map, such as "programa:cowork".
std::vector<std::string> Casillas(const ventanas::Mensaje& m) {
  std::vector<std::string> r;
  for (const ventanas::Elemento& e : m.Elementos) {
    if (e.Tipo == "casilla") r.push_back(e.ID);
  }
  return r;
}

// Looks through the buttons of every element without checking its type, so the answer does not
// depend on where the page puts its button row.
bool TieneBoton(const ventanas::Mensaje& m, const std::string& id) {
  for (const ventanas::Elemento& e : m.Elementos) {
    for (const ventanas::Boton& b : e.Botones) {
      if (b.ID == id) return true;
    }
  }
  return false;
}

// A press as the surface would report it. Boxes missing from the map keep the state the window
// already has, so a bare Boton("hacer") runs with whatever the page had ticked.
ventanas::Suceso Boton(std::string id, std::map<std::string, bool> casillas = {}) {
  return {.Tipo = "boton", .ID = std::move(id), .Casillas = std::move(casillas)};
}

// How the Kobrel folder is worded when it lies directly in the home folder. The page table and the
// sandbox both place it there, so their expected texts can share this.
const char kKobrel[] = "la carpeta Kobrel, en tu carpeta de inicio";
const char kNotaClaude[] =
    "Claude Desktop ya tiene Kobrel en sus chats. La primera vez que Claude use Kobrel, te pedirá permiso: pulsa «Permitir siempre».";

// --- The words -----------------------------------------------------------------

TEST(listo_Ventana, Palabras) {
  struct T {
    std::int64_t archivos, bytes;
    const char* texto;
  };
  // The edges of the size wording: KB never goes below 1, even for 0 bytes, and is rounded down,
  // so 1048575 bytes is 1023 KB. One byte more switches to MB with one decimal, and 1572864 /
  // 1048576 gives 1.5. Only a count of exactly 1 takes the singular.
  for (const T& t : {T{1, 0, "1 archivo, 1 KB"}, T{1, 500, "1 archivo, 1 KB"}, T{2, 1048575, "2 archivos, 1023 KB"},
                     T{0, 1048576, "0 archivos, 1.0 MB"}, T{7, 1572864, "7 archivos, 1.5 MB"}}) {
    EXPECT_EQ(tamano(Memoria{.Archivos = t.archivos, .Bytes = t.bytes}), t.texto) << t.bytes;
  }

  Entorno e{.Casa = "/Users/ana", .Documentos = "/Users/ana/Documents", .Descargas = "/Users/ana/Downloads"};
  struct R {
    const char* ruta;
    const char* texto;
  };
  // Letter case and a closing slash do not matter when a path is matched to the person's folders.
  // A folder inside Documents or the home folder is worded by that place, but one inside Downloads
  // gets the plain "…/Downloads" form. Elsewhere just the parent's name is shown.
  for (const R& r : {R{"/Users/ana/Downloads", "Descargas"}, R{"/users/ANA/downloads/", "Descargas"},
                     R{"/Users/ana/Downloads/Asistente", "la carpeta Asistente, en …/Downloads"},
                     R{"/USERS/ana/documents/Asistente", "la carpeta Asistente, en Documentos"},
                     R{"/Users/ana/Asistente", "la carpeta Asistente, en tu carpeta de inicio"},
                     R{"/Volumes/Disco/Proyectos/notas", "la carpeta notas, en …/Proyectos"}}) {
    EXPECT_EQ(paraLeer(e, r.ruta), r.texto) << r.ruta;
  }
  // Without the person's folders every path is worded by its parent.
  EXPECT_EQ(paraLeer(Entorno{}, "/Users/ana/Downloads"), "la carpeta Downloads, en …/ana");

  struct P {
    const char* antes;
    const char* despues;
  };
  // Outer white space goes first, Unicode spaces included, and then the run of dots at the end.
  // There is no second trim: "a. ." loses its last dot, the space before it stops the removal, and
  // "a. " is left.
  for (const P& p : {P{"", ""}, P{"Hecho.", "Hecho"}, P{"  espera... ", "espera"}, P{"a. .", "a. "},
                     P{"Sin punto", "Sin punto"}, P{"\u00a0dos..\u2003", "dos"}}) {
    EXPECT_EQ(sinPunto(p.antes), p.despues) << p.antes;
  }
  // The first letter is two bytes in UTF-8, so changing just the first byte would not do. The rest
  // of the text stays as it is: the N of "Éste No" keeps its case. Empty text stays empty.
  EXPECT_EQ(mayuscula("ésta"), "Ésta");
  EXPECT_EQ(minuscula("Éste No"), "éste No");
  EXPECT_EQ(mayuscula(""), "");
}

// --- Building the first page -----------------------------------------------------

conectar::Programa Programa(std::string clave, std::string nombre, bool conectado = false, std::string problema = "") {
  // Always an installed program. A non-empty `problema` is what turns its check box into a notice,
  // as the Codex case below shows.
  return {.Clave = std::move(clave), .Nombre = std::move(nombre), .Instalado = true, .Conectado = conectado,
          .Problema = std::move(problema)};
}

TEST(listo_Ventana, PasosYAvisosEnSuOrden) {
  const Entorno e{.Carpeta = "/Users/ana/Kobrel", .Casa = "/Users/ana", .Documentos = "/Users/ana/Documents"};
  struct Caso {
    const char* nombre;
    // What the search is said to have found. It is written by hand, so these cases need no files
    // on disk.
    Encontrado f;
    std::vector<std::string> ids;
    Lineas pagina;
  };
  // The first case mixes most of the variations. The memory of 1073741825 bytes is marked Grande
  // and becomes a notice without a check box, which leaves one memory to offer, so that one starts
  // ticked. The second case offers two memories and ticks neither, because they are not merged.
  // Cowork starts unticked unless it is already connected, and an open Claude Desktop adds the
  // warning about closing it. Notices come after the check boxes and before the buttons.
  const std::vector<Caso> casos = {
      {"todo, con Claude Desktop abierto",
       {.Memorias = {{.Ruta = "/Users/ana/Documents/Grande", .Archivos = 9, .Bytes = 1073741825, .Grande = true},
                     {.Ruta = "/Volumes/D/Proyectos/notas", .Archivos = 3, .Bytes = 1572864, .Git = true}},
        .Programas = {Programa("claude-code", "Claude Code"), Programa("codex", "Codex", false, "Ésta no es una configuración"),
                      Programa("claude-desktop", "Claude Desktop", true), Programa("cowork", "Cowork")},
        .Obsidian = true,
        .ObsidianProblema = "el archivo de Obsidian no tiene la forma que espero, y no lo toco",
        .ClaudeAbierto = true,
        .Cowork = true},
       {"memoria:/Volumes/D/Proyectos/notas", "programa:claude-code", "programa:claude-desktop", "programa:cowork", "cowork"},
       {"# Dejo Kobrel listo en tu ordenador", "He encontrado esto:",
        std::string("[x] Tu memoria anterior, la carpeta notas, en …/Proyectos (3 archivos, 1.5 MB): la copio en tu carpeta de "
                    "Kobrel, ") + kKobrel + ". La de antes no se toca. Su historial de git no se copia.",
        "[x] Claude Code: lo conecto con Kobrel.",
        "[x] Claude Desktop: lo pongo al día con esta versión de Kobrel, y le pido que se cierre y lo vuelvo a abrir: si "
        "tiene algo a medias, como una tarea de Cowork, termínalo antes.",
        "[ ] Cowork, solo con Claude Pro o Max: le instalo el plugin de Kobrel, con la orden de Claude, y Claude Desktop se "
        "cierra y se vuelve a abrir para verlo. Al acabar te enseño Kobrel en sus plugins.",
        "[ ] Cowork, solo con Claude Pro o Max: Claude Desktop todavía no puede instalar plugins. En cuanto pueda, le "
        "instalo el de Kobrel yo solo, sin que hagas nada.",
        std::string("La carpeta Grande, en Documentos ocupa más de 1 GB, y no la copio: si es tu memoria, copia tú lo que "
                    "quieras a tu carpeta de Kobrel, ") + kKobrel + ".",
        "Codex: no lo conecto, porque ésta no es una configuración",
        "Obsidian: el archivo de Obsidian no tiene la forma que espero, y no lo toco. Para abrir tu carpeta de Kobrel en "
        "Obsidian, elige «Abrir carpeta como bóveda» en Obsidian.",
        "botones: hacer ver ahora-no"}},
      {"dos memorias, Claude Desktop cerrado, Cowork al día",
       {.Memorias = {{.Ruta = "/Users/ana/Asistente", .Archivos = 1, .Bytes = 10},
                     {.Ruta = "/Users/ana/Documents/Asistente", .Archivos = 2, .Bytes = 4096}},
        .Programas = {Programa("claude-desktop", "Claude Desktop", true), Programa("cowork", "Cowork", true)},
        .Obsidian = true},
       {"memoria:/Users/ana/Asistente", "memoria:/Users/ana/Documents/Asistente", "programa:claude-desktop",
        "programa:cowork", "obsidian"},
       {"# Dejo Kobrel listo en tu ordenador", "He encontrado esto:",
        std::string("[ ] Tu memoria anterior, la carpeta Asistente, en tu carpeta de inicio (1 archivo, 1 KB): la copio en "
                    "tu carpeta de Kobrel, ") + kKobrel + ". La de antes no se toca.",
        std::string("[ ] Tu memoria anterior, la carpeta Asistente, en Documentos (2 archivos, 4 KB): la copio en tu carpeta "
                    "de Kobrel, ") + kKobrel + ". La de antes no se toca.",
        "[x] Claude Desktop: lo pongo al día con esta versión de Kobrel.",
        "[x] Cowork: pongo al día el plugin de Kobrel. Al acabar te enseño Kobrel en sus plugins.",
        "[x] Obsidian: abrirá tu carpeta de Kobrel la próxima vez. Tus otras bóvedas siguen ahí.",
        "botones: hacer ver ahora-no"}},
      {"Cowork sin la orden de plugins",
       {.Programas = {Programa("cowork", "Cowork", false, std::string(conectar::SinOrdenDePlugins))}, .Cowork = true},
       {"cowork"},
       {"# Dejo Kobrel listo en tu ordenador", "He encontrado esto:",
        "[ ] Cowork, solo con Claude Pro o Max: Claude Desktop todavía no puede instalar plugins. En cuanto pueda, le "
        "instalo el de Kobrel yo solo, sin que hagas nada.",
        "botones: hacer ver ahora-no"}},
      {"nada", {}, {}, {"# Dejo Kobrel listo en tu ordenador", "He encontrado esto:", "botones: hacer ver ahora-no"}},
  };
  for (const Caso& c : casos) {
    auto v = NuevaVentana(e, c.f);
    auto s = std::make_shared<prueba::Superficie>();
    EXPECT_TRUE(s->paginas.empty());  // nothing is drawn before the surface is ready
    v->Empezar(s);
    // Starting draws exactly one page. This is an ASSERT because the checks that follow read that
    // page.
    ASSERT_EQ(s->paginas.size(), 1u);
    EXPECT_EQ(s->Ultima().Tipo, "pagina");
    EXPECT_EQ(s->Ultima().Titulo, "Dejarlo todo listo");
    // The ids are compared apart from the texts, since Pagina leaves them out and a wrong id would
    // otherwise go unseen.
    EXPECT_EQ(Casillas(s->Ultima()), c.ids) << c.nombre;
    EXPECT_EQ(Pagina(s->Ultima()), c.pagina) << c.nombre;
  }
}

// --- Conversations in a sandbox home -----------------------------------------------

// A point where a run stops until the test lets it go on.
struct Compuerta {
  // Two one-way signals: `llegada` tells the test that the run is here, `paso` tells the run to go
  // on. A promise can be set just once, so a gate serves a single stop and a test makes a new one
  // for each.
  std::promise<void> llegada, paso;
  // The futures are taken from the promises in the member initialisers, so the promises must stay
  // declared above them.
  std::future<void> llego = llegada.get_future();
  std::shared_future<void> puede = paso.get_future().share();

  // Called on the run's thread. It announces the arrival before it blocks; the other way round, a
  // test waiting in Llego would never see it and the two would wait for each other.
  void Pasar() {
    llegada.set_value();
    puede.wait();
  }
  // Whether the run got there (within a minute: a stuck run, not a slow one).
  bool Llego() { return llego.wait_for(std::chrono::minutes(1)) == std::future_status::ready; }
  // May also come before the run arrives: the wait in Pasar then returns at once.
  void Soltar() { paso.set_value(); }
};

// The fake desktop, able to stop a run once at Claude Desktop's restart or
// at the question whether Obsidian runs.
class SistemaConParadas : public prueba::SistemaFalso {
 public:
  // Null means no stop. A test sets the pointer before the run can reach that point.
  std::shared_ptr<Compuerta> enReinicio, enObsidian;

  bool Abierto(std::string_view programa) override {
    // The pointer is emptied before the wait, so a later question passes straight through instead
    // of setting the same promise twice. The temporary returned by exchange keeps the gate alive
    // while the run is blocked in it.
    if (programa == "obsidian" && enObsidian) std::exchange(enObsidian, nullptr)->Pasar();
    return SistemaFalso::Abierto(programa);
  }
  comun::Resultado<void> ReiniciarClaude(const Entorno& e) override {
    // The stop comes before the fake's own restart, so "reiniciar" is not yet in `hechos` while
    // the gate is closed.
    if (enReinicio) std::exchange(enReinicio, nullptr)->Pasar();
    return SistemaFalso::ReiniciarClaude(e);
  }
};

// A throwaway home folder with an Entorno that points into it, a fake desktop, and the window and
// surface of the current conversation. A test first lays out files and adjusts `e_` and
// `sistema_`, then calls Abrir, and after that just presses buttons and pumps. The order matters
// because Abrir hands `e_` to the new window.
class listo_VentanaEnCaja : public ::testing::Test {
 protected:
  void SetUp() override {
    raiz_ = prueba::CarpetaNueva();
    casa_ = raiz_ + "/casa";
    ::setenv("KOBREL_CASA", casa_.c_str(), 1);
    e_.Carpeta = casa_ + "/Kobrel";
    e_.Casa = casa_;
    e_.Documentos = casa_ + "/Documents";
    e_.Descargas = casa_ + "/Downloads";
    e_.Obsidian = casa_ + "/AppData/Roaming/obsidian/obsidian.json";
    // State and copies live next to the home folder and not in it, so a search of the home does
    // not come across them. TearDown removes both along with the root.
    e_.Estado = raiz_ + "/ajustes/listo.json";
    e_.Copias = raiz_ + "/ajustes/copias";
    e_.Idioma = "es";
    e_.Version = "0.20.0";
    // Needs `e_.Copias`, so it comes after the paths above.
    e_.Programas = *conectar::EntornoReal("/opt/kobrel/kobrel", e_.Copias);
    // The window and the test share this one object: the test changes `abiertos` to open or close
    // programs and reads `hechos` to see what was done.
    e_.Sistema = sistema_;
  }
  void TearDown() override { prueba::Borrar(raiz_); }

  // An earlier memory at `donde` in the home folder.
  std::string Memoria(const std::string& donde = "Documents/Asistente") {
    // Writes a single small file, which is why pages word this memory as "1 archivo, 1 KB". The
    // returned path is also the tail of its check box id, "memoria:" plus the path.
    const std::string m = casa_ + "/" + donde;
    Poner(m + "/quien-soy.md", "# Quién soy\n");
    return m;
  }
  // A valid settings file with no vaults, so an "open" entry found in it later can come just from
  // the run.
  void ConObsidian() { Poner(e_.Obsidian, R"({"vaults":{}})"); }
  void ConClaudeDesktop() { fs::create_directories(casa_ + "/AppData/Roaming/Claude"); }
  // A `claude` that installs the plugin as the real one leaves Claude's settings.
  void ConOrdenDePlugins() {
    // Must be set before Abrir. Every command gets a default Corrida back, but just one whose
    // second argument is "install" writes the settings. The plugin folder is read when the command
    // runs, not when this is set up.
    e_.Programas.ClaudeDePlugins = [this](const conectar::Argumentos& a) {
      if (a.size() >= 2 && a[1] == "install") {
        Poner(casa_ + "/.claude/settings.json",
              R"({"extraKnownMarketplaces":{"torvanek":{"source":{"source":"directory","path":")" +
                  e_.Programas.DirDelPlugin + R"("}}},"enabledPlugins":{"kobrel-torvanek@torvanek":true}})");
      }
      return conectar::Corrida{};
    };
  }
  // Keeps the order of conectar::Programas, not that of `claves`, and a key it does not list is
  // silently left out. A test that depends on a program being there checks the size first.
  std::vector<conectar::Programa> Programas(std::initializer_list<std::string> claves) {
    std::vector<conectar::Programa> r;
    for (const conectar::Programa& p : conectar::Programas(e_.Programas, "es")) {
      for (const std::string& c : claves) {
        if (p.Clave == c) r.push_back(p);
      }
    }
    return r;
  }

  // Opens the window for `f` on a new surface; the end action counts its runs.
  void Abrir(Encontrado f) {
    // Replaces the window and surface of an earlier call, but `acabadas_` keeps counting across
    // them. The wait function notes its length in `hechos` and returns at once, so tests see
    // "esperar 6000" in its place among the desktop actions without losing the time.
    v_ = NuevaVentana(
        e_, std::move(f), [this]() -> comun::Resultado<void> {
          ++acabadas_;
          return comun::Falla("la tienda no abre");  // ignored
        },
        [this](std::chrono::milliseconds ms) { sistema_->hechos.push_back(comun::Formato("esperar %lld", static_cast<long long>(ms.count()))); });
    s_ = std::make_shared<prueba::Superficie>();
    v_->Empezar(s_);
  }
  // Runs the background's hand-overs until the page offers `boton`.
  void HastaElBoton(const std::string& boton) {
    // On failure the last page is printed, which shows where the conversation got stuck.
    // ASSERT_TRUE returns from the function it stands in, so this helper has to be void.
    ASSERT_TRUE(s_->Correr([&] { return TieneBoton(s_->Ultima(), boton); })) << testing::PrintToString(Pagina(s_->Ultima()));
  }
  // For runs that leave nothing to read: the window then closes by itself and never offers
  // "seguir".
  void HastaElCierre() {
    ASSERT_TRUE(s_->Correr([&] { return s_->cerrada > 0; })) << testing::PrintToString(Pagina(s_->Ultima()));
  }

  std::string raiz_, casa_;
  Entorno e_;
  std::shared_ptr<SistemaConParadas> sistema_ = std::make_shared<SistemaConParadas>();
  std::shared_ptr<Ventana> v_;
  std::shared_ptr<prueba::Superficie> s_;
  // A plain int, added up over the windows one test opens. The tests that close or end a window
  // across threads bring their own atomic counter.
  int acabadas_ = 0;
};

TEST_F(listo_VentanaEnCaja, PrimeraPaginaDeLaCajaDeArena) {
  Memoria();
  ConObsidian();
  Abrir(Buscar(e_));
  std::string linea = ventanas::LineaJSON(s_->Ultima());
  // The home folder has a new path on each run, so it is replaced by a fixed mark before the
  // comparison. The mark does not contain the path, so the loop ends once the last occurrence is
  // gone.
  for (std::size_t i; (i = linea.find(casa_)) != std::string::npos;) linea.replace(i, casa_.size(), "$CASA");
  EXPECT_EQ(linea, Leer(KOBREL_RAIZ "/pruebas/listo/inicio.json"));
}

// One step succeeds and one fails, and the retry repeats just the failed one. The memory has to be
// left out the second time, while its result stays on the page.
TEST_F(listo_VentanaEnCaja, ObsidianAbiertoYLuegoCerrado) {
  const std::string m = Memoria();
  ConObsidian();
  sistema_->abiertos = {"obsidian"};
  Abrir(Buscar(e_));
  v_->Atender(Boton("hacer"));
  // Drawn by the press itself, before any hand-over has been pumped, so both steps still carry the
  // dot however fast the background is.
  EXPECT_EQ(Pagina(s_->Ultima()),
            (Lineas{"# Dejo Kobrel listo en tu ordenador",
                    std::string("·: Tu memoria anterior, la carpeta Asistente, en Documentos (1 archivo, 1 KB): la copio en tu "
                                "carpeta de Kobrel, ") + kKobrel + ". La de antes no se toca.",
                    "·: Obsidian: abrirá tu carpeta de Kobrel la próxima vez. Tus otras bóvedas siguen ahí.",
                    "Un momento: lo estoy haciendo.", "(ocupado)"}));
  HastaElBoton("reintentar");
  const Lineas fallo = {"# Dejo Kobrel listo en tu ordenador",
                        "hecho: Tu memoria anterior, en tu carpeta de Kobrel: 1 archivos, comprobados uno a uno.",
                        "mal: Obsidian: abrirá tu carpeta de Kobrel la próxima vez. Tus otras bóvedas siguen ahí. No ha "
                        "podido: Obsidian está abierto: ciérralo y pulsa «Volver a intentar lo que falta».",
                        "Lo demás está hecho. Lo que no ha podido, lo dice arriba.", "botones: reintentar seguir"};
  EXPECT_EQ(Pagina(s_->Ultima()), fallo);
  EXPECT_TRUE(fs::exists(e_.Carpeta + "/quien-soy.md"));

  // Closed now: only Obsidian runs again (a second import would be refused).
  sistema_->abiertos.clear();
  // The index of the first page the retry will draw. It is remembered because later hand-overs
  // append more pages behind it.
  const std::size_t antes = s_->paginas.size();
  v_->Atender(Boton("reintentar"));
  // The finished step keeps its result line, while the failed one goes back to the dot and loses
  // the reason of its failure.
  EXPECT_EQ(Pagina(s_->paginas[antes]), (Lineas{"# Dejo Kobrel listo en tu ordenador", fallo[1],
                                                "·: Obsidian: abrirá tu carpeta de Kobrel la próxima vez. Tus otras bóvedas siguen ahí.",
                                                "Un momento: lo estoy haciendo.", "(ocupado)"}));
  HastaElCierre();
  // The closing page keeps its first title. The change to "Kobrel está listo" belongs to the final
  // page, which appears when there is a note for the person to read.
  EXPECT_EQ(Pagina(s_->Ultima()), (Lineas{"# Dejo Kobrel listo en tu ordenador", fallo[1],
                                          "hecho: Obsidian: abrirá tu carpeta de Kobrel la próxima vez."}));
  EXPECT_NE(Leer(e_.Obsidian).find("\"open\":true"), std::string::npos);
  EXPECT_EQ(acabadas_, 1);
  auto estado = LeerEstado(e_.Estado);
  // The state must have been read and must hold a memory before its origin can be looked at.
  ASSERT_TRUE(estado && estado->Memoria);
  EXPECT_EQ(estado->Memoria->Origen, m);
}

TEST_F(listo_VentanaEnCaja, ClaudeDesktopConectadoYReiniciado) {
  ConClaudeDesktop();
  sistema_->abiertos = {"claude-desktop"};
  // Built by hand rather than with Buscar, so that this program is the sole step.
  const auto f = Encontrado{.Programas = Programas({"claude-desktop"}), .ClaudeAbierto = true};
  ASSERT_EQ(f.Programas.size(), 1u);
  Abrir(f);
  v_->Atender(Boton("hacer"));
  HastaElBoton("seguir");
  EXPECT_EQ(Pagina(s_->Ultima()), (Lineas{"# Kobrel está listo en tu ordenador",
                                          "hecho: Claude Desktop: conectado, y Claude Desktop reiniciado.", kNotaClaude,
                                          "botones: seguir"}));
  // A restart and nothing else: the wait and the opening of the plugins page belong to Cowork.
  EXPECT_EQ(sistema_->hechos, (std::vector<std::string>{"reiniciar"}));
  // The final page waits for the person. The end action runs with "seguir", not when the work is
  // done.
  EXPECT_EQ(acabadas_, 0);
  v_->Atender(Boton("seguir"));
  EXPECT_EQ(s_->cerrada, 1);
  EXPECT_EQ(acabadas_, 1);
}

TEST_F(listo_VentanaEnCaja, ReinicioFallidoYOtraVez) {
  ConClaudeDesktop();
  sistema_->abiertos = {"claude-desktop"};
  // The dots and the space at the end are there on purpose: the page must finish the reason with a
  // single full stop.
  sistema_->falloAlReiniciar = comun::Error("Claude Desktop no se ha cerrado... ");
  Abrir(Encontrado{.Programas = Programas({"claude-desktop"}), .ClaudeAbierto = true});
  v_->Atender(Boton("hacer"));
  HastaElBoton("reintentar");
  EXPECT_EQ(Pagina(s_->Ultima()),
            (Lineas{"# Dejo Kobrel listo en tu ordenador",
                    "mal: Claude Desktop: conectado, pero no he podido reiniciar Claude Desktop: Claude Desktop no se ha "
                    "cerrado.",
                    "Lo demás está hecho. Lo que no ha podido, lo dice arriba.", "botones: reintentar seguir"}));
  // Connected and restarted again; without the restart's fault it ends on the final page.
  sistema_->falloAlReiniciar.reset();
  v_->Atender(Boton("reintentar"));
  HastaElBoton("seguir");
  EXPECT_EQ(Pagina(s_->Ultima())[1], "hecho: Claude Desktop: conectado, y Claude Desktop reiniciado.");
  // The failed attempt is noted too, so two entries mean one restart for each press.
  EXPECT_EQ(sistema_->hechos, (std::vector<std::string>{"reiniciar", "reiniciar"}));
}

TEST_F(listo_VentanaEnCaja, ClaudeDesktopCerradoNoSeReinicia) {
  ConClaudeDesktop();
  // Has to be cleared before Abrir. The fixture still holds `sistema_`, so the test can check at
  // the end that nothing was asked of it.
  e_.Sistema = nullptr;  // and without desktop actions at all
  Abrir(Encontrado{.Programas = Programas({"claude-desktop"})});
  v_->Atender(Boton("hacer"));
  HastaElBoton("seguir");
  EXPECT_EQ(Pagina(s_->Ultima()), (Lineas{"# Kobrel está listo en tu ordenador",
                                          "hecho: Claude Desktop: conectado con Kobrel.", kNotaClaude, "botones: seguir"}));
  EXPECT_TRUE(sistema_->hechos.empty());
}

TEST_F(listo_VentanaEnCaja, CoworkReiniciaEsperaYMuestraSusPlugins) {
  ConClaudeDesktop();
  ConOrdenDePlugins();
  const char kNota[] = "Cowork ya tiene el plugin de Kobrel, instalado y activado: te he abierto Claude Desktop en "
                       "Personalización › Plugins.";
  // With Claude Desktop open it must be restarted to see the plugin; with it closed there is
  // nothing to restart and so nothing to wait for.
  for (bool abierto : {true, false}) {
    SCOPED_TRACE(abierto);
    // Both rounds share one fixture. Whatever the first one left, including the settings written
    // by its fake install, is cleared so that the second starts from the same point.
    sistema_->hechos.clear();
    sistema_->abiertos.clear();
    if (abierto) sistema_->abiertos = {"claude-desktop"};
    fs::remove_all(casa_ + "/.claude");
    Abrir(Encontrado{.Programas = Programas({"cowork"}), .ClaudeAbierto = abierto});
    // Cowork's box starts unticked, so the press has to tick it; a bare press would find nothing
    // to do.
    v_->Atender(Boton("hacer", {{"programa:cowork", true}}));
    HastaElBoton("seguir");
    EXPECT_EQ(Pagina(s_->Ultima()),
              (Lineas{"# Kobrel está listo en tu ordenador",
                      abierto ? "hecho: Cowork: conectado, y Claude Desktop reiniciado." : "hecho: Cowork: conectado con Kobrel.",
                      kNota, "botones: seguir"}));
    // The order is part of the check: the plugins page is asked for after the restart and the 6000
    // ms wait that follows it.
    EXPECT_EQ(sistema_->hechos, abierto ? (std::vector<std::string>{"reiniciar", "esperar 6000", "mostrar"})
                                        : (std::vector<std::string>{"mostrar"}));
  }
}

TEST_F(listo_VentanaEnCaja, CoworkPendiente) {
  Abrir(Encontrado{.Cowork = true});
  // The id "cowork" is the promise to install the plugin later; "programa:cowork" is the install
  // itself. This run connects nothing and leaves the promise in the state file.
  v_->Atender(Boton("hacer", {{"cowork", true}}));
  HastaElBoton("seguir");
  EXPECT_EQ(Pagina(s_->Ultima()),
            (Lineas{"# Kobrel está listo en tu ordenador",
                    "hecho: Cowork: le instalo el plugin de Kobrel en cuanto Claude Desktop pueda, sin que hagas nada.",
                    "Cowork, pendiente: Claude Desktop todavía no puede instalar plugins. En cuanto pueda, Kobrel le "
                    "instala el suyo solo, sin que hagas nada.",
                    "botones: seguir"}));
  auto estado = LeerEstado(e_.Estado);
  ASSERT_TRUE(estado);
  EXPECT_TRUE(estado->CoworkPendiente);
}

TEST_F(listo_VentanaEnCaja, MemoriaConArchivosQueNoSeTocan) {
  const std::string m = Memoria();
  // The same five paths exist on both sides with different contents. The copy must leave the ones
  // in the Kobrel folder alone and report them.
  for (const char* n : {"a", "b", "c", "d", "e"}) {
    Poner(m + "/.obsidian/" + n + ".json", "{\"viejo\":1}");
    Poner(e_.Carpeta + "/.obsidian/" + n + ".json", "{}");
  }
  Poner(m + "/aprendizajes.md", "- nota\n");
  Abrir(Buscar(e_));
  v_->Atender(Boton("hacer"));
  HastaElCierre();
  // quien-soy.md and aprendizajes.md make the 2 copied files. Of the 5 left alone the first three
  // are named and the rest counted: 5 - 3 = 2.
  EXPECT_EQ(Pagina(s_->Ultima())[1],
            "hecho: Tu memoria anterior, en tu carpeta de Kobrel: 2 archivos, comprobados uno a uno. No he tocado 5 que ya "
            "estaban en tu carpeta de Kobrel con otra cosa: .obsidian/a.json, .obsidian/b.json, .obsidian/c.json, y 2 más.");
  EXPECT_EQ(acabadas_, 1);
}

TEST_F(listo_VentanaEnCaja, MemoriaConUnaCarpetaDemasiadoHonda) {
  const std::string m = Memoria();
  const int honduras = static_cast<int>(carpeta::kProfundidadMaxima) + 1;  // of the first folder not read
  // Asks for one level more than `honduras`, so the chain goes on past the first folder that is
  // not read.
  pruebas::HacerCadena(m, honduras + 1, 0, "");
  Abrir(Buscar(e_));
  v_->Atender(Boton("hacer"));
  HastaElCierre();
  // Rebuilds the path the page should name. "hondo" is the first level, so the loop starts at 2:
  // with a limit of 3, `honduras` would be 4 and the path "hondo/c/c/c".
  std::string honda = "hondo";
  for (int i = 2; i <= honduras; ++i) honda += "/c";
  EXPECT_EQ(Pagina(s_->Ultima())[1],
            "hecho: Tu memoria anterior, en tu carpeta de Kobrel: 1 archivos, comprobados uno a uno. No he copiado lo "
            "que hay dentro de " + honda + ": está dentro de demasiadas carpetas. Sácalo a una carpeta menos honda y "
            "cópialo tú a tu carpeta de Kobrel.");
}

TEST_F(listo_VentanaEnCaja, NadaMarcadoDosMemoriasYLaVista) {
  const std::string a = Memoria();
  const std::string b = Memoria("Asistente");
  ConObsidian();
  Abrir(Buscar(e_));
  // The memory in Documents comes before the one in the home folder. The numbered lines checked
  // below rely on this order.
  ASSERT_EQ(Casillas(s_->Ultima()), (std::vector<std::string>{"memoria:" + a, "memoria:" + b, "obsidian"}));

  // Two memories ticked: refused with the notice, shown once.
  v_->Atender(Boton("hacer", {{"memoria:" + a, true}, {"memoria:" + b, true}}));
  // The notice sits right under the title and pushes the rest down by one, so the first memory's
  // box is at 3 instead of 2. It is still ticked: the refusal keeps what the person chose.
  EXPECT_EQ(Pagina(s_->Ultima())[1], "Marca solo una memoria: no las junto.");
  EXPECT_EQ(Pagina(s_->Ultima())[3].substr(0, 4), "[x] ");
  // Only Obsidian is reported here. Both memories stay ticked from the press before, which is what
  // the view then has to work with.
  v_->Atender(Boton("ver", {{"obsidian", false}}));
  const Lineas ver = Pagina(s_->Ultima());
  ASSERT_EQ(ver.size(), 4u);
  EXPECT_EQ(ver[0], "# Lo que escribe en cada sitio");
  EXPECT_EQ(ver[1], "Solo lo que has marcado. Nada se escribe hasta que pulses «Dejarlo todo listo».");
  EXPECT_EQ(ver[2], "caja: " + listo::Vista(e_, {}, b, {}, false, false));  // the last memory ticked
  EXPECT_EQ(ver[3], "botones: volver");
  const ventanas::Elemento& caja = s_->Ultima().Elementos[2];
  EXPECT_EQ(caja.ID, "vista");
  EXPECT_EQ(caja.Lineas, 16);
  EXPECT_TRUE(caja.SoloLeer);

  // Check boxes are read back only on the first page.
  v_->Atender(Boton("volver", {{"obsidian", true}}));
  // Index 4 checks two things: the notice is gone, as the lines are now title, introduction, two
  // memories and Obsidian, and the tick sent along with "volver" was not taken.
  EXPECT_EQ(Pagina(s_->Ultima())[4], "[ ] Obsidian: abrirá tu carpeta de Kobrel la próxima vez. Tus otras bóvedas siguen ahí.");
  // With Obsidian already off, clearing both memories leaves nothing ticked. The boxes are read
  // before the view is drawn, so the view already says so.
  v_->Atender(Boton("ver", {{"memoria:" + a, false}, {"memoria:" + b, false}}));
  EXPECT_EQ(Pagina(s_->Ultima())[2], "caja: No has marcado nada.");
  v_->Atender(Boton("volver"));

  // Nothing ticked: it ends without doing anything.
  v_->Atender(Boton("hacer"));
  // No pumping is needed: with nothing to do, the press itself closes the window and runs the end
  // action.
  EXPECT_EQ(s_->cerrada, 1);
  EXPECT_EQ(acabadas_, 1);
  EXPECT_FALSE(fs::exists(e_.Carpeta));
  // The end action has already run, so asking for it again must change nothing.
  v_->AbrirTienda();
  EXPECT_EQ(acabadas_, 1);
}

TEST_F(listo_VentanaEnCaja, LoQueNoEsUnBotonDeLaPagina) {
  Memoria();
  Abrir(Buscar(e_));
  const std::size_t n = s_->paginas.size();
  // Not a press, an unknown button, and buttons of other pages.
  for (const ventanas::Suceso& s : {ventanas::Suceso{.Tipo = "copiado"}, Boton("otro"), Boton("volver"),
                                    Boton("seguir"), Boton("reintentar")}) {
    v_->Atender(s);
  }
  // Ignored events do not even redraw, so the number of pages is the check.
  EXPECT_EQ(s_->paginas.size(), n);
  EXPECT_EQ(s_->cerrada, 0);

  // A press that comes twice starts one run.
  v_->Atender(Boton("hacer"));
  const std::size_t haciendo = s_->paginas.size();
  v_->Atender(Boton("hacer"));
  // The second press finds the window busy, where "hacer" is not on offer, and is dropped like the
  // buttons above.
  EXPECT_EQ(s_->paginas.size(), haciendo);
  HastaElCierre();
  EXPECT_EQ(Pagina(s_->Ultima())[1], "hecho: Tu memoria anterior, en tu carpeta de Kobrel: 1 archivos, comprobados uno a uno.");
  EXPECT_EQ(acabadas_, 1);
}

TEST_F(listo_VentanaEnCaja, AhoraNoYLaVentanaCerradaPorLaPersona) {
  Memoria();
  Abrir(Buscar(e_));
  v_->Atender(Boton("ahora-no"));
  EXPECT_EQ(s_->cerrada, 1);
  EXPECT_EQ(acabadas_, 1);
  EXPECT_FALSE(fs::exists(e_.Carpeta));

  // Closed with its own control: the controller is not told; the caller's
  // AbrirTienda runs the end action once.
  Abrir(Buscar(e_));
  // The count is still the 1 left by the first window. The second one adds its own when
  // AbrirTienda is called, and the repeated call adds nothing: 1 + 1 = 2.
  s_->Terminar();
  EXPECT_EQ(acabadas_, 1);
  v_->AbrirTienda();
  v_->AbrirTienda();
  EXPECT_EQ(acabadas_, 2);
}

// --- Threads (these also run under ThreadSanitizer) -----------------------------

TEST_F(listo_VentanaEnCaja, CerradaMientrasLaCorridaEspera) {
  ConClaudeDesktop();
  ConOrdenDePlugins();
  sistema_->abiertos = {"claude-desktop"};
  // Set when the window object is gone: its end action goes with it.
  struct AlIrse {
    std::promise<void> ida;
    ~AlIrse() { ida.set_value(); }
  };
  // The end action's lambda holds a copy of this. Once the test drops its own reference, the
  // promise is set exactly when the window lets go of the lambda, which shows when the window is
  // destroyed.
  auto testigo = std::make_shared<AlIrse>();
  std::future<void> ida = testigo->ida.get_future();
  auto pausa = std::make_shared<Compuerta>();
  std::atomic<int> acabadas = 0;
  // A local window and not `v_`, so the test can give up its only reference while the run is still
  // going.
  auto v = NuevaVentana(
      e_, Encontrado{.Programas = Programas({"cowork"}), .ClaudeAbierto = true},
      [testigo, &acabadas]() -> comun::Resultado<void> {
        ++acabadas;
        return {};
      },
      [pausa](std::chrono::milliseconds) { pausa->Pasar(); });
  testigo.reset();
  auto s = std::make_shared<prueba::Superficie>();
  v->Empezar(s);
  v->Atender(Boton("hacer", {{"programa:cowork", true}}));
  // Pumps until the restart's result is on the page. From there on the run's next stop is the
  // wait, which is held at `pausa`.
  ASSERT_TRUE(s->Correr([&] { return Pagina(s->Ultima())[1] == "hecho: Cowork: conectado, y Claude Desktop reiniciado."; }));
  ASSERT_TRUE(pausa->Llego());

  // The person closes the window while the run waits; the run alone holds it.
  s->Terminar();
  // The reference goes before the gate opens; otherwise the run could finish first, and the test
  // would not show that the run keeps the window alive by itself.
  v.reset();
  pausa->Soltar();
  ASSERT_EQ(ida.wait_for(std::chrono::minutes(1)), std::future_status::ready);
  // The run finishes its work although nobody sees the page any more. There is no "esperar" entry
  // because this window's wait function goes through the gate instead of noting the time.
  EXPECT_EQ(sistema_->hechos, (std::vector<std::string>{"reiniciar", "mostrar"}));
  EXPECT_EQ(acabadas, 0);  // the caller's AbrirTienda would run it
}

TEST_F(listo_VentanaEnCaja, AbrirTiendaDesdeDosHilos) {
  std::atomic<int> acabadas = 0;
  auto v = NuevaVentana(e_, Encontrado{}, [&acabadas]() -> comun::Resultado<void> {
    ++acabadas;
    return {};
  });
  auto s = std::make_shared<prueba::Superficie>();
  v->Empezar(s);
  // Three arrivals: the two threads and the test itself. None goes on before the others are ready,
  // so the three ways to end the window really compete.
  std::latch salida(3);
  auto tienda = [&] {
    salida.arrive_and_wait();
    v->AbrirTienda();
  };
  std::thread a(tienda), b(tienda);
  salida.arrive_and_wait();
  v->Atender(Boton("ahora-no"));  // the window's own end, at the same time
  // Both threads use the test's locals by reference, so they must be joined before the counters
  // are read and before the test returns.
  a.join();
  b.join();
  // Whichever caller wins, the end action runs once, and the surface is closed once by "ahora-no".
  EXPECT_EQ(acabadas, 1);
  EXPECT_EQ(s->cerrada, 1);
}

TEST_F(listo_VentanaEnCaja, ReintentarMientrasClaudeDesktopSeReinicia) {
  ConClaudeDesktop();
  ConObsidian();
  // Obsidian being open makes its step fail, which brings the retry button. Claude Desktop being
  // open brings the restart in which the first run is held.
  sistema_->abiertos = {"claude-desktop", "obsidian"};
  auto reinicio = std::make_shared<Compuerta>();
  sistema_->enReinicio = reinicio;
  Abrir(Encontrado{.Programas = Programas({"claude-desktop"}), .Obsidian = true, .ClaudeAbierto = true});
  v_->Atender(Boton("hacer"));
  HastaElBoton("reintentar");  // every step has its result; the restart is under way
  ASSERT_TRUE(reinicio->Llego());

  // Obsidian closed, the retry pressed; it stops at Obsidian's question.
  sistema_->abiertos = {"claude-desktop"};
  auto obsidian = std::make_shared<Compuerta>();
  sistema_->enObsidian = obsidian;
  v_->Atender(Boton("reintentar"));
  ASSERT_TRUE(obsidian->Llego());
  // The first run ends meanwhile: its end check leaves the retry alone.
  reinicio->Soltar();
  // Hand-overs run just inside Correr, so this count stands still until the next line pumps them.
  const int n = s_->corridas;
  ASSERT_TRUE(s_->Correr([&] { return s_->corridas == n + 3; }));  // the retry's start, the restart, the first run's end
  // The restart's late result reaches the first step while the second still belongs to the retry.
  // If the first run's end check closed the window or drew the final page here, the retry would
  // lose its page.
  EXPECT_EQ(Pagina(s_->Ultima()),
            (Lineas{"# Dejo Kobrel listo en tu ordenador", "hecho: Claude Desktop: conectado, y Claude Desktop reiniciado.",
                    "haciendo: Obsidian: abrirá tu carpeta de Kobrel la próxima vez. Tus otras bóvedas siguen ahí.",
                    "Un momento: lo estoy haciendo.", "(ocupado)"}));
  EXPECT_EQ(s_->cerrada, 0);

  obsidian->Soltar();
  // The last run to finish decides the ending. Obsidian's result completes the steps, and Claude
  // Desktop's note brings the final page instead of a closing window.
  HastaElBoton("seguir");
  EXPECT_EQ(Pagina(s_->Ultima()),
            (Lineas{"# Kobrel está listo en tu ordenador", "hecho: Claude Desktop: conectado, y Claude Desktop reiniciado.",
                    "hecho: Obsidian: abrirá tu carpeta de Kobrel la próxima vez.", kNotaClaude, "botones: seguir"}));
}

}  // namespace
}  // namespace listo
