#include "pruebas/pares.h"
#include "dispositivos/dispositivos.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <filesystem>
#include <map>

#include "ajustes/ajustes.h"
#include "almacen/carpeta.h"
#include "almacen/direccion.h"
#include "almacen/s3.h"
#include "comun/hex.h"
#include "dispositivos/ayuda_test.h"
#include "dispositivos/estado.h"
#include "pruebas/almacen/procesos.h"
#include "pruebas/carpeta/carpeta_temporal.h"
#include "red/explicado.h"
#include "sincronizar/estado.h"

namespace {

using pruebas::Dispositivo;
using pruebas::Palabras;

const char kPerdido[] =
    "Este ordenador ha perdido el código de tu memoria: lo guardaba él, y ya no está. Tu carpeta sigue entera. Para "
    "seguir con tu memoria, escribe tus 12 palabras en «Tus dispositivos», «Ya la uso en otro dispositivo» (si está "
    "sincronizando, antes «Dejar de sincronizar»). Si no las tienes, pulsa otra vez «Activar en este dispositivo» "
    "para empezar con un código nuevo: la copia del almacén de antes ya no se podrá abrir.";

// A keychain whose reads and writes fail as told.
class LlaveroQueFalla : public llavero::Llavero {
 public:
  std::optional<std::string> guardado;
  std::optional<comun::Error> alLeer, alGuardar;
  int escrituras = 0;

  comun::Resultado<void> Borrar() override { return {}; }
  comun::Resultado<void> Guardar(const std::string& datos) override {
    ++escrituras;
    if (alGuardar) return std::unexpected(*alGuardar);
    guardado = datos;
    return {};
  }
  comun::Resultado<std::string> Leer() override {
    if (alLeer) return std::unexpected(*alLeer);
    if (!guardado) return std::unexpected(comun::Error(llavero::ErrNoHay.nombre, &llavero::ErrNoHay));
    return *guardado;
  }
};

const char kFormas[] =
    "La dirección del almacén empieza por https:// (o http://) si es un almacén S3, o es carpeta:/ruta/absoluta si "
    "es una carpeta de este ordenador.";

TEST(Direccion, SeComprueba) {
  const struct {
    std::string dada, limpia, error;
  } casos[] = {
      {"  https://almacen.es/cosa//  ", "https://almacen.es/cosa", ""},
      {"http://127.0.0.1:9000/", "http://127.0.0.1:9000", ""},
      {"carpeta:/Users/ana/Bóvedas", "carpeta:/Users/ana/Bóvedas", ""},
      // The kind of address in any letter case.
      {"HTTPS://Almacen.es/Cosa", "https://Almacen.es/Cosa", ""},
      {"Https://almacen.es", "https://almacen.es", ""},
      {"HTTP://127.0.0.1:9000", "http://127.0.0.1:9000", ""},
      {"Carpeta:/Users/ana", "carpeta:/Users/ana", ""},
      // This build names no default storage, so there is nothing to fall back on.
      {" \t ", "", kFormas},
      {"ftp://almacen.es", "", kFormas},
      {"almacen.es", "", kFormas},
      {"carpeta:bovedas", "", kFormas},
      {"carpeta:", "", kFormas},
      {"carpeta:~/bovedas", "", kFormas},
      // A password that cannot be told from the host, or too short to keep
      // out of the texts, is refused without being repeated.
      {"https://yo:ocho-car@almacen.es", "https://yo:ocho-car@almacen.es", ""},
      {"https://yo:siete-c@almacen.es", "",
       "La clave de la dirección del almacén es demasiado corta: usa una de 8 caracteres o más."},
      {"https://a@almacen.es", "",
       "La clave de la dirección del almacén es demasiado corta: usa una de 8 caracteres o más."},
      {"https://yo:pa/ss-secreta@almacen.es", "",
       "La clave de la dirección del almacén lleva «/», «?» o «#» tal cual: escríbelos como %2F, %3F y %23."},
      {"https://yo:pa%zzss-secreta@almacen.es", "",
       "La clave de la dirección del almacén lleva un «%» sin dos cifras hexadecimales detrás: escríbelo como %25."},
      {"https://yo:pa@ss-secreta@almacen.es", "",
       "La clave de la dirección del almacén lleva «@» tal cual: escríbelo como %40."},
      {"https://ana@casa.es:pass-secreta@almacen.es", "",
       "La clave de la dirección del almacén lleva «@» tal cual: escríbelo como %40."},
      {"https://yo:pa%40ss-secreta@almacen.es", "https://yo:pa%40ss-secreta@almacen.es", ""},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.dada);
    auto r = dispositivos::comprobarDireccion(c.dada);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << r.error().Texto();
      EXPECT_EQ(*r, c.limpia);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().Texto(), c.error);
    }
  }
}

