/*
 * Exercises the local side of the sync engine against a real folder on disk: reading, scanning,
 * writing, preparing writes ahead, deleting, and judging paths. Each test starts with an empty
 * memory folder, a clock the test controls and a state whose fingerprint cache the engine fills as
 * it works. Files are dated relative to that clock, because the engine decides from a file's age
 * whether it has settled. A write or a deletion is given the reading taken earlier, or an empty
 * one for a path that held nothing, and is refused when the disk no longer matches it.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "pruebas/carpeta/carpeta_temporal.h"
#include "pruebas/otra_vez.h"
#include "pruebas/sincronizar/equipo.h"
#include "sincronizar/motor.h"

namespace sincronizar {
namespace {

namespace fs = std::filesystem;

class Local : public ::testing::Test {
 protected:
  void SetUp() override {
    m_.Carpeta = t_.ruta() + "/memoria";
    fs::create_directories(m_.Carpeta);
    // Reads the clock at each call rather than copying its value, so the engine's present is
    // whatever `reloj_` holds then.
    m_.Ahora = [this] { return reloj_.ahora; };
  }
  // Writes `rel` dated `segundos` from the clock (negative: in the past).
  void Escribir(const std::string& rel, std::string_view datos, std::int64_t segundos = -10) {
    t_.Escribir("memoria/" + rel, datos);
    // Dated after the content is written, since writing would leave the real time on the file,
    // which has nothing to do with `reloj_`.
    Fechar(rel, segundos);
  }
  void Fechar(const std::string& rel, std::int64_t segundos) {
    const timespec ts{static_cast<time_t>(reloj_.ahora.segundos + segundos), 0};
    const timespec dos[2] = {ts, ts};
    // A failed assertion here only leaves this helper: the test is marked failed but goes on
    // running.
    ASSERT_EQ(::utimensat(AT_FDCWD, (m_.Carpeta + "/" + rel).c_str(), dos, 0), 0);
  }

  pruebas::CarpetaTemporal t_;
  // Declared before `m_`, which reads it through `Ahora`: members are destroyed in reverse order,
  // so the clock outlives the engine.
  pruebas::Reloj reloj_;
  Motor m_;
  Estado e_;
};

TEST_F(Local, Estabilidad) {
  // The cases sit on both sides of each limit. With no quiet time asked, an age of 1 s is too
  // fresh and 2 s is enough; with 5 s asked, 3 s is not enough and 5 s is. A date ahead of the
  // clock counts as fresh at 59 s but as settled at 61 s.
  const struct {
    std::int64_t segundos;
    std::chrono::seconds quieto;
    bool estable;
  } casos[] = {
      {-1, std::chrono::seconds(0), false}, {-2, std::chrono::seconds(0), true},
      {-3, std::chrono::seconds(5), false}, {-5, std::chrono::seconds(5), true},
      {61, std::chrono::seconds(0), true},  {59, std::chrono::seconds(0), false},
      {600, std::chrono::seconds(0), true},
  };
  for (const auto& c : casos) {
    Escribir("a.md", "x", c.segundos);
    m_.Quieto = c.quieto;
    auto l = m_.leerLocal(e_, "a.md", false);
    ASSERT_TRUE(l);
    EXPECT_EQ(l->estable, c.estable) << c.segundos << " s, quieto " << c.quieto.count();
  }
  // A missing file is a successful reading, not an error, and it counts as settled. That is what
  // lets it be handed on to a write as "nothing was there".
  auto falta = m_.leerLocal(e_, "no/esta.md", false);
  ASSERT_TRUE(falta);
  EXPECT_FALSE(falta->existe);
  EXPECT_TRUE(falta->estable);
  EXPECT_EQ(falta->huella, "");
}

TEST_F(Local, EscanearDejaFueraLoQueNoEsDeLaMemoria) {
  Escribir("b.md", "b");
  Escribir("a/z.md", "z");
  Escribir("a.md", "a");
  Escribir(".oculta/x.md", "x");
  Escribir(".suelto", "x");
  // The link points to a note that is itself scanned, so it is left out for being a link and not
  // for where it leads.
  ASSERT_EQ(::symlink((m_.Carpeta + "/b.md").c_str(), (m_.Carpeta + "/enlace.md").c_str()), 0);
  // Opening a pipe for reading normally blocks until a writer appears, so a scan that opened this
  // one could hang here.
  ASSERT_EQ(::mkfifo((m_.Carpeta + "/tubo").c_str(), 0600), 0);
  t_.Escribir("memoria/mal\xff.md", "x");
  for (const auto& [nombre, largo] : {std::pair{"justo.bin", kMaximoArchivo}, {"grande.bin", kMaximoArchivo + 1}}) {
    const int fd = ::open((m_.Carpeta + "/" + nombre).c_str(), O_CREAT | O_WRONLY, 0644);
    // Sets the length without writing data. It also changes the file's date, so the dating has to
    // come afterwards.
    ASSERT_EQ(::ftruncate(fd, largo), 0);
    ::close(fd);
    Fechar(nombre, -10);
  }
  auto s = m_.escanear(e_);
  ASSERT_TRUE(s) << s.error().Texto();
  std::vector<std::string> rutas;
  for (const auto& [r, l] : s->archivos) rutas.push_back(r);
  // The order is by bytes: "a.md" comes before "a/z.md" because '.' (0x2E) sorts before '/'
  // (0x2F). The size limit itself is still accepted; one byte more goes to `grandes`.
  EXPECT_EQ(rutas, (std::vector<std::string>{"a.md", "a/z.md", "b.md", "justo.bin"}));
  EXPECT_EQ(s->grandes, std::vector<std::string>{"grande.bin"});
  EXPECT_EQ(s->leidos, 4);
  EXPECT_EQ(s->archivos["b.md"].huella, huellaDe("b"));
  // Empty content has a fingerprint of its own, unlike a missing file, whose fingerprint is "".
  EXPECT_EQ(huellaDe(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

  // Unchanged: nothing read. Touched: read again, same fingerprint.
  auto otra = m_.escanear(e_);
  EXPECT_EQ(otra->leidos, 0);
  EXPECT_EQ(otra->archivos["b.md"].huella, huellaDe("b"));
  // Only the date moves, from 10 to 5 seconds before the clock. That alone makes the scan read
  // this file again, while the other three still come from the cache.
  Fechar("b.md", -5);
  otra = m_.escanear(e_);
  EXPECT_EQ(otra->leidos, 1);
  EXPECT_EQ(otra->archivos["b.md"].huella, huellaDe("b"));
}

// The cache forgets what the scan no longer sees, even when it fails. Runs as
// an unprivileged user (root reads every folder).
TEST_F(Local, UnEscaneoFallidoOlvidaLoQueNoVe) {
  KOBREL_COMO_NADIE();
  Escribir("a.md", "a");
  Escribir("a/z.md", "z");
  Escribir("b.md", "b");
  auto s = m_.escanear(e_);
  ASSERT_TRUE(s) << s.error().Texto();
  // Without both entries in the cache at this point, the final checks would pass without proving
  // anything.
  ASSERT_TRUE(e_.Huellas.contains("a.md") && e_.Huellas.contains("a/z.md"));
  fs::remove(m_.Carpeta + "/a.md");
  ASSERT_EQ(::chmod((m_.Carpeta + "/a").c_str(), 0), 0);
  // The folder's mode is put back before any assertion can end the test, since a folder with mode
  // 0 cannot be listed or emptied.
  auto fallida = m_.escanear(e_);
  ::chmod((m_.Carpeta + "/a").c_str(), 0755);
  ASSERT_FALSE(fallida);
  EXPECT_EQ(fallida.error().Texto(), "no he podido abrir " + m_.Carpeta + "/a: no tienes permiso");
  EXPECT_FALSE(e_.Huellas.contains("a.md"));
  // This file is still on disk; it is forgotten because the scan could not see it.
  EXPECT_FALSE(e_.Huellas.contains("a/z.md"));
}

// A write that fails names the note the person knows, never the temporary
// file it was being written to. Runs as an unprivileged user (root writes
// in every folder).
TEST_F(Local, UnaEscrituraFallidaNombraLaNota) {
  KOBREL_COMO_NADIE();
  Escribir("solo/a.md", "antes");
  auto visto = m_.leerLocal(e_, "solo/a.md", true);
  ASSERT_TRUE(visto);
  // Mode 0555 still allows the note to be read and compared, but no entry can be created or
  // renamed in the folder.
  ASSERT_EQ(::chmod((m_.Carpeta + "/solo").c_str(), 0555), 0);
  auto r = m_.escribirLocal(e_, "solo/a.md", "de la bóveda", *visto, reloj_.ahora);
  ::chmod((m_.Carpeta + "/solo").c_str(), 0755);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Texto(), "no he podido guardar " + m_.Carpeta + "/solo/a.md: no tienes permiso");
  EXPECT_EQ(r.error().Numero(), EACCES);
  EXPECT_EQ(t_.Leer("memoria/solo/a.md"), "antes");
}

TEST_F(Local, EscribirNoPisaLoQueNoHaVisto) {
  Escribir("a.md", "antes");
  auto visto = m_.leerLocal(e_, "a.md", true);
  ASSERT_TRUE(visto);
  // The clock has not moved, so the edit carries the same date as the version that was read. The
  // modification time alone cannot tell them apart.
  Escribir("a.md", "editado por la persona");
  auto r = m_.escribirLocal(e_, "a.md", "de la bóveda", *visto, reloj_.ahora);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Es(ErrCambiando));
  EXPECT_EQ(r.error().Texto(), "el archivo está cambiando ahora mismo");
  EXPECT_EQ(t_.Leer("memoria/a.md"), "editado por la persona");
  // A file that appeared meanwhile is not overwritten either.
  auto nada = m_.leerLocal(e_, "nuevo.md", true);
  Escribir("nuevo.md", "recién hecho");
  EXPECT_FALSE(m_.escribirLocal(e_, "nuevo.md", "x", *nada, reloj_.ahora));
  // Deleting follows the same rule as writing: `visto` describes the earlier content, so the
  // edited file stays.
  EXPECT_FALSE(m_.borrarLocal(e_, "a.md", *visto));
  EXPECT_EQ(t_.Leer("memoria/a.md"), "editado por la persona");
}

TEST_F(Local, EscribirPoneHoraModoYCache) {
  const comun::tiempo::Instante hora{1700000000, 123456789, 0};
  // The empty reading says that nothing is expected at the path. The missing parent folders are
  // created on the way.
  ASSERT_TRUE(m_.escribirLocal(e_, "dentro/de/b.md", "hola", local{}, hora));
  struct stat st;
  ASSERT_EQ(::stat((m_.Carpeta + "/dentro/de/b.md").c_str(), &st), 0);
  EXPECT_EQ(t_.Leer("memoria/dentro/de/b.md"), "hola");
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_mtim.tv_sec, hora.segundos);
  EXPECT_EQ(st.st_mtim.tv_nsec, hora.nanos);
  EXPECT_EQ(st.st_atim.tv_nsec, hora.nanos);
  EXPECT_EQ(e_.Huellas["dentro/de/b.md"].Huella, huellaDe("hola"));
  // The cache keeps the date as a single count of nanoseconds: 1700000000 × 1000000000 +
  // 123456789.
  EXPECT_EQ(e_.Huellas["dentro/de/b.md"].Mod, 1700000000123456789);
  std::vector<std::string> restos;
  for (const auto& f : fs::recursive_directory_iterator(m_.Carpeta)) {
    if (f.path().filename().string().find(".kobrel-") != std::string::npos) restos.push_back(f.path());
  }
  EXPECT_TRUE(restos.empty());

  // Deleting: gone already is fine; the cache entry goes with the file.
  auto l = m_.leerLocal(e_, "dentro/de/b.md", false);
  ASSERT_TRUE(m_.borrarLocal(e_, "dentro/de/b.md", *l));
  EXPECT_FALSE(fs::exists(m_.Carpeta + "/dentro/de/b.md"));
  // Only the file goes; the folder it leaves empty stays.
  EXPECT_TRUE(fs::exists(m_.Carpeta + "/dentro/de"));
  EXPECT_FALSE(e_.Huellas.contains("dentro/de/b.md"));
  // `l` still says the file existed, yet finding it gone is accepted.
  EXPECT_TRUE(m_.borrarLocal(e_, "dentro/de/b.md", *l));
}

// The hidden temporary files of writes under the memory folder.
std::vector<fs::path> Temporales(const std::string& carpeta) {
  std::vector<fs::path> r;
  for (const auto& f : fs::recursive_directory_iterator(carpeta)) {
    if (f.path().filename().string().find(".kobrel-") != std::string::npos) r.push_back(f.path());
  }
  // Directory iteration has no defined order. Sorted, the temporary file of a.md comes first,
  // which the test below relies on.
  std::sort(r.begin(), r.end());
  return r;
}

// The inode number, or 0 if the path cannot be examined. A rename within a filesystem keeps it, so
// equal numbers show that a file was moved and not written again.
ino_t Nodo(const fs::path& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST_F(Local, LoEscritoDeAntemanoSoloSeUsaTalCual) {
  const comun::tiempo::Instante hora{1700000000, 5, 0};
  Escribir("b.md", "de aquí");
  const std::string a = "a.md", b = "b.md", c = "dentro/c.md", d = "d.md", e = "e.md";
  m_.preparar({{a, "a", hora}, {b, "b", hora}, {c, "c", hora}, {d, "d", hora}, {e, "e", hora}});
  // Only the paths that hold nothing, their folders made.
  auto temporales = Temporales(m_.Carpeta);
  // Five were asked for, but b.md already holds something, which leaves four.
  ASSERT_EQ(temporales.size(), 4u);
  EXPECT_EQ(t_.Leer("memoria/b.md"), "de aquí");

  // Taken as it is: the very file written ahead, renamed into place.
  const ino_t nodoDeA = Nodo(temporales[0]);
  ASSERT_EQ(temporales[0].filename().string().rfind(".a.md.kobrel-", 0), 0u);
  ASSERT_TRUE(m_.escribirLocal(e_, a, "a", local{}, hora));
  EXPECT_EQ(Nodo(m_.Carpeta + "/a.md"), nodoDeA);
  EXPECT_EQ(t_.Leer("memoria/a.md"), "a");
  struct stat st;
  ASSERT_EQ(::stat((m_.Carpeta + "/a.md").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, hora.segundos);
  EXPECT_EQ(st.st_mtim.tv_nsec, hora.nanos);
  EXPECT_EQ(e_.Huellas[a].Huella, huellaDe("a"));

  // Other content, or another time: written anew, the one ahead removed.
  ASSERT_TRUE(m_.escribirLocal(e_, c, "otro", local{}, hora));
  EXPECT_EQ(t_.Leer("memoria/dentro/c.md"), "otro");
  // A file put in the place of the one written ahead is not taken.
  for (const fs::path& p : Temporales(m_.Carpeta)) {
    if (p.filename().string().rfind(".e.md.kobrel-", 0) == 0) {
      t_.Escribir("memoria/otro", "puesto por otro");
      // The replacement has the expected temporary name but other content and another inode, so
      // the name is not enough for it to be taken.
      fs::rename(m_.Carpeta + "/otro", p);
    }
  }
  ASSERT_TRUE(m_.escribirLocal(e_, e, "e", local{}, hora));
  EXPECT_EQ(t_.Leer("memoria/e.md"), "e");
  // A file made meanwhile is not overwritten.
  Escribir("d.md", "recién hecho");
  auto r = m_.escribirLocal(e_, d, "d", local{}, hora);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Es(ErrCambiando));
  EXPECT_EQ(t_.Leer("memoria/d.md"), "recién hecho");

  // What was not taken goes.
  m_.descartarPreparados();
  EXPECT_EQ(Temporales(m_.Carpeta), std::vector<fs::path>{});
}

TEST_F(Local, RutasDeFuera) {
  const struct {
    // A `std::string` so that the case with a zero byte keeps its three bytes; as a C string it
    // would end after "a".
    std::string ruta;
    bool vale;
  } casos[] = {
      {"notas/lunes.md", true},  {"perfil.md", true},       {"ñandú/año.md", true},
      {"", false},               {"../x.md", false},        {"a/../x.md", false},
      {"/etc/x", false},         {"a//b.md", false},        {"a/.oculto", false},
      {".kobrel.candado", false}, {"a:b.md", false},       {"a\\b.md", false},
      {"a/", false},             {std::string("a\0b", 3), false}, {"mal\xff.md", false},
  };
  for (const auto& c : casos) EXPECT_EQ(rutaValida(c.ruta), c.vale) << c.ruta;

  // A link on the way is no way out of the folder.
  const std::string fuera = t_.ruta() + "/fuera";
  fs::create_directories(fuera);
  ASSERT_EQ(::symlink(fuera.c_str(), (m_.Carpeta + "/enlace").c_str()), 0);
  // The path has the same shape as the accepted "notas/lunes.md", so the refusal has to come from
  // looking at the disk.
  auto l = m_.leerLocal(e_, "enlace/x.md", true);
  ASSERT_FALSE(l);
  EXPECT_TRUE(l.error().Es(errRutaRechazada));
  auto r = m_.escribirLocal(e_, "enlace/x.md", "x", local{}, reloj_.ahora);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Es(errRutaRechazada));
  // The refused write left nothing behind the link, not even a temporary file.
  EXPECT_TRUE(fs::is_empty(fuera));
  // Nor is a file where a folder should be.
  Escribir("archivo", "x");
  EXPECT_TRUE(m_.escribirLocal(e_, "archivo/x.md", "x", local{}, reloj_.ahora).error().Es(errRutaRechazada));
}

TEST_F(Local, MismaCarpeta) {
  fs::create_directories(t_.ruta() + "/Memoria");
  fs::create_directories(t_.ruta() + "/memoria2");
  EXPECT_TRUE(mismaCarpeta(t_.ruta() + "/Memoria", t_.ruta() + "//Memoria/./"));
  // No folder "x" exists here, so asking the system to resolve this path as written would fail;
  // the ".." has to be worked out on the text first.
  EXPECT_TRUE(mismaCarpeta(t_.ruta() + "/Memoria", t_.ruta() + "/x/../Memoria"));
  // Missing: compared by name, without regard to case.
  EXPECT_TRUE(mismaCarpeta("/no/existe/Memoria", "/no/existe/memoria/"));
  EXPECT_FALSE(mismaCarpeta("/no/existe/Memoria", "/no/existe/otra"));
  // Both there: the same folder, or not, whatever the names.
  EXPECT_FALSE(mismaCarpeta(t_.ruta() + "/memoria", t_.ruta() + "/Memoria"));
  ASSERT_EQ(::symlink((t_.ruta() + "/Memoria").c_str(), (t_.ruta() + "/atajo").c_str()), 0);
  EXPECT_TRUE(mismaCarpeta(t_.ruta() + "/atajo", t_.ruta() + "/Memoria"));
}

}  // namespace
}  // namespace sincronizar
