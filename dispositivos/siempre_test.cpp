// The background loop on an injected clock: when it passes, how it backs off,
// a busy pass lock, a code change left under way, and its turns with another
// process passing on the same device.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <set>
#include <thread>

#include "ajustes/ajustes.h"
#include "almacen/carpeta.h"
#include "comun/proceso.h"
#include "dispositivos/ayuda_test.h"
#include "dispositivos/estado.h"
#include "pruebas/almacen/anotado.h"

extern char** environ;

namespace {

using pruebas::Dispositivo;
using std::chrono::milliseconds;
using std::chrono::seconds;

class Siempre : public ::testing::Test {
 protected:
  void SetUp() override {
    d1_.ConMemoria();
    app_ = &d1_.Usar();
    ASSERT_TRUE(app_->Activar(ctx_, "carpeta:" + t_.ruta() + "/v").resultado);
    reloj_ = comun::tiempo::Ahora();
    app_->Ahora = [this] { return reloj_; };
    app_->Almacenes = [this](std::string_view direccion, const boveda::Llaves& llaves)
        -> comun::Resultado<std::shared_ptr<almacen::Almacen>> {
      auto a = dispositivos::almacenDe(direccion, llaves);
      if (!a) return a;
      auto vigilado = std::make_shared<pruebas::Anotado>(*a);
      vigilado->antes = [this](const comun::Contexto& ctx) -> comun::Resultado<void> {
        Pasa();
        if (caido_) return comun::Falla("el almacén no contesta");
        // A store that never answers: the call ends only with its context.
        while (colgado_) {
          if (auto vigente = ctx.Vigente(); !vigente) return vigente;
          std::this_thread::sleep_for(milliseconds(1));
        }
        return {};
      };
      return vigilado;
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
  std::atomic<bool> colgado_{false};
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

// A pass the store keeps waiting for ever is cut at its deadline: a failed
// pass that the status tells of, backed off like any other, and the next
// pass goes on once the store answers.
TEST_F(Siempre, UnaPasadaQueNoAcabaSeCortaEnSuPlazo) {
  const std::string cortada =
      "se ha cortado al llevar menos de un segundo sin acabar, porque el almacén no contesta o algo que hay en él no "
      "se deja leer";
  app_->PlazoDeLaPasada = milliseconds(20);
  d1_.Escribir("nueva.md", "nueva\n");
  colgado_ = true;
  Correr(1);
  ASSERT_EQ(lineas_, std::vector<std::string>{"la pasada no ha ido bien: " + cortada});
  auto e = dispositivos::LeerEstado();
  ASSERT_TRUE(e && e->Ultima);
  EXPECT_FALSE(e->Ultima->Bien);
  EXPECT_EQ(e->Ultima->Error, cortada);
  EXPECT_FALSE(e->Ultima->Arreglar);

  colgado_ = false;
  pasadas_.clear();
  Correr(8);
  ASSERT_EQ(pasadas_.size(), 1u);
  ASSERT_EQ(lineas_.size(), 2u);
  EXPECT_EQ(lineas_[1], "subidos 1, bajados 0, conflictos 0, pendientes 0");
  EXPECT_TRUE(dispositivos::LeerEstado()->Ultima->Bien);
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

// `kobrel-prueba dispositivos pasar` as another process of this device, its
// store calls noted in `anotaciones` (pruebas/almacen/anotado.h).
comun::Resultado<comun::proceso::Hecho> PasarAparte(const Dispositivo& d, const std::string& anotaciones,
                                                    std::vector<std::string> mas = {}) {
  std::vector<std::string> entorno;
  for (char** v = environ; *v != nullptr; ++v) {
    const std::string_view e = *v;
    if (!e.starts_with("KOBREL_AJUSTES=") && !e.starts_with("KOBREL_LLAVERO=")) entorno.emplace_back(e);
  }
  entorno.push_back("KOBREL_AJUSTES=" + d.Ajustes());
  entorno.push_back("KOBREL_LLAVERO=" + d.Dir() + "/llave.txt");
  std::vector<std::string> argumentos = {"dispositivos", "pasar", "--anotar", anotaciones};
  argumentos.insert(argumentos.end(), mas.begin(), mas.end());
  return comun::proceso::Ejecutar(
      {.programa = KOBREL_BUILD "/kobrel-prueba", .argumentos = argumentos, .entorno = entorno});
}

// The loop and another process passing on the same device take turns: every
// store call of both goes into one file, in the order the calls happen, and
// the calls of each pass form one run that no other pass's call enters.
// Three meetings, each made sure of through the store calls and the
// processes' ends, never through timing: the other process, told not to
// wait, tries in the middle of a loop's pass; it waits through a loop's
// pass; and the loop's next cycle comes while the other process passes.
TEST_F(Siempre, NuncaPasaALaVezQueOtroProceso) {
  const std::string anotaciones = t_.ruta() + "/pasadas.txt";
  int ciclo = 0;
  std::function<void()> enLaPasada;  // at the first store call of the loop's next pass
  app_->Almacenes = [&](std::string_view direccion, const boveda::Llaves& llaves)
      -> comun::Resultado<std::shared_ptr<almacen::Almacen>> {
    auto a = dispositivos::almacenDe(direccion, llaves);
    if (!a) return a;
    auto anotado = std::make_shared<pruebas::Anotado>(*a, anotaciones, "bucle-" + std::to_string(++ciclo));
    anotado->antes = [&](const comun::Contexto&) -> comun::Resultado<void> {
      if (auto f = std::exchange(enLaPasada, nullptr)) f();
      return {};
    };
    return anotado;
  };
  std::vector<comun::proceso::Hecho> hechos;
  std::atomic<bool> acabado{false};
  std::thread aparte;
  const auto empezarAparte = [&] {
    acabado = false;
    aparte = std::thread([&] {
      auto h = PasarAparte(d1_, anotaciones);
      hechos.push_back(h ? *h : comun::proceso::Hecho{});
      acabado = true;
    });
  };

  // 1. Not waiting, it finds the lock held by the loop's pass.
  enLaPasada = [&] {
    auto h = PasarAparte(d1_, anotaciones, {"--espera", "0"});
    ASSERT_TRUE(h);
    EXPECT_EQ(h->codigo, 1) << h->salida;
    EXPECT_NE(h->errores.find("La sincronización está ocupada en este dispositivo"), std::string::npos) << h->errores;
  };
  Correr(1);
  EXPECT_FALSE(enLaPasada);

  // 2. Started in the middle of a loop's pass, it passes once the loop's is over.
  d1_.Escribir("uno.md", "uno\n");
  enLaPasada = empezarAparte;
  alDormir_ = [&] {
    if (aparte.joinable()) aparte.join();
  };
  Correr(1);
  ASSERT_FALSE(aparte.joinable());
  ASSERT_EQ(hechos.size(), 1u);
  EXPECT_EQ(hechos[0].codigo, 0) << hechos[0].errores;

  // 3. While it passes, the loop's cycles find something due and try the lock.
  const auto pasandoAparte = [&] {
    std::ifstream f(anotaciones);
    std::string linea;
    int suyas = 0;
    while (std::getline(f, linea)) suyas += linea.starts_with("prueba-") && linea.ends_with(" hecho") ? 1 : 0;
    return suyas;
  };
  const int antesDeEmpezar = pasandoAparte();
  d1_.Escribir("dos.md", "dos\n");
  empezarAparte();
  alDormir_ = [&] {
    // The next cycle comes once the other process has made a call (its pass
    // holds the lock then), or has ended.
    while (pasandoAparte() == antesDeEmpezar && !acabado) std::this_thread::sleep_for(milliseconds(5));
    d1_.Escribir("tres-" + std::to_string(reloj_.segundos) + ".md", "tres\n");
  };
  int tras = 0;
  ASSERT_TRUE(app_->Siempre(ctx_, [&] { return !acabado || tras++ < 2; }, [](const std::string&) {}));
  aparte.join();
  ASSERT_EQ(hechos.size(), 2u);
  EXPECT_EQ(hechos[1].codigo, 0) << hechos[1].errores;

  // No run of calls of one pass has another pass's call inside it.
  std::ifstream f(anotaciones);
  std::vector<std::string> quien;
  for (std::string linea; std::getline(f, linea);) quien.push_back(linea.substr(0, linea.find(' ')));
  std::set<std::string> acabadas;
  std::set<std::string> pasadas;
  for (std::size_t i = 0; i < quien.size(); ++i) {
    ASSERT_FALSE(acabadas.contains(quien[i])) << quien[i] << " vuelve tras otra pasada, línea " << i + 1;
    if (i > 0 && quien[i] != quien[i - 1]) acabadas.insert(quien[i - 1]);
    pasadas.insert(quien[i]);
  }
  int otras = 0;
  for (const std::string& p : pasadas) otras += p.starts_with("prueba-") ? 1 : 0;
  EXPECT_EQ(otras, 2);
  EXPECT_GE(pasadas.size(), 5u);
}

TEST_F(Siempre, AcabaCuandoElDispositivoDejaDeSincronizar) {
  ASSERT_TRUE(app_->Desactivar());
  Correr(100);
  EXPECT_TRUE(esperas_.empty());
  EXPECT_TRUE(lineas_.empty());
}

}  // namespace
