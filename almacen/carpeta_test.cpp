#include "almacen/carpeta.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "almacen/direccion.h"
#include "comun/archivos.h"
#include "red/explicado.h"
#include "pruebas/temporal.h"

namespace almacen {
namespace {

namespace fs = std::filesystem;

class EnCarpeta : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = pruebas::Carpeta("kobrel-carpeta");
    c_.Raiz = base_ + "/boveda";
    ASSERT_TRUE(c_.Crear().has_value());
  }
  void TearDown() override { fs::remove_all(base_); }

  void Nota(const std::string& archivo, const std::string& texto) {
    ASSERT_TRUE(comun::archivos::CrearCarpetas(c_.Raiz, 0755).has_value());
    ASSERT_TRUE(comun::archivos::Escribir(c_.Raiz + "/" + archivo, texto, 0644).has_value());
  }

  std::string base_;
  Carpeta c_;
  comun::Contexto ctx_;
};

TEST(NombreValido, Tabla) {
  const std::string largo(512, 'a');
  struct {
    std::string nombre;
    bool valido;
  } casos[] = {
      {"", false},          {largo, true},          {largo + "a", false},   {"cambios/abc/000000000012", true},
      {"a//b", false},      {"/a", false},          {"a/", false},          {".a", false},
      {"a/.b", false},      {"a/..", false},        {"a b", false},         {"ñ", false},
      {"a\\b", false},      {"A-Z_0.9", true},      {"a.", true},           {std::string("a\0b", 3), false},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    EXPECT_EQ(NombreValido(c.nombre), c.valido);
  }
}

TEST_F(EnCarpeta, AsentarFuerzaLoPuestoYNoOlvidaUnFallo) {
  EXPECT_TRUE(c_.Asentar(ctx_).has_value()) << "nada puesto: nada que hacer, ni siquiera la carpeta";
  ASSERT_TRUE(c_.Poner(ctx_, "cambios/d1/000000000001", "hola").has_value());
  // The vault's folder gone before the batch was forced: the failure is
  // told, and the objects stay owed until a later Asentar succeeds.
  fs::rename(c_.Raiz, base_ + "/fuera");
  auto r = c_.Asentar(ctx_);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().Es(ErrSinBoveda)) << r.error().Texto();
  EXPECT_FALSE(c_.Asentar(ctx_).has_value()) << "lo puesto sigue pendiente";
  fs::rename(base_ + "/fuera", c_.Raiz);
  EXPECT_TRUE(c_.Asentar(ctx_).has_value());
  fs::remove_all(c_.Raiz);
  EXPECT_TRUE(c_.Asentar(ctx_).has_value()) << "ya no debía nada";
}

TEST_F(EnCarpeta, ObjetosEnDisco) {
  // Readable by whoever reads the store's folder (another account of the
  // computer syncing into it), as far as the person's umask lets it be.
  const mode_t antes = ::umask(022);
  ASSERT_TRUE(c_.Poner(ctx_, "cambios/d1/000000000001", "hola").has_value());
  ::umask(027);
  ASSERT_TRUE(c_.Poner(ctx_, "cambios/d1/000000000002", "hola").has_value());
  ::umask(antes);
  EXPECT_EQ(fs::status(c_.Raiz + "/cambios/d1/000000000001").permissions() & fs::perms::all, fs::perms(0644));
  EXPECT_EQ(fs::status(c_.Raiz + "/cambios/d1/000000000002").permissions() & fs::perms::all, fs::perms(0640));
  ASSERT_TRUE(fs::remove(c_.Raiz + "/cambios/d1/000000000002"));
  EXPECT_EQ(fs::status(c_.Raiz + "/cambios/d1").permissions() & fs::perms::all, fs::perms(0755));
  // Nothing left behind but the object.
  EXPECT_EQ(std::distance(fs::directory_iterator(c_.Raiz + "/cambios/d1"), fs::directory_iterator()), 1);
  ASSERT_TRUE(c_.Reemplazar(ctx_, "cambios/d1/000000000001", "otra").has_value());
  EXPECT_EQ(c_.Traer(ctx_, "cambios/d1/000000000001").value_or(""), "otra");

  // A temporary file and hidden names are never listed.
  ASSERT_TRUE(comun::archivos::Escribir(c_.Raiz + "/cambios/d1/.subiendo-x", "", 0600).has_value());
  std::vector<Objeto> objetos;
  ASSERT_TRUE(c_.Listar(ctx_, "cambios/d1/", "", objetos).has_value());
  ASSERT_EQ(objetos.size(), 1u);
  EXPECT_EQ(objetos[0].Tamano, 4);

  // Listing stays inside the vault.
  for (const char* prefijo : {"../", "cambios/../../", "./"}) {
    SCOPED_TRACE(prefijo);
    objetos.clear();
    std::vector<std::string> carpetas;
    EXPECT_FALSE(c_.Listar(ctx_, prefijo, "", objetos).has_value());
    EXPECT_FALSE(c_.Carpetas(ctx_, prefijo, carpetas).has_value());
  }
}

