/*
 * Runs the vault list functions on real files in a fresh temporary folder, with a fixed clock and
 * a fake system that says which programs are open. A typical test puts a JSON text in place, calls
 * Obsidian or quitarDeObsidian, compares the whole file byte for byte and then looks at the
 * backups folder. The exact comparison is what pins the compact form, the member order and the raw
 * values.
 */
#include "listo/obsidian.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

#include <fcntl.h>

#include <filesystem>

#include "comun/unicode.h"
#include "listo/ayuda_test.h"

namespace listo {
namespace {

namespace fs = std::filesystem;
using prueba::Leer;
using prueba::Poner;

class ObsidianTest : public ::testing::Test {
 protected:
  // Backup names carry local time, so the zone is fixed to UTC. Nothing is created here at the
  // backups path, so tests can take its absence to mean that no copy was made.
  void SetUp() override {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    ::umask(022);
    raiz_ = prueba::CarpetaNueva();
    sistema_ = std::make_shared<prueba::SistemaFalso>();
    entorno_.Carpeta = raiz_ + "/Kobrel";
    entorno_.Obsidian = raiz_ + "/obsidian/obsidian.json";
    entorno_.Copias = raiz_ + "/ajustes/copias";
    entorno_.Ahora = prueba::Fijo;
    entorno_.Sistema = sistema_;
  }
  void TearDown() override { prueba::Borrar(raiz_); }

  // Sorted because a directory iterator promises no order. With the error code, a missing folder
  // gives an empty list instead of an exception.
  std::vector<std::string> Copias() const {
    std::vector<std::string> v;
    std::error_code e;
    for (const auto& x : fs::directory_iterator(entorno_.Copias, e)) v.push_back(x.path().filename());
    std::sort(v.begin(), v.end());
    return v;
  }

  std::string raiz_;
  // Shared with entorno_, so a change made after SetUp is seen by the code under test.
  std::shared_ptr<prueba::SistemaFalso> sistema_;
  Entorno entorno_;
};

// The fixed clock as "ts" stores it: 1930468502 s is 2031-03-05 09:15:02 UTC, the time in the
// backup names, plus 250 ms.
constexpr std::int64_t kMs = 1930468502250;

TEST_F(ObsidianTest, RegistrarGuardaLoQueNoConoceYAnadeLaCarpeta) {
  // Holds what parsing and reprinting could lose: the spellings 1.50e3 and -0, a repeated "alfa",
  // an escape beside raw characters, and members the code does not know.
  const std::string antes =
      "{\n  \"zeta\": [1, 2 , {\"a\" : \"<b> & \\u00e9 \xe2\x80\xa9\"}],\n"
      "  \"vaults\": {\"b2\": {\"path\": \"/otra\", \"ts\": 1.50e3, \"open\": true, \"x\": {\"y\" : null}},\n"
      "              \"a1\": {\"path\": \"/tercera\", \"ts\": -0}},\n"
      "  \"alfa\": \"\xe2\x80\xa8\", \"alfa\": 1e2\n}\n";
  Poner(entorno_.Obsidian, antes);
  ASSERT_TRUE(Obsidian(entorno_));

  auto o = leerObsidian(entorno_.Obsidian);
  ASSERT_TRUE(o);
  ASSERT_EQ(o->vaults.size(), 3u);
  std::string nueva;
  for (const auto& [id, v] : o->vaults) {
    if (id != "a1" && id != "b2") nueva = id;
  }
  ASSERT_EQ(nueva.size(), 16u);
  EXPECT_EQ(nueva.find_first_not_of("0123456789abcdef"), std::string::npos);

  // The map puts the random id where byte order places it, before, between or after a1 and b2. b2
  // loses its "open" because the new vault takes it.
  std::map<std::string, std::string> vaults{
      {"a1", R"({"path":"/tercera","ts":-0})"},
      {"b2", R"({"path":"/otra","ts":1.50e3,"x":{"y":null}})"},
      {nueva, "{\"open\":true,\"path\":\"" + entorno_.Carpeta + "\",\"ts\":" + std::to_string(kMs) + "}"}};
  // Of the two "alfa" members the last one, 1e2, wins.
  std::string esperado = R"({"alfa":1e2,"vaults":{)";
  bool primero = true;
  for (const auto& [id, v] : vaults) {
    esperado += (primero ? "\"" : ",\"") + id + "\":" + v;
    primero = false;
  }
  esperado += R"(},"zeta":[1,2,{"a":"\u003cb\u003e \u0026 \u00e9 \u2029"}]})";
  EXPECT_EQ(Leer(entorno_.Obsidian), esperado);

  // The backup holds the file as it was.
  ASSERT_EQ(Copias(), std::vector<std::string>{"obsidian-2031-03-05-091502"});
  const std::string copia = entorno_.Copias + "/obsidian-2031-03-05-091502/obsidian.json";
  EXPECT_EQ(Leer(copia), antes);
  EXPECT_EQ(fs::status(copia).permissions(), fs::perms::owner_read | fs::perms::owner_write |
                                                 fs::perms::group_read | fs::perms::others_read);
}

// A missing "vaults" counts as an empty list, unlike "vaults": null, which is refused as a bad
// shape.
TEST_F(ObsidianTest, SinVaultsAnadeLaLista) {
  Poner(entorno_.Obsidian, R"({"updateDisabled":true})");
  ASSERT_TRUE(Obsidian(entorno_));
  auto o = leerObsidian(entorno_.Obsidian);
  ASSERT_TRUE(o);
  ASSERT_EQ(o->vaults.size(), 1u);
  const auto& [id, v] = *o->vaults.begin();
  EXPECT_EQ(Leer(entorno_.Obsidian), "{\"updateDisabled\":true,\"vaults\":{\"" + id + "\":{\"open\":true,\"path\":\"" +
                                         entorno_.Carpeta + "\",\"ts\":" + std::to_string(kMs) + "}}}");
}

// Both b and c name the Kobrel folder, in other spellings. Only b, the first by id, is opened; a
// loses "open" and c keeps its false. No vault is added, and b's path and "ts" 5 stay as they
// were.
TEST_F(ObsidianTest, YaApuntadaConOtraLetraOBarraFinalSoloSeAbre) {
  const std::string otra = comun::unicode::Mayusculas(entorno_.Carpeta) + "/";
  Poner(entorno_.Obsidian, R"({"vaults":{"a":{"path":"/x","open":true},"b":{"path":")" + otra +
                               R"(","ts":5},"c":{"path":")" + entorno_.Carpeta + R"(/.","open":false}}})");
  ASSERT_TRUE(Obsidian(entorno_));
  EXPECT_EQ(Leer(entorno_.Obsidian), R"({"vaults":{"a":{"path":"/x"},"b":{"open":true,"path":")" + otra +
                                         R"(","ts":5},"c":{"open":false,"path":")" + entorno_.Carpeta +
                                         R"(/."}}})");
}

