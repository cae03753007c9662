// The questions a pass asks of the vault's history: what lies beneath what,
// which content a line holds, and when an answer is in doubt because a
// version it read cannot be read yet.
#include "sincronizar/historia.h"

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <map>
#include <mutex>

#include "almacen/s3.h"
#include "pruebas/almacen/envuelto.h"
#include "pruebas/almacen/procesos.h"
#include "pruebas/carpeta/carpeta_temporal.h"
#include "pruebas/pares.h"
#include "pruebas/sincronizar/equipo.h"
#include "red/cliente.h"
#include "sincronizar/motor.h"

namespace sincronizar {
namespace {

const std::string kYo = "aaaaaaaaaaaaa";
const std::string kOtro = "bbbbbbbbbbbbb";

// Device kOtro's line of one note: 1 "uno", 2 "dos" on top of 1, 3 its
// deletion on top of 2; number 4 is named but not there yet, number 500 is
// far past anything read.
class Linea : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(carpeta_.ruta().empty());
    almacen_ = pruebas::BovedaEnCarpeta(carpeta_.ruta());
    Poner(1, {}, false, "uno");
    Poner(2, {Version(1)}, false, "dos");
    Poner(3, {Version(2)}, true, "");
    estado_.Dispositivo = kYo;
    estado_.Vistos[kOtro] = 3;
  }

  static std::string Version(std::int64_t n) { return nombreDeCambio(kOtro, n); }

  void Poner(std::int64_t n, std::vector<std::string> bases, bool borrado, const std::string& datos) {
    cambio c{"n.md", std::move(bases), {1767225600, 0, 0}, kOtro, "B", borrado, datos};
    ASSERT_TRUE(poner(comun::Contexto(), *almacen_, llaves_, Version(n), c));
  }

  Historia& historia() { return historia_.en(*almacen_, llaves_); }

  pruebas::CarpetaTemporal carpeta_;
  std::shared_ptr<almacen::Carpeta> almacen_;
  boveda::Llaves llaves_ = pruebas::LlavesDePrueba();
  Estado estado_;
  Historia historia_;
};

TEST_F(Linea, LoQueHayDebajoYSuDuda) {
  struct Fila {
    const char* que;
    std::function<comun::Resultado<Sabido<bool>>(Historia&)> pregunta;
    bool valor;
    bool duda;
  };
  const std::string uno = huellaDe("uno");
  const std::string dos = huellaDe("dos");
  const Fila filas[] = {
      {"el borrado está sobre la primera", [](Historia& h) { return h.antepasada({}, {Version(3)}, Version(1)); },
       true, false},
      {"la segunda no está sobre el borrado", [](Historia& h) { return h.antepasada({}, {Version(2)}, Version(3)); },
       false, false},
      {"la línea del borrado tiene «uno»", [&](Historia& h) { return h.vieneDe({}, "n.md", {Version(3)}, uno); },
       true, false},
      {"un borrado no es un contenido", [](Historia& h) { return h.vieneDe({}, "n.md", {Version(3)}, ""); }, false,
       false},
      {"otra ruta no es la línea", [&](Historia& h) { return h.vieneDe({}, "otra.md", {Version(3)}, uno); }, false,
       false},
      {"la que falta cerca de lo leído deja la duda",
       [&](Historia& h) { return h.vieneDe({}, "n.md", {Version(4)}, uno); }, false, true},
      {"la que falta lejos de lo leído no", [&](Historia& h) { return h.vieneDe({}, "n.md", {Version(500)}, uno); },
       false, false},
      {"una de ellas con «dos»", [&](Historia& h) { return h.algunaCon({}, {Version(4), Version(2)}, "n.md", dos); },
       true, true},
      {"«dos» sobre una con «uno»",
       [&](Historia& h) { return h.encimaDe({}, "n.md", {Version(1), Version(2)}, dos, uno); }, true, false},
  };
  for (const Fila& f : filas) {
    SCOPED_TRACE(f.que);
    historia_.empezar(&estado_);
    auto r = f.pregunta(historia());
    ASSERT_TRUE(r) << r.error().Texto();
    EXPECT_EQ(r->valor, f.valor);
    EXPECT_EQ(r->duda, f.duda);
  }
}

TEST_F(Linea, LaDudaEsDeLaPasadaYDeLoQueSeLee) {
  // Outside a pass nothing is in doubt.
  historia_.empezar(nullptr);
  auto r = historia().vieneDe({}, "n.md", {Version(4)}, huellaDe("uno"));
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->duda);
  // What antepasada read is kept for the pass: met again, not read again.
  historia_.empezar(&estado_);
  for (const bool duda : {true, false}) {
    auto a = historia().antepasada({}, {Version(4)}, Version(1));
    ASSERT_TRUE(a);
    EXPECT_FALSE(a->valor);
    EXPECT_EQ(a->duda, duda);
  }
  // A new pass knows nothing yet.
  historia_.empezar(&estado_);
  auto a = historia().antepasada({}, {Version(4)}, Version(1));
  ASSERT_TRUE(a);
  EXPECT_TRUE(a->duda);
}

