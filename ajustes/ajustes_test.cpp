/*
 * Checks the settings against real files: the fixture points KOBREL_AJUSTES into a test folder,
 * and the calls under test find their file through that variable. Reads are tested by planting raw
 * bytes with Poner and comparing the record; saves by comparing the raw bytes that LeerTodo gives
 * back, so encoder and decoder are each held to literal text and not just to each other. Later
 * tests cover removal, the lock around Cambiar and what it leaves unsaved. Environment and umask
 * belong to the whole process, so these tests cannot share one process at the same time.
 */
#include "ajustes/ajustes.h"
#include "pruebas/temporal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "comun/error.h"
#include "pruebas/desconocidas.h"
#include "pruebas/tuberia.h"

namespace ajustes {
namespace {

// A file that cannot be opened reads as "", the same as an empty one, so checks for absence use
// access instead.
std::string LeerTodo(const std::string& ruta) {
  std::ifstream f(ruta, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The stream is a temporary that closes at the end of the statement, so the bytes are in the file
// before the next call reads it.
void EscribirTodo(const std::string& ruta, const std::string& datos) {
  std::ofstream(ruta, std::ios::binary) << datos;
}

// Hidden names are counted too; only "." and ".." are left out, so a leftover temporary file
// raises the count.
int Entradas(const std::string& carpeta) {
  int n = 0;
  DIR* d = ::opendir(carpeta.c_str());
  while (dirent* e = ::readdir(d)) n += std::string(e->d_name) != "." && std::string(e->d_name) != "..";
  ::closedir(d);
  return n;
}

class Ajustes_ : public ::testing::Test {
 protected:
  void SetUp() override {
    raiz_ = pruebas::Carpeta("kobrel-ajustes");
    // Only named here, not created: tests that need the folder make it themselves, and the others
    // show what happens without it. The fixed umask keeps the mode checks independent of the shell
    // that runs them.
    carpeta_ = raiz_ + "/Kobrel";
    ruta_ = carpeta_ + "/ajustes.json";
    ::setenv("KOBREL_AJUSTES", ruta_.c_str(), 1);
    ::umask(022);
  }
  // May be called repeatedly in one test: a folder that already exists makes mkdir fail, which is
  // ignored, and the file is overwritten.
  void Poner(const std::string& datos) {
    ::mkdir(carpeta_.c_str(), 0755);
    EscribirTodo(ruta_, datos);
  }
  std::string raiz_, carpeta_, ruta_;
};

// Neither the file nor its folder exists here, and even Borrar counts that as success.
TEST_F(Ajustes_, SinArchivoTodoVacio) {
  auto a = Leer();
  ASSERT_TRUE(a);
  EXPECT_EQ(*a, Ajustes{});
  ASSERT_TRUE(LeerOVacios());
  EXPECT_TRUE(Borrar());
}

TEST_F(Ajustes_, Lecturas) {
  struct Caso {
    const char* nombre;
    std::string datos;
    Ajustes esperado;
  };
  Ajustes conCarpeta;
  conCarpeta.Carpeta = "/x/a&b";
  Ajustes conChats;
  conChats.Chats.emplace();
  conChats.Chats->PerfilSolo = false;
  // The file lists "claude" first; the map sorts its keys, so order in the file does not affect
  // equality.
  conChats.Chats->Modos = {{"chatgpt", "caja"}, {"claude", "adjunto"}};
  Ajustes conSinc;
  // Dispositivo is not given and stays empty. The block counts as present although "desde" is an
  // empty text.
  conSinc.Sincronizacion = Sincronizacion{"/m", "https://s", "", ""};
  const Caso casos[] = {
      {"marca de orden de bytes", "\xEF\xBB\xBF{}", Ajustes{}},
      {"clave desconocida", R"({"carpeta":"/x/a\u0026b","otra":[1,2]})", conCarpeta},
      {"clave en otra caja", R"({"CARPETA":"/x/a&b"})", conCarpeta},
      {"null deja vacio", R"({"carpeta":"/x/a&b","idioma":null,"chats":null})", conCarpeta},
      {"chats", R"({"chats":{"perfilSolo":false,"modos":{"claude":"adjunto","chatgpt":"caja"}}})", conChats},
      {"sincronizacion", R"({"sincronizacion":{"carpeta":"/m","almacen":"https://s","desde":""}})", conSinc},
  };
  for (const Caso& c : casos) {
    Poner(c.datos);
    auto a = Leer();
    ASSERT_TRUE(a) << c.nombre << ": " << a.error().Texto();
    EXPECT_EQ(*a, c.esperado) << c.nombre;
  }
}

TEST_F(Ajustes_, Danados) {
  // The file named, what is wrong in brackets, and how it is mended by hand.
  const std::string prefijo = "los ajustes de Kobrel, " + ruta_ + ", están dañados (";
  const std::string arreglo =
      "): escribe en ellos la ruta de tu memoria como «carpeta», o bórralos y «kobrel instalar» los hace de nuevo";
  struct Caso {
    std::string datos;
    std::string carpetaLeida;  // what survives beside the faulty key
  };
  // In the "chats" row the fault comes before "carpeta" in the file, yet "/m" survives, so
  // decoding goes on after a mismatch. A bare "{" is a syntax error and leaves nothing to keep.
  const Caso casos[] = {
      {"{", ""},
      {"{\"carpeta\": 5}", ""},
      {"{\"carpeta\": \"/m\", \"idioma\": true}", "/m"},
      {"{\"chats\": {\"perfilSolo\": \"si\"}, \"carpeta\": \"/m\"}", "/m"},
      {"[]", ""},
      {" null ", ""},
  };
  for (const Caso& c : casos) {
    Poner(c.datos);
    Ajustes leidos;
    // An old value planted beforehand, to show that Leer empties the caller's record instead of
    // adding to it.
    leidos.Aspecto = "previo";
    auto a = Leer(&leidos);
    ASSERT_FALSE(a) << c.datos;
    EXPECT_TRUE(a.error().Es(ErrDanados)) << c.datos;
    const std::string& t = a.error().Texto();
    EXPECT_EQ(t.rfind(prefijo, 0), 0u) << t;
    EXPECT_TRUE(t.ends_with(arreglo)) << t;
    // Putting the message together again from its three parts shows that PorQueDanados cuts the
    // description exactly, with no bracket or space too many.
    EXPECT_EQ(t, prefijo + PorQueDanados(a.error()) + arreglo);
    EXPECT_FALSE(PorQueDanados(a.error()).empty()) << t;
    EXPECT_EQ(leidos.Carpeta, c.carpetaLeida) << c.datos;
    EXPECT_EQ(leidos.Aspecto, "") << c.datos;
    auto v = LeerOVacios();
    ASSERT_TRUE(v) << c.datos;
    EXPECT_EQ(*v, Ajustes{});
  }
  // Pins the wording for people: the dotted field name, the type found and the type wanted. When
  // the root itself is wrong there is no field to name, and the sentence speaks of "el JSON".
  const std::pair<std::string, std::string> tipos[] = {
      {R"({"carpeta": 5})", R"("carpeta" tiene un número y debería tener un texto)"},
      {R"({"sincronizacion": {"desde": true}})", R"("sincronizacion.desde" tiene true o false y debería tener un texto)"},
      {R"({"chats": {"modos": {"claude": []}}})", R"("chats.modos.claude" tiene una lista y debería tener un texto)"},
      {R"({"chats": "x"})", R"("chats" tiene un texto y debería tener un objeto)"},
      {R"(["x"])", "el JSON tiene una lista y debería tener un objeto"},
      {"null", "el JSON tiene null y debería tener un objeto"},
  };
  for (const auto& [datos, frase] : tipos) {
    Poner(datos);
    EXPECT_EQ(Leer().error().Texto(), prefijo + frase + arreglo);
  }
}

// LeerOVacios has to fail here as well. If it gave an empty record, a change made with
// SiDanados::Vaciar would go on to save over something that was never a settings file.
TEST_F(Ajustes_, UnaCarpetaEnLugarDelArchivoNoEstaDanada) {
  ASSERT_EQ(::mkdir(carpeta_.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(ruta_.c_str(), 0755), 0);
  auto a = Leer();
  ASSERT_FALSE(a);
  EXPECT_FALSE(a.error().Es(ErrDanados));
  EXPECT_FALSE(LeerOVacios());
}

// A pipe or a device in the file's place is refused at once by both reads,
// as a folder is: it is no damaged file, and nothing waits for a writer.
TEST_F(Ajustes_, UnaTuberiaEnLugarDelArchivoNoSeEspera) {
  ASSERT_EQ(::mkdir(carpeta_.c_str(), 0755), 0);
  ASSERT_TRUE(pruebas::Tuberia(ruta_));
  comun::Resultado<Ajustes> a, v;
  // Both reads run inside the helper, so their results are looked at only once it has reported
  // that they ended.
  ASSERT_TRUE(pruebas::TerminaSinEscritor(ruta_, [&] {
    a = Leer();
    v = LeerOVacios();
  }));
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error().Texto(), "no he podido leer " + ruta_ + ": no es un archivo normal");
  EXPECT_FALSE(a.error().Es(ErrDanados));
  EXPECT_FALSE(v);
}

// A file with 160,000 members the record does not know reads as the record
// it holds. (The cost is measured by ajustes_bench.)
TEST_F(Ajustes_, UnArchivoAnchoSeLee) {
  // Three spellings compete: "/antes" under the exact key at the start, "/no" nested inside each
  // unknown member, and "/m" under "Carpeta" at the end. The expected "/m" means that a later
  // match in another letter case beats an earlier exact one, and that nested keys are not taken
  // for the record's own.
  std::string datos = R"({"carpeta":"/antes",)";
  for (int i = 0; i < 160000; ++i) datos += "\"otra" + std::to_string(i) + "\":{\"carpeta\":\"/no\"},";
  datos += R"("Carpeta":"/m","chats":{"conBuzon":true}})";
  Poner(datos);
  auto a = Leer();
  ASSERT_TRUE(a) << a.error().Texto();
  EXPECT_EQ(a->Carpeta, "/m");
  ASSERT_TRUE(a->Chats);
  EXPECT_EQ(a->Chats->ConBuzon, true);
}

TEST_F(Ajustes_, BytesGuardados) {
  Ajustes vacio;
  Ajustes completo;
  completo.Carpeta = "/Users/ana/a&b <c>";
  completo.Idioma = "es";
  completo.Boveda = "abcdefghijklmnop";
  completo.Almacen = "https://s3.example";
  completo.Sincronizacion = Sincronizacion{"/m", "https://s", "2026-01-02T03:04:05+01:00", "nuevo", "aaaaaaaaaaaaa"};
  completo.Aspecto = "noche";
  // ConBuzon is unset and must be missing from the bytes, while AvisarSalud is false and must be
  // there. The modes are given as z, a and come out as a, z.
  completo.Chats = Chats{true, std::nullopt, false, {{"z", "caja"}, {"a", "adjunto"}}};
  Ajustes sincVacia;
  // Present but empty: the three fixed keys are written as "", whereas the empty chats block below
  // becomes a bare {}.
  sincVacia.Sincronizacion.emplace();
  Ajustes chatsVacios;
  chatsVacios.Chats.emplace();
  struct Caso {
    const Ajustes* a;
    std::string bytes;
  };
  const Caso casos[] = {
      {&vacio, "{}\n"},
      {&sincVacia, "{\n  \"sincronizacion\": {\n    \"carpeta\": \"\",\n    \"almacen\": \"\",\n    \"desde\": \"\"\n  }\n}\n"},
      {&chatsVacios, "{\n  \"chats\": {}\n}\n"},
      {&completo,
       "{\n"
       "  \"carpeta\": \"/Users/ana/a\\u0026b \\u003cc\\u003e\",\n"
       "  \"idioma\": \"es\",\n"
       "  \"boveda\": \"abcdefghijklmnop\",\n"
       "  \"almacen\": \"https://s3.example\",\n"
       "  \"sincronizacion\": {\n"
       "    \"carpeta\": \"/m\",\n"
       "    \"almacen\": \"https://s\",\n"
       "    \"desde\": \"2026-01-02T03:04:05+01:00\",\n"
       "    \"mudanza\": \"nuevo\",\n"
       "    \"dispositivo\": \"aaaaaaaaaaaaa\"\n"
       "  },\n"
       "  \"aspecto\": \"noche\",\n"
       "  \"chats\": {\n"
       "    \"perfilSolo\": true,\n"
       "    \"avisarSalud\": false,\n"
       "    \"modos\": {\n"
       "      \"a\": \"adjunto\",\n"
       "      \"z\": \"caja\"\n"
       "    }\n"
       "  }\n"
       "}\n"},
  };
  for (const Caso& c : casos) {
    ASSERT_TRUE(Guardar(*c.a));
    EXPECT_EQ(LeerTodo(ruta_), c.bytes);
    // Reading back must also preserve whether a block is present, which the two empty-block cases
    // test.
    auto vuelta = Leer();
    ASSERT_TRUE(vuelta);
    EXPECT_EQ(*vuelta, *c.a);
  }
  struct stat st;
  ASSERT_EQ(::stat(ruta_.c_str(), &st), 0);
  // With umask 022 a file created the ordinary way, with 0666, would end as 0644, so 0600 has to
  // come from the save itself.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(carpeta_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  // Four saves have gone through by now, so a single entry means that each cleaned up after
  // itself.
  EXPECT_EQ(Entradas(carpeta_), 1) << "no temporary file stays behind";
}

// The unknown key does no harm to the read; it disappears at the save because the record has
// nowhere to hold it.
TEST_F(Ajustes_, LaClaveDesconocidaSeVaAlGuardar) {
  Poner(R"({"idioma":"en","futuro":{"x":1}})");
  auto a = Leer();
  ASSERT_TRUE(a);
  ASSERT_TRUE(Guardar(*a));
  EXPECT_EQ(LeerTodo(ruta_), "{\n  \"idioma\": \"en\"\n}\n");
}

// A key the record does not know is skipped whatever valid JSON it holds;
// a known key with a number that fits no double is still damaged.
TEST_F(Ajustes_, LaClaveDesconocidaSeSaltaTengaLoQueTenga) {
  for (const pruebas::ValorDesconocido& v : pruebas::ValoresDesconocidos()) {
    // The unknown value stands between two known keys, so a correct "idioma" shows that the reader
    // went past it and did not stop there.
    Poner("{\"carpeta\": \"/m\", \"x\": " + v.json + ", \"idioma\": \"en\"}");
    auto a = Leer();
    ASSERT_TRUE(a) << v.nombre << ": " << a.error().Texto();
    EXPECT_EQ(a->Carpeta, "/m") << v.nombre;
    EXPECT_EQ(a->Idioma, "en") << v.nombre;
  }
  // The number is beyond the range of a double, yet the complaint is about its type and not about
  // the syntax.
  Poner(R"({"carpeta": -1e+9999})");
  EXPECT_EQ(PorQueDanados(Leer().error()), R"("carpeta" tiene un número y debería tener un texto)");
}

TEST_F(Ajustes_, RenombrarQueSiempreFallaDejaTodoComoEstaba) {
  // A non-empty folder in place of the file: every rename fails.
  ASSERT_EQ(::mkdir(carpeta_.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(ruta_.c_str(), 0755), 0);
  EscribirTodo(ruta_ + "/dentro", "x");
  Ajustes a;
  a.Idioma = "en";
  auto r = Guardar(a);
  ASSERT_FALSE(r);
  // The target is a directory and a file cannot be renamed onto one, hence EISDIR.
  EXPECT_EQ(r.error().Texto(), "no he podido guardar " + ruta_ + ": " + comun::TextoDeErrno(EISDIR));
  // The one entry is the folder standing in the file's place.
  EXPECT_EQ(Entradas(carpeta_), 1) << "the temporary file is removed";
  EXPECT_EQ(LeerTodo(ruta_ + "/dentro"), "x");
}

TEST_F(Ajustes_, Rutas) {
  EXPECT_EQ(*Ruta(), ruta_);
  EXPECT_EQ(*DirLocal(), carpeta_);
  EXPECT_EQ(*Copias(), carpeta_ + "/copias");

  ::setenv("KOBREL_AJUSTES", "otra/a.json", 1);
  // A relative path is passed on as given, not made absolute, and the two folders derived from it
  // are relative too.
  EXPECT_EQ(*Ruta(), "otra/a.json");
  EXPECT_EQ(*DirLocal(), "otra");
  EXPECT_EQ(*Copias(), "otra/copias");
  ::setenv("KOBREL_AJUSTES", "a.json", 1);
  EXPECT_EQ(*DirLocal(), ".");

  ::setenv("KOBREL_AJUSTES", "", 1);
  const char* casa = std::getenv("HOME");
  // Copied at once, since the setenv below may invalidate the pointer that getenv returned.
  const std::string casaAntes = casa ? casa : "";
  ::setenv("HOME", "/Users/ana", 1);
  EXPECT_EQ(*Ruta(), "/Users/ana/Library/Application Support/Kobrel/ajustes.json");
  EXPECT_EQ(*DirLocal(), "/Users/ana/Library/Application Support/Kobrel");
  EXPECT_EQ(*Copias(), "/Users/ana/Library/Application Support/Kobrel/copias");
  ::setenv("HOME", "", 1);
  // With both variables empty there is no place for the file, so reading and saving fail instead
  // of falling back to the working directory.
  EXPECT_FALSE(Ruta());
  EXPECT_FALSE(Leer());
  EXPECT_FALSE(Guardar(Ajustes{}));
  ::setenv("HOME", casaAntes.c_str(), 1);
}

TEST_F(Ajustes_, Borrar) {
  ASSERT_TRUE(Guardar(Ajustes{}));
  // A foreign file beside the settings, so that the folder is not empty when Borrar tries to
  // remove it.
  EscribirTodo(carpeta_ + "/otro.json", "{}");
  ASSERT_TRUE(Borrar());
  EXPECT_NE(::access(ruta_.c_str(), F_OK), 0);
  EXPECT_EQ(::access(carpeta_.c_str(), F_OK), 0) << "a folder with other files stays";
  ::unlink((carpeta_ + "/otro.json").c_str());
  // The first removal left the folder behind. With the foreign file gone, this save and removal
  // should take the folder away too.
  ASSERT_TRUE(Guardar(Ajustes{}));
  ASSERT_TRUE(Borrar());
  EXPECT_NE(::access(carpeta_.c_str(), F_OK), 0) << "an empty folder goes";
}

TEST_F(Ajustes_, CambiosALaVezSeQuedanTodos) {
  // Each writer sets keys of its own while the others write theirs; a
  // writer that read before another saved must not put the other's keys back.
  constexpr int kEscritores = 8, kCambios = 25;
  std::vector<std::thread> escritores;
  for (int e = 0; e < kEscritores; ++e) {
    // `e` is copied because the loop goes on changing it while the threads run. The inner lambda
    // can capture by reference, as Cambiar calls it before returning.
    escritores.emplace_back([e] {
      for (int i = 0; i < kCambios; ++i) {
        auto r = Cambiar([&](Ajustes& a) -> comun::Resultado<void> {
          if (!a.Chats) a.Chats.emplace();
          // Each name is used once, as in "w3-17", so no write can cover up for another that was
          // lost.
          a.Chats->Modos["w" + std::to_string(e) + "-" + std::to_string(i)] = "caja";
          return {};
        });
        EXPECT_TRUE(r) << r.error().Texto();
      }
    });
  }
  for (auto& t : escritores) t.join();
  auto a = Leer();
  ASSERT_TRUE(a);
  ASSERT_TRUE(a->Chats);
  // 8 writers times 25 changes make 200 distinct keys; a single lost update would leave fewer.
  EXPECT_EQ(a->Chats->Modos.size(), std::size_t{kEscritores * kCambios});
}

TEST_F(Ajustes_, UnCambioSeHaceConLaCarpetaCerrada) {
  // Starts as false, so the test also fails if the change is never run.
  bool cerrada = false;
  ASSERT_TRUE(Cambiar([&](Ajustes& a) -> comun::Resultado<void> {
    const int otro = ::open(carpeta_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A second open gets a lock of its own, so it conflicts even within one process. LOCK_NB makes
    // it return instead of waiting for ever on the lock held around this callback, and EWOULDBLOCK
    // tells a held lock from other failures.
    cerrada = otro >= 0 && ::flock(otro, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(otro);
    a.Idioma = "es";
    return {};
  }));
  EXPECT_TRUE(cerrada) << "another writer could take the lock while a change ran";
  EXPECT_EQ(Leer()->Idioma, "es");
}

TEST_F(Ajustes_, LoQueUnCambioNoGuarda) {
  // Nothing to change: no file is made.
  auto igual = Cambiar([](Ajustes&) -> comun::Resultado<void> { return {}; });
  ASSERT_TRUE(igual);
  // Only the file is checked: the folder does exist by now, because Cambiar needs it to take the
  // lock.
  EXPECT_NE(::access(ruta_.c_str(), F_OK), 0);
  // A change that fails saves nothing of what it set.
  ASSERT_TRUE(Guardar({.Idioma = "en"}));
  // The record is altered before the failure on purpose: the edit lives only in memory and must
  // not reach the file.
  auto fallido = Cambiar([](Ajustes& a) -> comun::Resultado<void> {
    a.Idioma = "es";
    return comun::Falla("no");
  });
  ASSERT_FALSE(fallido);
  EXPECT_EQ(fallido.error().Texto(), "no");
  EXPECT_EQ(Leer()->Idioma, "en");
  // Damaged settings: left as they are, or started again from empty.
  Poner("{ roto");
  // Used for both ways of treating damage. It sets a value that an empty record lacks, so the
  // second run has a difference to save.
  auto fijar = [](Ajustes& a) -> comun::Resultado<void> {
    a.Aspecto = "noche";
    return {};
  };
  auto parado = Cambiar(fijar);
  ASSERT_FALSE(parado);
  EXPECT_TRUE(parado.error().Es(ErrDanados));
  // The damaged bytes are untouched, so a person can still mend them by hand.
  EXPECT_EQ(LeerTodo(ruta_), "{ roto");
  auto vaciado = Cambiar(fijar, SiDanados::Vaciar);
  ASSERT_TRUE(vaciado);
  // The returned record holds just the new key, and the bytes on disk below say the same.
  EXPECT_EQ(*vaciado, (Ajustes{.Aspecto = "noche"}));
  EXPECT_EQ(LeerTodo(ruta_), "{\n  \"aspecto\": \"noche\"\n}\n");
}

}  // namespace
}  // namespace ajustes
