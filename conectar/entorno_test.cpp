#include "conectar/entorno.h"

#include <signal.h>
#include <sys/stat.h>
#include <utime.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <thread>

#include "conectar/ayuda_test.h"

namespace conectar {
namespace {

using prueba::Casa;
using testing::ElementsAre;
using testing::HasSubstr;

const std::string kHerramientas = std::string(KOBREL_RAIZ) + "/pruebas/herramientas";

// Environment variables set for one test and put back afterwards.
class Variables {
 public:
  // A variable that was absent is removed again, not set to "", as code that asks whether it is
  // set would see a difference.
  ~Variables() {
    for (const auto& [nombre, antes] : antes_) {
      if (antes) {
        setenv(nombre.c_str(), antes->c_str(), 1);
      } else {
        unsetenv(nombre.c_str());
      }
    }
  }
  // Only the first call for a name records its old value. CarpetasDeVerdad sets PATH twice, and
  // the second call must not record the first test value as the one to put back. Without a value
  // the variable is removed.
  void Poner(const std::string& nombre, const std::optional<std::string>& valor) {
    if (!antes_.contains(nombre)) {
      const char* v = std::getenv(nombre.c_str());
      // Copied into a string at once, because the setenv below may invalidate the pointer getenv
      // gave.
      antes_[nombre] = v ? std::optional<std::string>(v) : std::nullopt;
    }
    if (valor) {
      setenv(nombre.c_str(), valor->c_str(), 1);
    } else {
      unsetenv(nombre.c_str());
    }
  }

 private:
  // Name to earlier value; nullopt means the variable was not set.
  std::map<std::string, std::optional<std::string>> antes_;
};

// Whether the process runs (a zombie left to a parent that does not reap
// it has ended).
bool Vivo(pid_t pid) {
  // Linux begins this file with the process id, the name in parentheses and the state letter, as
  // in "12 (sh) S", so the third word is the state as long as the name has no space. For a process
  // that is gone the file cannot be opened, the reads fail and the answer is false.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string campo, estado;
  if (!(stat >> campo >> campo >> estado)) return false;
  return estado != "Z";
}

void Ejecutable(const Casa& casa, const std::string& rel) {
  casa.Escribir(rel, "#!/bin/sh\n");
  chmod(casa.Ruta(rel).c_str(), 0755);
}

TEST(EntornoReal, CajaDePruebas) {
  Casa casa;
  Variables v;
  v.Poner("KOBREL_CASA", casa.Ruta("h"));
  v.Poner("CLAUDE_CONFIG_DIR", "/otro");
  v.Poner("CODEX_HOME", "/otro");
  v.Poner("PATH", kHerramientas + ":/usr/bin:/bin");
  auto e = EntornoReal("/p/kobrel", casa.Ruta("ajustes/copias"));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Casa, casa.Ruta("h"));
  EXPECT_EQ(e->AppData, casa.Ruta("h/AppData/Roaming"));
  EXPECT_EQ(e->LocalAppData, casa.Ruta("h/AppData/Local"));
  EXPECT_EQ(e->Aplicaciones, "");
  EXPECT_EQ(e->ClaudeDir, casa.Ruta("h/.claude"));
  EXPECT_EQ(e->ClaudeJSON, casa.Ruta("h/.claude.json"));
  EXPECT_EQ(e->CodexDir, casa.Ruta("h/.codex"));
  EXPECT_EQ(e->Programa, "/p/kobrel");
  // The plugin folder is derived from the backups path, not from the home: it is a sibling, so
  // ajustes/copias gives ajustes/plugin-de-claude.
  EXPECT_EQ(e->DirDelPlugin, casa.Ruta("ajustes/plugin-de-claude"));
  EXPECT_FALSE(e->EnElPath("claude"));
  EXPECT_FALSE(e->Claude);
  EXPECT_FALSE(e->ClaudeDePlugins);
}

TEST(EntornoReal, CarpetasDeVerdad) {
  Casa casa;
  Variables v;
  v.Poner("KOBREL_CASA", std::nullopt);
  // A home that is not there is an error, and nothing is made.
  v.Poner("HOME", casa.Ruta("casa"));
  v.Poner("CLAUDE_CONFIG_DIR", "");
  v.Poner("CODEX_HOME", std::nullopt);
  auto falta = EntornoReal("/p/kobrel", "/a/copias");
  ASSERT_FALSE(falta);
  EXPECT_EQ(falta.error().Texto(), "tu carpeta de inicio, " + casa.Ruta("casa") + ", no existe");
  EXPECT_FALSE(std::filesystem::exists(casa.Ruta("casa")));
  std::filesystem::create_directories(casa.Ruta("casa"));
  v.Poner("CODEX_HOME", std::nullopt);
  v.Poner("LOCALAPPDATA", std::nullopt);
  v.Poner("PATH", "/usr/bin:/bin");
  auto e = EntornoReal("/p/kobrel", "/a/copias");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->AppData, casa.Ruta("casa/Library/Application Support"));
  EXPECT_EQ(e->ClaudeJSON, casa.Ruta("casa/.claude.json"));
  EXPECT_EQ(e->Aplicaciones, "/Applications");
  EXPECT_EQ(e->DirDelPlugin, "/a/plugin-de-claude");
  // Holds only on a machine with no `claude` in /usr/bin, /bin or the fixed fallback folders
  // /opt/homebrew/bin and /usr/local/bin.
  EXPECT_FALSE(e->Claude);
  v.Poner("CLAUDE_CONFIG_DIR", "/cfg");
  v.Poner("CODEX_HOME", "/codex");
  v.Poner("PATH", kHerramientas + ":/usr/bin:/bin");
  e = EntornoReal("/p/kobrel", "/a/copias");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->ClaudeDir, "/cfg");
  // With CLAUDE_CONFIG_DIR set the file lies inside the settings folder; without it, it lies next
  // to .claude in the home.
  EXPECT_EQ(e->ClaudeJSON, "/cfg/.claude.json");
  EXPECT_EQ(e->CodexDir, "/codex");
  EXPECT_TRUE(e->Claude);
  EXPECT_TRUE(e->ClaudeDePlugins);
  EXPECT_TRUE(e->EnElPath("claude"));
  EXPECT_FALSE(e->EnElPath("codex-que-no-existe"));
  v.Poner("HOME", std::nullopt);
  auto sin = EntornoReal("/p/kobrel", "/a/copias");
  ASSERT_FALSE(sin);
  EXPECT_EQ(sin.error().Texto(), "no sé cuál es tu carpeta de inicio: falta la variable HOME");
}