TEST_F(Linea, LoPorLeerYLosBorrados) {
  estado_.Vistos[kOtro] = 1;
  historia_.empezar(&estado_);
  auto pendientes = historia().porLeer({}, estado_);
  ASSERT_TRUE(pendientes);
  EXPECT_EQ(*pendientes, (std::vector<std::string>{Version(2), Version(3)}));
  auto borrado = historia().borradoDe({}, Version(3), "n.md");
  ASSERT_TRUE(borrado);
  ASSERT_TRUE(borrado->valor);
  EXPECT_EQ(*borrado->valor, std::vector<std::string>{Version(2)});
  auto ya = historia().borradaYa({}, estado_, "n.md", Version(2));
  ASSERT_TRUE(ya);
  EXPECT_TRUE(*ya);
  auto viene = historia().porVenir({}, estado_, "n.md", huellaDe("dos"), nullptr);
  ASSERT_TRUE(viene);
  EXPECT_TRUE(viene->valor);
  // Past what a snapshot covers only.
  const std::map<std::string, std::int64_t> cubre{{kOtro, 2}};
  viene = historia().porVenir({}, estado_, "n.md", huellaDe("dos"), &cubre);
  ASSERT_TRUE(viene);
  EXPECT_FALSE(viene->valor);
}

// A third writer's edit on top of number 2, saying it read "dos" there, as
// this device reads it with the path's record of each row and number 2 not
// remembered as read (taken in from a snapshot): number 2 stays beneath the
// edit unless the record agrees another content there.
TEST_F(Linea, LoQueUnRegistroDiceQueHabiaEnUnNumeroNoLeido) {
  const std::string tercero = "ccccccccccccc";
  cambio c{"n.md", {Version(2)}, {1767225700, 0, 0}, tercero, "C", false, "tres"};
  c.HuellasDeBases = {huellaDe("dos")};
  ASSERT_TRUE(poner(comun::Contexto(), *almacen_, llaves_, nombreDeCambio(tercero, 1), c));
  struct Fila {
    const char* que;
    Registro registro;
    bool debajo;
  };
  const Fila filas[] = {
      {"agreed the content it read", {{Version(2)}, huellaDe("dos")}, true},
      {"agreed another content there", {{Version(2)}, huellaDe("otra")}, false},
      // A snapshot's deletion names the last version its writer had there.
      {"agreed a deletion that ended it", {{Version(2)}, ""}, true},
      {"named before a later one", {{Version(2), Version(1)}, huellaDe("otra")}, true},
  };
  for (const Fila& f : filas) {
    SCOPED_TRACE(f.que);
    Estado e = estado_;
    e.Archivos["n.md"] = f.registro;
    Historia h;
    h.empezar(&e);
    auto leida = h.en(*almacen_, llaves_).leer({}, nombreDeCambio(tercero, 1));
    ASSERT_TRUE(leida);
    ASSERT_TRUE(leida->valor);
    EXPECT_EQ(leida->valor->Bases.size() == 1, f.debajo);
  }
}


// A rule's runner hears every answer in doubt the history gave the rule,
// whatever the rule made of it: a rule that decides to pass on as if the
// version were known cannot drop the doubt. What a question asked inside
// another question is that question's own.
TEST_F(Linea, UnaReglaNoCallaLaDudaQueOyo) {
  estado_.Vistos[kOtro] = 3;
  const std::vector<std::string> pasadas{Version(4)};
  struct Fila {
    const char* que;
    std::function<comun::Resultado<bool>(Historia&)> regla;
    bool duda;
  };
  const Fila filas[] = {
      {"la que calla lo que no se puede leer aún",
       [](Historia& h) -> comun::Resultado<bool> {
         auto r = h.vieneDe({}, "n.md", {Version(4)}, huellaDe("uno"));
         if (!r) return std::unexpected(r.error());
         return r->valor;  // the doubt dropped
       },
       true},
      {"la que no oyó ninguna",
       [](Historia& h) -> comun::Resultado<bool> {
         auto r = h.vieneDe({}, "n.md", {Version(3)}, huellaDe("uno"));
         if (!r) return std::unexpected(r.error());
         return r->valor;
       },
       false},
      {"la duda de una pregunta hecha dentro de otra es de esa otra",
       [&](Historia& h) { return h.borradaYa({}, estado_, "n.md", Version(2), {.pasadas = &pasadas}); }, false},
  };
  for (const Fila& f : filas) {
    SCOPED_TRACE(f.que);
    historia_.empezar(&estado_);
    auto [r, duda] = OyendoDudas(historia(), [&] { return f.regla(historia()); });
    ASSERT_TRUE(r) << r.error().Texto();
    EXPECT_EQ(duda, f.duda);
  }
}

