/*
 * Runs Copiar and LeerMudanza on pairs of folder vaults, with old and new keys, and checks which
 * objects arrive, which are left out and counted, and what the move record says. Each test fills
 * the old vault with sealed objects or raw files, copies, then lists the new vault. The stores are
 * wrapped so that calls can be counted and a chosen one made to fail, which lets the tests tell a
 * resumed copy from one that starts over.
 */
#include "sincronizar/mudanza.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "comun/formato.h"
#include "pruebas/carpeta/carpeta_temporal.h"
#include "pruebas/sincronizar/averias.h"
#include "pruebas/sincronizar/equipo.h"

namespace sincronizar {
namespace {

namespace fs = std::filesystem;

using pruebas::Op;

class Copia : public ::testing::Test {
 protected:
  // The folder is named after the key ID, so the old and new vaults stay apart under one temporary
  // root. A test can also build the same path itself to plant raw files.
  std::shared_ptr<pruebas::Averiado> Boveda(const boveda::Llaves& l) {
    return std::make_shared<pruebas::Averiado>(pruebas::BovedaEnCarpeta(t_.ruta() + "/v/" + l.ID));
  }
  // Names come grouped in the order of the prefixes, not sorted overall: announcements first and
  // the move record last. "mudanza" is a whole name used as a prefix.
  std::vector<std::string> Nombres(const almacen::Almacen& a) {
    std::vector<std::string> n;
    for (const char* p : {"dispositivos/", "cambios/", "fotos/", "mudanza"}) {
      std::vector<almacen::Objeto> o;
      EXPECT_TRUE(a.Listar(comun::Contexto(), p, "", o));
      for (const auto& x : o) n.push_back(x.Nombre);
    }
    return n;
  }

