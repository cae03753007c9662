// One suite of store behaviours run against every store: the folder store,
// the S3 client on moto's S3 server, and the S3 client on the fake storage
// service (which checks signatures, keeps objects write-once, pages its
// lists by 7 and freezes and moves vaults).
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>

#include "almacen/carpeta.h"
#include "almacen/s3.h"
#include "pruebas/almacen/procesos.h"
#include "red/explicado.h"
#include "pruebas/pares.h"
#include "pruebas/temporal.h"

namespace almacen {
namespace {

// Runs the same assertions against whichever store the test parameter picks. SetUp builds that
// store under a fresh random id and leaves it in banco_ with two flags for what its storage can
// do; the tests then reach it through A(), and the moving test also casts it to Mudable. The two
// server processes are static and shared by the tests of a run, so the random id is what keeps one
// test's objects out of another's lists.
enum class Tipo { kCarpeta, kMoto, kServicio };

// The defaults fit the folder store and the storage service, whose cases set only almacen; the
// moto case fills in all three fields.
struct Banco {
  std::unique_ptr<Almacen> almacen;
  bool unaVez = true;    // the storage refuses a second write of a name
  bool mudable = true;   // it freezes and moves vaults
};

std::string Aleatorio() {
  static std::mt19937 azar(std::random_device{}());
  // Exactly 32 letters, so the remainder by 32 reaches each of them and never the closing zero: a
  // draw of 37 gives index 5, an 'f'.
  static const char kLetras[] = "abcdefghijklmnopqrstuvwxyz234567";
  std::string s;
  for (int i = 0; i < 16; ++i) s += kLetras[azar() % 32];
  return s;
}

pruebas::Par& Moto() {
  // Port 0 lets the system pick a free port, so runs side by side do not collide; the address is
  // known only once the server is up. Being a local static, the object is built on the first call
  // and shared afterwards.
  static pruebas::Par par({"moto_server", "-H", "127.0.0.1", "-p", "0"}, "Running on http://127.0.0.1:");
  return par;
}

pruebas::Par& Servicio() {
  static pruebas::Par par(pruebas::Servicio(), "puerto ");
  return par;
}

// The id is both key id and prefix, as in Para. The closing slash of the prefix keeps an id from
// matching a longer one that starts with the same letters.
std::unique_ptr<S3> ClienteS3(const std::string& base, const std::string& id, const std::string& secreto) {
  auto s3 = std::make_unique<S3>();
  s3->Direccion = base + "/";
  s3->Cubo = "kobrel";
  s3->Clave = id;
  s3->Secreto = secreto;
  s3->Prefijo = id + "/";
  return s3;
}

class Conformidad : public ::testing::TestWithParam<Tipo> {
 protected:
  void SetUp() override {
    const std::string id = Aleatorio();
    switch (GetParam()) {
      case Tipo::kCarpeta: {
        carpeta_ = pruebas::Carpeta("kobrel-almacen");
        auto carpeta = std::make_unique<Carpeta>(carpeta_ + "/" + id);
        // The folder store does not make its own folder when it is used, so it must exist before
        // the first test step.
        ASSERT_TRUE(carpeta->Crear().has_value());
        banco_.almacen = std::move(carpeta);
        break;
      }
      case Tipo::kMoto: {
        KOBREL_REQUIERE_PAR(Moto().Listo(), Moto().Razon());
        auto s3 = ClienteS3(Moto().Base(), id, "secreto-" + id);
        // The bucket outlives each test, so it is made once per process. The flag is set only
        // after the request succeeded, so a failed attempt is tried again by the next moto test.
        static bool cubo = false;
        if (!cubo) {
          auto r = s3->Pedir({}, "PUT", "", {}, {}, std::string_view(), 65536);
          ASSERT_TRUE(r.has_value()) << r.error().Texto();
          cubo = true;
        }
        banco_ = {std::move(s3), true, false};
        break;
      }
      case Tipo::kServicio: {
        KOBREL_REQUIERE_PAR(Servicio().Listo(), Servicio().Razon());
        // The vault is registered with the same id and secret that the client below signs with, so
        // this has to come first.
        auto alta = CrearBoveda({}, Servicio().Base(), id, "secreto-" + id);
        ASSERT_TRUE(alta.has_value()) << alta.error().Texto();
        banco_.almacen = ClienteS3(Servicio().Base(), id, "secreto-" + id);
        break;
      }
    }
  }
  void TearDown() override {
    // Only the folder case sets carpeta_; for the servers there is nothing on disk to remove.
    if (!carpeta_.empty()) std::filesystem::remove_all(carpeta_);
  }

