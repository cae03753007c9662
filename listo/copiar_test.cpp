/*
 * Exercises the import of an earlier memory and its later trip to the Trash on real files under a
 * folder made for each test, with a fixed clock and a fake system that notes what it was asked to
 * do. A test lays out the earlier folder, runs Traer, and checks the copies on disk and the record
 * in the state file. Cambiados and AlaPapelera then work from that record, so an import has to
 * succeed before either has anything to compare. Expected sentences are compared whole, so a
 * change of wording in the code shows up here.
 */
#include "listo/copiar.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "carpeta/recorrido.h"
#include "listo/ayuda_test.h"
#include "pruebas/carpeta/ayudas.h"
#include "pruebas/carpeta/cadena.h"
#include "pruebas/tuberia.h"
#include "listo/listo.h"
#include "plantillas/plantillas.h"

namespace listo {
namespace {

namespace fs = std::filesystem;
using prueba::Existe;
using prueba::Leer;
using prueba::Poner;

// The fingerprint as coreutils computes it, as an outside check.
std::string Sha256sum(const std::string& ruta) {
  // The single quotes let the path hold spaces, but a path with a single quote in it would break
  // the command.
  const std::string orden = "sha256sum '" + ruta + "'";
  FILE* p = ::popen(orden.c_str(), "r");
  char buf[65] = {};
  // SHA-256 is 256 bits, which is 64 hexadecimal digits. sha256sum prints them first, so stopping
  // at 64 leaves out the file name that follows. If the command prints nothing, the result is
  // empty and the comparison fails.
  const std::size_t n = std::fread(buf, 1, 64, p);
  ::pclose(p);
  return std::string(buf, n);
}

// Everything a test touches lies under `raiz_`, so TearDown can remove it in one go. The earlier
// folder and the Kobrel folder are siblings inside "casa", and tests may point `vieja_` or
// `entorno_` elsewhere before they call the code.
class CopiarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    raiz_ = prueba::CarpetaNueva();
    vieja_ = raiz_ + "/casa/Asistente";
    sistema_ = std::make_shared<prueba::SistemaFalso>();
    entorno_.Carpeta = raiz_ + "/casa/Kobrel";
    entorno_.Estado = raiz_ + "/ajustes/listo.json";
    entorno_.Obsidian = raiz_ + "/obsidian.json";
    entorno_.Copias = raiz_ + "/ajustes/copias";
    // With the clock fixed, the times written in the record can be compared exactly.
    entorno_.Ahora = prueba::Fijo;
    entorno_.Sistema = sistema_;
    // The Kobrel folder starts with just the untouched templates, the state in which Traer accepts
    // it. A changed template counts as memory, and the import is then refused.
    for (const auto& [nombre, texto] : plantillas::DeUnaCarpetaNueva()) Poner(entorno_.Carpeta + "/" + nombre, texto);
  }
  void TearDown() override { prueba::Borrar(raiz_); }

  // An earlier memory with a bit of everything.
  void Vieja() {
    // These two share their names with templates at the top of the Kobrel folder, so the import
    // has to replace those.
    Poner(vieja_ + "/quien-soy.md", "# Quién soy\nYo.\n");
    Poner(vieja_ + "/aprendizajes.md", "- 2030-01-01 — algo\n");
    Poner(vieja_ + "/clientes/acme/perfil.md", "# Acme\n");
    Poner(vieja_ + "/.obsidian/app.json", "{}");
    // One ".git" at the top and one further down, to show that both are left out.
    Poner(vieja_ + "/.git/config", "[core]\n");
    Poner(vieja_ + "/clientes/.git/HEAD", "ref\n");
    fs::create_directories(vieja_ + "/vacia");
    fs::create_symlink(vieja_ + "/quien-soy.md", vieja_ + "/enlace.md");
    // The first entry is the access time and the second the modification time. A round value far
    // in the past cannot be mistaken for the moment of the copy.
    struct timespec t[2] = {{1000000000, 0}, {1000000000, 0}};
    ::utimensat(AT_FDCWD, (vieja_ + "/quien-soy.md").c_str(), t, 0);
  }

