/*
 * Checks the survey from its path helpers up to the whole result and its JSON, mostly against real
 * files made for the test at hand. The fixture points the Kobrel folder, the home, the Documents
 * folder and Obsidian's list at one new root, so a test sets its scene by creating files there and
 * then calls the function under test. Several tests keep changing the same folder between calls,
 * so the order of their steps is part of the case. Tests that need no files use no fixture and
 * compare literal values.
 */
#include "listo/listo.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "comun/unicode.h"
#include "conectar/textos.h"
#include "listo/ayuda_test.h"
#include "listo/obsidian.h"
#include "plantillas/plantillas.h"

namespace listo {
namespace {

namespace fs = std::filesystem;
using prueba::Poner;

// Expects bare LF input: "a\nb\n" becomes "a\r\nb\r\n", while a CR LF already present would turn
// into CR CR LF and no longer match its template.
std::string ConCRLF(const std::string& s) {
  std::string d;
  for (char c : s) {
    if (c == '\n') d += '\r';
    d += c;
  }
  return d;
}

// `Sistema` stays unset here, so a test that needs running programs must put a fake one in itself.
class EncuestaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    raiz_ = prueba::CarpetaNueva();
    entorno_.Carpeta = raiz_ + "/Kobrel";
    entorno_.Casa = raiz_ + "/casa";
    entorno_.Documentos = raiz_ + "/casa/Documents";
    entorno_.Obsidian = raiz_ + "/obsidian.json";
    ::setenv("KOBREL_CASA", entorno_.Casa.c_str(), 1);
    // Neither argument names the home folder, so KOBREL_CASA has to be set before this call for
    // the programs to be looked for under `Casa`.
    entorno_.Programas = *conectar::EntornoReal("/opt/kobrel/kobrel", raiz_ + "/ajustes/copias");
  }
  void TearDown() override { prueba::Borrar(raiz_); }

  // Overwrites each template file, so a second call with `crlf` changes the line ends of a folder
  // that is already filled.
  void Plantillas(const std::string& carpeta, bool crlf = false) {
    for (const auto& [nombre, texto] : plantillas::DeUnaCarpetaNueva()) {
      Poner(carpeta + "/" + nombre, crlf ? ConCRLF(texto) : texto);
    }
  }
  // A sparse file of `n` bytes.
  void Hueco(const std::string& ruta, std::int64_t n) {
    Poner(ruta, "");
    // Growing the file by truncation gives it the full size without writing the data, which keeps
    // the tests around 1 GiB quick.
    ASSERT_EQ(::truncate(ruta.c_str(), n), 0);
  }

  std::string raiz_;
  Entorno entorno_;
};

// The folder only gains entries from step to step, so each later check also covers what the
// earlier ones left there.
TEST_F(EncuestaTest, CarpetasSinMemoria) {
  const std::string k = entorno_.Carpeta;
  EXPECT_TRUE(sinMemoria(k));  // does not exist
  fs::create_directories(k);
  EXPECT_TRUE(sinMemoria(k));  // empty
  Poner(k + "/.kobrel.candado", "");
  Poner(k + "/.obsidian/app.json", "{}");
  EXPECT_TRUE(sinMemoria(k));  // hidden entries only
  Plantillas(k);
  EXPECT_TRUE(sinMemoria(k));
  Plantillas(k, true);
  EXPECT_TRUE(sinMemoria(k));  // the templates with CR LF
}

TEST_F(EncuestaTest, CarpetasConMemoria) {
  const std::string k = entorno_.Carpeta;
  // Rebuilds the untouched templates before each change, so a false result can only come from that
  // one change.
  const auto conPlantillas = [&](const std::function<void()>& cambio) {
    fs::remove_all(k);
    Plantillas(k);
    cambio();
    return sinMemoria(k);
  };
  // Even an empty visible folder counts as memory, and so does an empty file whose name is not a
  // template's.
  EXPECT_FALSE(conPlantillas([&] { fs::create_directories(k + "/clientes"); }));
  EXPECT_FALSE(conPlantillas([&] { Poner(k + "/notas.md", ""); }));
  EXPECT_FALSE(conPlantillas([&] {
    std::string p = plantillas::DeUnaCarpetaNueva()["perfil.md"];
    // Same length, one character replaced: comparing sizes alone would miss it.
    p[3] = 'X';
    Poner(k + "/perfil.md", p);
  }));
  EXPECT_FALSE(conPlantillas([&] { Poner(k + "/quien-soy.md", plantillas::DeUnaCarpetaNueva()["quien-soy.md"] + "\n"); }));
  Poner(raiz_ + "/archivo", "x");
  EXPECT_FALSE(sinMemoria(raiz_ + "/archivo"));  // cannot be listed, for another reason than absence
}