// One bad vault spoils the whole list: in the last text a is good, but c has an empty path.
TEST_F(ObsidianTest, FormaMalaNoEscribeNiCopia) {
  for (const char* texto :
       {"[]", "null", "", "no es json", "{\"a\":1} x", R"({"vaults":null})", R"({"vaults":[]})",
        R"({"vaults":{"a":null}})", R"({"vaults":{"a":[]}})", R"({"vaults":{"a":{}}})",
        R"({"vaults":{"a":{"path":""}}})", R"({"vaults":{"a":{"path":null}}})", R"({"vaults":{"a":{"path":7}}})",
        R"({"vaults":{"a":{"path":"/b"},"c":{"path":""}}})"}) {
    Poner(entorno_.Obsidian, texto);
    auto r = Obsidian(entorno_);
    ASSERT_FALSE(r) << texto;
    EXPECT_TRUE(r.error().Es(ErrFormaDeObsidian)) << texto;
    EXPECT_EQ(r.error().Texto(), "el archivo de Obsidian no tiene la forma que espero, y no lo toco");
    EXPECT_EQ(Leer(entorno_.Obsidian), texto);
  }
  // One check after the loop covers every text: the shape must be refused before a backup is made.
  EXPECT_FALSE(prueba::Existe(entorno_.Copias));
}

TEST_F(ObsidianTest, ConObsidianAbiertoNoSeTocaNada) {
  const std::string antes = R"({"vaults":{"a":{"path":"/x","open":true}}})";
  Poner(entorno_.Obsidian, antes);
  ::utimensat(AT_FDCWD, entorno_.Obsidian.c_str(), nullptr, 0);
  // Comparing the text alone would miss a rewrite with the same bytes.
  const auto hora = fs::last_write_time(entorno_.Obsidian);
  sistema_->abiertos = {"obsidian"};
  auto r = Obsidian(entorno_);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Es(ErrObsidianAbierto));
  EXPECT_EQ(r.error().Texto(), "Obsidian está abierto: ciérralo y vuelve a intentarlo");
  EXPECT_EQ(Leer(entorno_.Obsidian), antes);
  EXPECT_EQ(fs::last_write_time(entorno_.Obsidian), hora);
  EXPECT_FALSE(prueba::Existe(entorno_.Copias));
}