  // Runs an import that must work. The slash added at the end checks that the record keeps the
  // path without it. A failure is reported but does not stop the test, and the record comes back
  // either way.
  Traida TraerBien() {
    auto [t, fallo] = Traer(entorno_, vieja_ + "/");
    EXPECT_FALSE(fallo) << fallo->Texto();
    return t;
  }

  std::string raiz_, vieja_;
  std::shared_ptr<prueba::SistemaFalso> sistema_;
  Entorno entorno_;
};

TEST_F(CopiarTest, TraeTodoMenosGitYEnlacesYLoApunta) {
  Vieja();
  ::umask(022);
  const Traida t = TraerBien();
  const std::string k = entorno_.Carpeta;
  EXPECT_EQ(t.Origen, vieja_);
  EXPECT_EQ(t.Destino, k);
  // The history is not copied, but its presence is recorded, and AlaPapelera later refuses because
  // of it.
  EXPECT_TRUE(t.Git);
  EXPECT_TRUE(t.NoCopiados.empty());

  // Templates replaced, everything else copied; .git and links left out.
  EXPECT_EQ(Leer(k + "/quien-soy.md"), "# Quién soy\nYo.\n");
  EXPECT_EQ(Leer(k + "/aprendizajes.md"), "- 2030-01-01 — algo\n");
  // The earlier memory has no "perfil.md" at its top, so the template stays. The one in
  // "clientes/acme" is another path and does not replace it.
  EXPECT_EQ(Leer(k + "/perfil.md"), plantillas::DeUnaCarpetaNueva()["perfil.md"]);
  EXPECT_EQ(Leer(k + "/clientes/acme/perfil.md"), "# Acme\n");
  EXPECT_EQ(Leer(k + "/.obsidian/app.json"), "{}");
  EXPECT_TRUE(fs::is_directory(k + "/vacia"));
  EXPECT_FALSE(Existe(k + "/.git"));
  EXPECT_FALSE(Existe(k + "/clientes/.git"));
  EXPECT_FALSE(Existe(k + "/enlace.md"));

  // Times and modes of the copies.
  struct stat st;
  ASSERT_EQ(::stat((k + "/quien-soy.md").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
  ASSERT_EQ(::stat((k + "/clientes/acme/perfil.md").c_str(), &st), 0);
  // The umask of 022 set above clears only the write bits of group and others. Neither 0644 nor
  // 0755 has them, so these modes do not depend on the umask of whoever runs the tests.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  ASSERT_EQ(::stat((k + "/clientes/acme").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);

  // The record: every regular file outside .git, by the fingerprint sha256sum gives.
  auto e = LeerEstado(entorno_.Estado);
  ASSERT_TRUE(e && e->Memoria);
  std::vector<std::string> claves;
  for (const auto& [relativa, huella] : e->Memoria->Archivos) {
    claves.push_back(relativa);
    EXPECT_EQ(huella, Sha256sum(k + "/" + relativa)) << relativa;
  }
  // Byte order puts ".obsidian" first, since the dot comes before the letters. The empty folder,
  // the link and the two ".git" files have no entry.
  EXPECT_EQ(claves, (std::vector<std::string>{".obsidian/app.json", "aprendizajes.md", "clientes/acme/perfil.md",
                                              "quien-soy.md"}));
  // This time was read back from the state file, so it also shows that fractions of a second
  // survive being saved.
  EXPECT_EQ(comun::tiempo::RFC3339Nano(e->Memoria->Cuando), "2031-03-05T09:15:02.25Z");
}

TEST_F(CopiarTest, NoPisaLoQueYaHayConOtraCosa) {
  Vieja();
  // The files in the way are all hidden: a visible one would count as memory, and the whole import
  // would be refused instead of this one file.
  Poner(entorno_.Carpeta + "/.obsidian/app.json", "{\"mio\":1}");
  Poner(vieja_ + "/.perfil.md", "oculto");
  // Holds the text of a template under a name that is not a template's. The text alone does not
  // make a file replaceable, so it must be kept.
  Poner(entorno_.Carpeta + "/.perfil.md", plantillas::DeUnaCarpetaNueva()["perfil.md"]);
  Poner(vieja_ + "/.iguales/x.md", "igual");
  Poner(entorno_.Carpeta + "/.iguales/x.md", "igual");
  struct timespec t[2] = {{1200000000, 0}, {1200000000, 0}};
  ::utimensat(AT_FDCWD, (entorno_.Carpeta + "/.iguales/x.md").c_str(), t, 0);

  const Traida r = TraerBien();
  EXPECT_EQ(r.NoCopiados, (std::vector<std::string>{".obsidian/app.json", ".perfil.md"}));
  EXPECT_EQ(Leer(entorno_.Carpeta + "/.obsidian/app.json"), "{\"mio\":1}");
  EXPECT_EQ(Leer(entorno_.Carpeta + "/.perfil.md"), plantillas::DeUnaCarpetaNueva()["perfil.md"]);
  // The fingerprint is that of the earlier folder's "{}", not of the file kept in the Kobrel
  // folder. Cambiados compares the earlier folder with its own state at the import, so this file
  // is not reported as changed.
  EXPECT_EQ(r.Archivos.at(".obsidian/app.json"), huellaDe("{}"));  // recorded all the same
  struct stat st;
  ASSERT_EQ(::stat((entorno_.Carpeta + "/.iguales/x.md").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1200000000);  // identical: not rewritten
}

TEST_F(CopiarTest, NuncaEscribeAtravesDeUnEnlace) {
  Vieja();
  const std::string fuera = raiz_ + "/fuera";
  Poner(fuera + "/nada", "");
  // Here the link stands in for a folder on the way to the file. The second link, below, stands
  // where the file itself would go.
  fs::create_symlink(fuera, entorno_.Carpeta + "/.obsidian");
  Poner(vieja_ + "/.oculto.md", "viejo");
  // The target does not exist. Opening this path for creation and following the link would make
  // "otro.md" outside the Kobrel folder, which is checked below.
  fs::create_symlink(fuera + "/otro.md", entorno_.Carpeta + "/.oculto.md");

  const Traida t = TraerBien();
  EXPECT_EQ(t.NoCopiados, (std::vector<std::string>{".obsidian/app.json", ".oculto.md"}));
  EXPECT_FALSE(Existe(fuera + "/app.json"));
  EXPECT_FALSE(Existe(fuera + "/otro.md"));
  EXPECT_TRUE(fs::is_symlink(entorno_.Carpeta + "/.oculto.md"));
}

// A pipe where a file would go holds other content: it is neither read
// (which would wait for a writer) nor written over.
TEST_F(CopiarTest, UnaTuberiaEnElSitioNoSeEsperaNiSePisa) {
  Vieja();
  Poner(vieja_ + "/.tubo.md", "viejo");
  ASSERT_TRUE(pruebas::Tuberia(entorno_.Carpeta + "/.tubo.md"));
  Traida t;
  ASSERT_TRUE(pruebas::TerminaSinEscritor(entorno_.Carpeta + "/.tubo.md", [&] { t = TraerBien(); }));
  EXPECT_EQ(t.NoCopiados, (std::vector<std::string>{".tubo.md"}));
  struct stat st;
  // lstat looks at the entry itself, so a link put in place of the pipe would not pass for it.
  ASSERT_EQ(::lstat((entorno_.Carpeta + "/.tubo.md").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// Three refusals in turn. The cause of each is removed before the next call, so that each sentence
// comes from its own check.
TEST_F(CopiarTest, Rechazos) {
  Poner(vieja_ + "/notas.md", "sin marcas");
  auto [t, fallo] = Traer(entorno_, vieja_);
  ASSERT_TRUE(fallo);
  EXPECT_EQ(fallo->Texto(), vieja_ + " ya no parece una memoria");

  Poner(vieja_ + "/quien-soy.md", "yo");
  Poner(vieja_ + "/grande.bin", "");
  // The sizes add up to 10 bytes in "notas.md", 2 in "quien-soy.md" and the limit minus 1 here: 11
  // bytes over the limit. truncate sets the length without writing a gigabyte of data.
  ASSERT_EQ(::truncate((vieja_ + "/grande.bin").c_str(), kLimiteDeBytes - 2 + 1), 0);
  std::tie(t, fallo) = Traer(entorno_, vieja_);
  ASSERT_TRUE(fallo);
  EXPECT_EQ(fallo->Texto(), vieja_ + " ocupa más de 1 GB, y no la copio");

  fs::remove(vieja_ + "/grande.bin");
  Poner(entorno_.Carpeta + "/perfil.md", "# Mi perfil, ya tocado\n");
  std::tie(t, fallo) = Traer(entorno_, vieja_);
  ASSERT_TRUE(fallo);
  EXPECT_EQ(fallo->Texto(), "tu carpeta de Kobrel ya tiene memoria, y no le junto otra");
  EXPECT_FALSE(Existe(entorno_.Carpeta + "/notas.md"));
  EXPECT_FALSE(Existe(entorno_.Estado));
}

TEST_F(CopiarTest, UnaCopiaQueNoSePuedeHacerNoApuntaNada) {
  Poner(vieja_ + "/quien-soy.md", "yo");
  Poner(vieja_ + "/b/x.md", "x");
  // A hidden file (so the folder still has no memory) where a folder of the copy must go.
  Poner(entorno_.Carpeta + "/.x", "");
  Poner(vieja_ + "/.x/y.md", "y");
  auto [t, fallo] = Traer(entorno_, vieja_);
  ASSERT_TRUE(fallo);
  EXPECT_EQ(fallo->Texto(), "no he podido crear la carpeta " + entorno_.Carpeta + "/.x: una parte del camino no es una carpeta");
  // A record left by a half-done import would let AlaPapelera treat the earlier folder as fully
  // copied.
  EXPECT_FALSE(Existe(entorno_.Estado));
  EXPECT_EQ(t.Origen, vieja_);
}

TEST_F(CopiarTest, LaPapeleraSoloSiNadaVisibleCambio) {
  Poner(vieja_ + "/quien-soy.md", "yo");
  for (const char* n : {"a", "b", "c", "d", "e", "f", "g"}) Poner(vieja_ + "/" + n + ".md", n);
  Poner(vieja_ + "/.obsidian/app.json", "{}");
  // Two vaults, the earlier folder and an unrelated one, so that the end of the test can tell
  // removing one entry from emptying the list.
  Poner(entorno_.Obsidian, R"({"vaults":{"v":{"path":")" + vieja_ + R"("},"k":{"path":"/k"}}})");
  TraerBien();

  // Hidden changes do not count; visible ones do, five named and the rest counted.
  Poner(vieja_ + "/.obsidian/app.json", "{\"otro\":1}");
  for (const char* n : {"a", "b", "c", "d", "e", "f"}) Poner(vieja_ + "/" + n + ".md", "cambiado");
  Poner(vieja_ + "/nuevo.md", "nuevo");
  // Cambiados reports the hidden file as well. Leaving hidden files out is done by AlaPapelera,
  // whose sentence below does not name it.
  auto cambiados = Cambiados(*LeerEstado(entorno_.Estado)->Memoria);
  ASSERT_TRUE(cambiados);
  EXPECT_EQ(*cambiados,
            (std::vector<std::string>{".obsidian/app.json", "a.md", "b.md", "c.md", "d.md", "e.md", "f.md", "nuevo.md"}));
  auto r = AlaPapelera(entorno_);
  ASSERT_FALSE(r);
  // Eight entries changed and one is hidden, which leaves seven: "a.md" to "e.md" are named, and
  // "f.md" and "nuevo.md" make up the "2 más".
  EXPECT_EQ(r.error().Texto(), "en " + vieja_ +
                                   " hay cosas que no están en tu carpeta de Kobrel: a.md, b.md, c.md, d.md, e.md, "
                                   "y 2 más. No la mando a la papelera");
  EXPECT_TRUE(sistema_->hechos.empty());

  // Undone (a deleted file is not noticed): it goes.
  for (const char* n : {"a", "b", "c", "d", "e", "f"}) Poner(vieja_ + "/" + n + ".md", n);
  fs::remove(vieja_ + "/nuevo.md");
  fs::remove(vieja_ + "/g.md");
  r = AlaPapelera(entorno_);
  ASSERT_TRUE(r) << r.error().Texto();
  EXPECT_EQ(*r, vieja_ + " está en la papelera, por si la necesitas.");
  EXPECT_EQ(sistema_->hechos, std::vector<std::string>{"papelera " + vieja_});
  EXPECT_EQ(LeerEstado(entorno_.Estado)->Memoria->Papelera, prueba::Fijo());
  // The earlier folder's vault leaves Obsidian's list and the other stays. This happens with
  // Obsidian closed; a later test covers it open.
  EXPECT_EQ(Leer(entorno_.Obsidian), R"({"vaults":{"k":{"path":"/k"}}})");

  r = AlaPapelera(entorno_);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Texto(), vieja_ + " ya se mandó a la papelera");
}

// Once the earlier folder, one around it or one inside it has become the
// Kobrel folder, it never goes to the Trash, however the path is written.
TEST_F(CopiarTest, LaPapeleraNoSeLlevaLaCarpetaDeKobrel) {
  Poner(vieja_ + "/quien-soy.md", "yo");
  TraerBien();
  fs::create_directories(vieja_ + "/sub");
  fs::create_directory_symlink(vieja_, raiz_ + "/enlace");
  fs::create_directory_symlink(raiz_ + "/casa", raiz_ + "/enlace-casa");
  const std::string es = vieja_ + " es ahora tu carpeta de Kobrel: no la mando a la papelera";
  // Both sentences repeat the Kobrel folder's path as it was configured, with its links and final
  // slashes, and not a cleaned form.
  auto guarda = [&](const std::string& c) {
    return vieja_ + " guarda dentro tu carpeta de Kobrel, " + c + ": no la mando a la papelera";
  };
  auto dentro = [&](const std::string& c) {
    return vieja_ + " está dentro de tu carpeta de Kobrel, " + c + ": no la mando a la papelera";
  };
  struct Caso {
    std::string carpeta, error;
  } casos[] = {
      {vieja_, es},
      {vieja_ + "//", es},
      {raiz_ + "/casa/./Asistente", es},
      {raiz_ + "/enlace", es},
      {raiz_ + "/enlace/", es},
      {raiz_ + "/casa/asistente", es},  // gone: compared by its path, in any letter case
      {vieja_ + "/sub", guarda(vieja_ + "/sub")},
      {raiz_ + "/enlace/sub/", guarda(raiz_ + "/enlace/sub/")},
      {vieja_ + "/no-esta", guarda(vieja_ + "/no-esta")},
      {raiz_ + "/casa", dentro(raiz_ + "/casa")},
      {raiz_ + "/enlace-casa", dentro(raiz_ + "/enlace-casa")},
      {"/", dentro("/")},
  };
  for (const Caso& c : casos) {
    // Only the environment changes, while the record keeps the destination of the import. The
    // check must therefore use the folder in use now.
    entorno_.Carpeta = c.carpeta;
    auto r = AlaPapelera(entorno_);
    ASSERT_FALSE(r) << c.carpeta;
    EXPECT_EQ(r.error().Texto(), c.error);
  }
  EXPECT_TRUE(sistema_->hechos.empty());
  EXPECT_TRUE(Existe(vieja_ + "/quien-soy.md"));
  EXPECT_FALSE(LeerEstado(entorno_.Estado)->Memoria->Papelera);

  // A Kobrel folder beside it, even one whose name starts the same, lets it go.
  entorno_.Carpeta = vieja_ + "-nueva";
  fs::create_directories(entorno_.Carpeta);
  // The empty "sub" made after the import is still there and does not stop this: a new folder
  // without files is not a change.
  auto r = AlaPapelera(entorno_);
  ASSERT_TRUE(r) << r.error().Texto();
  EXPECT_EQ(sistema_->hechos, std::vector<std::string>{"papelera " + vieja_});
}

TEST_F(CopiarTest, LoOcultoSeJuzgaDesdeLaCarpetaVieja) {
  // A hidden folder above the memory. If hidden names were looked for in the full path,
  // "quien-soy.md" would count as hidden and its change would not hold the folder back.
  vieja_ = raiz_ + "/.config/Asistente";
  Poner(vieja_ + "/quien-soy.md", "yo");
  TraerBien();
  Poner(vieja_ + "/quien-soy.md", "otro yo");
  auto r = AlaPapelera(entorno_);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Texto(), "en " + vieja_ +
                                   " hay cosas que no están en tu carpeta de Kobrel: quien-soy.md. No la mando a la "
                                   "papelera");
}

TEST_F(CopiarTest, LaPapeleraRechaza) {
  auto r = AlaPapelera(entorno_);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Texto(), "no se trajo ninguna memoria anterior");

  Vieja();
  TraerBien();
  r = AlaPapelera(entorno_);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Texto(),
            vieja_ + " es un repositorio de git, y su historial no se ha copiado: si ya no la quieres, bórrala tú");

  auto e = *LeerEstado(entorno_.Estado);
  // The ".git" folders are still on the disk, and clearing the recorded flag is enough to get past
  // the refusal. The decision rests on the record, not on a new look at the folder.
  e.Memoria->Git = false;
  ASSERT_TRUE(guardarEstado(entorno_.Estado, e));
  sistema_->falloEnPapelera = comun::Error("el Finder no la ha aceptado: false");
  r = AlaPapelera(entorno_);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Texto(), "no he podido mandar " + vieja_ + " a la papelera: el Finder no la ha aceptado: false");
  // The time is not recorded when the system fails, so a later attempt is not turned away as
  // already done.
  EXPECT_FALSE(LeerEstado(entorno_.Estado)->Memoria->Papelera);

  fs::remove_all(vieja_);
  r = AlaPapelera(entorno_);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Texto(), "no puedo mirar " + vieja_ + ": no existe");
}