// Both sides are normalised, so the CR LF may be in the template or in the content. A lone CR, a
// missing final line feed and a leading space all remain differences.
TEST(EsPlantilla, SoloIgualesSalvoCRLF) {
  EXPECT_FALSE(esPlantilla("", ""));
  EXPECT_TRUE(esPlantilla("a\nb\n", "a\r\nb\r\n"));
  EXPECT_TRUE(esPlantilla("a\r\nb", "a\nb"));
  EXPECT_FALSE(esPlantilla("a\nb\n", "a\nb"));
  EXPECT_FALSE(esPlantilla("a\nb\n", "a\rb\r"));
  EXPECT_FALSE(esPlantilla("a\n", " a\n"));
}

// Only a dot at the start of a part hides it: "a./b" is visible, and the empty parts of "a//b" and
// "/a/b" are skipped. In an absolute path the parent folders count too, as ".cfg" shows.
TEST(Oculto, CualquierParteConPunto) {
  struct Caso {
    const char* ruta;
    bool oculto;
  };
  for (const Caso& c : {Caso{"a/b.md", false}, Caso{".a/b.md", true}, Caso{"a/.b/c", true}, Caso{"a/.b", true},
                        Caso{"a//b", false}, Caso{"/a/b", false}, Caso{"/home/x/.cfg/Vieja/a.md", true},
                        Caso{"a./b", false}, Caso{"", false}}) {
    EXPECT_EQ(oculto(c.ruta), c.oculto) << c.ruta;
  }
}

// The match must end at a path separator: "/a/bc" shares the text "/a/b" but is a sibling. ".." is
// resolved first, so "/a/b/../c" is inside "/a/c", and lower case reaches beyond ASCII, as with
// "Ñ".
TEST(Dentro, LimpioYEnMinusculas) {
  struct Caso {
    const char *ruta, *carpeta;
    bool dentro;
  };
  for (const Caso& c : {Caso{"/a/b", "/a/b", true}, Caso{"/A/B/c", "/a/b/", true}, Caso{"/a/b/../c", "/a/c", true},
                        Caso{"/a/bc", "/a/b", false}, Caso{"/a", "/a/b", false}, Caso{"/Ñ/x", "/ñ", true}}) {
    EXPECT_EQ(dentro(c.ruta, c.carpeta), c.dentro) << c.ruta << " " << c.carpeta;
  }
}

TEST_F(EncuestaTest, MirarCuentaYReconoceLasMarcas) {
  const std::string v = raiz_ + "/Vieja";
  Poner(v + "/.obsidian/quien-soy.md", "oculta");
  Poner(v + "/notas.md", "12345");
  auto [m, es] = mirarMemoria(v);
  EXPECT_FALSE(es);  // the only marker lies under a hidden folder
  // Hidden files add to the counts although they cannot be markers: "oculta" has 6 bytes and
  // "12345" has 5, which makes 11.
  EXPECT_EQ(m.Archivos, 2);
  EXPECT_EQ(m.Bytes, 11);

  Poner(v + "/Sub/QUIEN-SOY.md", "yo");
  Poner(v + "/.git/config", "[core]");
  Poner(v + "/Sub/.git/HEAD", "ref");
  // Symbolic links are neither counted nor followed; following `enlace` would count the files of
  // "Sub" twice.
  fs::create_symlink(v + "/notas.md", v + "/aprendizajes.md");
  fs::create_symlink(v + "/Sub", v + "/enlace");
  std::tie(m, es) = mirarMemoria(v);
  EXPECT_TRUE(es);
  // Only "yo" is added to the earlier counts, giving 3 files and 11 + 2 = 13 bytes; what lies in
  // either ".git" folder stays out.
  EXPECT_EQ(m, (Memoria{.Ruta = v, .Archivos = 3, .Bytes = 13, .Git = true, .Grande = false}));

  fs::remove_all(v + "/.git");
  std::tie(m, es) = mirarMemoria(v);
  EXPECT_FALSE(m.Git);  // a ".git" further down does not count
}

// The link points to a real memory, yet a candidate that is itself a link is turned down, with
// nothing counted.
TEST_F(EncuestaTest, MirarNoEsMemoria) {
  const std::string v = raiz_ + "/Vieja";
  Poner(v + "/quien-soy.md", "yo");
  fs::create_symlink(v, raiz_ + "/enlace");
  Poner(raiz_ + "/archivo.md", "");
  for (const std::string& r : {raiz_ + "/no-existe", raiz_ + "/archivo.md", raiz_ + "/enlace"}) {
    auto [m, es] = mirarMemoria(r);
    EXPECT_FALSE(es) << r;
    EXPECT_EQ(m.Archivos, 0) << r;
  }
}

