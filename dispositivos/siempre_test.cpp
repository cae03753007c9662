// The background loop on an injected clock: when it passes, how it backs off,
// a busy pass lock, and a code change left under way.
#include <gtest/gtest.h>

#include <atomic>

#include "ajustes/ajustes.h"
#include "almacen/carpeta.h"
#include "dispositivos/ayuda_test.h"

namespace {

using pruebas::Dispositivo;
using std::chrono::milliseconds;
using std::chrono::seconds;

// A store that notes the loop's clock at every call and fails while `caido`.
class Vigilado : public almacen::Almacen {
 public:
  Vigilado(std::shared_ptr<almacen::Almacen> dentro, std::function<void()> alLlamar, const std::atomic<bool>& caido)
      : dentro_(std::move(dentro)), alLlamar_(std::move(alLlamar)), caido_(caido) {}
  comun::Resultado<void> Carpetas(const comun::Contexto& ctx, std::string_view p,
                                  std::vector<std::string>& c) const override {
    if (auto r = Llamada(); !r) return r;
    return dentro_->Carpetas(ctx, p, c);
  }
  comun::Resultado<void> Listar(const comun::Contexto& ctx, std::string_view p, std::string_view d,
                                std::vector<almacen::Objeto>& o) const override {
    if (auto r = Llamada(); !r) return r;
    return dentro_->Listar(ctx, p, d, o);
  }
  comun::Resultado<void> Poner(const comun::Contexto& ctx, std::string_view n, std::string_view d) const override {
    if (auto r = Llamada(); !r) return r;
    return dentro_->Poner(ctx, n, d);
  }
  comun::Resultado<std::string> Traer(const comun::Contexto& ctx, std::string_view n) const override {
    if (auto r = Llamada(); !r) return std::unexpected(r.error());
    return dentro_->Traer(ctx, n);
  }

 private:
  comun::Resultado<void> Llamada() const {
    alLlamar_();
    if (caido_) return comun::Falla("el almacén no contesta");
    return {};
  }
  std::shared_ptr<almacen::Almacen> dentro_;
  std::function<void()> alLlamar_;
  const std::atomic<bool>& caido_;
};

class Siempre : public ::testing::Test {
 protected:
  void SetUp() override {
    d1_.ConMemoria();
    app_ = &d1_.Usar();
    ASSERT_TRUE(app_->Activar(ctx_, "carpeta:" + t_.ruta() + "/v").error);
    reloj_ = comun::tiempo::Ahora();
    app_->Ahora = [this] { return reloj_; };
    app_->Almacenes = [this](std::string_view direccion, const boveda::Llaves& llaves)
        -> comun::Resultado<std::shared_ptr<almacen::Almacen>> {
      auto a = dispositivos::almacenDe(direccion, llaves);
      if (!a) return a;
      return std::make_shared<Vigilado>(*a, [this] { Pasa(); }, caido_);
    };
    app_->Dormir = [this](const comun::Contexto&, milliseconds cuanto) {
      esperas_.push_back(cuanto);
      reloj_.segundos += cuanto.count() / 1000;
      if (alDormir_) alDormir_();
      return true;
    };
  }
  // A store call of a pass: the pass's time, once per pass.
  void Pasa() {
    if (pasadas_.empty() || pasadas_.back() != reloj_.segundos) pasadas_.push_back(reloj_.segundos);
  }
  // Runs the loop for `ciclos` cycles.
  void Correr(int ciclos) {
    int n = 0;
    ASSERT_TRUE(app_->Siempre(ctx_, [&] { return n++ < ciclos; }, [&](const std::string& l) { lineas_.push_back(l); }));
  }
  // The times between passes, in seconds.
  std::vector<std::int64_t> Intervalos() const {
    std::vector<std::int64_t> r;
    for (std::size_t i = 1; i < pasadas_.size(); ++i) r.push_back(pasadas_[i] - pasadas_[i - 1]);
    return r;
  }

