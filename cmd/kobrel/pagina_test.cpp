// The page folder written out of the embedded page file set.
#include "cmd/kobrel/pagina.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "pruebas/carpeta/carpeta_temporal.h"

namespace kobrel {
namespace {

namespace fs = std::filesystem;

// Every file under `dir`, by relative path.
std::set<std::string> Archivos(const std::string& dir) {
  // Folders are left out of the set, so an empty one left behind does not upset a comparison, and
  // the order of the walk does not matter.
  std::set<std::string> todos;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_directory()) todos.insert(fs::relative(e.path(), dir).string());
  }
  return todos;
}

// A path that cannot be read gives time zero, since the structure starts zeroed and the result of
// stat is not looked at.
timespec Mtime(const std::string& ruta) {
  struct stat st {};
  ::stat(ruta.c_str(), &st);
  return st.st_mtim;
}

class Pagina : public ::testing::Test {
 protected:
  // Must stay first: members are initialised in the order they are declared, and dir_ is built
  // from its path.
  pruebas::CarpetaTemporal t_;
  std::string dir_ = t_.ruta() + "/ventana/pagina";
  // Holds the embedded pages alone. escribirPagina adds the look's files to a map of its own, so a
  // test of the whole folder has to add their names.
  std::map<std::string, std::string_view> contenido_ = contenidoDeLaPagina(kPagina);
};

TEST_F(Pagina, TheMapStripsExtensionAndSkipsTools) {
  // One entry for each case: "extension/webs/grok.json" loses its first 10 characters and becomes
  // "webs/grok.json", "herramientas/" is dropped, and "protocolo/" matches neither prefix and
  // keeps its whole path.
  const comun::Incrustado conjunto[] = {
      {"extension/panel.html", "p"}, {"extension/webs/grok.json", "g"},
      {"herramientas/icono/kobrel.svg", "svg"}, {"protocolo/marcas.js", "m"}};
  std::map<std::string, std::string_view> esperado = {{"panel.html", "p"}, {"webs/grok.json", "g"}, {"protocolo/marcas.js", "m"}};
  EXPECT_EQ(contenidoDeLaPagina(conjunto), esperado);
  EXPECT_TRUE(contenido_.contains("carpeta.js"));
  EXPECT_TRUE(contenido_.contains("webs/publicada.json"));
  EXPECT_TRUE(contenido_.contains("protocolo/entrevista.es.md"));
  EXPECT_FALSE(contenido_.contains("herramientas/icono/kobrel.svg"));
  // The function filters out nothing but "herramientas/", so this absence is a property of the
  // embedded set itself.
  EXPECT_FALSE(contenido_.contains("protocolo/entrevista.en.md"));
}