TEST(Direccion, AlmacenDeCadaClase) {
  const boveda::Llaves llaves = boveda::Codigo{}.Llaves();
  auto carpeta = dispositivos::almacenDe("carpeta:/v/b", llaves);
  ASSERT_TRUE(carpeta);
  auto* c = dynamic_cast<almacen::Carpeta*>(carpeta->get());
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->Raiz, "/v/b/" + llaves.ID);

  auto s3 = dispositivos::almacenDe("https://almacen.es", llaves);
  ASSERT_TRUE(s3);
  auto* s = dynamic_cast<almacen::S3*>(s3->get());
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->Direccion, "https://almacen.es");
  EXPECT_EQ(s->Cubo, "kobrel");
  EXPECT_EQ(s->Region, "");
  EXPECT_EQ(s->Clave, llaves.ID);
  EXPECT_EQ(s->Secreto, llaves.Credencial);
  EXPECT_EQ(s->Prefijo, llaves.ID + "/");
  EXPECT_FALSE(s->Cliente);
  EXPECT_FALSE(s->Ahora);
}

TEST(NombreDelDispositivo, UsuarioEnMaquina) {
  const struct {
    const char *usuario, *maquina, *nombre;
  } casos[] = {
      {"ana", "Ana-Mac", "ana en Ana-Mac"}, {"", "Ana-Mac", "Ana-Mac"},         {"ana", "", "Kobrel"},
      {"CASA\\ana", "pc", "ana en pc"},     {"red/ana", "pc", "ana en pc"},
  };
  for (const auto& c : casos) EXPECT_EQ(dispositivos::nombreDe(c.usuario, c.maquina), c.nombre);
  EXPECT_FALSE(dispositivos::NombreDelDispositivo().empty());
}

class Codigo : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("KOBREL_AJUSTES", (t_.ruta() + "/ajustes.json").c_str(), 1); }
  pruebas::CarpetaTemporal t_;
  std::shared_ptr<LlaveroQueFalla> llavero_ = std::make_shared<LlaveroQueFalla>();
  dispositivos::App app_{.Llavero = llavero_};
};

TEST_F(Codigo, SeHaceUnaVezYLosAjustesGuardanSuBoveda) {
  auto c = app_.Codigo();
  ASSERT_TRUE(c) << c.error().Texto();
  ASSERT_TRUE(llavero_->guardado);
  EXPECT_EQ(*llavero_->guardado, std::string(c->Vista()));
  EXPECT_EQ(t_.Leer("ajustes.json"), "{\n  \"boveda\": \"" + c->Llaves().ID + "\"\n}\n");

  struct stat antes {}, despues {};
  ::stat((t_.ruta() + "/ajustes.json").c_str(), &antes);
  auto otra = app_.Codigo();
  ASSERT_TRUE(otra);
  EXPECT_EQ(*otra, *c);
  ::stat((t_.ruta() + "/ajustes.json").c_str(), &despues);
  EXPECT_EQ(antes.st_ino, despues.st_ino);  // not saved again
  EXPECT_EQ(llavero_->escrituras, 1);
}

TEST_F(Codigo, LoQueGuardaElLlavero) {
  const std::string actual(16, '\x01'), nuevo(16, '\x02');
  llavero_->guardado = actual + nuevo;
  auto c = app_.Codigo();
  ASSERT_TRUE(c);
  EXPECT_EQ(std::string(c->Vista()), actual);

  llavero_->guardado = std::string(20, '\x01');
  auto r = app_.Codigo();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Texto(), "el código guardado en el Administrador de credenciales no es de Kobrel");

  llavero_->alLeer = comun::Error("no puedo leer el código en el Llavero: exit status 1");
  r = app_.Codigo();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Texto(), "no puedo leer el código en el Llavero: exit status 1");

  // A code that cannot be stored is no code.
  ::unlink((t_.ruta() + "/ajustes.json").c_str());
  llavero_->alLeer.reset();
  llavero_->guardado.reset();
  llavero_->alGuardar = comun::Error("no puedo guardar el código en el Llavero: ");
  r = app_.Codigo();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Texto(), "no puedo guardar el código en el Llavero: ");
  EXPECT_EQ(t_.Leer("ajustes.json"), "<no existe>");
}

