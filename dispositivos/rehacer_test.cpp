// A damaged engine state on one of two devices syncing over a folder store:
// made again as joining makes it, after which notes cross both ways and
// nothing becomes a conflict copy; or, when it cannot be made again, one
// sentence that asks the person to act and promises no retry.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dispositivos/ayuda_test.h"
#include "dispositivos/estado.h"
#include "pruebas/dispositivos/dos_unidos.h"
#include "sincronizar/estado.h"

namespace {

using pruebas::Dispositivo;

class Rehacer : public pruebas::DosUnidos {
 protected:
  void SetUp() override {
    d1_.Escribir("notas/comun.md", "de los dos\n");
    ASSERT_NO_FATAL_FAILURE(Unir());
    ASSERT_EQ(d2_.Leer("memoria/notas/comun.md"), "de los dos\n");
  }

  std::string Estado1() const { return d1_.Dir() + "/sincronizacion/estado.json"; }
};

TEST_F(Rehacer, CadaEstadoDanadoSeRehaceYSigueSincronizandoSinConflictos) {
  const struct {
    const char* nombre;
    std::function<std::optional<std::string>(const std::string&)> danar;  // nothing: no file
  } casos[] = {
      {"cortado por la mitad", [](const std::string& s) { return s.substr(0, s.size() / 2); }},
      {"vacío", [](const std::string&) { return std::string(); }},
      {"{}", [](const std::string&) { return std::string("{}"); }},
      {"[]", [](const std::string&) { return std::string("[]"); }},
      {"sin dispositivo",
       [](const std::string& s) {
         const auto k = s.find(" \"dispositivo\"");
         return s.substr(0, k) + s.substr(s.find('\n', k) + 1);
       }},
      {"un número fuera de lo posible",
       [](const std::string& s) {
         const auto k = s.find("\"siguienteCambio\": ");
         return s.substr(0, k) + "\"siguienteCambio\": 9223372036854775807" + s.substr(s.find(',', k));
       }},
      {"borrado", [](const std::string&) { return std::nullopt; }},
  };
  int ronda = 0;
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    ++ronda;
    const std::string n = std::to_string(ronda);
    const std::string bueno = d1_.Leer("sincronizacion/estado.json");
    const auto danado = c.danar(bueno);
    std::filesystem::remove(Estado1() + ".dañado");
    if (danado) {
      t_.Escribir("d1/sincronizacion/estado.json", *danado);
    } else {
      std::filesystem::remove(Estado1());
    }
    // Both devices go on writing while the state is damaged.
    d1_.Escribir("notas/d1-" + n + ".md", "de d1\n");
    d2_.Escribir("notas/d2-" + n + ".md", "de d2\n");
    Pasar(d2_);

    Pasar(d1_);
    EXPECT_EQ(d1_.Leer("sincronizacion/estado.json.dañado"), danado ? *danado : "<no existe>");
    auto rehecho = sincronizar::LeerEstado(Estado1());
    ASSERT_TRUE(rehecho) << rehecho.error().Texto();
    EXPECT_TRUE(rehecho->Arrancado);
    Pasar(d2_);
    EXPECT_EQ(d1_.Leer("memoria/notas/d2-" + n + ".md"), "de d2\n");
    EXPECT_EQ(d2_.Leer("memoria/notas/d1-" + n + ".md"), "de d1\n");

    // A note both had before goes on from where it was, either way (each
    // edit of its own size: the files are dated to the second).
    d1_.Escribir("notas/comun.md", "de los dos\nd1 en la ronda " + n + "\n");
    Pasar(d1_);
    Pasar(d2_);
    EXPECT_EQ(d2_.Leer("memoria/notas/comun.md"), "de los dos\nd1 en la ronda " + n + "\n");
    d2_.Escribir("notas/comun.md", "de los dos\nd2, en la ronda " + n + "\n");
    Pasar(d2_);
    Pasar(d1_);
    EXPECT_EQ(d1_.Leer("memoria/notas/comun.md"), "de los dos\nd2, en la ronda " + n + "\n");

    EXPECT_EQ(dispositivos::contarConflictos(d1_.Memoria()), 0);
    EXPECT_EQ(dispositivos::contarConflictos(d2_.Memoria()), 0);
    d1_.Usar();
    auto e = dispositivos::LeerEstado();
    ASSERT_TRUE(e && e->Ultima);
    EXPECT_TRUE(e->Ultima->Bien) << e->Ultima->Error;
    // The id d1 had before leaves «Tus dispositivos»: nothing comes under it.
    std::vector<std::string> lista = e->Ultima->Dispositivos;
    std::sort(lista.begin(), lista.end());
    EXPECT_EQ(lista, (std::vector<std::string>{"d1 (este)", "d2"}));
  }
}