// A drive that is not connected, with or without its empty mount point: the
// vault is not there, every operation says so, and none makes it again.
TEST_F(EnCarpeta, LaBovedaQueNoEstaNoSeHaceOtraVez) {
  const std::string montaje = base_ + "/Copia";
  Carpeta c(montaje + "/almacen/v1");
  fs::create_directory(montaje);
  ASSERT_TRUE(c.Crear().has_value());
  ASSERT_TRUE(c.Poner(ctx_, "cambios/d1/000000000001", "uno").has_value());
  const std::string frase = "tu bóveda ya no está en " + montaje +
                            "/almacen: si está en un disco que no está conectado, conéctalo; si no, se ha movido o se "
                            "ha borrado de allí. Tu carpeta sigue entera aquí";
  for (const bool quedaElPunto : {true, false}) {
    SCOPED_TRACE(quedaElPunto ? "queda el punto de montaje" : "ni el punto de montaje");
    fs::rename(montaje, base_ + "/fuera");
    if (quedaElPunto) fs::create_directory(montaje);
    std::vector<Objeto> objetos;
    std::vector<std::string> carpetas;
    const comun::Resultado<void> resultados[] = {
        c.Poner(ctx_, "cambios/d1/000000000002", "dos"),
        c.Reemplazar(ctx_, "cambios/d1/000000000002", "dos"),
        c.Listar(ctx_, "cambios/", "", objetos),
        c.Carpetas(ctx_, "cambios/", carpetas),
        c.Congelar(ctx_, "v2"),
        c.Mudar(ctx_, "v2"),
        c.Asentar(ctx_),
    };
    auto traido = c.Traer(ctx_, "cambios/d1/000000000001");
    ASSERT_FALSE(traido.has_value());
    EXPECT_TRUE(traido.error().Es(ErrSinBoveda));
    for (const auto& r : resultados) {
      ASSERT_FALSE(r.has_value());
      EXPECT_TRUE(r.error().Es(ErrSinBoveda)) << r.error().Texto();
      EXPECT_EQ(r.error().Texto(), frase);
    }
    if (quedaElPunto) {
      EXPECT_TRUE(fs::is_empty(montaje)) << "nada se escribe en el punto de montaje";
      fs::remove(montaje);
    } else {
      EXPECT_FALSE(fs::exists(montaje));
    }
    // The drive back: everything as it was.
    fs::rename(base_ + "/fuera", montaje);
    EXPECT_EQ(c.Traer(ctx_, "cambios/d1/000000000001").value_or(""), "uno");
  }
  EXPECT_TRUE(c.Asentar(ctx_).has_value());
  EXPECT_TRUE(c.Poner(ctx_, "cambios/d1/000000000002", "dos").has_value());
}

TEST_F(EnCarpeta, DosEscritoresDeUnNombreSoloUnoGana) {
  for (int ronda = 0; ronda < 50; ++ronda) {
    const std::string nombre = "cambios/d1/" + std::to_string(ronda);
    std::atomic<int> bien{0}, yaHay{0};
    std::vector<std::thread> hilos;
    for (int i = 0; i < 4; ++i) {
      hilos.emplace_back([&, i] {
        auto r = c_.Poner(ctx_, nombre, "escritor " + std::to_string(i));
        if (r) ++bien;
        else if (r.error().Es(ErrYaHay)) ++yaHay;
      });
    }
    for (auto& h : hilos) h.join();
    ASSERT_EQ(bien.load(), 1) << "ronda " << ronda;
    ASSERT_EQ(yaHay.load(), 3) << "ronda " << ronda;
  }
}

