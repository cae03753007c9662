// A device's own change (a new note, an edit, a deletion) spoiled in the store
// before the other devices read it: replaced by bytes no device sealed, cut
// in half, emptied or removed.
// Three devices on a real folder store; the owner, which knows what it
// sealed at that number, sends the version again under a new number, and
// every device has the note within two passes of its owner, with nothing
// counted as damaged or waiting once it has arrived.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "pruebas/sincronizar/equipo.h"
#include "pruebas/sincronizar/filas.h"
#include "sincronizar/motor.h"

namespace sincronizar {
namespace {

namespace fs = std::filesystem;
using pruebas::Equipo;

class PropioEstropeado : public pruebas::Filas {};

std::string Leer(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

void Poner(const fs::path& p, std::string_view datos) {
  fs::remove(p);
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(datos.data(), static_cast<std::streamsize>(datos.size()));
}

TEST_F(PropioEstropeado, ElDuenoLoEnviaOtraVezYLlegaATodosSinDanado) {
  const struct {
    const char* caso;
    std::function<void(const fs::path&)> estropear;
  } casos[] = {
      {"cambiado por 300 bytes que nadie selló",
       [](const fs::path& p) {
         std::mt19937 g(300);
         std::string s(300, '\0');
         for (char& c : s) c = static_cast<char>(g());
         Poner(p, s);
       }},
      {"cortado por la mitad",
       [](const fs::path& p) {
         const std::string s = Leer(p);
         Poner(p, s.substr(0, s.size() / 2));
       }},
      {"vaciado", [](const fs::path& p) { Poner(p, ""); }},
      {"quitado", [](const fs::path& p) { fs::remove(p); }},
  };
  // The change spoiled: a new note, an edit, or a deletion.
  const struct {
    const char* cambio;
    std::function<void(Equipo&)> hacer;
    const char* queda;  // what "uno.md" holds everywhere after
  } cambios[] = {
      {"nota nueva", [](Equipo& d) { d.Escribir("uno.md", "uno\n"); }, "uno\n"},
      {"edición", [](Equipo& d) { d.Escribir("uno.md", "uno, editado\n"); }, "uno, editado\n"},
      {"borrado", [](Equipo& d) { d.Borrar("uno.md"); }, "<no existe>"},
  };
  for (const auto& c : casos) {
    for (const auto& cambio : cambios) {
      SCOPED_TRACE(std::string(c.caso) + ", " + cambio.cambio);
      const std::string raiz = Fila();
      auto almacen = pruebas::BovedaEnCarpeta(BovedaDe(raiz));
      std::vector<std::unique_ptr<Equipo>> e;
      for (const char* id : {"aaaaaaaaaaaaa", "bbbbbbbbbbbbb", "ccccccccccccc"}) {
        e.push_back(std::make_unique<Equipo>(almacen, llaves_, std::string("D") + id[0], reloj_, raiz, 0, id));
      }
      Equipo& d1 = *e[0];
      // Every device in the vault, the owner's first snapshot written.
      d1.Escribir("previa.md", "previa\n");
      if (std::string(cambio.cambio) != "nota nueva") d1.Escribir("uno.md", "uno\n");
      for (auto& d : e) ASSERT_NO_FATAL_FAILURE(Pasar(*d));
      for (auto& d : e) ASSERT_NO_FATAL_FAILURE(Pasar(*d));

      cambio.hacer(d1);
      ASSERT_NO_FATAL_FAILURE(Pasar(d1));
      const std::string n = nombreDeCambio(d1.id, d1.Estado().SiguienteCambio - 1);
      c.estropear(fs::path(BovedaDe(raiz)) / n);

      d1.Escribir("dos.md", "dos\n");
      // Within two passes of its owner, each followed by the others'.
      for (int vuelta = 0; vuelta < 2; ++vuelta) {
        for (auto& d : e) ASSERT_NO_FATAL_FAILURE(Pasar(*d));
        // The owner says so once, in the pass that meets the loss.
        EXPECT_EQ(d1.ultimo.Reenviados, vuelta == 0 ? 1 : 0);
      }
      for (auto& d : e) {
        EXPECT_EQ(d->Leer("uno.md"), cambio.queda) << d->motor.Nombre;
        EXPECT_EQ(d->Leer("dos.md"), "dos\n") << d->motor.Nombre;
      }
      // More rounds, past the day a change that does not open is waited for:
      // nothing is waited on, nothing counted damaged, no copy.
      reloj_.Avanzar(2 * 86400);
      for (int vuelta = 0; vuelta < 3; ++vuelta) {
        for (auto& d : e) {
          ASSERT_NO_FATAL_FAILURE(Pasar(*d));
          EXPECT_EQ(d->ultimo.Saltados, 0) << d->motor.Nombre;
          EXPECT_EQ(d->ultimo.Esperando, 0) << d->motor.Nombre;
          EXPECT_TRUE(d->ultimo.Esperan.empty()) << d->motor.Nombre;
          EXPECT_TRUE(d->ultimo.Conflictos.empty()) << d->motor.Nombre;
        }
      }
      for (auto& d : e) {
        EXPECT_EQ(pruebas::Contenido(d->carpeta), pruebas::Contenido(d1.carpeta)) << d->motor.Nombre;
      }
    }
  }
}

}  // namespace
}  // namespace sincronizar