TEST_F(Pagina, WrittenWholeThenLeftAloneWhenUnchanged) {
  ASSERT_TRUE(escribirPagina(dir_).has_value());
  std::set<std::string> claves;
  for (const auto& [ruta, datos] : contenido_) {
    claves.insert(ruta);
    EXPECT_EQ(t_.Leer("ventana/pagina/" + ruta), datos) << ruta;
  }
  // The look's files beside them: five fonts and three licences (the two
  // sans fonts share one, and so do the two mono fonts).
  const std::set<std::string> generados = {
      "aspecto.css", "aspecto.json", "marca.svg", "letras/marcellus.ttf", "letras/plex_sans.ttf",
      "letras/plex_sans_medio.ttf", "letras/plex_mono.ttf", "letras/plex_mono_medio.ttf",
      "letras/marcellus-OFL.txt", "letras/ibm-plex-sans-OFL.txt", "letras/ibm-plex-mono-OFL.txt"};
  claves.insert(generados.begin(), generados.end());
  // Equality works both ways: a page that was not written and a file that should not be there both
  // fail here.
  EXPECT_EQ(Archivos(dir_), claves);
  // Checked apart because Archivos would not show an empty folder.
  EXPECT_FALSE(fs::exists(dir_ + "/herramientas"));
  EXPECT_NE(t_.Leer("ventana/pagina/marca.svg").find("<svg"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat((dir_ + "/webs").c_str(), &st), 0);
  // The exact modes hold under a umask that takes away none of these bits: 022 leaves 0755 and
  // 0644 as they are, while 077 would give 0700 and 0600.
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  ASSERT_EQ(::stat((dir_ + "/fondo.js").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  // A second run writes nothing: every time stays as an old one set here.
  for (const std::string& ruta : claves) {
    // Two days back, so that a rewrite, which would stamp the present time, shows even where the
    // file system keeps coarse times.
    fs::last_write_time(dir_ + "/" + ruta, fs::file_time_type::clock::now() - std::chrono::hours(48));
  }
  std::map<std::string, timespec> antes;
  // The times are read back instead of computed, because the file system may have rounded what was
  // set.
  for (const std::string& ruta : claves) antes[ruta] = Mtime(dir_ + "/" + ruta);
  ASSERT_TRUE(escribirPagina(dir_).has_value());
  for (const std::string& ruta : claves) {
    EXPECT_EQ(Mtime(dir_ + "/" + ruta).tv_sec, antes[ruta].tv_sec) << ruta;
    EXPECT_EQ(Mtime(dir_ + "/" + ruta).tv_nsec, antes[ruta].tv_nsec) << ruta;
  }
  EXPECT_EQ(Archivos(dir_), claves) << "nothing removed either";
}

TEST_F(Pagina, ChangedFilesRestoredExtraFilesGoFoldersStay) {
  ASSERT_TRUE(escribirPagina(dir_).has_value());
  t_.Escribir("ventana/pagina/puente.js", "otro contenido");
  std::string uno(contenido_.at("webs/grok.json"));
  // Flipping one bit keeps the length, so only a comparison of the bytes themselves can tell this
  // file from the right one.
  uno[0] = static_cast<char>(uno[0] ^ 1);
  t_.Escribir("ventana/pagina/webs/grok.json", uno);
  ::chmod((dir_ + "/puente.js").c_str(), 0600);
  t_.Escribir("ventana/pagina/webs/vieja.json", "{}");
  // This folder holds only generated files, so pruning must go by the completed map and not by the
  // embedded pages alone.
  t_.Escribir("ventana/pagina/letras/vieja.ttf", "x");
  fs::create_directories(dir_ + "/vacia");
  ASSERT_TRUE(escribirPagina(dir_).has_value());
  EXPECT_EQ(t_.Leer("ventana/pagina/puente.js"), contenido_.at("puente.js"));
  EXPECT_EQ(t_.Leer("ventana/pagina/webs/grok.json"), contenido_.at("webs/grok.json"));
  struct stat st {};
  ASSERT_EQ(::stat((dir_ + "/puente.js").c_str(), &st), 0);
  // The mode handed to open counts only when it creates the file; truncating an existing one
  // leaves 0600 alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "rewritten in place, its mode kept";
  EXPECT_FALSE(fs::exists(dir_ + "/webs/vieja.json"));
  EXPECT_FALSE(fs::exists(dir_ + "/letras/vieja.ttf"));
  EXPECT_TRUE(fs::is_directory(dir_ + "/letras"));
  // In no entry of the map, yet kept: Podar unlinks what is not a folder and only walks into the
  // rest.
  EXPECT_TRUE(fs::is_directory(dir_ + "/vacia"));
}

TEST_F(Pagina, LinksAreNeverFollowed) {
  ASSERT_TRUE(escribirPagina(dir_).has_value());
  // A link to a folder of precious files, one in place of a page file, one
  // in place of a page folder.
  t_.Escribir("fuera/valioso.txt", "mío");
  // Same relative path as a real page, so a write that went through the "webs" link would land on
  // this file.
  t_.Escribir("fuera/webs/grok.json", "mío también");
  fs::create_directory_symlink(t_.ruta() + "/fuera", dir_ + "/enlace");
  fs::remove(dir_ + "/fondo.js");
  // Igual opens with O_NOFOLLOW and so fails on the link; Escribir then unlinks it and creates a
  // regular file in its place.
  fs::create_symlink(t_.ruta() + "/fuera/valioso.txt", dir_ + "/fondo.js");
  fs::remove_all(dir_ + "/webs");
  // The link is a parent folder here, which is the case of CrearCarpetasDe: its lstat sees no
  // folder, so it unlinks the link and makes a real one.
  fs::create_directory_symlink(t_.ruta() + "/fuera/webs", dir_ + "/webs");
  ASSERT_TRUE(escribirPagina(dir_).has_value());
  // symlink_status looks at the link itself; a plain exists would answer for its target.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ + "/enlace")));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir_ + "/fondo.js")));
  EXPECT_EQ(t_.Leer("ventana/pagina/fondo.js"), contenido_.at("fondo.js"));
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(dir_ + "/webs")));
  EXPECT_EQ(t_.Leer("fuera/valioso.txt"), "mío");
  EXPECT_EQ(t_.Leer("fuera/webs/grok.json"), "mío también");
}

TEST_F(Pagina, TheFirstWriteErrorEndsItAndNothingIsPruned) {
  // A folder where a file belongs cannot be opened for writing, and Escribir does not remove
  // folders, so this entry is sure to fail.
  fs::create_directories(dir_ + "/carpeta.js");
  t_.Escribir("ventana/pagina/sobra.txt", "x");
  auto r = escribirPagina(dir_);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Texto(), "no he podido abrir " + dir_ + "/carpeta.js: es una carpeta");
  // Pruning starts only after every entry is in place, so a failed run leaves extra files. Entries
  // that sort before the failing one, such as "aspecto.css", have already been written.
  EXPECT_TRUE(fs::exists(dir_ + "/sobra.txt"));
}

}  // namespace
}  // namespace kobrel