TEST_F(EnCarpeta, NotasDeMudanza) {
  // A note without a time moves the vault with no date in the text.
  Nota(".mudada", R"({"a":"nueva","otra":1})");
  auto r = c_.Traer(ctx_, "cambios/x");
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().Es(ErrMudada));
  EXPECT_EQ(r.error().Texto(),
            "el código de tu memoria se cambió desde otro dispositivo, y este todavía no tiene el nuevo: si es tuyo, "
            "escribe las palabras nuevas en «Tus dispositivos». Tu carpeta sigue entera aquí");
  ASSERT_TRUE(MudadaDe(r.error()).has_value());
  EXPECT_FALSE(MudadaDe(r.error())->hora.has_value());

  // A move note that is not a file, or does not read as one, was never a
  // move's: it is read as no move under way (never hanging on a pipe), and
  // said once through Avisos.
  fs::remove(c_.Raiz + "/.mudada");
  ASSERT_EQ(::mkfifo((c_.Raiz + "/.mudada").c_str(), 0600), 0);
  auto tuberia = c_.Traer(ctx_, "cambios/x");
  ASSERT_FALSE(tuberia.has_value());
  EXPECT_TRUE(tuberia.error().Es(ErrNoEsta)) << tuberia.error().Texto();
  EXPECT_EQ(c_.Avisos(),
            "la nota .mudada de la bóveda está dañada: no es un archivo normal; la leo como que no hay ningún cambio "
            "de código en marcha");
  EXPECT_EQ(c_.Avisos(), "");
  fs::remove(c_.Raiz + "/.mudada");

  Nota(".mudada", R"({"a":"nueva","hora":"ayer"})");
  EXPECT_TRUE(c_.Poner(ctx_, "cambios/x", "y").has_value());
  EXPECT_TRUE(c_.Avisos().starts_with("la nota .mudada de la bóveda está dañada: ")) << c_.Avisos();
  // A move writes its note over the damaged one.
  ASSERT_TRUE(c_.Mudar(ctx_, "nueva").has_value());
  auto movida = c_.Traer(ctx_, "cambios/x");
  ASSERT_FALSE(movida.has_value());
  EXPECT_TRUE(movida.error().Es(ErrMudada));
  fs::remove(c_.Raiz + "/.mudada");
  (void)c_.Crear();

  // A damaged freeze note counts as none for writing, but Congelar reports it.
  fs::remove(c_.Raiz + "/.mudada");
  Nota(".congelada", "[");
  EXPECT_TRUE(c_.Poner(ctx_, "cambios/x", "y").has_value());
  auto congelar = c_.Congelar(ctx_, "nueva");
  ASSERT_FALSE(congelar.has_value());
  EXPECT_TRUE(congelar.error().Texto().starts_with("la nota .congelada de la bóveda está dañada: "));

  // An expired freeze for another vault is replaced; a fresh one refuses.
  Nota(".congelada", R"({"a":"otra","hora":"2020-01-01T00:00:00Z"})");
  EXPECT_TRUE(c_.Poner(ctx_, "cambios/y", "y").has_value());
  ASSERT_TRUE(c_.Congelar(ctx_, "nueva").has_value());
  auto nota = comun::archivos::Leer(c_.Raiz + "/.congelada");
  ASSERT_TRUE(nota.has_value());
  EXPECT_TRUE(nota->starts_with(R"({"a":"nueva","hora":")")) << *nota;
  EXPECT_TRUE(nota->ends_with("Z\"}"));
  auto refusal = c_.Congelar(ctx_, "otra");
  ASSERT_FALSE(refusal.has_value());
  EXPECT_EQ(refusal.error().Texto(),
            "tu almacén no deja cambiar el código: otro dispositivo lo está cambiando, espera a que acabe o vuelve a "
            "intentarlo mañana");
  ASSERT_NE(refusal.error().Causa(), nullptr);
  EXPECT_EQ(refusal.error().Causa()->Texto(), "congelada para otra");

  // A freeze note from the future counts as frozen.
  Nota(".congelada", R"({"a":"nueva","hora":"2999-01-01T00:00:00Z"})");
  EXPECT_TRUE(c_.Poner(ctx_, "cambios/z", "z").error().Es(ErrCongelada));

  // Moving empties the vault and keeps only the note; repeating finishes it.
  ASSERT_TRUE(c_.Mudar(ctx_, "nueva").has_value());
  std::vector<std::string> quedan;
  for (const auto& e : fs::directory_iterator(c_.Raiz)) quedan.push_back(e.path().filename());
  EXPECT_EQ(quedan, std::vector<std::string>{".mudada"});
  ASSERT_TRUE(comun::archivos::CrearCarpetas(c_.Raiz + "/cambios/d9", 0755).has_value());
  ASSERT_TRUE(c_.Mudar(ctx_, "nueva").has_value());
  EXPECT_FALSE(fs::exists(c_.Raiz + "/cambios"));
}