// The limit itself is still allowed and one byte more is too large. The marker is empty, so the
// sum is exactly the size of "a.bin".
TEST_F(EncuestaTest, MirarElLimiteDeTamano) {
  const std::string v = raiz_ + "/Vieja";
  Poner(v + "/quien-soy.md", "");
  Hueco(v + "/a.bin", kLimiteDeBytes);
  auto [m, es] = mirarMemoria(v);
  EXPECT_TRUE(es);
  EXPECT_FALSE(m.Grande);
  Hueco(v + "/a.bin", kLimiteDeBytes + 1);
  std::tie(m, es) = mirarMemoria(v);
  EXPECT_TRUE(m.Grande);
}

// Passing the limit does not end the walk while no marker has been seen, since the folder could
// still turn out to be a memory. The counts rely on entries being visited in name order: limit + 1
// for "a.bin", then one byte each for "b.txt" and the marker, makes limit + 3.
TEST_F(EncuestaTest, MirarParaTrasElLimiteSoloConMarca) {
  const std::string v = raiz_ + "/Vieja";
  Hueco(v + "/a.bin", kLimiteDeBytes + 1);
  Poner(v + "/b.txt", "b");
  Poner(v + "/quien-soy.md", "q");
  Poner(v + "/z.txt", "z");
  auto [m, es] = mirarMemoria(v);
  EXPECT_TRUE(es);  // the marker after the large file is still seen
  EXPECT_TRUE(m.Grande);
  EXPECT_EQ(m.Archivos, 3);  // the walk stops at the marker, before z.txt
  EXPECT_EQ(m.Bytes, kLimiteDeBytes + 3);
}

TEST_F(EncuestaTest, CandidatasEnOrdenSinRepetirNiTocarLaCarpeta) {
  const std::string v = raiz_ + "/Vieja";
  Poner(v + "/aprendizajes.md", "- algo\n");
  Poner(entorno_.Documentos + "/Asistente/quien-soy.md", "doc");
  Poner(entorno_.Casa + "/Asistente/quien-soy.md", "casa");
  Poner(entorno_.Carpeta + "/Dentro/quien-soy.md", "no");
  // Vault "a" has a trailing slash to be cleaned away, and "b" is the same path in capitals, so it
  // must not appear twice. "c", "d" and "e" lie inside, around and at the Kobrel folder, and all
  // three are left out even though markers exist below them. "f" is also the standard Documents
  // candidate and is reported once, in its place among the vaults.
  Poner(entorno_.Obsidian, R"({"vaults":{"a":{"path":")" + v + R"(/"},"b":{"path":")" +
                               comun::unicode::Mayusculas(v) + R"("},"c":{"path":")" + entorno_.Carpeta +
                               R"(/Dentro"},"d":{"path":")" + raiz_ + R"("},"e":{"path":")" + entorno_.Carpeta +
                               R"("},"f":{"path":")" + entorno_.Documentos + R"(/Asistente"}}})");
  std::vector<std::string> rutas;
  for (const Memoria& m : buscarMemorias(entorno_)) rutas.push_back(m.Ruta);
  EXPECT_EQ(rutas, (std::vector<std::string>{v, entorno_.Documentos + "/Asistente", entorno_.Casa + "/Asistente"}));
}

TEST_F(EncuestaTest, BuscarConMemoriaPropiaNoMiraCandidatas) {
  Poner(entorno_.Casa + "/Asistente/quien-soy.md", "casa");
  Poner(entorno_.Carpeta + "/perfil.md", "# Mi perfil\n");
  EXPECT_TRUE(Buscar(entorno_).Memorias.empty());
  // Without the profile the Kobrel folder still exists but is empty, which is enough for the
  // candidates to be searched again.
  fs::remove(entorno_.Carpeta + "/perfil.md");
  EXPECT_EQ(Buscar(entorno_).Memorias.size(), 1u);
}

