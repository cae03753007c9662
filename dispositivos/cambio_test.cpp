// A code change from start to end, resumed after stops, lost to another
// device, and followed on the other devices.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "pruebas/pares.h"

#include "ajustes/ajustes.h"
#include "almacen/direccion.h"
#include "comun/hex.h"
#include "dispositivos/ayuda_test.h"
#include "dispositivos/estado.h"
#include "pruebas/almacen/procesos.h"
#include "pruebas/carpeta/cadena.h"
#include "pruebas/otra_vez.h"
#include "sincronizar/estado.h"

namespace {

using pruebas::Dispositivo;
using pruebas::Palabras;

// A keychain file whose writes of one code alone fail while `fallar` holds.
class LlaveroQueFalla : public llavero::Archivo {
 public:
  using Archivo::Archivo;
  bool fallar = true;
  comun::Resultado<void> Guardar(const std::string& datos) override {
    if (fallar && datos.size() == 16) return comun::Falla("no puedo guardar el código en el Llavero: ");
    return Archivo::Guardar(datos);
  }
};

class Cambio : public ::testing::Test {
 protected:
  // Two devices syncing one vault at `direccion`.
  void Empezar(const std::string& direccion) {
    d1_.ConMemoria();
    auto p = d1_.Usar().Activar(ctx_, direccion);
    ASSERT_TRUE(p.resultado) << p.resultado.error().Texto();
    viejo_ = d1_.Usar().Codigo().value();
    d2_.ConMemoria();
    d2_.Escribir("perfil.md", "");
    p = d2_.Usar().Unirse(ctx_, Palabras(viejo_), direccion);
    ASSERT_TRUE(p.resultado) << p.resultado.error().Texto();
  }
  // Runs the change on device 1, gathering its progress texts.
  comun::Resultado<void> Cambiar(std::vector<std::string>& textos) {
    return d1_.Usar().CambiarCodigo(ctx_, [&](const std::string& t) { textos.push_back(t); });
  }
  // Device 1 has ended the change to `nuevo`.
  void Acabado(const boveda::Codigo& nuevo) {
    EXPECT_EQ(d1_.Leer("llave.txt"), comun::hex::Codificar(nuevo.Vista()) + "\n");
    d1_.Usar();
    auto a = ajustes::Leer();
    ASSERT_TRUE(a && a->Sincronizacion);
    EXPECT_EQ(a->Boveda, nuevo.Llaves().ID);
    EXPECT_EQ(a->Sincronizacion->Mudanza, "");
    EXPECT_EQ(sincronizar::LeerEstado(d1_.Dir() + "/sincronizacion/estado.json")->Boveda, nuevo.Llaves().ID);
  }
  std::string Boveda() const { return "carpeta:" + t_.ruta() + "/v"; }