// A state lost whole (it and the one its last save replaced both gone): on
// the first copy of the state made again, the person's edit here dated
// after every version the vault holds at its path, the latest one with
// nothing made on top of it, goes up on top of that version, which goes to
// a copy; an edit the vault holds a later version of gives way to it and
// goes to a copy; a note deleted here since the last pass comes back. The
// status says exactly that, naming each copy, and the other device ends
// alike.
TEST_F(Rehacer, UnEstadoPerdidoEnteroDiceLoQueHizo) {
  const auto fechar = [](const std::string& ruta, std::time_t cuando) {
    const struct timespec t[2] = {{cuando, 0}, {cuando, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, ruta.c_str(), t, 0), 0);
  };
  const auto fecha = [](const std::string& ruta) {
    struct stat st;
    EXPECT_EQ(::stat(ruta.c_str(), &st), 0) << ruta;
    return st.st_mtim.tv_sec;
  };
  d1_.Escribir("notas/vieja.md", "vieja\n");
  d1_.Escribir("notas/borrada.md", "borrada\n");
  Pasar(d1_);
  Pasar(d2_);
  ASSERT_EQ(d2_.Leer("memoria/notas/borrada.md"), "borrada\n");

  // Dated a minute past the version the vault holds (a pass dates each file
  // it writes as its version): files are dated to the second.
  d1_.Escribir("notas/comun.md", "de los dos\nde d1\n");
  fechar(d1_.Memoria() + "/notas/comun.md", fecha(d2_.Memoria() + "/notas/comun.md") + 60);
  d1_.Escribir("notas/vieja.md", "vieja, de d1\n");
  fechar(d1_.Memoria() + "/notas/vieja.md", ::time(nullptr) - 1800);
  std::filesystem::remove(d1_.Memoria() + "/notas/borrada.md");
  d2_.Escribir("notas/vieja.md", "vieja, de d2\n");
  fechar(d2_.Memoria() + "/notas/vieja.md", ::time(nullptr) - 600);
  Pasar(d2_);
  std::filesystem::remove(Estado1());
  std::filesystem::remove(Estado1() + ".anterior");

  Pasar(d1_);
  EXPECT_EQ(d1_.Leer("memoria/notas/comun.md"), "de los dos\nde d1\n");
  EXPECT_EQ(d1_.Leer("memoria/notas/vieja.md"), "vieja, de d2\n");
  EXPECT_EQ(d1_.Leer("memoria/notas/borrada.md"), "borrada\n");
  // One copy a path: the vault's version the newest edit went up over, and
  // the edit that gave way to a later version.
  std::map<std::string, std::string> copias;
  for (const auto& e : std::filesystem::directory_iterator(d1_.Memoria() + "/conflictos")) {
    const std::string copia = "conflictos/" + e.path().filename().string();
    copias[d1_.Leer("memoria/" + copia)] = copia;
  }
  ASSERT_EQ(copias.size(), 2u);
  ASSERT_TRUE(copias.contains("de los dos\n"));
  ASSERT_TRUE(copias.contains("vieja, de d1\n"));
  d1_.Usar();
  auto e = dispositivos::LeerEstado();
  ASSERT_TRUE(e && e->Ultima);
  EXPECT_TRUE(e->Ultima->Bien) << e->Ultima->Error;
  EXPECT_EQ(e->Ultima->Dispositivos, (std::vector<std::string>{"d2", "d1 (este)"}));
  EXPECT_EQ(e->Ultima->Rehecho,
            "El estado de la sincronización de este dispositivo no se podía usar: lo he hecho de nuevo como al unirse, "
            "y sigue sincronizando. Lo que cambiaste aquí después de la última versión del almacén se ha enviado a "
            "los demás, y esa versión está en la carpeta conflictos: «" +
                copias["de los dos\n"] +
                "». Donde el almacén tenía otra versión, he dejado la suya, y lo que tenías aquí está en la carpeta "
                "conflictos: «" +
                copias["vieja, de d1\n"] +
                "». Lo que hubieras borrado aquí desde la última sincronización ha vuelto: si no lo quieres, bórralo "
                "otra vez.");

  Pasar(d2_);
  Pasar(d1_);
  for (const char* dispositivo : {"d1", "d2"}) {
    SCOPED_TRACE(dispositivo);
    const std::string d = dispositivo;
    EXPECT_EQ(t_.Leer(d + "/memoria/notas/comun.md"), "de los dos\nde d1\n");
    EXPECT_EQ(t_.Leer(d + "/memoria/notas/vieja.md"), "vieja, de d2\n");
    EXPECT_EQ(t_.Leer(d + "/memoria/notas/borrada.md"), "borrada\n");
    for (const auto& [datos, copia] : copias) EXPECT_EQ(t_.Leer(d + "/memoria/" + copia), datos);
  }
}

// With no way to put the damaged file aside, nothing is made again: the
// pass fails with one sentence of what to do, the status asks the person to
// act, and the damaged file stays as it was.
TEST_F(Rehacer, SinPoderRehacerloSeParaYPideArreglarlo) {
  t_.Escribir("d1/sincronizacion/estado.json", "{\"boveda\": ");
  t_.Escribir("d1/sincronizacion/estado.json.dañado/otro", "ocupa el sitio");
  auto p = d1_.Usar().Pasar(ctx_);
  ASSERT_FALSE(p.resultado);
  const std::string& texto = p.resultado.error().Texto();
  EXPECT_TRUE(texto.starts_with("el estado de la sincronización de este dispositivo está dañado, y no he podido "
                                "rehacerlo (no he podido mover "))
      << texto;
  EXPECT_TRUE(texto.ends_with("): en «Tus dispositivos», pulsa «Dejar de sincronizar» y vuelve a unir este "
                              "dispositivo con tus 12 palabras en «Ya la uso en otro dispositivo»; tu carpeta sigue "
                              "entera"))
      << texto;
  EXPECT_TRUE(p.resultado.error().Es(sincronizar::ErrEstadoDanado));
  EXPECT_EQ(d1_.Leer("sincronizacion/estado.json"), "{\"boveda\": ");
  auto e = dispositivos::LeerEstado();
  ASSERT_TRUE(e && e->Ultima);
  EXPECT_FALSE(e->Ultima->Bien);
  EXPECT_EQ(e->Ultima->Error, texto);
  EXPECT_TRUE(e->Ultima->Arreglar);
}

}  // namespace