TEST_F(CopiarTest, ConObsidianAbiertoLaBovedaSeQueda) {
  Poner(vieja_ + "/quien-soy.md", "yo");
  const std::string lista = R"({"vaults":{"v":{"path":")" + vieja_ + R"("}}})";
  Poner(entorno_.Obsidian, lista);
  TraerBien();
  sistema_->abiertos = {"obsidian"};
  ASSERT_TRUE(AlaPapelera(entorno_));
  // With Obsidian open the folder still goes to the Trash, but the list of vaults is left byte for
  // byte as it was.
  EXPECT_EQ(Leer(entorno_.Obsidian), lista);
}

// Runs as an unprivileged user (root reads every folder).
TEST_F(CopiarTest, UnaCarpetaIlegibleCuentaComoCambio) {
  KOBREL_COMO_NADIE();
  Poner(vieja_ + "/quien-soy.md", "yo");
  fs::create_directories(vieja_ + "/cerrada");
  TraerBien();
  ::chmod((vieja_ + "/cerrada").c_str(), 0);
  // The folder is closed only after the import has read it, and opened again before any assertion
  // can end the test, so that TearDown can clear it. The result is kept and checked afterwards.
  auto c = Cambiados(*LeerEstado(entorno_.Estado)->Memoria);
  ::chmod((vieja_ + "/cerrada").c_str(), 0755);
  ASSERT_TRUE(c);
  EXPECT_EQ(*c, std::vector<std::string>{vieja_ + "/cerrada"});
}