  pruebas::CarpetaTemporal t_;
  const comun::Contexto ctx_;
  Dispositivo d1_{t_, "d1"}, d2_{t_, "d2"};
  boveda::Codigo viejo_;
};

TEST_F(Cambio, SobreUnaCarpetaYLosOtrosLoSiguen) {
  Empezar(Boveda());
  auto nuevo = d1_.Usar().PrepararCambio();
  ASSERT_TRUE(nuevo);

  // The new words before the change has ended are not the new ones yet.
  auto p = d2_.Usar().SeguirConPalabras(ctx_, Palabras(*nuevo));
  ASSERT_FALSE(p.resultado);
  EXPECT_TRUE(p.resultado.error().Es(dispositivos::ErrTodaviaNo));

  std::vector<std::string> textos;
  ASSERT_TRUE(Cambiar(textos));
  ASSERT_GE(textos.size(), 6u);
  EXPECT_EQ(textos[0], "Subiendo lo último de este dispositivo…");
  EXPECT_EQ(textos[1], "Cerrando la bóveda de antes…");
  // The copy counts from 0 to every object of the old vault.
  const std::string copiando = "Copiando tu memoria a la bóveda nueva: ";
  ASSERT_TRUE(textos[2].starts_with(copiando + "0 de ")) << textos[2];
  const std::string total = textos[2].substr(copiando.size() + 5);
  EXPECT_EQ(textos[textos.size() - 3], copiando + total.substr(0, total.size() - 3) + " de " + total);
  EXPECT_EQ(textos[textos.size() - 2], "Borrando la bóveda de antes…");
  EXPECT_EQ(textos.back(), "Sincronizando con la bóveda nueva…");
  Acabado(*nuevo);

  // Device 2 finds its vault moved, and says so.
  p = d2_.Usar().Pasar(ctx_);
  ASSERT_FALSE(p.resultado);
  EXPECT_TRUE(p.resultado.error().Es(almacen::ErrMudada));
  auto e = dispositivos::LeerEstado();
  ASSERT_TRUE(e && e->Mudada && e->Ultima);
  EXPECT_TRUE(e->Ultima->Arreglar);
  EXPECT_TRUE(d2_.Usar().CambiadoEnOtro(ctx_));

  const struct {
    std::string palabras;
    std::string texto;
    bool conBoveda = false;  // the words' vault is in the store, not made by a change
  } malas[] = {
      {Palabras(viejo_),
       "Estas son las palabras que este dispositivo ya tiene. Las nuevas son las que salieron al cambiar el código en "
       "el otro."},
      {Palabras(boveda::Codigo{}),
       "En el almacén de este dispositivo no hay ninguna bóveda con estas palabras. Revísalas."},
      {Palabras(boveda::Codigo{}), dispositivos::ErrOtraMudanza.nombre, true},
  };
  for (const auto& m : malas) {
    if (m.conBoveda) {
      ASSERT_TRUE(almacen::CrearCarpetaDeBoveda(Boveda(), boveda::Codigo{}.Llaves().ID));
    }
    p = d2_.Usar().SeguirConPalabras(ctx_, m.palabras);
    ASSERT_FALSE(p.resultado);
    EXPECT_EQ(p.resultado.error().Texto(), m.texto);
  }

  // With the new words it goes on as the same device, uploading only its edit.
  const std::string id = sincronizar::LeerEstado(d2_.Dir() + "/sincronizacion/estado.json")->Dispositivo;
  d2_.Escribir("nuevo.md", "de d2\n");
  p = d2_.Usar().SeguirConPalabras(ctx_, Palabras(*nuevo));
  ASSERT_TRUE(p.resultado) << p.resultado.error().Texto();
  EXPECT_EQ(p.informe.Subidos, 1);
  EXPECT_EQ(p.informe.Aplicados, 0);
  EXPECT_EQ(sincronizar::LeerEstado(d2_.Dir() + "/sincronizacion/estado.json")->Dispositivo, id);
  EXPECT_EQ(d2_.Leer("llave.txt"), comun::hex::Codificar(nuevo->Vista()) + "\n");
  p = d1_.Usar().Pasar(ctx_);
  ASSERT_TRUE(p.resultado) << p.resultado.error().Texto();
  EXPECT_EQ(d1_.Leer("memoria/nuevo.md"), "de d2\n");
}

TEST_F(Cambio, SeReanudaDondeSeParo) {
  Empezar(Boveda());
  auto nuevo = d1_.Usar().PrepararCambio();
  ASSERT_TRUE(nuevo);

  // Without a prepared code there is nothing to change to.
  auto sinCodigo = d2_.Usar().CambiarCodigo(ctx_, {});
  ASSERT_FALSE(sinCodigo);
  EXPECT_EQ(sinCodigo.error().Texto(), "no hay ningún código nuevo preparado: vuelve a pulsar «Cambiar el código»");

  // Stopped before the keychain took the new code: the stores are done, and
  // the change is under way.
  auto llavero = std::make_shared<LlaveroQueFalla>(d1_.Dir() + "/llave.txt");
  d1_.Usar().Llavero = llavero;
  std::vector<std::string> textos;
  ASSERT_FALSE(Cambiar(textos));
  EXPECT_EQ(textos.back(), "Borrando la bóveda de antes…");
  d1_.Usar();
  EXPECT_EQ(ajustes::Leer()->Sincronizacion->Mudanza, nuevo->Llaves().ID);

  // A pass carries it on first, without a pass of its own on the old vault.
  llavero->fallar = false;
  auto p = d1_.Usar().Pasar(ctx_);
  ASSERT_TRUE(p.resultado) << p.resultado.error().Texto();
  Acabado(*nuevo);

  // Stopped after the keychain took the new code: straight to the last step.
  d1_.Usar();
  auto a = ajustes::Leer();
  a->Sincronizacion->Mudanza = nuevo->Llaves().ID;
  ASSERT_TRUE(ajustes::Guardar(*a));
  textos.clear();
  ASSERT_TRUE(Cambiar(textos));
  EXPECT_EQ(textos, (std::vector<std::string>{"Sigo con el cambio de código, que se quedó a medias…",
                                              "Sincronizando con la bóveda nueva…"}));
  Acabado(*nuevo);

  // Under way, cancelling is refused and changes nothing.
  ASSERT_TRUE(d2_.Usar().PrepararCambio());
  d2_.Usar();
  a = ajustes::Leer();
  a->Sincronizacion->Mudanza = "x";
  ASSERT_TRUE(ajustes::Guardar(*a));
  const std::string llave = d2_.Leer("llave.txt");
  EXPECT_FALSE(d2_.Usar().CancelarCambio());
  EXPECT_EQ(d2_.Leer("llave.txt"), llave);
}

// Another program's leftovers in the old vault's folder: a chain of folders
// far deeper than any person makes, on a thread with a small stack.
TEST_F(Cambio, SobreUnaCadenaHondaEnLaBovedaDeAntes) {
  Empezar(Boveda());
  const std::string vieja = t_.ruta() + "/v/" + viejo_.Llaves().ID;
  pruebas::HacerCadena(vieja, 5000, 4000, "de otro programa\n");
  auto nuevo = d1_.Usar().PrepararCambio();
  ASSERT_TRUE(nuevo);
  comun::Resultado<void> r;
  std::vector<std::string> textos;
  pruebas::ConPila(512 * 1024, [&] { r = Cambiar(textos); });
  ASSERT_TRUE(r) << r.error().Texto();
  Acabado(*nuevo);
  std::vector<std::string> quedan;
  for (const auto& e : std::filesystem::directory_iterator(vieja)) quedan.push_back(e.path().filename());
  EXPECT_EQ(quedan, std::vector<std::string>{".mudada"});
}

// The old vault cannot be emptied half-way down the chain (a folder there
// that this user may not change): the change stays under way, and the next
// pass goes on from what was left and ends it.
TEST_F(Cambio, BorrarLaBovedaDeAntesSigueDondeSeParo) {
  KOBREL_COMO_NADIE();
  Empezar(Boveda());
  const std::string vieja = t_.ruta() + "/v/" + viejo_.Llaves().ID;
  pruebas::HacerCadena(vieja, 3000, 0, "");
  {
    std::string ruta = vieja + "/hondo";
    for (int i = 2; i <= 1500; ++i) ruta += "/c";  // within PATH_MAX
    ASSERT_EQ(::chmod(ruta.c_str(), 0555), 0);
  }
  auto nuevo = d1_.Usar().PrepararCambio();
  ASSERT_TRUE(nuevo);
  std::vector<std::string> textos;
  auto r = Cambiar(textos);
  ASSERT_FALSE(r);
  EXPECT_EQ(textos.back(), "Borrando la bóveda de antes…");
  d1_.Usar();
  EXPECT_EQ(ajustes::Leer()->Sincronizacion->Mudanza, nuevo->Llaves().ID);
  // What was taken apart stays apart; the folder that stopped it lies in the
  // vault's folder now, and is let be changed again.
  EXPECT_FALSE(std::filesystem::exists(vieja + "/hondo"));
  for (const auto& e : std::filesystem::directory_iterator(vieja)) ::chmod((e.path() / "c").c_str(), 0755);

  textos.clear();
  ASSERT_TRUE(Cambiar(textos));
  ASSERT_FALSE(textos.empty());
  EXPECT_EQ(textos.front(), "Sigo con el cambio de código, que se quedó a medias…");
  EXPECT_EQ(std::count(textos.begin(), textos.end(), "Subiendo lo último de este dispositivo…"), 0);
  Acabado(*nuevo);
  std::vector<std::string> quedan;
  for (const auto& e : std::filesystem::directory_iterator(vieja)) quedan.push_back(e.path().filename());
  EXPECT_EQ(quedan, std::vector<std::string>{".mudada"});
}

TEST_F(Cambio, DosALaVezGanaElPrimero) {
  Empezar(Boveda());
  auto nuevo1 = d1_.Usar().PrepararCambio();
  auto nuevo2 = d2_.Usar().PrepararCambio();
  ASSERT_TRUE(nuevo1 && nuevo2);
  std::vector<std::string> textos;
  ASSERT_TRUE(Cambiar(textos));

  auto r = d2_.Usar().CambiarCodigo(ctx_, {});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Texto().starts_with("Otro dispositivo cambió el código de tu memoria el ")) << r.error().Texto();
  EXPECT_EQ(d2_.Leer("llave.txt"), comun::hex::Codificar(viejo_.Vista()) + "\n");
  d2_.Usar();
  EXPECT_EQ(ajustes::Leer()->Sincronizacion->Mudanza, "");
  auto p = d2_.Usar().SeguirConPalabras(ctx_, Palabras(*nuevo1));
  ASSERT_TRUE(p.resultado) << p.resultado.error().Texto();
}

