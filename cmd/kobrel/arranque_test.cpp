/*
 * Checks the choice of role with a table of fakes that write down each call and return a code of
 * their own. A test fills a Registro, hands its Falsos() to elegirRol, and compares the recorded
 * calls, the exit code and the error text. No real role runs, so the rows can cover installing and
 * uninstalling too.
 */
#include "cmd/kobrel/arranque.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace kobrel {
namespace {

// Roles that record what ran, for the role choice to be checked as a table.
struct Registro {
  std::vector<std::string> llamadas;
  // Kept apart from `llamadas`, so the rows check whether the pending Cowork work was asked for,
  // but not at which point.
  bool cowork = false;
  // What the fake `aparte` answers a first process: true when the copy could be started.
  bool aparteLanza = true;
  // The sentence with which `antesDeApartar` refuses; unset, it lets the work go on.
  std::optional<std::string> noSePuede;
  // The exit code, and whether the installed copy attended the start. With false the code is
  // ignored and the installation follows.
  std::pair<int, bool> instalada{0, false};

  // The lambdas keep `this`, so the Registro must outlive the roles and stay where it is. The
  // codes 11 to 18 differ by role, so a returned code shows whose result came through.
  Roles Falsos() {
    Roles r;
    r.coworkPendiente = [this] { cowork = true; };
    r.puenteDeChrome = [this](const Argumentos& a) { return Anota("puente " + Unir(a), 11); };
    r.servirMCP = [this] { return Anota("mcp", 12); };
    r.abrirVentana = [this](const std::string& p, const std::string& g) { return Anota("ventana " + p + "|" + g, 13); };
    r.antesDeApartar = [this](const Argumentos& a) {
      llamadas.push_back("antes " + Unir(a));
      return noSePuede;
    };
    r.aparte = [this](const Argumentos& a) {
      llamadas.push_back("aparte " + Unir(a));
      // A process that already is the copy starts no other, whatever `aparteLanza` says.
      return aparteLanza && !(a.size() > 1 && a.back() == "--aparte");
    };
    r.sincronizarSiempre = [this] { return Anota("sincronizar", 14); };
    r.abrirDispositivos = [this](const std::string& p) { return Anota("dispositivos " + p, 15); };
    r.abiertaYaInstalada = [this] {
      llamadas.push_back("instalada");
      return instalada;
    };
    r.instalarApp = [this](bool sinTienda, bool dialogos) {
      // The flags are written as digits: "instalar 01" is with the store and with dialogs.
      return Anota("instalar " + std::to_string(sinTienda) + std::to_string(dialogos), 16);
    };
    r.desinstalarApp = [this](bool dialogos) { return Anota("desinstalar " + std::to_string(dialogos), 17); };
    r.ejecutar = [this](const Argumentos& a) { return Anota("tabla " + Unir(a), 18); };
    return r;
  }
  int Anota(std::string s, int codigo) {
    llamadas.push_back(std::move(s));
    return codigo;
  }
  static std::string Unir(const Argumentos& a) {
    std::string s;
    // The separator depends on the text so far, so empty arguments at the start leave no trace,
    // while later ones leave a space.
    for (const std::string& x : a) s += (s.empty() ? "" : " ") + x;
    return s;
  }
};

// Each row is a call, its parent and what must come of it. For {"dispositivos", "codigo",
// "--aparte"}, the page is known and the last argument marks a copy, so there is no "antes"; the
// fake `aparte` answers false, and the page "codigo" opens with code 15.
TEST(Arranque, EleccionDelPapel) {
  struct Caso {
    Argumentos args;
    int padre;
    std::vector<std::string> llamadas;
    int codigo;
    bool cowork;
  } casos[] = {
      {{"-psn_0_4711"}, 1, {"instalada", "instalar 01"}, 16, false},
      {{"mcp", "-psn_0_1"}, 500, {"mcp"}, 12, true},
      {{"mcp", "x"}, 500, {"tabla mcp x"}, 18, true},
      {{"ventana", "--aparte", "dispositivos", "unirse"}, 1, {"ventana dispositivos|unirse"}, 13, true},
      {{"ventana", "ajustes"}, 500, {"ventana ajustes|"}, 13, true},
      {{"ventana", "", ""}, 500, {"ventana |"}, 13, true},
      // A part the panel does not have, a page of a part without pages, a
      // page the devices do not have, or one argument too many: the usage.
      {{"ventana", "x"}, 500, {"tabla ventana x"}, 18, false},
      {{"ventana", "memoria", "perfil"}, 500, {"tabla ventana memoria perfil"}, 18, false},
      {{"ventana", "dispositivos", "x"}, 500, {"tabla ventana dispositivos x"}, 18, false},
      {{"ventana", "--aparte", "dispositivos", "codigo", "sobra"}, 1, {"tabla ventana --aparte dispositivos codigo sobra"}, 18, false},
      {{"dispositivos", "x"}, 500, {"tabla dispositivos x"}, 18, false},
      {{"dispositivos", "Codigo", "--aparte"}, 500, {"tabla dispositivos Codigo --aparte"}, 18, false},
      {{"dispositivos", "codigo", "sobra"}, 500, {"tabla dispositivos codigo sobra"}, 18, false},
      {{"sincronizar", "sobra", "--aparte"}, 500, {"tabla sincronizar sobra --aparte"}, 18, false},
      {{"ventana"}, 500, {"ventana |"}, 13, true},
      {{"dispositivos", "codigo", "--aparte"}, 500, {"aparte dispositivos codigo --aparte", "dispositivos codigo"}, 15, false},
      {{"dispositivos", "--aparte"}, 500, {"aparte dispositivos --aparte", "dispositivos "}, 15, false},
      {{"dispositivos", "unirse"}, 500, {"antes dispositivos unirse", "aparte dispositivos unirse"}, 0, false},
      {{"sincronizar", "--aparte"}, 500, {"aparte sincronizar --aparte", "sincronizar"}, 14, true},
      {{"sincronizar"}, 1, {"antes sincronizar", "aparte sincronizar"}, 0, true},
      {{}, 500, {"tabla "}, 18, false},
      {{"desinstalar"}, 1, {"desinstalar 1"}, 17, false},
      {{"desinstalar"}, 500, {"tabla desinstalar"}, 18, false},
      {{"desinstalar", "x"}, 1, {"tabla desinstalar x"}, 18, false},
      {{"chrome-extension://abc/", "--parent-window=0"}, 1, {"puente chrome-extension://abc/ --parent-window=0"}, 11, true},
      {{"chrome-extension://"}, 1, {"puente chrome-extension://"}, 11, true},
      {{"version"}, 1, {"tabla version"}, 18, false},
  };
  // A new Registro for each row, so calls and the Cowork flag do not carry over.
  for (const Caso& c : casos) {
    Registro r;
    std::ostringstream errores;
    const int codigo = elegirRol(c.args, c.padre, r.Falsos(), errores);
    const std::string nombre = Registro::Unir(c.args) + " (padre " + std::to_string(c.padre) + ")";
    EXPECT_EQ(r.llamadas, c.llamadas) << nombre;
    EXPECT_EQ(codigo, c.codigo) << nombre;
    EXPECT_EQ(r.cowork, c.cowork) << nombre;
    // No row sets `noSePuede`, so nothing may reach the error stream.
    EXPECT_EQ(errores.str(), "") << nombre;
  }
}

// The detached copy has no one to tell: what it could not do is said by the
// first process, which then starts no copy.
TEST(Arranque, LoQueLaCopiaNoPodriaHacerLoDiceElPrimerProceso) {
  for (const Argumentos& args : {Argumentos{"dispositivos"}, Argumentos{"sincronizar"}}) {
    Registro r;
    r.noSePuede = "No he podido abrir «Tus dispositivos»: falta algo.";
    std::ostringstream errores;
    EXPECT_EQ(elegirRol(args, 500, r.Falsos(), errores), 1);
    // The list ends at the question: neither `aparte` nor the role itself was called.
    EXPECT_EQ(r.llamadas, (std::vector<std::string>{"antes " + args[0]}));
    EXPECT_EQ(errores.str(), *r.noSePuede + "\n");
  }
}

// When no copy can be started, the same process does the work and its code, 14, is the one
// returned instead of 0.
TEST(Arranque, SinCopiaAparteLoHaceEsteProceso) {
  Registro r;
  r.aparteLanza = false;
  std::ostringstream errores;
  EXPECT_EQ(elegirRol({"sincronizar"}, 500, r.Falsos(), errores), 14);
  EXPECT_EQ(r.llamadas, (std::vector<std::string>{"antes sincronizar", "aparte sincronizar", "sincronizar"}));
}

// The 7 comes back as it is, and "instalar" is missing from the calls because the second value of
// the pair is true.
TEST(Arranque, LaCopiaInstaladaAtiendeElInicioDesdeFinder) {
  Registro r;
  r.instalada = {7, true};
  std::ostringstream errores;
  EXPECT_EQ(elegirRol({}, 1, r.Falsos(), errores), 7);
  EXPECT_EQ(r.llamadas, (std::vector<std::string>{"instalada"}));
}

// The bare prefix is dropped and "-ps", shorter than it, is kept. The page is read from the second
// argument alone, so the extra "x" does no harm.
TEST(Arranque, SinPSNYPagina) {
  EXPECT_EQ(sinPSN({"-psn_1", "a", "-psn_", "b", "-ps"}), (Argumentos{"a", "b", "-ps"}));
  EXPECT_EQ(paginaDeLaVentana({"dispositivos", "unirse", "x"}), "unirse");
  EXPECT_EQ(paginaDeLaVentana({"dispositivos"}), "");
}

}  // namespace
}  // namespace kobrel