// The second call finds the folder registered and open, so the text does not change, yet a backup
// is still taken. Both calls fall in the same fixed second, hence the "-2", and each copy holds
// the text from before its own call.
TEST_F(ObsidianTest, DosRegistrosEnUnSegundoNoPisanLaPrimeraCopia) {
  const std::string antes = R"({"vaults":{"a":{"path":"/x","open":true}}})";
  Poner(entorno_.Obsidian, antes);
  ASSERT_TRUE(Obsidian(entorno_));
  const std::string tras = Leer(entorno_.Obsidian);
  ASSERT_TRUE(Obsidian(entorno_));
  EXPECT_EQ(Leer(entorno_.Obsidian), tras);
  ASSERT_EQ(Copias(), (std::vector<std::string>{"obsidian-2031-03-05-091502", "obsidian-2031-03-05-091502-2"}));
  EXPECT_EQ(Leer(entorno_.Copias + "/obsidian-2031-03-05-091502/obsidian.json"), antes);
  EXPECT_EQ(Leer(entorno_.Copias + "/obsidian-2031-03-05-091502-2/obsidian.json"), tras);
}

TEST_F(ObsidianTest, SinCopiaNoSeEscribe) {
  const std::string antes = R"({"vaults":{}})";
  Poner(entorno_.Obsidian, antes);
  // A plain file in place of the parent folder makes creating the backups folder fail.
  Poner(raiz_ + "/ajustes", "un archivo donde iría la carpeta");
  auto r = Obsidian(entorno_);
  ASSERT_FALSE(r);
  // rfind from position 0 tests for a prefix; the cause that follows it is left open.
  EXPECT_EQ(r.error().Texto().rfind("no he podido guardar una copia del archivo de Obsidian, y no lo toco: ", 0), 0u)
      << r.error().Texto();
  EXPECT_EQ(Leer(entorno_.Obsidian), antes);
}

TEST_F(ObsidianTest, QuitarSoloLlevaLasNuestras) {
  const std::string vieja = raiz_ + "/Vieja";
  // a and c are the same folder in two spellings and both go, under a single backup; b keeps its
  // "open".
  Poner(entorno_.Obsidian, R"({"o":{"k" : 1},"vaults":{"a":{"path":")" + vieja + R"(","open":true},"b":{"path":"/x",)"
                           R"("open":true},"c":{"path":")" + comun::unicode::Mayusculas(vieja) + R"(//"}}})");
  quitarDeObsidian(entorno_, vieja);
  EXPECT_EQ(Leer(entorno_.Obsidian), R"({"o":{"k":1},"vaults":{"b":{"open":true,"path":"/x"}}})");
  EXPECT_EQ(Copias().size(), 1u);

  // A folder that is not in the list: nothing is written, no backup.
  prueba::Borrar(entorno_.Copias);
  fs::remove_all(entorno_.Copias);
  const std::string antes = Leer(entorno_.Obsidian);
  quitarDeObsidian(entorno_, vieja);
  EXPECT_EQ(Leer(entorno_.Obsidian), antes);
  EXPECT_FALSE(prueba::Existe(entorno_.Copias));
}

// A missing file is reported as not installed, with no "problema"; a file of the wrong shape
// counts as installed and gives the reason.
TEST_F(ObsidianTest, EstadoParaElPuente) {
  EXPECT_EQ(EstadoDeObsidian(entorno_).Json(), R"({"apuntada":false,"instalado":false})");
  Poner(entorno_.Obsidian, "[]");
  EXPECT_EQ(EstadoDeObsidian(entorno_).Json(),
            R"({"apuntada":false,"instalado":true,"problema":"el archivo de Obsidian no tiene la forma que espero, y no lo toco"})");
  Poner(entorno_.Obsidian, R"({"vaults":{"a":{"path":"/x"}}})");
  EXPECT_EQ(EstadoDeObsidian(entorno_).Json(), R"({"apuntada":false,"instalado":true})");
  Poner(entorno_.Obsidian, R"({"vaults":{"a":{"path":")" + entorno_.Carpeta + R"("}}})");
  EXPECT_EQ(EstadoDeObsidian(entorno_).Json(), R"({"apuntada":true,"instalado":true})");
}

// Paths are compared as text, so none of these folders has to exist for x/.. to cancel out, and
// the relative "a" is not resolved to match "/a". Case must be ignored beyond ASCII too, as in Ñ
// and É.
TEST(MismaCarpeta, LimpiaYCompraraSinCaso) {
  struct Caso {
    const char *a, *b;
    bool igual;
  };
  for (const Caso& c : {Caso{"/a/B", "/A/b/", true}, Caso{"/a/./b", "/a//b", true}, Caso{"/a/x/../b", "/a/b", true},
                        Caso{"/Ñu/Été", "/ñu/été", true}, Caso{"/a/b", "/a/bc", false}, Caso{"/a", "a", false}}) {
    EXPECT_EQ(mismaCarpeta(c.a, c.b), c.igual) << c.a << " " << c.b;
  }
}

}  // namespace
}  // namespace listo