TEST_F(Cambio, ConElServicioDelAlmacen) {
  pruebas::Par servicio(pruebas::Servicio(), "puerto ");
  if (!servicio.Listo()) KOBREL_FALTA_PAR(servicio.Razon());
  Empezar(servicio.Base());
  auto nuevo = d1_.Usar().PrepararCambio();
  ASSERT_TRUE(nuevo);
  std::vector<std::string> textos;
  ASSERT_TRUE(Cambiar(textos));
  ASSERT_GE(textos.size(), 2u);
  EXPECT_EQ(textos[1], "Preparando la bóveda nueva…");
  Acabado(*nuevo);
  auto p = d2_.Usar().SeguirConPalabras(ctx_, Palabras(*nuevo));
  ASSERT_TRUE(p.resultado) << p.resultado.error().Texto();
}

TEST_F(Cambio, UnAlmacenQueNoMudaDejaElCambioEnMarcha) {
  pruebas::Par servicio(pruebas::Servicio({"--sin-mudanza"}), "puerto ");
  if (!servicio.Listo()) KOBREL_FALTA_PAR(servicio.Razon());
  Empezar(servicio.Base());
  auto nuevo = d1_.Usar().PrepararCambio();
  ASSERT_TRUE(nuevo);
  std::vector<std::string> textos;
  auto r = Cambiar(textos);
  ASSERT_FALSE(r);
  EXPECT_EQ(textos.back(), "Cerrando la bóveda de antes…");
  d1_.Usar();
  EXPECT_EQ(ajustes::Leer()->Sincronizacion->Mudanza, nuevo->Llaves().ID);
  EXPECT_EQ(d1_.Leer("llave.txt").size(), 65u);
}