// Each step adds one more candidate and asks again, so the files pile up and the expected path
// shows which one outranks those already there. The order of the steps is part of the test.
TEST(BuscarOrden, OrdenDeLaBusqueda) {
  Casa casa;
  Variables v;
  const std::string h = casa.Ruta("casa");
  v.Poner("PATH", ".:bin:" + casa.Ruta("vacio"));
  Ejecutable(casa, "bin/claude");  // relative PATH entries are never searched
  EXPECT_EQ(buscarOrden(h, "claude"), "");
  casa.Escribir("casa/.bun/bin/claude", "x");  // no execute bit needed in the fallback folders
  EXPECT_EQ(buscarOrden(h, "claude"), casa.Ruta("casa/.bun/bin/claude"));
  casa.Escribir("casa/.local/bin/claude/dentro", "x");  // a folder named claude is skipped
  EXPECT_EQ(buscarOrden(h, "claude"), casa.Ruta("casa/.bun/bin/claude"));
  // Two rules at once: .claude/local comes before .bun/bin, and within one folder claude.exe comes
  // before claude.
  casa.Escribir("casa/.claude/local/claude.exe", "x");
  casa.Escribir("casa/.claude/local/claude", "x");
  EXPECT_EQ(buscarOrden(h, "claude"), casa.Ruta("casa/.claude/local/claude.exe"));
  casa.Escribir("casa/.nvm/versions/node/v20/bin/codex", "x");
  casa.Escribir("casa/.nvm/versions/node/v18/bin/codex", "x");
  // v18 wins although v20 is higher and was written first: the version folders are tried in sorted
  // order.
  EXPECT_EQ(buscarOrden(h, "codex"), casa.Ruta("casa/.nvm/versions/node/v18/bin/codex"));
  Ejecutable(casa, "vacio/claude");  // the process's search path wins
  EXPECT_EQ(buscarOrden(h, "claude"), casa.Ruta("vacio/claude"));
}

