#include "comun/archivos.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "comun/descriptor.h"
#include "pruebas/temporal.h"
#include "pruebas/tuberia.h"

namespace comun::archivos {
namespace {

class LecturaEntera : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = pruebas::Carpeta("kobrel-archivos");
    ASSERT_FALSE(dir_.empty());
  }
  std::string Ruta(const std::string& nombre) const { return dir_ + "/" + nombre; }
  std::string dir_;
};

// What a whole-file read gives for each kind of thing at a path: the content
// of a regular file within the limit, and otherwise an error that says why,
// without waiting on a pipe or a device.
TEST_F(LecturaEntera, LoQueNoEsUnArchivoNormalSeRechaza) {
  ASSERT_TRUE(Escribir(Ruta("diez"), "0123456789", 0600));
  ASSERT_TRUE(Escribir(Ruta("vacio"), "", 0600));
  ASSERT_EQ(::mkdir(Ruta("carpeta").c_str(), 0700), 0);
  ASSERT_TRUE(pruebas::Tuberia(Ruta("tubo")));
  ASSERT_EQ(::symlink(Ruta("diez").c_str(), Ruta("enlace").c_str()), 0);
  const struct {
    std::string ruta;
    std::size_t maximo;
    int banderas;
    std::string datos;  // when it reads
    int numero;         // the system's error number when it fails
    std::string texto;
  } casos[] = {
      {Ruta("diez"), 10, 0, "0123456789", 0, ""},
      {Ruta("vacio"), 0, 0, "", 0, ""},
      {Ruta("enlace"), 10, 0, "0123456789", 0, ""},
      {Ruta("diez"), 9, 0, "", EFBIG, "no he podido leer " + Ruta("diez") + ": es demasiado grande"},
      {Ruta("enlace"), 10, O_NOFOLLOW, "", ELOOP, "no he podido abrir " + Ruta("enlace") + ": hay un enlace en el camino"},
      {Ruta("falta"), 10, 0, "", ENOENT, "no he podido abrir " + Ruta("falta") + ": no existe"},
      {Ruta("carpeta"), 10, 0, "", EISDIR, "no he podido leer " + Ruta("carpeta") + ": es una carpeta"},
      {Ruta("tubo"), 10, 0, "", EINVAL, "no he podido leer " + Ruta("tubo") + ": no es un archivo normal"},
      {"/dev/zero", 10, 0, "", EINVAL, "no he podido leer /dev/zero: no es un archivo normal"},
  };
  for (const auto& c : casos) {
    Resultado<std::string> r;
    ASSERT_TRUE(pruebas::TerminaSinEscritor(Ruta("tubo"), [&] { r = Leer(c.ruta, c.maximo, c.banderas); }))
        << c.ruta << " ha esperado a que alguien escribiera";
    if (c.numero == 0) {
      ASSERT_TRUE(r) << c.ruta << ": " << r.error().Texto();
      EXPECT_EQ(*r, c.datos);
      continue;
    }
    ASSERT_FALSE(r) << c.ruta;
    EXPECT_EQ(r.error().Numero(), c.numero) << c.ruta;
    EXPECT_EQ(r.error().Texto(), c.texto);
    EXPECT_EQ(r.error().Es(ErrNoEsArchivo), c.numero == EINVAL) << c.ruta;
  }
}

// The rest of a file from where it is open, through buffers that grow, and
// cut off past the limit even when the file says it is smaller.
TEST_F(LecturaEntera, LeerRestoDesdeDondeEsta) {
  std::string grande;
  for (int i = 0; grande.size() < 300000; ++i) grande += std::to_string(i) + ",";
  ASSERT_TRUE(Escribir(Ruta("grande"), grande, 0600));
  Descriptor fd(::open(Ruta("grande").c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(fd.valido());
  ASSERT_EQ(::lseek(fd.get(), 5, SEEK_SET), 5);
  auto r = LeerResto(fd.get(), "grande");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, grande.substr(5));

  ASSERT_EQ(::lseek(fd.get(), 0, SEEK_SET), 0);
  auto corto = LeerResto(fd.get(), "grande", grande.size() - 1);
  ASSERT_FALSE(corto);
  EXPECT_EQ(corto.error().Numero(), EFBIG);
  ASSERT_EQ(::lseek(fd.get(), 0, SEEK_SET), 0);
  auto justo = LeerResto(fd.get(), "grande", grande.size());
  ASSERT_TRUE(justo);
  EXPECT_EQ(justo->size(), grande.size());

  // /dev/zero never ends: the limit ends the read.
  Descriptor cero(::open("/dev/zero", O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(cero.valido());
  auto sinFin = LeerResto(cero.get(), "/dev/zero", 100000);
  ASSERT_FALSE(sinFin);
  EXPECT_EQ(sinFin.error().Numero(), EFBIG);

  // A failed read keeps the system's number, for callers that keep only it.
  Descriptor carpeta(::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(carpeta.valido());
  auto deCarpeta = LeerResto(carpeta.get(), dir_);
  ASSERT_FALSE(deCarpeta);
  EXPECT_EQ(deCarpeta.error().Numero(), EISDIR);
}

}  // namespace
}  // namespace comun::archivos