// A stop anywhere: a forked child runs the change and ends at its Nth store
// or keychain operation, for every N of a whole change. Whatever was left is
// finished by a pass (once the change is under way) or by the change again,
// and always ends as an uninterrupted change does.
int operaciones = 0;
int parada = 0;
void Contar() {
  if (++operaciones == parada) ::_exit(0);
}

class AlmacenQueSePara : public almacen::Almacen, public almacen::Mudable {
 public:
  explicit AlmacenQueSePara(std::shared_ptr<almacen::Almacen> dentro) : dentro_(std::move(dentro)) {}
  comun::Resultado<void> Carpetas(const comun::Contexto& ctx, std::string_view prefijo,
                                  std::vector<std::string>& carpetas) const override {
    Contar();
    return dentro_->Carpetas(ctx, prefijo, carpetas);
  }
  comun::Resultado<void> Listar(const comun::Contexto& ctx, std::string_view prefijo, std::string_view despues,
                                std::vector<almacen::Objeto>& objetos) const override {
    Contar();
    return dentro_->Listar(ctx, prefijo, despues, objetos);
  }
  comun::Resultado<void> Poner(const comun::Contexto& ctx, std::string_view nombre,
                               std::string_view datos) const override {
    Contar();
    return dentro_->Poner(ctx, nombre, datos);
  }
  comun::Resultado<std::string> Traer(const comun::Contexto& ctx, std::string_view nombre) const override {
    Contar();
    return dentro_->Traer(ctx, nombre);
  }
  comun::Resultado<void> Congelar(const comun::Contexto& ctx, std::string_view a) const override {
    Contar();
    return dynamic_cast<const almacen::Mudable&>(*dentro_).Congelar(ctx, a);
  }
  comun::Resultado<void> Mudar(const comun::Contexto& ctx, std::string_view a) const override {
    Contar();
    return dynamic_cast<const almacen::Mudable&>(*dentro_).Mudar(ctx, a);
  }