TEST_F(EncuestaTest, BuscarObsidianYClaude) {
  Encontrado f = Buscar(entorno_);
  EXPECT_FALSE(f.Obsidian);
  EXPECT_EQ(f.ObsidianProblema, "");
  EXPECT_FALSE(f.ClaudeAbierto);

  // Valid JSON that is not an object: the list exists, so `Obsidian` is true, and the problem text
  // says why it cannot be used.
  Poner(entorno_.Obsidian, "[]");
  f = Buscar(entorno_);
  EXPECT_TRUE(f.Obsidian);
  EXPECT_EQ(f.ObsidianProblema, kTextoFormaDeObsidian);

  // A vault path that differs only in letter case already counts as the Kobrel folder.
  Poner(entorno_.Obsidian, R"({"vaults":{"a":{"path":")" + comun::unicode::Mayusculas(entorno_.Carpeta) + R"("}}})");
  EXPECT_FALSE(Buscar(entorno_).Obsidian);
  Poner(entorno_.Obsidian, R"({"vaults":{"a":{"path":"/otra"}}})");
  EXPECT_TRUE(Buscar(entorno_).Obsidian);

  auto sistema = std::make_shared<prueba::SistemaFalso>();
  sistema->abiertos = {"claude-desktop"};
  entorno_.Sistema = sistema;
  EXPECT_TRUE(Buscar(entorno_).ClaudeAbierto);
}

// Cowork stays among the programs because of its problem, and that same problem keeps it from
// counting in `Algo`. So `Algo` is true while Cursor and Claude Desktop wait, and false once
// Cowork is the only one left.
TEST_F(EncuestaTest, ProgramasPorConectarYCoworkEnEspera) {
  fs::create_directories(entorno_.Casa + "/.cursor");
  fs::create_directories(entorno_.Casa + "/AppData/Roaming/Claude");
  Encontrado f = Buscar(entorno_);
  std::vector<std::string> claves;
  for (const auto& p : f.Programas) claves.push_back(p.Clave);
  EXPECT_EQ(claves, (std::vector<std::string>{"cursor", "claude-desktop", "cowork"}));
  EXPECT_EQ(f.Programas.back().Problema, conectar::SinOrdenDePlugins);
  EXPECT_TRUE(f.Cowork);
  EXPECT_TRUE(f.Algo());

  // Connected and up to date: no longer offered. Cowork alone offers nothing.
  fs::remove(entorno_.Casa + "/.cursor");
  conectar::Hecho h;
  // Really connects the program inside the fixture's home, so the next survey reads the resulting
  // configuration from disk.
  ASSERT_TRUE(conectar::Conectar(entorno_.Programas, "claude-desktop", "es", h));
  f = Buscar(entorno_);
  claves.clear();
  for (const auto& p : f.Programas) claves.push_back(p.Clave);
  EXPECT_EQ(claves, std::vector<std::string>{"cowork"});
  EXPECT_TRUE(f.Cowork);
  EXPECT_FALSE(f.Algo());
}

// A large memory neither offers anything nor blocks a normal one beside it. An open Claude Desktop
// and a waiting Cowork plugin are information only.
TEST(Encontrado, AlgoQueOfrecer) {
  const Memoria grande{.Ruta = "/g", .Grande = true};
  const Memoria normal{.Ruta = "/n"};
  EXPECT_FALSE(Encontrado{}.Algo());
  EXPECT_FALSE((Encontrado{.Memorias = {grande}}).Algo());
  EXPECT_TRUE((Encontrado{.Memorias = {grande, normal}}).Algo());
  EXPECT_TRUE((Encontrado{.Obsidian = true}).Algo());
  EXPECT_FALSE((Encontrado{.Obsidian = true, .ObsidianProblema = "mal"}).Algo());
  EXPECT_FALSE((Encontrado{.ClaudeAbierto = true, .Cowork = true}).Algo());
  EXPECT_FALSE((Encontrado{.Programas = {conectar::Programa{.Clave = "cowork", .Problema = "no"}}}).Algo());
  EXPECT_TRUE((Encontrado{.Programas = {conectar::Programa{.Clave = "cursor"}}}).Algo());
}

TEST(Encontrado, JsonSangrado) {
  EXPECT_EQ(Encontrado{}.Json(),
            "{\n  \"memorias\": null,\n  \"programas\": null,\n  \"obsidian\": false,\n  \"claudeAbierto\": false,\n  \"cowork\": false\n}");
  const Encontrado f{.Memorias = {Memoria{.Ruta = "/a<b>", .Archivos = 3, .Bytes = 5000000000, .Git = true}},
                     .Obsidian = true,
                     .ObsidianProblema = "no",
                     .ClaudeAbierto = true};
  EXPECT_EQ(f.Json(),
            "{\n  \"memorias\": [\n    {\n      \"ruta\": \"/a\\u003cb\\u003e\",\n      \"archivos\": 3,\n"
            "      \"bytes\": 5000000000,\n      \"git\": true,\n      \"grande\": false\n    }\n  ],\n"
            "  \"programas\": null,\n"
            "  \"obsidian\": true,\n  \"obsidianProblema\": \"no\",\n  \"claudeAbierto\": true,\n"
            "  \"cowork\": false\n}");
}

}  // namespace
}  // namespace listo