  const Almacen& A() { return *banco_.almacen; }

  std::vector<std::string> Nombres(std::string_view prefijo, std::string_view despues) {
    std::vector<Objeto> objetos;
    auto r = A().Listar(ctx_, prefijo, despues, objetos);
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function returning
    // a vector cannot do.
    EXPECT_TRUE(r.has_value()) << r.error().Texto();
    std::vector<std::string> nombres;
    for (const Objeto& o : objetos) nombres.push_back(o.Nombre);
    return nombres;
  }

  comun::Contexto ctx_;
  Banco banco_;
  std::string carpeta_;
};

TEST_P(Conformidad, EscribeUnaVezYLee) {
  const std::string nombre = "cambios/d1/000000000001";
  ASSERT_TRUE(A().Poner(ctx_, nombre, "hola").has_value());
  auto traido = A().Traer(ctx_, nombre);
  ASSERT_TRUE(traido.has_value()) << traido.error().Texto();
  EXPECT_EQ(*traido, "hola");

  // The second write must fail and also leave the first bytes in place, hence the fetch after it.
  if (banco_.unaVez) {
    auto otra = A().Poner(ctx_, nombre, "adiós");
    ASSERT_FALSE(otra.has_value());
    EXPECT_TRUE(otra.error().Es(ErrYaHay));
    EXPECT_EQ(otra.error().Texto(), "ya hay un objeto con ese nombre en el almacén");
    EXPECT_EQ(A().Traer(ctx_, nombre).value_or(""), "hola");
  }

  ASSERT_TRUE(A().Poner(ctx_, "dispositivos/vacio", "").has_value());
  // The fallback "x" tells a failed fetch apart from an object that is there and empty.
  EXPECT_EQ(A().Traer(ctx_, "dispositivos/vacio").value_or("x"), "");
  // Every byte value once, so a store that stops at a zero byte or alters line ends or high bytes
  // is caught.
  std::string binario(256, '\0');
  for (int i = 0; i < 256; ++i) binario[i] = static_cast<char>(i);
  ASSERT_TRUE(A().Poner(ctx_, "fotos/b", binario).has_value());
  EXPECT_EQ(A().Traer(ctx_, "fotos/b").value_or(""), binario);

  auto falta = A().Traer(ctx_, "cambios/d1/000000000002");
  ASSERT_FALSE(falta.has_value());
  EXPECT_TRUE(falta.error().Es(ErrNoEsta));
  EXPECT_EQ(falta.error().Texto(), "ese objeto no está en el almacén");

  for (const char* malo : {"", "a//b", "/a", "a/", ".a", "a/../b", "a b", "ñ", "a\\b"}) {
    SCOPED_TRACE(malo);
    auto r = A().Poner(ctx_, malo, "x");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Texto(), std::string("nombre de objeto que no vale: ") + malo);
    // Fetching one is a fault of that entry alone: the store goes on.
    auto t = A().Traer(ctx_, malo);
    ASSERT_FALSE(t.has_value());
    EXPECT_EQ(t.error().Texto(), std::string("nombre de objeto que no vale: ") + malo);
    EXPECT_TRUE(t.error().Es(ErrDelObjeto));
    EXPECT_FALSE(r.error().Es(ErrDelObjeto)) << "lo que este dispositivo escribe no se salta";
  }
}

TEST_P(Conformidad, ListaEnOrdenAtravesDePaginas) {
  // Written out of order; 16 objects of one device, so the fake service
  // needs three pages.
  std::vector<std::string> esperados;
  // Each body is n bytes long, which lets the size check further down tell the objects apart.
  for (int n : {9, 3, 16, 1, 12, 5, 7, 14, 2, 10, 4, 15, 6, 11, 8, 13}) {
    char nombre[64];
    // Padding to 12 digits makes byte order equal number order; unpadded, "10" would sort before
    // "9".
    std::snprintf(nombre, sizeof nombre, "cambios/d1/%012d", n);
    ASSERT_TRUE(A().Poner(ctx_, nombre, std::string(n, 'x')).has_value());
  }
  for (int n = 1; n <= 16; ++n) {
    char nombre[64];
    std::snprintf(nombre, sizeof nombre, "cambios/d1/%012d", n);
    esperados.push_back(nombre);
  }
  ASSERT_TRUE(A().Poner(ctx_, "cambios/d2/000000000001", "y").has_value());
  ASSERT_TRUE(A().Poner(ctx_, "cambios/d10/000000000001", "y").has_value());
  ASSERT_TRUE(A().Poner(ctx_, "fotos/d1/000000000001_d1-1", "z").has_value());

  // The slash that ends the prefix keeps "cambios/d10/" out of the list of "cambios/d1/".
  EXPECT_EQ(Nombres("cambios/d1/", ""), esperados);
  // The start name itself is left out: after esperados[1], number 2, come numbers 3 to 16.
  EXPECT_EQ(Nombres("cambios/d1/", esperados[1]), std::vector<std::string>(esperados.begin() + 2, esperados.end()));
  EXPECT_EQ(Nombres("cambios/d1/", esperados.back()), std::vector<std::string>{});
  EXPECT_EQ(Nombres("nada/", ""), std::vector<std::string>{});
  // Names compare byte by byte, so d10 comes before d2 and only d2 is left after it.
  EXPECT_EQ(Nombres("cambios/", "cambios/d10/000000000001"), std::vector<std::string>{"cambios/d2/000000000001"});
  // 16 objects of d1, plus one each under d2, d10 and fotos.
  EXPECT_EQ(Nombres("", "").size(), 19u);

  std::vector<Objeto> objetos;
  ASSERT_TRUE(A().Listar(ctx_, "cambios/d1/", "", objetos).has_value());
  ASSERT_EQ(objetos.size(), 16u);
  // Index 11 is the twelfth name, whose body was written with 12 bytes.
  EXPECT_EQ(objetos[11].Tamano, 12);

  std::vector<std::string> carpetas;
  ASSERT_TRUE(A().Carpetas(ctx_, "cambios/", carpetas).has_value());
  // Each folder comes once however many objects it holds, with its whole path. "d1/" precedes
  // "d10/" because '/' sorts before '0'.
  EXPECT_EQ(carpetas, (std::vector<std::string>{"cambios/d1/", "cambios/d10/", "cambios/d2/"}));
  carpetas.clear();
  ASSERT_TRUE(A().Carpetas(ctx_, "nada/", carpetas).has_value());
  EXPECT_TRUE(carpetas.empty());
}

// Freezing and moving a vault: only the stores that do it (not moto).
class Mudanza : public Conformidad {};

// The steps build on each other: write, freeze, move. A frozen vault refuses writes but still
// reads and lists; a moved one refuses those too.
TEST_P(Mudanza, CongelarYMudar) {
  ASSERT_TRUE(banco_.mudable);
  const auto* m = dynamic_cast<const Mudable*>(&A());
  ASSERT_NE(m, nullptr);
  ASSERT_TRUE(A().Poner(ctx_, "cambios/d1/000000000001", "hola").has_value());

  ASSERT_TRUE(m->Congelar(ctx_, "nueva").has_value());
  auto congelada = A().Poner(ctx_, "cambios/d1/000000000002", "x");
  ASSERT_FALSE(congelada.has_value());
  EXPECT_TRUE(congelada.error().Es(ErrCongelada));
  EXPECT_EQ(congelada.error().Texto(),
            "se está cambiando el código de tu memoria desde otro dispositivo: lo de aquí espera en tu carpeta, y en "
            "cuanto acabe, este dispositivo te pedirá las palabras nuevas");
  EXPECT_EQ(A().Traer(ctx_, "cambios/d1/000000000001").value_or(""), "hola");
  EXPECT_EQ(Nombres("cambios/", "").size(), 1u);
  // Freezing again for the same destination succeeds, so the step can be repeated; a different
  // destination is refused.
  EXPECT_TRUE(m->Congelar(ctx_, "nueva").has_value());
  auto otra = m->Congelar(ctx_, "otra");
  ASSERT_FALSE(otra.has_value());
  EXPECT_TRUE(otra.error().Es(red::ErrExplicado));
  EXPECT_TRUE(otra.error().Texto().starts_with("tu almacén no deja cambiar el código: ")) << otra.error().Texto();

  ASSERT_TRUE(m->Mudar(ctx_, "nueva").has_value());
  const comun::tiempo::Fecha hoy = comun::tiempo::Partes(comun::tiempo::EnLocal(comun::tiempo::Ahora()));
  char dia[16];
  std::snprintf(dia, sizeof dia, " el %02d/%02d ", hoy.dia, hoy.mes);
  const std::string texto = std::string("el código de tu memoria se cambió") + dia +
                            "desde otro dispositivo, y este todavía no tiene el nuevo: si es tuyo, escribe las "
                            "palabras nuevas en «Tus dispositivos». Tu carpeta sigue entera aquí";
  std::vector<Objeto> objetos;
  std::vector<std::string> carpetas;
  // The elements of a braced list run in the order written, all after the move. Traer is checked
  // apart below because its result carries a string and does not fit this array.
  const comun::Resultado<void> resultados[] = {
      A().Poner(ctx_, "cambios/d1/000000000003", "x"),
      A().Listar(ctx_, "cambios/", "", objetos),
      A().Carpetas(ctx_, "cambios/", carpetas),
      m->Congelar(ctx_, "otra"),
      m->Mudar(ctx_, "otra"),
  };
  for (const auto& r : resultados) {
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().Es(ErrMudada));
    EXPECT_EQ(r.error().Texto(), texto);
    ASSERT_TRUE(MudadaDe(r.error()).has_value());
    EXPECT_TRUE(MudadaDe(r.error())->hora.has_value());
  }
  auto traer = A().Traer(ctx_, "cambios/d1/000000000001");
  ASSERT_FALSE(traer.has_value());
  EXPECT_TRUE(traer.error().Es(ErrMudada));
  // Even after the move, both steps still succeed for the destination already chosen; only "otra"
  // got the moved error above.
  EXPECT_TRUE(m->Congelar(ctx_, "nueva").has_value());
  EXPECT_TRUE(m->Mudar(ctx_, "nueva").has_value());
}

// The returned text becomes part of the test's name, so it must be unique per store and hold only
// letters, digits or underscores.
std::string NombreDelBanco(const ::testing::TestParamInfo<Tipo>& info) {
  switch (info.param) {
    case Tipo::kCarpeta: return "Carpeta";
    case Tipo::kMoto: return "Moto";
    default: return "Servicio";
  }
}

INSTANTIATE_TEST_SUITE_P(Almacenes, Conformidad, ::testing::Values(Tipo::kCarpeta, Tipo::kMoto, Tipo::kServicio),
                         NombreDelBanco);
// Mudanza reuses the fixture but is a suite of its own: it runs only its own test, and leaving
// kMoto out here takes nothing from Conformidad.
INSTANTIATE_TEST_SUITE_P(Almacenes, Mudanza, ::testing::Values(Tipo::kCarpeta, Tipo::kServicio), NombreDelBanco);

}  // namespace
}  // namespace almacen