 private:
  std::shared_ptr<almacen::Almacen> dentro_;
};

class LlaveroQueSePara : public llavero::Archivo {
 public:
  using Archivo::Archivo;
  comun::Resultado<void> Guardar(const std::string& datos) override {
    Contar();
    return Archivo::Guardar(datos);
  }
  comun::Resultado<std::string> Leer() override {
    Contar();
    return Archivo::Leer();
  }
};

TEST(CambioParado, EnCadaOperacionAcabaIgual) {
  const comun::Contexto ctx;
  bool entero = false;
  for (int n = 1; !entero && n < 1000; ++n) {
    SCOPED_TRACE("parada en la operación " + std::to_string(n));
    pruebas::CarpetaTemporal t;
    Dispositivo d1(t, "d1"), d2(t, "d2");
    const std::string boveda = "carpeta:" + t.ruta() + "/v";
    d1.ConMemoria();
    ASSERT_TRUE(d1.Usar().Activar(ctx, boveda).resultado);
    const boveda::Codigo viejo = d1.Usar().Codigo().value();
    d2.ConMemoria();
    ASSERT_TRUE(d2.Usar().Unirse(ctx, Palabras(viejo), boveda).resultado);
    const boveda::Codigo nuevo = d1.Usar().PrepararCambio().value();

    const pid_t hijo = ::fork();
    ASSERT_GE(hijo, 0);
    if (hijo == 0) {
      dispositivos::App app = d1.Usar();
      app.Llavero = std::make_shared<LlaveroQueSePara>(d1.Dir() + "/llave.txt");
      app.Almacenes = [](std::string_view direccion, const boveda::Llaves& llaves)
          -> comun::Resultado<std::shared_ptr<almacen::Almacen>> {
        auto dentro = dispositivos::almacenDe(direccion, llaves);
        if (!dentro) return std::unexpected(dentro.error());
        return std::make_shared<AlmacenQueSePara>(*dentro);
      };
      parada = n;
      auto r = app.CambiarCodigo(ctx, {});
      ::_exit(r ? 3 : 4);
    }
    int estado = 0;
    ASSERT_EQ(::waitpid(hijo, &estado, 0), hijo);
    ASSERT_TRUE(WIFEXITED(estado));
    ASSERT_NE(WEXITSTATUS(estado), 4);
    entero = WEXITSTATUS(estado) == 3;

    d1.Usar();
    auto a = ajustes::Leer();
    ASSERT_TRUE(a && a->Sincronizacion);
    if (!a->Sincronizacion->Mudanza.empty()) {
      auto p = d1.Usar().Pasar(ctx);
      ASSERT_TRUE(p.resultado) << p.resultado.error().Texto();
    } else if (d1.Leer("llave.txt").size() == 65) {  // stopped before the change was under way
      auto r = d1.Usar().CambiarCodigo(ctx, {});
      ASSERT_TRUE(r) << r.error().Texto();
    }
    EXPECT_EQ(d1.Leer("llave.txt"), comun::hex::Codificar(nuevo.Vista()) + "\n");
    d1.Usar();
    a = ajustes::Leer();
    EXPECT_EQ(a->Boveda, nuevo.Llaves().ID);
    EXPECT_EQ(a->Sincronizacion->Mudanza, "");
    EXPECT_TRUE(d2.Usar().CambiadoEnOtro(ctx));
    auto p = d2.Usar().SeguirConPalabras(ctx, Palabras(nuevo));
    ASSERT_TRUE(p.resultado) << p.resultado.error().Texto();
    EXPECT_EQ(d2.Leer("memoria/perfil.md"), "perfil de d1\n");
  }
  EXPECT_TRUE(entero);
}

}  // namespace