TEST_F(Codigo, UnCodigoPerdidoNoSeRehaceSoloYEmpezarDeNuevoHaceOtro) {
  const std::string ajustes =
      "{\n  \"carpeta\": \"/m\",\n  \"boveda\": \"aaaaaaaaaaaaaaaa\",\n  \"sincronizacion\": {\n    \"carpeta\": "
      "\"/m\",\n    \"almacen\": \"carpeta:/v\",\n    \"desde\": \"\"\n  }\n}\n";
  t_.Escribir("ajustes.json", ajustes);
  auto r = app_.Codigo();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Texto(), kPerdido);
  EXPECT_TRUE(dispositivos::CodigoPerdido(comun::Error::Envolver("x", r.error())));
  EXPECT_TRUE(comun::Error::Envolver("x", r.error()).Marcado("CodigoPerdido"));  // what the windows look for
  EXPECT_FALSE(dispositivos::CodigoPerdido(comun::Error(kPerdido)));
  EXPECT_EQ(t_.Leer("ajustes.json"), ajustes);
  EXPECT_EQ(llavero_->escrituras, 0);
  auto motor = app_.Motor();
  ASSERT_FALSE(motor);
  EXPECT_TRUE(dispositivos::CodigoPerdido(motor.error()));

  auto nuevo = app_.EmpezarDeNuevo();
  ASSERT_TRUE(nuevo) << nuevo.error().Texto();
  EXPECT_EQ(t_.Leer("ajustes.json"), "{\n  \"carpeta\": \"/m\",\n  \"boveda\": \"" + nuevo->Llaves().ID + "\"\n}\n");
  // With a code in the keychain, starting again changes nothing.
  auto otra = app_.EmpezarDeNuevo();
  ASSERT_TRUE(otra);
  EXPECT_EQ(*otra, *nuevo);
}

class Dispositivos : public ::testing::Test {
 protected:
  void SetUp() override { ::unsetenv("KOBREL_LLAVERO"); }
  pruebas::CarpetaTemporal t_;
  const comun::Contexto ctx_;
  std::string Boveda() const { return "carpeta:" + t_.ruta() + "/boveda"; }
};

TEST_F(Dispositivos, ActivarUnirseYDejarDeSincronizarSobreUnaCarpeta) {
  Dispositivo d1(t_, "d1"), d2(t_, "d2");
  d1.ConMemoria();
  const auto hora = comun::tiempo::DesdePartes(2026, 3, 1, 10, 0, 0, 3600);
  d1.Usar().Ahora = [&] { return hora; };
  auto p = d1.Usar().Activar(ctx_, Boveda() + "/");
  ASSERT_TRUE(p.resultado) << p.resultado.error().Texto();
  EXPECT_EQ(p.informe.Subidos, 1);
  auto codigo = d1.Usar().Codigo();
  ASSERT_TRUE(codigo);
  const std::string id = codigo->Llaves().ID;
  auto a = ajustes::Leer();
  ASSERT_TRUE(a && a->Sincronizacion);
  EXPECT_EQ(a->Boveda, id);
  EXPECT_EQ(a->Almacen, Boveda());
  EXPECT_EQ(a->Sincronizacion->Carpeta, d1.Memoria());
  EXPECT_EQ(a->Sincronizacion->Almacen, Boveda());
  EXPECT_EQ(comun::tiempo::LeerRFC3339(a->Sincronizacion->Desde).value(), hora);
  auto e = dispositivos::LeerEstado();
  ASSERT_TRUE(e && e->Ultima);
  EXPECT_TRUE(e->Ultima->Bien);
  EXPECT_EQ(e->Ultima->Dispositivos, std::vector<std::string>{"d1 (este)"});

  // Words that make no code change nothing.
  d2.ConMemoria();
  auto mal = d2.Usar().Unirse(ctx_, "hola que tal", Boveda());
  ASSERT_FALSE(mal.resultado);
  EXPECT_TRUE(mal.resultado.error().Es(boveda::ErrPalabras));
  EXPECT_EQ(d2.Leer("llave.txt"), "<no existe>");
  EXPECT_EQ(d2.Leer("ajustes.json"), "{\n  \"carpeta\": \"" + d2.Memoria() + "\"\n}\n");

  // The words of device 1 bring its files.
  d2.Escribir("perfil.md", "");
  p = d2.Usar().Unirse(ctx_, Palabras(*codigo), Boveda());
  ASSERT_TRUE(p.resultado) << p.resultado.error().Texto();
  EXPECT_EQ(d2.Leer("memoria/perfil.md"), "perfil de d1\n");
  EXPECT_EQ(d2.Leer("llave.txt"), comun::hex::Codificar(codigo->Vista()) + "\n");
  e = dispositivos::LeerEstado();
  ASSERT_TRUE(e && e->Ultima);
  EXPECT_EQ(e->Ultima->Dispositivos, (std::vector<std::string>{"d1", "d2 (este)"}));

  ASSERT_TRUE(d2.Usar().Desactivar());
  EXPECT_EQ(d2.Leer("sincronizacion/estado.json"), "<no existe>");
  EXPECT_EQ(d2.Leer("sincronizacion/visible.json"), "<no existe>");
  a = ajustes::Leer();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->Boveda, id);
  EXPECT_FALSE(a->Sincronizacion);
  EXPECT_NE(d2.Leer("llave.txt"), "<no existe>");
  auto motor = d2.Usar().Motor();
  ASSERT_FALSE(motor);
  EXPECT_EQ(motor.error().Texto(), "este dispositivo no sincroniza");
  EXPECT_TRUE(motor.error().Es(dispositivos::ErrNoSincroniza));
}