  pruebas::CarpetaTemporal t_;
  boveda::Llaves viejas_ = pruebas::LlavesDePrueba(1);
  boveda::Llaves nuevas_ = pruebas::LlavesDePrueba(2);
  const comun::tiempo::Instante hora_{1767225600, 0, 0};
};

// The total is 60: the own announcement, 57 changes and 2 photos. The announcement of "otro" is
// filtered out before counting, and the move record is not among the listed prefixes.
TEST_F(Copia, SesentaObjetosYOtraVez) {
  auto viejo = Boveda(viejas_);
  auto nuevo = Boveda(nuevas_);
  const comun::Contexto ctx;
  ASSERT_TRUE(poner(ctx, *viejo, viejas_, "dispositivos/yo", dispositivo{"Yo", hora_}));
  ASSERT_TRUE(poner(ctx, *viejo, viejas_, "dispositivos/otro", dispositivo{"Otro", hora_}));
  for (int i = 1; i <= 57; ++i) {
    ASSERT_TRUE(poner(ctx, *viejo, viejas_, nombreDeCambio("yo", i), cambio{"a.md", {}, hora_, "yo", "Yo", false, "x"}));
  }
  ASSERT_TRUE(poner(ctx, *viejo, viejas_, "fotos/yo/000000000001_yo-58", foto{hora_, "yo", "Yo", {{"yo", 58}}, {}}));
  // Sealed for another vault: left out and counted.
  ASSERT_TRUE(viejo->Poner(ctx, "fotos/yo/000000000002_yo-58",
                           pruebas::LlavesDePrueba(5).Cifrar("fotos/yo/000000000002_yo-58", "x")));
  // The old vault came from an earlier change.
  ASSERT_TRUE(poner(ctx, *viejo, viejas_, "mudanza", Mudanza{{"antigua"}, hora_, "yo", "Yo"}));

  std::vector<std::pair<int, int>> avances;
  const auto progreso = [&](int hechos, int total) { avances.emplace_back(hechos, total); };
  auto r = Copiar(ctx, *viejo, viejas_, *nuevo, nuevas_, "yo", "Yo", hora_, progreso);
  ASSERT_TRUE(r) << r.error().Texto();
  EXPECT_EQ(*r, 1);
  // Calls come before objects 0, 25 and 50, before the last one (59), and once more after the
  // loop.
  EXPECT_EQ(avances, (std::vector<std::pair<int, int>>{{0, 60}, {25, 60}, {50, 60}, {59, 60}, {60, 60}}));
  const auto nombres = Nombres(*nuevo);
  EXPECT_EQ(nombres.size(), 60u);  // 59 copied (the own announcement among them) and "mudanza"
  EXPECT_EQ(nombres.front(), "dispositivos/yo");
  dispositivo d;
  ASSERT_TRUE(traer(ctx, *nuevo, nuevas_, "dispositivos/yo", d));
  // Reading with the new keys shows that the object was re-sealed and its content kept.
  EXPECT_EQ(d.Desde, hora_);
  auto m = LeerMudanza(ctx, *nuevo, nuevas_);
  ASSERT_TRUE(m);
  // The vault just left goes first, followed by the chain its own record held.
  EXPECT_EQ(m->De, (std::vector<std::string>{viejas_.ID, "antigua"}));
  EXPECT_EQ(m->Dispositivo, "yo");

  // Again: nothing is fetched or written.
  const int traidos = viejo->Cuenta(Op::kTraer);
  const int puestos = nuevo->Cuenta(Op::kPoner);
  avances.clear();
  // The 59 names already present are skipped before any fetch. The photo that does not open never
  // reached the new vault, so it is tried again.
  ASSERT_TRUE(Copiar(ctx, *viejo, viejas_, *nuevo, nuevas_, "yo", "Yo", hora_, progreso));
  EXPECT_EQ(viejo->Cuenta(Op::kTraer) - traidos, 2);  // the one that does not open, and the old record
  EXPECT_EQ(nuevo->Cuenta(Op::kPoner) - puestos, 1);  // "mudanza", already there
  // Skipped names still advance the progress, so a repeated run reports the full total.
  EXPECT_EQ(avances.back(), std::make_pair(60, 60));
}

TEST_F(Copia, InterrumpidaSigueDondeSeQuedo) {
  auto viejo = Boveda(viejas_);
  auto nuevo = Boveda(nuevas_);
  const comun::Contexto ctx;
  for (int i = 1; i <= 60; ++i) {
    ASSERT_TRUE(poner(ctx, *viejo, viejas_, nombreDeCambio("yo", i), cambio{"a.md", {}, hora_, "yo", "Yo", false, "x"}));
  }
  // The 31st write fails, so 30 changes are stored. The move record is written last and is
  // therefore absent.
  nuevo->Fallar(Op::kPoner, 31, almacen::Error(almacen::ErrLlena));
  auto r = Copiar(ctx, *viejo, viejas_, *nuevo, nuevas_, "yo", "Yo", hora_, nullptr);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Es(almacen::ErrLlena));
  EXPECT_EQ(Nombres(*nuevo).size(), 30u);
  const int antes = nuevo->Cuenta(Op::kPoner);
  ASSERT_TRUE(Copiar(ctx, *viejo, viejas_, *nuevo, nuevas_, "yo", "Yo", hora_, nullptr));
  EXPECT_EQ(nuevo->Cuenta(Op::kPoner) - antes, 31);  // the 30 others and "mudanza"
  EXPECT_EQ(Nombres(*nuevo).size(), 61u);
}

TEST_F(Copia, LoQueNingunDispositivoEscribioSeQuedaYSeCuenta) {
  auto viejo = Boveda(viejas_);
  auto nuevo = Boveda(nuevas_);
  const comun::Contexto ctx;
  ASSERT_TRUE(poner(ctx, *viejo, viejas_, nombreDeCambio("yo", 1), cambio{"a.md", {}, hora_, "yo", "Yo", false, "x"}));
  const std::string raiz = t_.ruta() + "/v/" + viejas_.ID;
  // This name is well formed, so the entry passes the name check and is left out only later.
  ASSERT_EQ(::mkfifo((raiz + "/cambios/yo/000000000002").c_str(), 0600), 0);
  fs::create_directories(raiz + "/cambios/yo (1)");
  // The content is a genuine sealed change; the folder name "yo (1)" is what keeps it out.
  fs::copy_file(raiz + "/cambios/yo/000000000001", raiz + "/cambios/yo (1)/000000000001");
  auto r = Copiar(ctx, *viejo, viejas_, *nuevo, nuevas_, "yo", "Yo", hora_, nullptr);
  ASSERT_TRUE(r) << r.error().Texto();
  EXPECT_EQ(*r, 2);
  EXPECT_EQ(Nombres(*nuevo), (std::vector<std::string>{"cambios/yo/000000000001", "mudanza"}));
}

TEST_F(Copia, BovedaVacia) {
  auto viejo = Boveda(viejas_);
  auto nuevo = Boveda(nuevas_);
  std::vector<std::pair<int, int>> avances;
  auto r = Copiar(comun::Contexto(), *viejo, viejas_, *nuevo, nuevas_, "yo", "Yo", hora_,
                  [&](int h, int t) { avances.emplace_back(h, t); });
  ASSERT_TRUE(r);
  // With no objects the loop never runs, and only the closing call reports, as 0 of 0.
  EXPECT_EQ(avances, (std::vector<std::pair<int, int>>{{0, 0}}));
  EXPECT_EQ(Nombres(*nuevo), std::vector<std::string>{"mudanza"});
  // The old vault never had a record, which reads as an empty one and not as an error.
  auto sin = LeerMudanza(comun::Contexto(), *viejo, viejas_);
  ASSERT_TRUE(sin);
  EXPECT_TRUE(sin->De.empty());
  EXPECT_TRUE(EsNunca(sin->Hora));
}

}  // namespace
}  // namespace sincronizar