TEST_F(EnCarpeta, DireccionesDeCarpeta) {
  auto buena = Para("carpeta:" + base_, "v1", "secreto");
  ASSERT_TRUE(buena.has_value());
  EXPECT_TRUE((*buena)->Poner(ctx_, "a", "b").error().Es(ErrSinBoveda)) << "la bóveda se hace al activar";
  ASSERT_TRUE(CrearCarpetaDeBoveda("carpeta:" + base_, "v1").has_value());
  ASSERT_TRUE((*buena)->Poner(ctx_, "a", "b").has_value());
  EXPECT_TRUE(fs::exists(base_ + "/v1/a"));
  EXPECT_TRUE(CrearCarpetaDeBoveda("carpeta:" + base_, "v1").has_value()) << "otra vez: ya está";
  EXPECT_TRUE(CrearCarpetaDeBoveda("https://almacen.example", "v1").has_value()) << "nada que hacer aquí";

  // The vault's folder is made only inside a store folder that is there, or
  // that is new in a folder that is; a path that leads nowhere (a drive not
  // connected) makes nothing.
  ASSERT_TRUE(comun::archivos::Escribir(base_ + "/archivo", "x", 0644).has_value());
  const struct {
    std::string almacen;
    bool hecha;
  } formas[] = {
      {base_, true},
      {base_ + "/nueva", true},
      {base_ + "/nueva-con-barra/", true},
      {base_ + "/no-esta/almacen", false},
      {base_ + "/no-esta/ni-esta/almacen", false},
      {base_ + "/archivo", false},
      {base_ + "/archivo/almacen", false},
  };
  for (const auto& f : formas) {
    SCOPED_TRACE(f.almacen);
    auto r = CrearCarpetaDeBoveda("carpeta:" + f.almacen, "v2");
    EXPECT_EQ(r.has_value(), f.hecha) << (r ? "" : r.error().Texto());
    EXPECT_EQ(fs::is_directory(f.almacen + "/v2"), f.hecha);
  }
  EXPECT_FALSE(fs::exists(base_ + "/no-esta"));
  // A link to a drive that is not connected says what a missing path says.
  fs::create_symlink(base_ + "/disco-sin-conectar", base_ + "/enlace");
  for (const std::string& ausente : {base_ + "/no-esta/almacen", base_ + "/enlace"}) {
    EXPECT_EQ(CrearCarpetaDeBoveda("carpeta:" + ausente, "v2").error().Texto(),
              "La carpeta " + ausente + " no está en este ordenador: si es de un disco, conéctalo y vuelve a "
              "intentarlo.");
  }
  EXPECT_FALSE(fs::exists(base_ + "/disco-sin-conectar"));

  for (const std::string& mala : std::initializer_list<std::string>{"carpeta:", "carpeta:relativa/x", "carpeta:./x"}) {
    SCOPED_TRACE(mala);
    auto r = Para(mala, "v1", "s");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Texto(), "la dirección del almacén no vale: \"" + mala + "\"");
  }
  // A folder store built by hand with a relative root refuses to work.
  Carpeta relativa("relativa");
  EXPECT_FALSE(relativa.Mudar(ctx_, "x").has_value());
  EXPECT_FALSE(relativa.Poner(ctx_, "a", "b").has_value());
}

}  // namespace
}  // namespace almacen
