// Entries that no device wrote, left in a folder store by hand, by another
// program or by a file-sync client: the store lists what it can without
// walking into depths or following links, refuses each odd entry as a fault
// of that entry alone (ErrDelObjeto) without reading it, and goes on
// serving the rest.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "almacen/carpeta.h"
#include "comun/descriptor.h"
#include "pruebas/almacen/entradas.h"
#include "pruebas/otra_vez.h"
#include "pruebas/temporal.h"

namespace almacen {
namespace {

namespace fs = std::filesystem;
using pruebas::Anidadas;
using pruebas::BorrarAnidadas;
using pruebas::Disperso;

constexpr int kHondas = 2100;

void Archivo(const std::string& ruta, const std::string& datos, mode_t modo = 0600) {
  fs::create_directories(fs::path(ruta).parent_path());
  comun::Descriptor fd(::open(ruta.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, modo));
  ASSERT_TRUE(fd.valido()) << ruta;
  ASSERT_EQ(::write(fd.get(), datos.data(), datos.size()), static_cast<ssize_t>(datos.size()));
}

std::vector<std::string> Nombres(const std::vector<Objeto>& objetos) {
  std::vector<std::string> n;
  for (const Objeto& o : objetos) n.push_back(o.Nombre);
  return n;
}

TEST(CarpetaConEntradasAjenas, SeListanSinHondurasYCadaUnaFallaSola) {
  // Unreadable files need a user that is not root.
  KOBREL_COMO_NADIE();
  const std::string base = pruebas::Carpeta("kobrel-ajenas");
  ASSERT_FALSE(base.empty());
  Carpeta c(base + "/boveda");
  ASSERT_TRUE(c.Crear().has_value());
  const comun::Contexto ctx;
  const std::string d1 = c.Raiz + "/cambios/d1/";

  Archivo(d1 + "000000000001", "uno");
  ASSERT_TRUE(c.Poner(ctx, "cambios/d1/000000000002", "dos").has_value());
  ASSERT_EQ(::mkfifo((d1 + "000000000090").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", d1 + "000000000091");
  ASSERT_TRUE(Disperso(d1 + "000000000092", (off_t{11} << 30) / 10));  // 1.1 GiB
  fs::create_directories(base + "/otra");
  Archivo(base + "/otra/000000000001", "fuera de la bóveda");
  fs::create_directory_symlink(base + "/otra", d1 + "000000000093");
  ASSERT_TRUE(Anidadas(d1 + "000000000094", kHondas));
  ASSERT_TRUE(Disperso(d1 + "000000000095", off_t{1} << 30, 0));  // 1 GiB, unreadable
  Archivo(d1 + "000000000096", "nadie lo lee", 0);
  ASSERT_TRUE(Disperso(d1 + "000000000097", off_t{300} << 20));  // 300 MiB
  Archivo(d1 + "+00000000001", "con signo");
  Archivo(d1 + "\xff\xfe", "no es UTF-8");
  Archivo(c.Raiz + "/cambios/a+b/000000000001", std::string(200, '\x01'));
  Archivo(c.Raiz + "/cambios/d1 (1)/000000000001", "copia de un cliente de sincronización");
  Archivo(c.Raiz + "/fotos/a+b/000000000001_d1-1", "foto");
  fs::create_directory_symlink(base + "/otra", c.Raiz + "/cambios/d3");
  ASSERT_TRUE(Anidadas(c.Raiz + "/cambios/d4", kHondas));
  fs::create_directories(c.Raiz + "/cambios/d5");
  ASSERT_EQ(::chmod((c.Raiz + "/cambios/d5").c_str(), 0555), 0);
  fs::create_directories(c.Raiz + "/cambios/d6");
  Archivo(c.Raiz + "/cambios/d6/000000000001", "tras una carpeta cerrada");
  ASSERT_EQ(::chmod((c.Raiz + "/cambios/d6").c_str(), 0), 0);

  // The device folders: a link to a folder is none.
  std::vector<std::string> carpetas;
  ASSERT_TRUE(c.Carpetas(ctx, "cambios/", carpetas).has_value());
  EXPECT_EQ(carpetas, (std::vector<std::string>{"cambios/a+b/", "cambios/d1 (1)/", "cambios/d1/", "cambios/d4/",
                                                "cambios/d5/", "cambios/d6/"}));

  // One device's objects: every entry once, nothing from deeper down.
  std::vector<Objeto> objetos;
  auto r = c.Listar(ctx, "cambios/d1/", "", objetos);
  ASSERT_TRUE(r.has_value()) << r.error().Texto();
  const std::vector<std::string> esperados = {
      "cambios/d1/+00000000001", "cambios/d1/000000000001", "cambios/d1/000000000002", "cambios/d1/000000000090",
      "cambios/d1/000000000091", "cambios/d1/000000000092", "cambios/d1/000000000093", "cambios/d1/000000000094",
      "cambios/d1/000000000095", "cambios/d1/000000000096", "cambios/d1/000000000097", "cambios/d1/\xff\xfe"};
  EXPECT_EQ(Nombres(objetos), esperados);
  objetos.clear();
  ASSERT_TRUE(c.Listar(ctx, "cambios/d1/", "cambios/d1/000000000093", objetos).has_value());
  EXPECT_EQ(objetos.size(), 5u);
  objetos.clear();
  ASSERT_TRUE(c.Listar(ctx, "cambios/d3/", "", objetos).has_value()) << "un enlace no se recorre";
  EXPECT_TRUE(objetos.empty());
  ASSERT_TRUE(c.Listar(ctx, "cambios/d6/", "", objetos).has_value()) << "una carpeta cerrada no para la lista";
  EXPECT_TRUE(objetos.empty());

  // The whole vault: the deep folders count once each, at the level where
  // an object lies; what cannot be entered is an entry of its own.
  objetos.clear();
  ASSERT_TRUE(c.Listar(ctx, "", "", objetos).has_value());
  const auto todos = Nombres(objetos);
  for (const char* n : {"cambios/d3", "cambios/d4/a", "cambios/d6", "fotos/a+b/000000000001_d1-1",
                        "cambios/a+b/000000000001", "cambios/d1 (1)/000000000001"}) {
    EXPECT_EQ(std::count(todos.begin(), todos.end(), n), 1) << n;
  }
  EXPECT_EQ(todos.size(), esperados.size() + 6);

  // Fetching: the plain objects as they are; each odd entry a fault of its
  // own, never read.
  EXPECT_EQ(c.Traer(ctx, "cambios/d1/000000000001").value_or(""), "uno");
  EXPECT_EQ(c.Traer(ctx, "cambios/d1/000000000002").value_or(""), "dos");
  const struct {
    std::string nombre, causa;
  } ajenas[] = {
      {"cambios/d1/000000000090", "no es un archivo normal"},
      {"cambios/d1/000000000091", "es un enlace, o hay uno en el camino"},
      {"cambios/d1/000000000092", "es demasiado grande"},
      {"cambios/d1/000000000093", "es un enlace, o hay uno en el camino"},
      {"cambios/d1/000000000094", "es una carpeta"},
      {"cambios/d1/000000000095", "es demasiado grande"},
      {"cambios/d1/000000000096", "no tienes permiso"},
      {"cambios/d1/000000000097", "es demasiado grande"},
      {"cambios/d3/000000000001", "es un enlace, o hay uno en el camino"},
      {"cambios/d4/a", "es una carpeta"},
      {"cambios/d6/000000000001", "no tienes permiso"},
      {"cambios/d1 (1)/000000000001", ""},
      {"cambios/d1/+00000000001", ""},
      {"cambios/d1/\xff\xfe", ""},
      {"cambios/a+b/000000000001", ""},
      {"fotos/a+b/000000000001_d1-1", ""},
  };
  for (const auto& a : ajenas) {
    SCOPED_TRACE(a.nombre);
    auto t = c.Traer(ctx, a.nombre);
    ASSERT_FALSE(t.has_value());
    EXPECT_TRUE(t.error().Es(ErrDelObjeto)) << t.error().Texto();
    const std::string texto = a.causa.empty() ? "nombre de objeto que no vale: " + a.nombre
                                              : "no he podido leer " + a.nombre + " del almacén: " + a.causa;
    EXPECT_EQ(t.error().Texto(), texto);
  }
  auto falta = c.Traer(ctx, "cambios/d1/000000000003");
  ASSERT_FALSE(falta.has_value());
  EXPECT_TRUE(falta.error().Es(ErrNoEsta));

  // Writing through a device folder that is a link is refused, and nothing
  // lands where it leads; the failure names the object, never the files the
  // store places it with.
  auto puesto = c.Poner(ctx, "cambios/d3/000000000002", "x");
  ASSERT_FALSE(puesto.has_value());
  EXPECT_EQ(puesto.error().Texto(),
            "no he podido guardar cambios/d3/000000000002 en el almacén: es un enlace, o hay uno en el camino");
  EXPECT_FALSE(fs::exists(base + "/otra/000000000002"));
  puesto = c.Poner(ctx, "cambios/d5/000000000001", "x");
  ASSERT_FALSE(puesto.has_value());
  EXPECT_EQ(puesto.error().Texto(), "no he podido guardar cambios/d5/000000000001 en el almacén: no tienes permiso");

  // Nothing above was read whole: far below what one 300 MiB read takes.
  struct rusage uso {};
  ASSERT_EQ(::getrusage(RUSAGE_SELF, &uso), 0);
  EXPECT_LT(uso.ru_maxrss, 200 * 1024) << "KiB en su punto más alto";

  for (const std::string& hondo : {d1 + "000000000094", c.Raiz + "/cambios/d4"}) {
    comun::Descriptor dir(::open(hondo.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    BorrarAnidadas(dir.get());
  }
  ::chmod((c.Raiz + "/cambios/d5").c_str(), 0755);
  ::chmod((c.Raiz + "/cambios/d6").c_str(), 0755);
  fs::remove_all(base);
}

TEST(CarpetaConEntradasAjenas, UnaListaLargaAtiendeAlContexto) {
  const std::string base = pruebas::Carpeta("kobrel-ajenas");
  Carpeta c(base + "/boveda");
  ASSERT_TRUE(c.Crear().has_value());
  for (int i = 0; i < 200; ++i) Archivo(c.Raiz + "/cambios/d1/" + std::to_string(100000000000 + i), "x");
  comun::Contexto ctx;
  ctx.Cancelar();
  std::vector<Objeto> objetos;
  auto r = c.Listar(ctx, "cambios/", "", objetos);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().Es(comun::ErrCancelado));
  EXPECT_TRUE(c.Listar(comun::Contexto(), "cambios/", "", objetos).has_value());
  fs::remove_all(base);
}

}  // namespace
}  // namespace almacen