// Chains of folders far deeper than any person makes, one in sight and one
// hidden, walked on a thread with a small stack: the survey counts down to
// the walk's depth, the copy brings what lies within it and names the
// folder it leaves out, and that folder holds the earlier one back from the
// Trash, hidden or not.
TEST_F(CopiarTest, UnaCadenaSinFinSeCopiaHastaSuHonduraYNoVaALaPapelera) {
  const int maxima = static_cast<int>(carpeta::kProfundidadMaxima);
  const struct {
    int niveles;
    std::string dentro;  // where the chain starts, inside the earlier folder
    bool copiada;        // the note lies within the walk's depth
  } casos[] = {{2000, "", true}, {15000, ".oculta", false}};
  for (const auto& c : casos) {
    SCOPED_TRACE(c.niveles);
    const std::string n = std::to_string(c.niveles);
    // The number in the names gives each case its own folders. The state file is shared, so the
    // second import has to replace the first one's record.
    entorno_.Casa = raiz_ + "/casa" + n;
    entorno_.Carpeta = raiz_ + "/kobrel" + n;
    vieja_ = entorno_.Casa + "/Asistente";
    const std::string arriba = c.dentro.empty() ? "" : c.dentro + "/";
    Poner(vieja_ + "/quien-soy.md", "yo\n");
    fs::create_directories(vieja_ + "/" + arriba);
    // The note lies in the chain's level `maxima`: as deep as the walk reads
    // when the chain starts at the top.
    pruebas::HacerCadena(vieja_ + "/" + arriba, c.niveles, maxima, "cadena honda\n");
    std::string nivel = arriba + "hondo";
    // Starts at 2 because "hondo" is already level 1. If the limit were 3, the path would be
    // "hondo/c/c".
    for (int i = 2; i <= maxima; ++i) nivel += "/c";
    const std::string nota = nivel + "/nota.md";
    // The first folder past the limit. With a limit of 3 it is "hondo/c/c/c" in one case and
    // ".oculta/hondo/c/c" in the other, both four folders deep: ".oculta" uses up a level, so
    // there the note's own folder is left out.
    const std::string honda = c.dentro.empty() ? nivel + "/c" : nivel;

    pruebas::ConPila(512 * 1024, [&] {
      const std::vector<Memoria> memorias = buscarMemorias(entorno_);
      ASSERT_EQ(memorias.size(), 1u);
      // "quien-soy.md" counts in both cases, and the note only when it lies within the walk's
      // depth.
      EXPECT_EQ(memorias[0].Archivos, c.copiada ? 2 : 1);

      auto [t, fallo] = Traer(entorno_, vieja_);
      ASSERT_FALSE(fallo) << fallo->Texto();
      EXPECT_EQ(t.Hondas, std::vector<std::string>{honda});
      EXPECT_EQ(Existe(entorno_.Carpeta + "/" + nota), c.copiada);
      EXPECT_FALSE(Existe(entorno_.Carpeta + "/" + honda));
      auto estado = LeerEstado(entorno_.Estado);
      ASSERT_TRUE(estado && estado->Memoria);
      EXPECT_EQ(estado->Memoria->Archivos.size(), c.copiada ? 2u : 1u);

      auto cambiados = Cambiados(*estado->Memoria);
      ASSERT_TRUE(cambiados) << cambiados.error().Texto();
      // A folder that was not looked into is given by its full path, unlike changed files, which
      // are relative.
      EXPECT_EQ(*cambiados, std::vector<std::string>{vieja_ + "/" + honda});
      auto r = AlaPapelera(entorno_);
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().Texto(), "en " + vieja_ + " hay cosas que no están en tu carpeta de Kobrel: " + vieja_ + "/" +
                                       honda + ". No la mando a la papelera");
    });
    EXPECT_TRUE(sistema_->hechos.empty());
    // A failed ASSERT inside the lambda leaves just the lambda, so the chain is still taken down
    // here.
    pruebas::DeshacerCadena(vieja_ + "/" + arriba);
  }
}

}  // namespace
}  // namespace listo
