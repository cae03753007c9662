/*
 * Checks the folder walk against folders built on disk: what inventariar lists and in what order,
 * which roots fail and with what text, and how an unreadable folder is reported. The last test
 * compares two routes: archivosOrdenados gives the reference list, and encontrar, ElCliente and
 * estaEnLaLista must agree with it for every root and name tried. The fixtures need a file system
 * that tells letter case apart.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "carpeta/carpeta.h"
#include "carpeta/lista.h"
#include "carpeta/perfiles.h"
#include "pruebas/carpeta/ayudas.h"

namespace carpeta {
namespace {

using Lista = std::vector<std::string>;

TEST(Inventario, OrdenDelRecorridoYLoQueDejaFuera) {
  const std::string d = pruebas::CarpetaNueva();
  for (const char* r : {"perfil.md", ".kobrel.candado", ".obsidian/app.json", "bitacora/2025-05.md",
                        "bitacora/sub/x.md", "a/x.md", "a-b.md", ".x.md.kobrel-123", "Z.md"}) {
    pruebas::Poner(d, r, "x");
  }
  // Links and pipes must appear in neither list. Were `otra` followed, the files of bitacora would
  // be listed a second time, as otra/2025-05.md and otra/sub/x.md.
  ASSERT_EQ(::symlink((d + "/perfil.md").c_str(), (d + "/enlace.md").c_str()), 0);
  ASSERT_EQ(::symlink((d + "/bitacora").c_str(), (d + "/otra").c_str()), 0);
  ASSERT_EQ(::mkfifo((d + "/tuberia.md").c_str(), 0644), 0);
  ::mkdir((d + "/vacia").c_str(), 0755);

  auto inv = inventariar(d);
  ASSERT_TRUE(inv) << inv.error().Texto();
  // Walk order: "a/x.md" comes before "a-b.md" here, though not when sorted.
  EXPECT_EQ(inv->archivos, (Lista{"Z.md", "a/x.md", "a-b.md", "bitacora/2025-05.md", "bitacora/sub/x.md",
                                  "perfil.md"}));
  EXPECT_EQ(inv->carpetas, (Lista{"a", "bitacora", "bitacora/sub", "vacia"}));
  EXPECT_TRUE(inv->ilegibles.empty());

  // '-' is 0x2D and '/' is 0x2F, so comparing whole paths puts a-b.md before a/x.md, while the
  // walk compares only the names a and a-b.md inside one folder.
  auto ordenados = archivosOrdenados(d);
  ASSERT_TRUE(ordenados);
  EXPECT_EQ(*ordenados, (Lista{"Z.md", "a-b.md", "a/x.md", "bitacora/2025-05.md", "bitacora/sub/x.md",
                               "perfil.md"}));
}

TEST(Inventario, Raices) {
  const std::string d = pruebas::CarpetaNueva();
  auto vacia = inventariar(d);
  ASSERT_TRUE(vacia);
  EXPECT_TRUE(vacia->archivos.empty() && vacia->carpetas.empty() && vacia->ilegibles.empty());

  // A missing root is an error because lstat fails on it; a root that exists but is a regular file
  // gives an empty inventory and no error.
  auto falta = inventariar(d + "/no");
  ASSERT_FALSE(falta);
  EXPECT_EQ(falta.error().Texto(), "no he podido mirar " + d + "/no: no existe");

  pruebas::Poner(d, "archivo.md", "x");
  auto archivo = inventariar(d + "/archivo.md");
  ASSERT_TRUE(archivo);
  EXPECT_TRUE(archivo->archivos.empty());

  // A hidden root is walked like any other; a root behind a link is resolved.
  pruebas::Poner(d, ".memoria/perfil.md", "x");
  pruebas::Poner(d, ".memoria/.git/config", "x");
  auto oculta = inventariar(d + "/.memoria");
  ASSERT_TRUE(oculta);
  EXPECT_EQ(oculta->archivos, (Lista{"perfil.md"}));
  ASSERT_EQ(::symlink((d + "/.memoria").c_str(), (d + "/enlace").c_str()), 0);
  auto enlazada = inventariar(d + "/enlace");
  ASSERT_TRUE(enlazada);
  EXPECT_EQ(enlazada->archivos, (Lista{"perfil.md"}));
}

// Runs as an unprivileged user (root reads any folder).
TEST(Inventario, CarpetaIlegible) {
  KOBREL_COMO_NADIE();
  const std::string d = pruebas::CarpetaNueva();
  pruebas::Poner(d, "privado/secreto.md", "x");
  pruebas::Poner(d, "privado/sub/y.md", "x");
  pruebas::Poner(d, "z.md", "x");
  ASSERT_EQ(::chmod((d + "/privado").c_str(), 0), 0);
  auto inv = inventariar(d);
  ASSERT_TRUE(inv);
  EXPECT_EQ(inv->archivos, (Lista{"z.md"}));
  // `privado` stands in both lists: it is recorded as a folder when seen and as unreadable when
  // listing it fails, and the walk still reaches z.md.
  EXPECT_EQ(inv->carpetas, (Lista{"privado"}));
  EXPECT_EQ(inv->ilegibles, (Lista{"privado"}));

  // With mode 0 the root still passes lstat, which needs permission only on the folders above it,
  // and fails at open; hence an error instead of an entry in ilegibles. At the end the root must
  // get its mode back before privado can be reached.
  ASSERT_EQ(::chmod(d.c_str(), 0), 0);
  auto raiz = inventariar(d);
  ASSERT_FALSE(raiz);
  EXPECT_EQ(raiz.error().Texto(), "no he podido abrir " + d + ": no tienes permiso");
  ::chmod(d.c_str(), 0700);
  ::chmod((d + "/privado").c_str(), 0700);
}

// Finding a file or a client from the root's listing, and telling whether a
// path is listed from the folders on its way, give what the whole walk gives:
// copies at the root in either letter case, copies below, hidden folders,
// links, a root that is itself a link, names whose lower case differs from
// their caseless match ("ſ" matches "s" only in upper case).
TEST(Inventario, LaRaizSolaDaLoMismoQueElRecorrido) {
  const std::string d = pruebas::CarpetaNueva();
  // For perfil.md the root holds two copies, and the lower-case one wins as the last in byte
  // order. Both spellings of perfil-beta.md lie below the root, so that name must fail as
  // ambiguous. perfil-delta.md is a folder, so it must not be taken for a file.
  for (const char* r : {"perfil.md", "Perfil.md", "a/perfil.md", "aprendizajes.md", "x/aprendizajes.md",
                        "y/Aprendizajes.md", "perfil-acme.md", "c/perfil-acme.md", "c/perfil-beta.md",
                        "d/Perfil-Beta.md", "PERFIL-GAMMA.md", "perfil-\xC5\xBF.md", "e/perfil-s.md",
                        ".oculta/perfil-delta.md", "perfil-delta.md/x.md", "f/g/h.md", "quien-soy.md"}) {
    pruebas::Poner(d, r, "x");
  }
  ASSERT_EQ(::symlink((d + "/a").c_str(), (d + "/enlace").c_str()), 0);
  ASSERT_EQ(::symlink((d + "/perfil.md").c_str(), (d + "/perfil-eps.md").c_str()), 0);
  const std::string enlace = d + "-enlace";
  ASSERT_EQ(::symlink(d.c_str(), enlace.c_str()), 0);

  for (const std::string& raiz : {d, enlace, d + "/f", d + "/quien-soy.md", d + "/no-esta"}) {
    auto lista = archivosOrdenados(raiz);
    for (const char* nombre : {"perfil.md", "PERFIL.MD", "aprendizajes.md", "quien-soy.md", "h.md", "nada.md",
                               "perfil-acme.md", "perfil-beta.md"}) {
      auto rapido = encontrar(raiz, nombre);
      // encontrar gets nothing from a root it cannot list and then walks it, so the error must
      // carry the walk's own text.
      if (!lista) {
        ASSERT_FALSE(rapido) << raiz;
        EXPECT_EQ(rapido.error().Texto(), lista.error().Texto());
        continue;
      }
      auto lento = entre(*lista, nombre);
      ASSERT_EQ(rapido.has_value(), lento.has_value()) << raiz << " " << nombre;
      if (rapido) {
        EXPECT_EQ(*rapido, *lento) << raiz << " " << nombre;
      } else {
        EXPECT_EQ(rapido.error().Texto(), lento.error().Texto());
      }
    }
    for (const char* nombre : {"acme", "Beta", "gamma", "s", "\xC5\xBF", "delta", "eps", "nadie", ""}) {
      auto rapido = ElCliente(raiz, nombre);
      if (!lista) {
        ASSERT_FALSE(rapido);
        continue;
      }
      const std::vector<Cliente> todos = clientesEntre(*lista);
      const std::string slug = NombreDeCliente(nombre);
      auto lento = std::find_if(todos.begin(), todos.end(), [&](const Cliente& c) { return c.Nombre == slug; });
      // A name whose slug comes out empty must find no client, whatever the list holds.
      ASSERT_EQ(rapido.has_value(), lento != todos.end() && !slug.empty()) << raiz << " " << nombre;
      if (rapido) {
        EXPECT_EQ(*rapido, *lento);
      } else {
        EXPECT_TRUE(rapido.error().Es(NoEsCliente)) << rapido.error().Texto();
      }
    }
    // Matching is exact here, unlike in encontrar, so PERFIL.md is not listed. A spelling the
    // system would open is refused too: a//perfil.md passes `a` as a folder and then meets an
    // empty part. g/h.md is listed only when the root is f.
    for (const char* ruta : {"perfil.md", "Perfil.md", "PERFIL.md", "a/perfil.md", "f/g/h.md", "f/g", "f",
                             "enlace/perfil.md", "perfil-eps.md", ".oculta/perfil-delta.md", "perfil-delta.md/x.md",
                             "./perfil.md", "a//perfil.md", "/perfil.md", "a/", "", "../perfil.md", "g/h.md"}) {
      auto rapido = estaEnLaLista(raiz, ruta);
      if (!lista) {
        ASSERT_FALSE(rapido);
        EXPECT_EQ(rapido.error().Texto(), lista.error().Texto());
        continue;
      }
      ASSERT_TRUE(rapido) << rapido.error().Texto();
      EXPECT_EQ(*rapido, std::find(lista->begin(), lista->end(), ruta) != lista->end()) << raiz << " " << ruta;
    }
  }
  ::unlink(enlace.c_str());
}


}  // namespace
}  // namespace carpeta