  pruebas::CarpetaTemporal t_;
  const comun::Contexto ctx_;
  Dispositivo d1_{t_, "d1"};
  dispositivos::App* app_ = nullptr;
  comun::tiempo::Instante reloj_;
  std::atomic<bool> caido_{false};
  std::vector<std::int64_t> pasadas_;
  std::vector<milliseconds> esperas_;
  std::vector<std::string> lineas_;
  std::function<void()> alDormir_;
};

TEST_F(Siempre, PasaAlEmpezarYCadaDosMinutosYEnSeguidaTrasUnCambio) {
  Correr(80);  // 400 s of 5 s ticks
  ASSERT_GE(pasadas_.size(), 3u);
  for (std::int64_t i : Intervalos()) {
    EXPECT_GE(i, 120);
    EXPECT_LE(i, 125);
  }
  EXPECT_TRUE(lineas_.empty()) << lineas_.front();  // passes that move nothing log nothing

  // A file saved: up within a few ticks.
  pasadas_.clear();
  const std::int64_t guardado = reloj_.segundos;
  int tics = 0;
  alDormir_ = [&] {
    if (++tics == 3) d1_.Escribir("nueva.md", "nueva\n");
  };
  Correr(8);
  ASSERT_FALSE(pasadas_.empty());
  EXPECT_LE(pasadas_.front() - guardado, 25);
  ASSERT_EQ(lineas_.size(), 1u);
  EXPECT_EQ(lineas_[0], "subidos 1, bajados 0, conflictos 0, pendientes 0");
}

TEST_F(Siempre, TrasLosFallosEsperaCadaVezMas) {
  d1_.Escribir("nueva.md", "nueva\n");  // waits to go up all along
  caido_ = true;
  int fallos = 0;
  alDormir_ = [&] {
    // After eight failed passes the store comes back.
    fallos = 0;
    for (const auto& l : lineas_) fallos += l.starts_with("la pasada no ha ido bien: ") ? 1 : 0;
    if (fallos == 8) caido_ = false;
  };
  Correr(2000);
  const std::vector<std::int64_t> esperado = {30, 60, 120, 240, 480, 600, 600, 600};
  const auto intervalos = Intervalos();
  ASSERT_GE(intervalos.size(), esperado.size() + 1);
  for (std::size_t i = 0; i < esperado.size(); ++i) EXPECT_EQ(intervalos[i], esperado[i]) << i;
  // The success brings back the 2-minute rhythm.
  for (std::size_t i = esperado.size() + 1; i < intervalos.size(); ++i) {
    EXPECT_GE(intervalos[i], 120);
    EXPECT_LE(intervalos[i], 125);
  }
  EXPECT_EQ(lineas_[0], "la pasada no ha ido bien: el almacén no contesta");
  EXPECT_EQ(lineas_[8], "subidos 1, bajados 0, conflictos 0, pendientes 0");
}

TEST_F(Siempre, ConElCandadoOcupadoNoAnotaNadaNiEspera) {
  {
    auto [soltar, obtenido] = dispositivos::turno(milliseconds(0));
    ASSERT_TRUE(obtenido);
    d1_.Escribir("nueva.md", "nueva\n");
    Correr(10);
    EXPECT_TRUE(pasadas_.empty());
    EXPECT_TRUE(lineas_.empty());
    for (milliseconds e : esperas_) EXPECT_EQ(e, seconds(5));
  }
  Correr(1);
  EXPECT_EQ(pasadas_.size(), 1u);
  EXPECT_EQ(lineas_, std::vector<std::string>{"subidos 1, bajados 0, conflictos 0, pendientes 0"});
}

TEST_F(Siempre, AcabaPrimeroElCambioDeCodigo) {
  app_->Almacenes = nullptr;  // the stores as they are, which can move a vault
  auto nuevo = app_->PrepararCambio();
  ASSERT_TRUE(nuevo);
  auto a = ajustes::Leer();
  ASSERT_TRUE(a && a->Sincronizacion);
  a->Sincronizacion->Mudanza = nuevo->Llaves().ID;
  ASSERT_TRUE(ajustes::Guardar(*a));
  alDormir_ = [&] {
    if (!std::filesystem::exists(d1_.Memoria() + "/nueva.md")) d1_.Escribir("nueva.md", "nueva\n");
  };
  Correr(2);
  ASSERT_FALSE(lineas_.empty());
  EXPECT_EQ(lineas_[0], "el cambio de código ha acabado");
  EXPECT_EQ(ajustes::Leer()->Boveda, nuevo->Llaves().ID);
  EXPECT_EQ(ajustes::Leer()->Sincronizacion->Mudanza, "");
  EXPECT_TRUE(std::filesystem::exists(t_.ruta() + "/v/" + nuevo->Llaves().ID + "/mudanza"));
  // The next cycle passes on the new vault.
  ASSERT_EQ(lineas_.size(), 2u);
  EXPECT_EQ(lineas_[1], "subidos 1, bajados 0, conflictos 0, pendientes 0");
  EXPECT_TRUE(std::filesystem::exists(t_.ruta() + "/v/" + nuevo->Llaves().ID + "/cambios"));
}

TEST_F(Siempre, AcabaCuandoElDispositivoDejaDeSincronizar) {
  ASSERT_TRUE(app_->Desactivar());
  Correr(100);
  EXPECT_TRUE(esperas_.empty());
  EXPECT_TRUE(lineas_.empty());
}

}  // namespace