TEST(BuscarOrden, LaDeClaudeDesktopMasReciente) {
  Casa casa;
  Variables v;
  v.Poner("PATH", casa.Ruta("nada"));
  Entorno e = casa.EntornoDePrueba();
  EXPECT_EQ(ordenDePlugins(e), "");
  const std::string base = "casa/AppData/Roaming/Claude/claude-code/";
  for (const char* rel : {"1.0/a/claude", "2.0/b/claude", "0.9/c/claude.exe"}) casa.Escribir(base + rel, "x");
  // Sets fixed modification times in seconds, so the result does not depend on how fast the files
  // were written.
  const auto fecha = [&](const char* rel, time_t t) {
    const utimbuf u{t, t};
    utime(casa.Ruta(base + rel).c_str(), &u);
  };
  fecha("1.0/a/claude", 1000);
  fecha("2.0/b/claude", 3000);
  fecha("0.9/c/claude.exe", 2000);
  // The date decides, not the version in the path: 3000 beats 2000 and 1000. In the tie below, 0.9
  // wins over 2.0.
  EXPECT_EQ(ordenDePlugins(e), casa.Ruta(base + "2.0/b/claude"));
  fecha("0.9/c/claude.exe", 3000);  // a tie keeps the first found: .exe first
  EXPECT_EQ(ordenDePlugins(e), casa.Ruta(base + "0.9/c/claude.exe"));
}

// The base folder's name is full of glob characters. Read as a pattern, "[1]" would match a plain
// "1" and the folder would not be found.
TEST(Coincidencias, LoFijoEsLiteral) {
  Casa casa;
  casa.Escribir("a[1]*?/Packages/Claude_x1/f", "");
  casa.Escribir("a[1]*?/Packages/Claude_x2/f", "");
  casa.Escribir("a[1]*?/Packages/.Claude_y/f", "");
  casa.Escribir("a[1]*?/Packages/Otro/f", "");
  EXPECT_THAT(coincidencias(casa.Ruta("a[1]*?/Packages"), {"Claude_*"}),
              ElementsAre(casa.Ruta("a[1]*?/Packages/Claude_x1"), casa.Ruta("a[1]*?/Packages/Claude_x2")));
  // A leading "*" also takes in .Claude_y, which sorts first because "." comes before "C";
  // "Claude_*" above leaves it out.
  EXPECT_THAT(coincidencias(casa.Ruta("a[1]*?/Packages"), {"*Claude*", "f"}),
              ElementsAre(casa.Ruta("a[1]*?/Packages/.Claude_y/f"), casa.Ruta("a[1]*?/Packages/Claude_x1/f"),
                          casa.Ruta("a[1]*?/Packages/Claude_x2/f")));
  EXPECT_TRUE(coincidencias(casa.Ruta("no-existe"), {"*"}).empty());
}

TEST(ClaudeDesktop, DondeEstaYSiEstaInstalado) {
  Casa casa;
  Entorno e = casa.EntornoDePrueba();
  EXPECT_FALSE(claudeDesktopInstalado(e));
  EXPECT_EQ(ajustesDeClaudeDesktop(e), casa.Ruta("casa/AppData/Roaming/Claude"));
  e.Aplicaciones = casa.Ruta("Applications");
  casa.Escribir("Applications/Claude.app/Contents/Info.plist", "");
  EXPECT_TRUE(claudeDesktopInstalado(e));
  // Cleared so that the installed answer at the end can come only from the store package folder.
  e.Aplicaciones = "";
  casa.Escribir("casa/AppData/Local/Packages/Claude_pzs8sxrjxfjjc/x", "");
  // Only Packages/Claude_* has to exist; the rest of the path is appended, as nothing here creates
  // LocalCache.
  EXPECT_EQ(ajustesDeClaudeDesktop(e), casa.Ruta("casa/AppData/Local/Packages/Claude_pzs8sxrjxfjjc/LocalCache/Roaming/Claude"));
  EXPECT_TRUE(claudeDesktopInstalado(e));
}