TEST_F(Dispositivos, FallosAlEmpezar) {
  Dispositivo d1(t_, "d1");
  // No memory folder: nothing of the sync is written.
  auto p = d1.Usar().Activar(ctx_, Boveda());
  ASSERT_FALSE(p.resultado);
  EXPECT_TRUE(p.resultado.error().Es(dispositivos::ErrSinCarpeta)) << p.resultado.error().Texto();
  auto a = ajustes::Leer();
  ASSERT_TRUE(a);
  EXPECT_FALSE(a->Sincronizacion);
  EXPECT_FALSE(a->Boveda.empty());
  EXPECT_FALSE(std::filesystem::exists(t_.ruta() + "/boveda")) << "ni la carpeta de la bóveda";

  // A vault that is not in the store, and one with no device yet: nothing
  // to join.
  d1.ConMemoria();
  auto otro = d1.Usar().Codigo();
  p = d1.Usar().Unirse(ctx_, Palabras(boveda::Codigo{}), Boveda());
  ASSERT_FALSE(p.resultado);
  EXPECT_EQ(p.resultado.error().Texto(),
            "En ese almacén no hay ninguna bóveda con estas palabras. Revísalas, y mira que el almacén sea el mismo que "
            "en el otro dispositivo.");
  EXPECT_TRUE(p.resultado.error().Es(almacen::ErrSinBoveda));
  ASSERT_TRUE(almacen::CrearCarpetaDeBoveda(Boveda(), boveda::Codigo{}.Llaves().ID));
  p = d1.Usar().Unirse(ctx_, Palabras(boveda::Codigo{}), Boveda());
  ASSERT_FALSE(p.resultado);
  EXPECT_EQ(p.resultado.error().Texto(), "Esa bóveda no tiene todavía ningún dispositivo: actívala primero en el otro.");
  EXPECT_EQ(d1.Usar().Codigo().value(), otro.value());

  p = d1.Usar().Activar(ctx_, "ftp://x");
  ASSERT_FALSE(p.resultado);
  EXPECT_EQ(p.resultado.error().Texto(), kFormas);
}

TEST_F(Dispositivos, PasarEsperaAlCandadoYSeRinde) {
  Dispositivo d1(t_, "d1");
  d1.ConMemoria();
  ASSERT_TRUE(d1.Usar().Activar(ctx_, Boveda()).resultado);
  auto [soltar, tomado] = carpeta::CandadoDe(d1.Dir() + "/sincronizacion/sincronizacion.candado", {});
  ASSERT_TRUE(tomado && soltar.Cerrado());
  auto p = d1.Usar().Pasar(ctx_, std::chrono::milliseconds(120));
  ASSERT_FALSE(p.resultado);
  EXPECT_TRUE(p.resultado.error().Es(dispositivos::ErrOcupada));
  EXPECT_EQ(p.resultado.error().Texto(),
            "la sincronización está ocupada en este dispositivo: vuelve a intentarlo en un momento");
  soltar();
  EXPECT_TRUE(d1.Usar().Pasar(ctx_, {}).resultado);
}