// A store that counts how often each object is fetched.
class Contado : public pruebas::Envuelto {
 public:
  using Envuelto::Envuelto;
  comun::Resultado<std::string> Traer(const comun::Contexto& ctx, std::string_view nombre) const override {
    {
      std::lock_guard<std::mutex> l(m_);
      ++veces_[std::string(nombre)];
    }
    return Envuelto::Traer(ctx, nombre);
  }
  std::map<std::string, int> Veces() const {
    std::lock_guard<std::mutex> l(m_);
    return veces_;
  }
  void Olvidar() {
    std::lock_guard<std::mutex> l(m_);
    veces_.clear();
  }

 private:
  mutable std::mutex m_;
  mutable std::map<std::string, int> veces_;
};

// B's pass when A edited the note `veces` times while B edited it too: B
// meets A's whole line and keeps one conflict copy. `antes` runs just
// before that pass.
void UnConflicto(std::shared_ptr<const almacen::Almacen> boveda, const boveda::Llaves& llaves, int veces,
                 const std::function<void()>& antes) {
  pruebas::CarpetaTemporal t;
  pruebas::Reloj reloj;
  pruebas::Equipo a(boveda, llaves, "A", reloj, t.ruta(), 0, "aaaaaaaaaaaaa");
  pruebas::Equipo b(boveda, llaves, "B", reloj, t.ruta(), 0, "bbbbbbbbbbbbb");
  a.Escribir("n.md", "cero\n");
  EXPECT_TRUE(a.Pasar());
  reloj.Avanzar(5);
  EXPECT_TRUE(b.Pasar());
  reloj.Avanzar(5);
  b.Escribir("n.md", "de B\n", 1);
  for (int i = 1; i <= veces; ++i) {
    reloj.Avanzar(5);
    a.Escribir("n.md", "de A " + std::to_string(i) + "\n", 3);
    EXPECT_TRUE(a.Pasar());
  }
  reloj.Avanzar(5);
  antes();
  auto r = b.Pasar();
  EXPECT_TRUE(r) << r.error().Texto();
  if (r) {
    EXPECT_EQ(r->Conflictos.size(), 1u);
  }
  EXPECT_EQ(b.Leer("n.md"), a.Leer("n.md"));
}

// Each object fetched at most once, and in all what grows with A's line:
// its changes, its snapshots and the announcements.
void CadaUnoUnaVezALoSumo(const std::map<std::string, int>& traidos, int veces) {
  int total = 0;
  for (const auto& [nombre, n] : traidos) {
    EXPECT_LE(n, 1) << nombre;
    total += n;
  }
  std::cout << "veces " << veces << ": " << total << " lecturas de " << traidos.size() << " objetos\n";
  EXPECT_LE(total, veces + 8);
}

// A pass opens each object of the store at most once: what a question of
// the history read is kept for the rest of the pass, and a change the
// pass downloads is not fetched again by a question about it.
TEST(Lecturas, UnaPasadaAbreCadaObjetoUnaVezALoSumo) {
  for (const int veces : {5, 10, 20, 40}) {
    SCOPED_TRACE(veces);
    pruebas::CarpetaTemporal t;
    const boveda::Llaves llaves = pruebas::LlavesDePrueba();
    auto contado = std::make_shared<Contado>(pruebas::BovedaEnCarpeta(t.ruta() + "/v/" + llaves.ID));
    UnConflicto(contado, llaves, veces, [&] { contado->Olvidar(); });
    CadaUnoUnaVezALoSumo(contado->Veces(), veces);
  }
}

pruebas::Par& Moto() {
  static pruebas::Par par({"moto_server", "-H", "127.0.0.1", "-p", "0"}, "Running on http://127.0.0.1:");
  return par;
}

// The same pass on an S3 server sends at most one GET for each object.
TEST(Lecturas, EnS3UnaPasadaPideCadaObjetoUnaVezALoSumo) {
  if (!Moto().Listo()) KOBREL_FALTA_PAR("moto_server: " + Moto().Razon());
  std::uint8_t semilla = 70;
  for (const int veces : {5, 40}) {
    SCOPED_TRACE(veces);
    const boveda::Llaves llaves = pruebas::LlavesDePrueba(++semilla);
    auto s3 = pruebas::BovedaEnS3(Moto().Base(), llaves);
    ASSERT_TRUE(s3);
    std::mutex m;
    bool contar = false;
    std::map<std::string, int> pedidos;
    const auto cliente = std::make_shared<red::Cliente>();
    s3->Enviar = [&](const comun::Contexto& ctx, const red::Peticion& p) {
      if (p.metodo == "GET" && p.url.find("list-type=2") == std::string::npos) {
        std::lock_guard<std::mutex> l(m);
        if (contar) ++pedidos[p.url];
      }
      return cliente->Enviar(ctx, p);
    };
    UnConflicto(s3, llaves, veces, [&] {
      std::lock_guard<std::mutex> l(m);
      contar = true;
    });
    std::lock_guard<std::mutex> l(m);
    CadaUnoUnaVezALoSumo(pedidos, veces);
  }
}

}  // namespace
}  // namespace sincronizar
