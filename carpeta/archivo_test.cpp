/*
 * Exercises the whole-file replace and read on real folders, together with the wording of the
 * errors a person gets to see. The replace tests call EscribirDeUnaVez, then check the target's
 * content and, in several cases, use Temporales to look for temporary files left behind. Failures
 * come from real conditions: a missing folder, a target that cannot be renamed over, a full disk
 * and a folder without write permission. The final test touches no files and only feeds sample
 * messages to EnTuCarpeta.
 */
#include "carpeta/archivo.h"
#include "carpeta/tu_carpeta.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "carpeta/candado.h"
#include "pruebas/carpeta/ayudas.h"

namespace carpeta {
namespace {

// Names in `carpeta` that look like a temporary file of the atomic replace.
int Temporales(const std::string& carpeta) {
  int n = 0;
  DIR* d = ::opendir(carpeta.c_str());
  while (dirent* e = ::readdir(d)) {
    const std::string nombre = e->d_name;
    // Adds 1 for a match and 0 otherwise. The test is looser than EsTemporal, which also wants a
    // non-empty tail of hexadecimal digits, so a leftover with an odd suffix still counts.
    n += nombre.starts_with(".") && nombre.find(".kobrel-") != std::string::npos;
  }
  ::closedir(d);
  return n;
}

// The old file's 0644 must not carry over to the new one. With umask 022 a file created as 0666
// would also end as 0644, so 0600 shows that the mode was asked for explicitly.
TEST(EscribirDeUnaVez, ReemplazaConModo0600) {
  ::umask(022);
  const std::string d = pruebas::CarpetaNueva();
  pruebas::Poner(d, "perfil.md", "viejo");
  ::chmod((d + "/perfil.md").c_str(), 0644);
  ASSERT_TRUE(EscribirDeUnaVez(d + "/perfil.md", "nuevo\n"));
  EXPECT_EQ(pruebas::Leer(d + "/perfil.md"), "nuevo\n");
  struct stat st;
  ASSERT_EQ(::stat((d + "/perfil.md").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(Temporales(d), 0);
  auto leido = LeerArchivo(d + "/perfil.md");
  ASSERT_TRUE(leido);
  EXPECT_EQ(*leido, "nuevo\n");
}

TEST(EscribirDeUnaVez, CarpetaQueNoExisteDaElErrorDeCrear) {
  const std::string d = pruebas::CarpetaNueva();
  auto r = EscribirDeUnaVez(d + "/no/x.md", "a");
  ASSERT_FALSE(r);
  // The full path appears because EscribirDeUnaVez rewrites only errors marked ErrAlRenombrar; a
  // failure to create the temporary file comes back as it was.
  EXPECT_EQ(r.error().Texto(), "no he podido guardar " + d + "/no/x.md: no existe");
  EXPECT_EQ(r.error().Numero(), ENOENT);
}

TEST(EscribirDeUnaVez, RenombrarQueSiempreFalla) {
  const std::string d = pruebas::CarpetaNueva();
  pruebas::Poner(d, "x.md/dentro", "intacto");  // a non-empty folder cannot be replaced
  // Writing the temporary file works and only the rename fails, so this call uses up its 21
  // attempts: 20 pauses of 50 ms, about one second.
  auto r = EscribirDeUnaVez(d + "/x.md", "a");
  ASSERT_FALSE(r);
  const std::string& t = r.error().Texto();
  ASSERT_NE(r.error().Causa(), nullptr);
  // Two layers: the cause keeps the full path, while the outer error names just "x.md". The errno
  // stays reachable through the outer one.
  EXPECT_EQ(r.error().Causa()->Texto(), "no he podido guardar " + d + "/x.md: " + comun::TextoDeErrno(EISDIR));
  EXPECT_EQ(t, "no he podido guardar x.md: " + comun::TextoDeErrno(r.error().Numero()));
  EXPECT_NE(r.error().Numero(), 0);
  EXPECT_EQ(Temporales(d), 0);
  EXPECT_EQ(pruebas::Leer(d + "/x.md/dentro"), "intacto");
}

TEST(EscribirDeUnaVez, DiscoLleno) {
  // The test runs in two passes. Without the variable it launches itself again and returns; with
  // it, the value is the folder where the small tmpfs is mounted.
  const char* lleno = std::getenv("KOBREL_DISCO_LLENO");
  if (lleno == nullptr) {
    // Run this test again inside a mount namespace with a 64 KiB tmpfs.
    const std::string d = pruebas::CarpetaNueva();
    // The mount exists only inside the new namespace, so the outer pass never sees it. `exec "$0"
    // "$@"` then runs whatever command follows the wrapper.
    const std::string envoltorio =
        "unshare -Urm sh -c 'mount -t tmpfs -o size=64k kobrel " + d + " && exec \"$0\" \"$@\"'";
    if (!pruebas::Puede("unshare -Urm true")) KOBREL_FALTA_PAR("unshare -Urm (un espacio de nombres de usuario para montar un tmpfs pequeño)");
    EXPECT_TRUE(pruebas::OtraVez(envoltorio, "EscribirDeUnaVez.DiscoLleno", "KOBREL_DISCO_LLENO=" + d));
    return;
  }
  const std::string d = lleno;
  pruebas::Poner(d, "aprendizajes.md", "- **2025-05-01** · viejo\n");
  // 256 KiB cannot fit in the 64 KiB tmpfs, while the short old file does. The write of the
  // temporary file fails before any rename, which is why the old content must survive.
  auto r = EscribirDeUnaVez(d + "/aprendizajes.md", std::string(256 * 1024, 'x'));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Numero(), ENOSPC) << r.error().Texto();
  EXPECT_EQ(NoSeGuarda("aprendizajes.md", r.error()).Texto(),
            "no he podido guardar aprendizajes.md: no queda sitio en el disco. Haz sitio y vuelve a intentarlo");
  EXPECT_EQ(pruebas::Leer(d + "/aprendizajes.md"), "- **2025-05-01** · viejo\n");
  EXPECT_EQ(Temporales(d), 0);
}

// Runs as an unprivileged user (root writes anywhere).
TEST(EscribirDeUnaVez, CarpetaDeSoloLectura) {
  KOBREL_COMO_NADIE();
  const std::string d = pruebas::CarpetaNueva();
  pruebas::Poner(d, "perfil.md", "viejo");
  ASSERT_EQ(::chmod(d.c_str(), 0555), 0);
  // The replace has to create a file in the folder, so the folder's 0555 stops it whatever the
  // mode of perfil.md. The mode is restored before the assertions, since a failed ASSERT returns
  // at once and would leave the folder read-only.
  auto r = EscribirDeUnaVez(d + "/perfil.md", "nuevo");
  ::chmod(d.c_str(), 0755);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Texto(), "no he podido guardar " + d + "/perfil.md: no tienes permiso");
  EXPECT_EQ(NoSeGuarda("perfil.md", r.error()).Texto(),
            "no he podido guardar perfil.md: no tengo permiso para escribir en tu carpeta. Mira que no esté en solo "
            "lectura");
  EXPECT_EQ(pruebas::Leer(d + "/perfil.md"), "viejo");
}

TEST(LeerArchivo, ErroresDelSistema) {
  const std::string d = pruebas::CarpetaNueva();
  auto r = LeerArchivo(d + "/no.md");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Numero(), ENOENT);
  EXPECT_EQ(r.error().Texto(), "no he podido abrir " + d + "/no.md: no existe");
  EXPECT_FALSE(Abrir(d + "/no.md"));
}

// What a person reads names the files of the memory folder relative to it.
TEST(EnTuCarpeta, RutasRelativas) {
  // Each case gives the folder, the message and what the person should read. They cover a folder
  // with a trailing slash, two paths in one message, the folder itself (shown as "tu carpeta"),
  // and paths that must stay whole: "/m/Kobrel2" merely shares a prefix with "/m/Kobrel", "/otra"
  // lies outside, and with "/" as the folder nothing is cut.
  const struct {
    const char* carpeta;
    const char* texto;
    const char* visto;
  } casos[] = {
      {"/m/Kobrel", "no he podido abrir /m/Kobrel/perfil-otro.md: no tienes permiso",
       "no he podido abrir perfil-otro.md: no tienes permiso"},
      {"/m/Kobrel/", "no he podido mover /m/Kobrel/.a.kobrel-1 a /m/Kobrel/a: está ocupado",
       "no he podido mover .a.kobrel-1 a a: está ocupado"},
      {"/m/Kobrel", "no he podido abrir /m/Kobrel: no existe", "no he podido abrir tu carpeta: no existe"},
      {"/m/Kobrel", "no he podido abrir /m/Kobrel2/x: no existe", "no he podido abrir /m/Kobrel2/x: no existe"},
      {"/m/Kobrel", "no he podido abrir /otra/x: no existe", "no he podido abrir /otra/x: no existe"},
      {"/", "no he podido abrir /x: no existe", "no he podido abrir /x: no existe"},
  };
  for (const auto& c : casos) {
    // EACCES is given to every case, even those whose text says something else, so the check below
    // shows that rewriting the text leaves the number alone.
    const comun::Error e = EnTuCarpeta(comun::Error::DelSistema(c.texto, EACCES), c.carpeta);
    EXPECT_EQ(e.Texto(), c.visto) << c.texto;
    EXPECT_EQ(e.Numero(), EACCES);
  }
}

}  // namespace
}  // namespace carpeta