TEST(EjecutarConSalida, FallosDeLaOrden) {
  Casa casa;
  Variables v;
  const std::string claude = kHerramientas + "/claude";
  v.Poner("KOBREL_CLAUDE_FALLA", "boom");
  auto c = ejecutarConSalida(claude, {"mcp", "remove", "--scope", "user", "kobrel"});
  ASSERT_FALSE(c.resultado);
  // The message drops the output's final line break, while `salida` keeps it.
  EXPECT_EQ(c.resultado.error().Texto(), "la orden «claude mcp remove --scope user kobrel» ha fallado: ha terminado con el código 1 boom");
  EXPECT_EQ(c.salida, "boom\n");
  v.Poner("KOBREL_CLAUDE_FALLA", std::nullopt);

  // The error says "claude" even though the file is named no-esta: the name in the message is
  // fixed, not taken from the path.
  c = ejecutarConSalida(casa.Ruta("no-esta"), {"mcp"});
  ASSERT_FALSE(c.resultado);
  EXPECT_THAT(c.resultado.error().Texto(), HasSubstr("la orden «claude mcp» ha fallado: no he podido ejecutar "));

  // A command that is stopped (its limit, or here its context, ended once
  // the stand-in has written both process ids, however slow its start) is
  // killed with everything it started.
  v.Poner("KOBREL_CLAUDE_DUERME", "600");
  v.Poner("KOBREL_CLAUDE_PIDS", casa.Ruta("pids"));
  const comun::Contexto ctx;
  pid_t padre = 0, hijo = 0;
  // Lets the watcher stop when the run ends without the ids being written; otherwise the join
  // would wait for ever.
  std::atomic<bool> acabada{false};
  // Tries every 5 ms. A missing file, or one with only the first id, leaves `hijo` at 0 and the
  // loop goes on. The main thread reads both ids only after the join, so they need not be atomic.
  std::thread vigia([&] {
    while (hijo <= 0 && !acabada) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      std::ifstream pids(casa.Ruta("pids"));
      pids >> padre >> hijo;
    }
    ctx.Cancelar();
  });
  c = ejecutarConSalida(claude, {"plugin", "install", "x"}, kLimiteDeOrdenes, &ctx);
  acabada = true;
  vigia.join();
  ASSERT_GT(hijo, 0) << "the stand-in ended before writing its process ids";
  ASSERT_FALSE(c.resultado);
  // The text ends in a space because the output after the cause is empty.
  EXPECT_EQ(c.resultado.error().Texto(), "la orden «claude plugin install x» ha fallado: lo he parado ");
  EXPECT_FALSE(Vivo(padre));
  // The child is not this process's own to wait for, so its end may show later than the parent's:
  // it is polled for up to 3000 × 20 ms, one minute.
  for (int i = 0; i < 3000 && Vivo(hijo); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(Vivo(hijo));
}

TEST(EjecutarConSalida, LaOrdenEncuentraSusCarpetas) {
  Casa casa;
  Variables v;
  v.Poner("HOME", casa.Ruta("casa"));
  v.Poner("PATH", "/usr/bin:/bin");
  casa.Escribir("bin/orden", "#!/bin/sh\necho \"$PATH\"; echo err >&2; echo fin\n");
  chmod(casa.Ruta("bin/orden").c_str(), 0755);
  auto c = ejecutarConSalida(casa.Ruta("bin/orden"), {});
  ASSERT_TRUE(c.resultado);
  // The expected order is the command's own folder, the six fallback folders, then the process's
  // PATH. "err" between the two echoes shows that both streams are gathered in the order written.
  EXPECT_EQ(c.salida, casa.Ruta("bin") + ":" + casa.Ruta("casa/.local/bin") + ":" + casa.Ruta("casa/.claude/local") +
                          ":/opt/homebrew/bin:/usr/local/bin:" + casa.Ruta("casa/.npm-global/bin") + ":" +
                          casa.Ruta("casa/.bun/bin") + ":/usr/bin:/bin\nerr\nfin\n");
}

}  // namespace
}  // namespace conectar