TEST(Turno, SinCarpetaDelDispositivoSeSigueSinCandado) {
  ::unsetenv("KOBREL_AJUSTES");
  ::unsetenv("HOME");
  auto [soltar, tomado] = dispositivos::turno({});
  EXPECT_TRUE(tomado);
  EXPECT_FALSE(soltar.Cerrado());
}

// The maker's storage service as the fake service plays it.
class ConServicio : public Dispositivos {
 protected:
  static pruebas::Par& Servicio(const std::vector<std::string>& extra) {
    static std::map<std::vector<std::string>, std::unique_ptr<pruebas::Par>> servicios;
    auto& p = servicios[extra];
    if (!p) p = std::make_unique<pruebas::Par>(pruebas::Servicio(extra), "puerto ");
    return *p;
  }
  // The service's address, or "" when it could not start (the caller ends
  // the test by the peer rule, naming why).
  std::string Direccion(const std::vector<std::string>& extra = {}) {
    pruebas::Par& p = Servicio(extra);
    return p.Listo() ? p.Base() : "";
  }
};

TEST_F(ConServicio, ActivarDaDeAltaYSondea) {
  const std::string dir = Direccion();
  if (dir.empty()) KOBREL_FALTA_PAR(Servicio({}).Razon());
  Dispositivo d1(t_, "d1"), d2(t_, "d2");
  d1.ConMemoria();
  auto p = d1.Usar().Activar(ctx_, dir);
  ASSERT_TRUE(p.resultado) << p.resultado.error().Texto();
  EXPECT_EQ(p.informe.Subidos, 1);
  auto codigo = d1.Usar().Codigo();

  d2.ConMemoria();
  p = d2.Usar().Unirse(ctx_, Palabras(*codigo), dir);
  ASSERT_TRUE(p.resultado) << p.resultado.error().Texto();
  EXPECT_EQ(d2.Leer("memoria/perfil.md"), "perfil de d1\n");

  // Words of a vault the service does not know.
  Dispositivo d3(t_, "d3");
  d3.ConMemoria();
  p = d3.Usar().Unirse(ctx_, Palabras(boveda::Codigo{}), dir);
  ASSERT_FALSE(p.resultado);
  EXPECT_EQ(p.resultado.error().Texto(),
            "En ese almacén no hay ninguna bóveda con estas palabras. Revísalas, y mira que el almacén sea el mismo "
            "que en el otro dispositivo.");
}

TEST_F(ConServicio, AltasRechazadasYHoraDesviada) {
  const std::string sinAltas = Direccion({"--sin-altas"});
  const std::string desviado = Direccion({"--desfase", "3600"});
  if (sinAltas.empty()) KOBREL_FALTA_PAR(Servicio({"--sin-altas"}).Razon());
  if (desviado.empty()) KOBREL_FALTA_PAR(Servicio({"--desfase", "3600"}).Razon());
  Dispositivo d1(t_, "d1");
  d1.ConMemoria();
  auto p = d1.Usar().Activar(ctx_, sinAltas);
  ASSERT_FALSE(p.resultado);
  EXPECT_EQ(p.resultado.error().Texto(), "Ese almacén no admite memorias nuevas.");
  EXPECT_TRUE(p.resultado.error().Es(almacen::ErrNoAdmite));

  p = d1.Usar().Activar(ctx_, desviado);
  ASSERT_FALSE(p.resultado);
  EXPECT_TRUE(p.resultado.error().Es(red::ErrHoraDesviada)) << p.resultado.error().Texto();
  EXPECT_TRUE(dispositivos::paraElResumen(p.resultado.error()).arreglar);
  EXPECT_FALSE(ajustes::Leer()->Sincronizacion);

  // Joining reports the clock as it is.
  p = d1.Usar().Unirse(ctx_, Palabras(boveda::Codigo{}), desviado);
  ASSERT_FALSE(p.resultado);
  EXPECT_TRUE(p.resultado.error().Es(red::ErrHoraDesviada)) << p.resultado.error().Texto();
}

}  // namespace
